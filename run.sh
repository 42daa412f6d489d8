#!/usr/bin/env bash
# ./run.sh [PATH]: installs what is missing, builds in build/, and starts Velumark for PATH.
set -euo pipefail
# The program starts in the repository's folder, so a relative PATH (the arguments joined by single
# blanks, as the program joins them) is completed from the caller's working folder first, the way
# the program completes one: . and .. taken out as text, links not followed. Absolute paths stay.
if [ $# -gt 0 ]; then
    printf -v path '%s ' "$@"
    path=${path% }
    if [ -n "$path" ] && [ "${path:0:1}" != / ]; then
        # The x keeps a name's own trailing line feeds from the command substitution.
        path=$(realpath -ms -- "$path" && printf x) || exit 1
        set -- "${path%$'\n'x}"
    fi
fi
cd "$(dirname "$0")"
. tools/deps.sh
velumark_install_deps
if [ -t 1 ]; then
    # On a terminal the build shows its progress.
    velumark_build || exit 1
else
    # Quiet when the build succeeds; the whole output when it fails.
    log=$(mktemp)
    if ! velumark_build >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
fi
# The program folder build/bin holds the delivered store (the build writes it only when missing).
[ -f build/bin/velumark.db ] || build/tools/velumark-mkstore resources/schema.sql build/bin/velumark.db
exec build/bin/velumark "$@"
