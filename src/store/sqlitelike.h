// The fast LIKE (likematch.h) as SQLite's like() function on a connection.
#pragma once

#include <sqlite3.h>

// Replaces like(X, Y) on `db`; the three-argument form (LIKE ... ESCAPE) stays SQLite's.
int RegisterFastLike(sqlite3* db);
