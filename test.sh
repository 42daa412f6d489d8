#!/usr/bin/env bash
# ./test.sh: installs what is missing, builds, and runs every test through CTest offscreen.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
velumark_install_deps
velumark_build "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --parallel "$(nproc 2>/dev/null || echo 2)" --timeout 600
