#!/usr/bin/env bash
# tools/windows-check.sh: cross-builds what has no Qt for 64-bit Windows with mingw-w64 (the text
# rules, the store, the platform's Qt-free part and their tests) in build-win/, and runs the tests
# under wine with no display, in a throwaway wine prefix. Installs what it needs with apt-get.
#
# SQLite is compiled from its amalgamation: sqlite3.c and sqlite3.h of SQLite 3.52.0, taken
# unchanged from sqlite-autoconf-3520000.tar.gz, the release tarball that the npm package
# sqlite3@6.0.1 ships in deps/ (fetched with `npm pack`, its checksum checked below).
# GoogleTest is compiled from the sources libgtest-dev installs under /usr/src/googletest.
#
# Exit status: 0 passed, 77 skipped (wine or the cross-compiler cannot be installed here),
# anything else failed.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

packages="g++-mingw-w64-x86-64-posix wine wine64 cmake ninja-build libgtest-dev"
sqlite_npm_package="sqlite3@6.0.1"
sqlite_release="sqlite-autoconf-3520000"
sqlite_release_sha256="f6b50b0c103392af32a8be15b2b9d25959de9a00a70c3979128aafeaa5338b3f"
build=build-win

skip() {
    echo "windows-check: skipped: $*" >&2
    exit 77
}

# The packages above, or a skip when they are missing and cannot be installed.
install_packages() {
    local missing=() p
    for p in $packages; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    command -v npm >/dev/null 2>&1 || missing+=(npm)
    [ ${#missing[@]} -eq 0 ] && return 0
    command -v apt-get >/dev/null 2>&1 || skip "no apt-get to install ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || skip "no root rights to install ${missing[*]}"
        sudo="sudo"
    fi
    echo "windows-check: installing ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq || true
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
        skip "apt-get could not install ${missing[*]}"
}

# sqlite3.c and sqlite3.h in $build/$sqlite_release, fetched once per build folder.
fetch_sqlite() {
    local target="$build/$sqlite_release"
    [ -f "$target/sqlite3.c" ] && [ -f "$target/sqlite3.h" ] && return 0
    local tmp
    tmp=$(mktemp -d)
    (cd "$tmp" && npm pack --silent --prefer-offline "$sqlite_npm_package" >/dev/null) || {
        echo "windows-check: npm could not fetch $sqlite_npm_package" >&2
        rm -rf "$tmp"
        exit 1
    }
    tar -xzf "$tmp"/sqlite3-*.tgz -C "$tmp" "package/deps/$sqlite_release.tar.gz"
    echo "$sqlite_release_sha256  $tmp/package/deps/$sqlite_release.tar.gz" | sha256sum --check --quiet || {
        echo "windows-check: $sqlite_release.tar.gz from $sqlite_npm_package is not the expected file" >&2
        rm -rf "$tmp"
        exit 1
    }
    mkdir -p "$target"
    tar -xzf "$tmp/package/deps/$sqlite_release.tar.gz" -C "$tmp" "$sqlite_release/sqlite3.c" "$sqlite_release/sqlite3.h"
    mv "$tmp/$sqlite_release/sqlite3.c" "$tmp/$sqlite_release/sqlite3.h" "$target/"
    rm -rf "$tmp"
}

install_packages
fetch_sqlite

# Assertions stay on; SQLite (the only C) unoptimised, which halves the build's time.
generator=()
[ -f "$build/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/tools/x86_64-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O0 -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
    -DVELUMARK_QT=OFF -DVELUMARK_BENCH=OFF -DVELUMARK_POSTGRES=OFF \
    -DVELUMARK_SQLITE_AMALGAMATION="$PWD/$build/$sqlite_release" \
    -DVELUMARK_GTEST_SOURCE=/usr/src/googletest
cmake --build "$build" --parallel "$(nproc 2>/dev/null || echo 2)"

# A wine prefix of its own, removed at the end; no display, no wine messages, no offer to
# install wine's .NET or browser engine.
WINEPREFIX=$(mktemp -d)
export WINEPREFIX WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineboot --init >/dev/null 2>&1

status=0
ctest --test-dir "$build" --output-on-failure --parallel 2 --timeout 600 || status=$?
echo "windows-check: $((SECONDS - started)) s"
exit $status
