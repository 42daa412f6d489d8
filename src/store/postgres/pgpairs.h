// The pairs column of a PostgreSQL store's items: the character pairs a content search narrows by,
// computed by the program (the same pairs as the SQLite store's text index, by construction).
#pragma once

#include <string>
#include <string_view>

// The array literal ("{k1,k2,...}", each key once, ascending) for the pairs column of an item of
// type `type` whose value reads as `valueText` (the text LIKE reads: a number's SQLite text, a
// blob's bytes). A picture and a NULL value hold no pairs ("{}"): a content search never matches
// them. Bind it as a text parameter cast to bigint[].
std::string PgPairsLiteral(std::string_view type, bool valueIsNull, std::string_view valueText);
