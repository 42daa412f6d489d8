#!/usr/bin/env bash
# bench/run.sh [benchmark flags]: builds, generates the reference store once (about 1.1 GB, in
# build/bench/reference.db), and runs the benchmarks on it with a warm cache. The round trip through
# a team's database (copystore_bench.cpp) starts a PostgreSQL server of its own (the package postgresql).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
velumark_install_deps
log=$(mktemp)
if ! velumark_build -DVELUMARK_BENCH=ON >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
store=build/bench/reference.db
if [ ! -f "$store" ]; then
    build/bench/velumark-genstore resources/schema.sql "$store.partial"
    mv "$store.partial" "$store"
fi
export VELUMARK_BENCH_DB="$PWD/$store"
export VELUMARK_BENCH_DUMP="$PWD/build/bench/item-text.dump"
export QT_QPA_PLATFORM=offscreen
cat "$store" >/dev/null  # warm the page cache
exec build/bench/velumark-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
