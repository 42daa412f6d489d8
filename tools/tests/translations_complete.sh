#!/usr/bin/env bash
# Every text of the sources has its English translation: lupdate, run on copies of the translation
# files, finds nothing unfinished (a new text, or one whose source changed).
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/translations.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for part in $velumark_ts_parts; do
    copy="$work/velumark_${part}_en.ts"
    cp "$velumark_ts_dir/velumark_${part}_en.ts" "$copy"
    velumark_lupdate "$part" "$copy"
    unfinished=$(grep -c 'type="unfinished"' "$copy" || true)
    if [ "$unfinished" -ne 0 ]; then
        echo "$part: $unfinished text(s) without a finished translation (tools/update-translations.sh):" >&2
        grep -B3 'type="unfinished"' "$copy" | grep '<source>' | head -40 >&2
        status=1
    fi
done
exit $status
