// The fast LIKE (likematch.h) as SQLite's like() function on a connection.
#pragma once

#include <sqlite3.h>

// Replaces like(X, Y) on `db`; the three-argument form (LIKE ... ESCAPE) stays SQLite's.
int RegisterFastLike(sqlite3* db);

#include <string>

// A REAL value as SQLite reads it as text (what LIKE and the text index see of it): "2.0", "1.5",
// "1.0e+20". Asked of SQLite itself, so it is exact for the library linked in.
std::string SqliteRealText(double value);

// Whether SQLite's LIKE matches a blob at all: builds with LIKE_DOESNT_MATCH_BLOBS (Debian's among
// them) never let it.
bool SqliteLikeMatchesBlobs();
