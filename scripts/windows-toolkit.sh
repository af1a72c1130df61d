# SPDX-FileCopyrightText: 2026 The Ombrelin developers
# SPDX-License-Identifier: MIT
# Sourced by scripts/windows: the toolkit built for Windows from Debian's own
# source package, the same version as the Linux toolkit, kept in a cache
# outside the tree.
# shellcheck shell=bash

# What the program does not use stays out: it loads Core, Gui, Widgets and
# OpenGL, the Windows platform plugin and, for the tests, the minimal one.
# Debian's source drops src/3rdparty/wintab, hence no tablet events.
QT_WINDOWS_CONFIGURE=(-xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -opengl desktop -release -opensource -confirm-license -nomake examples -nomake tests
    -no-feature-tabletevent -no-dbus -no-icu -no-openssl -no-freetype -no-libjpeg
    -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz
    -no-feature-sql -no-feature-network -no-feature-testlib -no-feature-concurrent
    -no-feature-xml -no-feature-printer)

OMBRELIN_CACHE=${OMBRELIN_CACHE:-/var/cache/ombrelin}

# Sets QT_WINDOWS to the toolkit's install folder, building it first unless
# the cache already holds it for this toolkit version, compiler and options.
ensure_windows_toolkit() {
    local source_version compiler key
    source_version=$(dpkg-query -W -f='${source:Version}' qtbase5-dev)
    compiler=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)
    key=$(printf '%s\n' "$source_version" "$compiler" "${QT_WINDOWS_CONFIGURE[@]}" |
        sha256sum | cut -c1-12)
    QT_WINDOWS=$OMBRELIN_CACHE/qt5-mingw-${source_version%%+*}-$key
    if [[ -f $QT_WINDOWS/.complete ]]; then
        echo "Using the Windows toolkit in $QT_WINDOWS"
        return 0
    fi
    mkdir -p "$OMBRELIN_CACHE"
    local work
    work=$(mktemp -d "$OMBRELIN_CACHE/qt5-mingw-build.XXXXXX")
    on_exit "rm -rf '$work'"
    fetch_toolkit_source "$source_version" "$work"

    echo "Configuring the toolkit $source_version for Windows"
    mkdir "$work/build"
    rm -rf "$QT_WINDOWS"
    (cd "$work/build" && "$work/src/configure" -prefix "$QT_WINDOWS" "${QT_WINDOWS_CONFIGURE[@]}" \
        >"$work/configure.log" 2>&1) || {
        tail -n 40 "$work/configure.log" >&2
        echo "ombrelin: configuring the Windows toolkit failed (log above)" >&2
        exit 1
    }
    echo "Building the toolkit for Windows (about 10 min on 15 cores, 40 on 2; kept for the next run)"
    make -C "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || {
        grep -m 20 -B 2 -A 5 'error' "$work/build.log" >&2 || tail -n 40 "$work/build.log" >&2
        echo "ombrelin: building the Windows toolkit failed (log above)" >&2
        exit 1
    }
    make -C "$work/build" install >"$work/install.log" 2>&1 || {
        tail -n 40 "$work/install.log" >&2
        echo "ombrelin: installing the Windows toolkit failed (log above)" >&2
        exit 1
    }
    # Shipped with the program's folder, as the toolkit's licence asks.
    mkdir -p "$QT_WINDOWS/licenses"
    cp "$work/src/LICENSE.LGPL3" "$work/src/LICENSE.GPL3" "$QT_WINDOWS/licenses/"
    printf '%s\n' "$source_version" "$compiler" "${QT_WINDOWS_CONFIGURE[*]}" >"$QT_WINDOWS/.complete"
    echo "Built the Windows toolkit into $QT_WINDOWS"
}

# Unpacks Debian's qtbase-opensource-src of the given version into $2/src,
# through a private sources list so that the machine's own stays as it was.
fetch_toolkit_source() {
    local version=$1 work=$2 apt=$2/apt
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$work/download"
    : >"$apt/sources.list"
    local source
    for source in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [[ -f $source ]] || continue
        case $source in
            *.list) sed -n 's/^deb \(.*\)$/deb-src \1/p' "$source" >>"$apt/sources.list" ;;
            *.sources) sed 's/^Types: deb$/Types: deb-src/' "$source" >"$apt/parts/${source##*/}" ;;
        esac
    done
    local options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/parts"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root -q)
    echo "Downloading Debian's qtbase-opensource-src $version (48 MB)"
    if ! { apt-get "${options[@]}" update &&
        (cd "$work/download" &&
            apt-get "${options[@]}" source --download-only "qtbase-opensource-src=$version"); } \
        >"$work/apt.log" 2>&1; then
        cat "$work/apt.log" >&2
        echo "ombrelin: could not download qtbase-opensource-src $version from Debian (if the mirror has a newer one, upgrade qtbase5-dev to it first)" >&2
        exit 1
    fi
    dpkg-source -x "$work"/download/qtbase-opensource-src_*.dsc "$work/src" >>"$work/apt.log" 2>&1
}
