// The PostgreSQL engine: a team's store in a PostgreSQL database, on one connection.
#pragma once

#include <memory>
#include <string>

#include "store.h"

class PgConnection;

// Connects to `location` and makes sure the database holds the store's tables (EnsurePgSchema).
// Null with `error` (the user's words, naming the server, never a password) when it cannot.
std::unique_ptr<Store> OpenPgStore(const std::string& location, std::string& error);

// The connection of a PostgreSQL store, or null for a store of another engine.
PgConnection* PgConnectionOf(Store& store);
