# Sourced by run.sh and test.sh: installs the Debian packages the build needs, when missing.
velumark_packages="g++ cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev libgtest-dev libbenchmark-dev fonts-noto-cjk"
# Qt's own dialogs in Chinese.
velumark_packages+=" qt6-translations-l10n"
# The program's own translations: .ts files built into .qm (Qt6LinguistTools), lupdate for the test
# that finds none unfinished.
velumark_packages+=" qt6-tools-dev qt6-l10n-tools"
# The installation and Debian package tests: cpack's dependency lookup (dpkg-shlibdeps, file), the
# validators of the desktop entry and the metainfo, lintian, and gio for starting a desktop entry.
velumark_packages+=" dpkg-dev file desktop-file-utils appstream lintian libglib2.0-bin"
# The command line: its parser and the man page made from its help.
velumark_packages+=" libcli11-dev help2man"
# The command-line tests change the store with the plain sqlite3 shell, as another tool would.
velumark_packages+=" sqlite3"
# The team store: libpq to build against, and the PostgreSQL server its tests start.
velumark_packages+=" libpq-dev postgresql"

# velumark_install_deps [PACKAGE...]: the build's packages, or the ones named.
velumark_install_deps() {
    local missing=()
    local wanted="${*:-$velumark_packages}"
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
            echo "Missing packages (${missing[*]}) and no root rights to install them." >&2
            return 1
        fi
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# velumark_build [CMAKE OPTION...]: configures and builds in build/, stopping at the first step that
# fails (also where it is called as a condition, which turns set -e off inside it).
velumark_build() {
    local generator=()
    command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build "${generator[@]}" "$@" || return
    else
        cmake -S . -B build "$@" || return
    fi
    cmake --build build --parallel "$(nproc 2>/dev/null || echo 2)"
}
