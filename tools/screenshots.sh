#!/usr/bin/env bash
# tools/screenshots.sh: remakes docs/screenshots/{note,manage,search,about}.png, the four pages of
# the main window on a small demo store, under a virtual X display (Xvfb). Run it when the pages
# change; the README and the AppStream metainfo show these files.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
velumark_install_deps
velumark_install_deps xvfb xauth
velumark_build >/dev/null
demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
# The about page shows the release notes of the program folder.
cp resources/updateinfo.txt "$demo/"
# The demo store is made in an empty program folder of its own, never in the user's.
VELUMARK_HOME="$demo" LANG=C.UTF-8 xvfb-run -a -s "-screen 0 1280x1024x24" \
    build/tools/velumark-screenshots docs/screenshots
ls -l docs/screenshots
