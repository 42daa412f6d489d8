#!/usr/bin/env bash
# ./run.sh [PATH]: installs what is missing, builds in build/, and starts Velumark for PATH.
set -euo pipefail
cd "$(dirname "$0")"
. tools/deps.sh
velumark_install_deps
# Quiet when the build succeeds; the whole output when it fails.
log=$(mktemp)
if ! velumark_build >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    exit 1
fi
rm -f "$log"
# The program folder build/bin holds the delivered store (the build writes it only when missing).
[ -f build/bin/velumark.db ] || build/tools/velumark-mkstore resources/schema.sql build/bin/velumark.db
exec build/bin/velumark "$@"
