// Where a store lives: a store file's path (the SQLite engine, the default) or a PostgreSQL
// connection text (a team's store). No engine and no Qt here, so every part may ask.
#pragma once

#include <string>

// Whether `location` names a PostgreSQL database rather than a store file. It does when, after
// leading blanks, it starts with "postgresql://" or "postgres://" (a URI), or when it starts with
// a keyword (ASCII letters, digits and "_", not a digit first) followed by blanks and "=", the
// libpq "key=value" form ("service=velumark", "host=db dbname=notes"), unless something exists on
// disk under that exact text, which then is the store file. Anything else is a store file.
bool IsPostgresLocation(const std::string& location);

// `location` fit to be shown or logged: the value of every "password" keyword of the key=value
// form (quoted or not) and the password of a URI (its "user:password@" and its "password="
// parameter) become "***". A store file's path comes back unchanged.
std::string MaskedLocation(const std::string& location);

// `text` (a message about `location`, such as libpq's) with every password that `location` holds
// replaced by "***", both as written and as libpq reads it (quotes, backslashes and "%XX" undone).
std::string MaskPasswordsIn(const std::string& text, const std::string& location);
