#!/usr/bin/env bash
# tools/screenshots.sh: remakes docs/screenshots/{note,manage,search,about}.png, the four pages of
# the main window on a small demo store, and the same four in English under docs/screenshots/en/,
# under a virtual X display (Xvfb). Run it when the pages change; the README shows both sets and the
# AppStream metainfo the Chinese one.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
velumark_install_deps
velumark_install_deps xvfb xauth
velumark_build >/dev/null

# shoot LOCALE FOLDER: the four pages in the language the program takes from LOCALE. The demo
# store is made in an empty program folder of its own, never in the user's.
shoot() {
    local demo
    demo=$(mktemp -d)
    # The about page shows the release notes of the program folder.
    cp resources/updateinfo.txt "$demo/"
    env -u LC_ALL -u LC_MESSAGES VELUMARK_HOME="$demo" LANG="$1" xvfb-run -a -s "-screen 0 1280x1024x24" \
        build/tools/velumark-screenshots "$2" || { rm -rf "$demo"; return 1; }
    rm -rf "$demo"
}
shoot C.UTF-8 docs/screenshots
shoot en_US.UTF-8 docs/screenshots/en
ls -l docs/screenshots docs/screenshots/en
