#!/usr/bin/env bash
# bench/run.sh [benchmark flags]: builds, generates the reference store once (about 1.1 GB, in
# build/bench/reference.db), and runs the benchmarks on it with a warm cache. The round trip through
# a team's database (copystore_bench.cpp) starts a PostgreSQL server of its own (the package postgresql).
# bench/run.sh search [benchmark flags]: only the search's figures, each once: the search session
# and the page for each word beside grep and ripgrep, the whole velumark-cli search (and its peak
# memory at 300,000 rows), first rows, the index's size and cost per save, the page's memory over
# 40 searches.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
velumark_install_deps
# The search figures set ripgrep beside grep.
velumark_install_deps ripgrep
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
if [ "${1:-}" = search ]; then
    shift
    exec build/bench/velumark-bench \
        --benchmark_filter='^(search/content [^/]* · index/|search/page |search/index |cli/search )' "$@"
fi
exec build/bench/velumark-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
