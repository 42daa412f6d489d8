// The reference store the benchmarks run on: $VELUMARK_BENCH_DB, opened once into g_db.
#pragma once

#include <string>
#include <vector>

// Opens the store (once) and returns false when it is missing.
bool OpenBenchStore();
// A few recorded paths and note ids spread over the store, for point operations.
const std::vector<std::string>& SamplePaths();
const std::vector<long long>& SampleNoteIds();

// One line per text item, line breaks as blanks: the text a content search looks through (made
// once from the store, $VELUMARK_BENCH_DUMP or item-text.dump in the working folder).
std::string ItemTextDump();
// Median wall time of `grep -c -F literal dump | cat`, in seconds, measured once per literal. The
// pipe makes grep read the whole dump, as it does for a user who looks at its count.
double GrepSeconds(const std::string& literal);
// The same for ripgrep, `rg -c -F literal dump | cat` (0 when rg is not installed).
double RgSeconds(const std::string& literal);
// The shell commands the two are timed with, for benchmarks that alternate them with their own runs.
std::string GrepCommand(const std::string& literal);
std::string RgCommand(const std::string& literal);
bool HaveRg();

// The delivered schema's statements (resources/schema.sql).
std::string BenchSchemaSql();

#ifdef VELUMARK_BENCH_POSTGRES
class PostgresServer;
// The benchmarks' own PostgreSQL server (started by whoever needs it first).
PostgresServer& BenchPostgresServer();
#endif
