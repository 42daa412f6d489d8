# Sourced by tools/update-translations.sh and the translation test: which sources each translation
# file covers. The source texts are Chinese; each part of the program has its own English file.
velumark_ts_dir=resources/translations

# velumark_ts_sources PART: the source files of PART (window, cli, store), tests left out.
velumark_ts_sources() {
    local dirs=()
    case "$1" in
        window) dirs=(src/app src/pages src/settings src/widgets src/platform src/i18n resources) ;;
        cli) dirs=(src/cli) ;;
        store) dirs=(src/store src/text src/search) ;;
        *) return 1 ;;
    esac
    find "${dirs[@]}" -path '*/tests' -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.ui' \) -print | LC_ALL=C sort
}

velumark_ts_parts="window cli store"

# velumark_lupdate PART TS_FILE: brings TS_FILE up to the sources of PART (no source locations, so
# that the file changes only where a text does).
velumark_lupdate() {
    local lupdate
    lupdate=$(command -v lupdate || echo /usr/lib/qt6/bin/lupdate)
    # shellcheck disable=SC2046
    "$lupdate" -silent -locations none -source-language zh_CN -target-language en \
        $(velumark_ts_sources "$1") -ts "$2"
}
