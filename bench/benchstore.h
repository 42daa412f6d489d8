// The reference store the benchmarks run on: $VELUMARK_BENCH_DB, opened once into g_db.
#pragma once

#include <string>
#include <vector>

// Opens the store (once) and returns false when it is missing.
bool OpenBenchStore();
// A few recorded paths and note ids spread over the store, for point operations.
const std::vector<std::string>& SamplePaths();
const std::vector<long long>& SampleNoteIds();

// The delivered schema's statements (resources/schema.sql).
std::string BenchSchemaSql();

#ifdef VELUMARK_BENCH_POSTGRES
class PostgresServer;
// The benchmarks' own PostgreSQL server (started by whoever needs it first).
PostgresServer& BenchPostgresServer();
#endif
