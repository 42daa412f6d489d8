/*
 * Turns an item's value into the text of a PostgreSQL bigint array by collecting the keys of its
 * character pairs, sorting them and dropping repeats.
 */
#include "pgpairs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "likepairs.h"
#include "query.h"

std::string PgPairsLiteral(std::string_view type, bool valueIsNull, std::string_view valueText) {
    if (valueIsNull || type == kPictureType) return "{}";
    std::vector<std::int64_t> keys;
    ForEachLikePair(valueText, [&](LikePair pair, size_t, size_t) {
        keys.push_back(LikePairKey(pair));
        return true;
    });
    // std::unique only removes neighbouring repeats, hence the sort first: 7, 3, 7 becomes
    // "{3,7}".
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::string literal = "{";
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k) literal += ',';
        literal += std::to_string(keys[k]);
    }
    literal += '}';
    return literal;
}
