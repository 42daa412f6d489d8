#!/usr/bin/env bash
# tools/update-translations.sh: brings the translation files up to the sources. A new or changed
# text then shows as unfinished in its file until it is translated (with Qt Linguist, or by hand).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/translations.sh
for part in $velumark_ts_parts; do
    velumark_lupdate "$part" "$velumark_ts_dir/velumark_${part}_en.ts"
done
grep -c 'type="unfinished"' "$velumark_ts_dir"/*.ts || true
