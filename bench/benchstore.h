// The reference store the benchmarks run on: $VELUMARK_BENCH_DB, opened once into g_db.
#pragma once

#include <string>
#include <vector>

// Opens the store (once) and returns false when it is missing.
bool OpenBenchStore();
// A few recorded paths and note ids spread over the store, for point operations.
const std::vector<std::string>& SamplePaths();
const std::vector<long long>& SampleNoteIds();
