// The PostgreSQL store's tables: the same tables and meanings as the SQLite store, made by the
// program on an empty database, with the schema's version recorded in the store itself.
#pragma once

#include <cstdint>
#include <string>

class PgConnection;

// The schema version this program makes and reads.
inline constexpr int kPgSchemaVersion = 2;

// The advisory lock key that serialises EnsurePgSchema between clients starting at once
// ("VELUMARK" in ASCII).
inline constexpr std::int64_t kPgSchemaLockKey = 0x56454C554D41524BLL;

// The advisory lock every write transaction of a store takes first ("VELUMARW"): writers take
// turns, as on the SQLite store, so what an operation re-reads stays as it read it until its
// commit (a row lock cannot stop two first saves of one new path from both inserting).
inline constexpr std::int64_t kPgWriterLockKey = 0x56454C554D415257LL;

// Makes sure the connected database holds this program's tables, in one transaction under the
// advisory lock kPgSchemaLockKey (so two first starts never both create; call it outside a
// transaction):
// - a database without tables of its own gets every table, index and sequence, the item-name
//   templates and the version record, all at once;
// - a store of this version is left as it is; a store of version 1 gets the author tables;
// - a store of a newer version, a store whose version record is missing or unreadable, and a
//   database that holds other tables but no version record are refused and left unaltered.
// False with `error` (a Chinese sentence) when the store cannot be used.
bool EnsurePgSchema(PgConnection& connection, std::string& error);
