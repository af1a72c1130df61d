# SPDX-FileCopyrightText: 2026 The Ombrelin developers
# SPDX-License-Identifier: MIT
# Shared by the scripts in this folder: installing Debian packages and building.
# shellcheck shell=bash

BUILD_PACKAGES=(g++ cmake make pkg-config qtbase5-dev libqt5opengl5-dev libgl-dev libglu1-mesa-dev
    libgl1-mesa-dri)
TEST_PACKAGES=(xvfb xauth libx11-dev libxtst-dev openbox desktop-file-utils valgrind
    qtwayland5 xwayland x11-xserver-utils weston sway grim wtype appstream man-db)
PACKAGE_PACKAGES=(dpkg-dev file)
# The peers, the session bus and what a stock GNOME and KDE Plasma desktop of
# this release has installed that the toolkit loads into a Qt 5 program there:
# the GTK platform theme, and Plasma's Qt 5 platform theme with the Qt 5
# Breeze style. Debian 12's plasma-integration (Plasma 5) brings both; on
# Debian 13 plasma-integration is Plasma 6's, for Qt 6 only, and the Qt 5
# builds are plasma5-integration (which plasma-desktop recommends) and
# kde-style-breeze-qt5 (which breeze recommends).
BENCH_PACKAGES=(mesa-utils libglut-dev libglfw3-dev dbus-daemon qt5-gtk-platformtheme)
case $(. /etc/os-release && echo "${VERSION_ID:-}") in
12) BENCH_PACKAGES+=(plasma-integration) ;;
*) BENCH_PACKAGES+=(plasma5-integration kde-style-breeze-qt5) ;;
esac

# Installs whichever of the named Debian packages are missing.
ensure_packages() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    ((${#missing[@]} == 0)) && return 0

    if ((EUID != 0)) && ! command -v sudo >/dev/null; then
        echo "ombrelin: missing Debian packages (${missing[*]}) and no sudo to install them: run 'apt-get install ${missing[*]}' as root" >&2
        exit 1
    fi
    if ! command -v apt-get >/dev/null; then
        echo "ombrelin: missing packages (${missing[*]}) and no apt-get: these scripts expect Debian 12 or 13" >&2
        exit 1
    fi
    echo "Installing Debian packages: ${missing[*]}"
    apt_get update -q
    apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# apt-get, through sudo when not root, waiting a bounded time for another
# package manager (such as unattended upgrades) to release the dpkg lock.
APT_LOCK_TIMEOUT=${APT_LOCK_TIMEOUT:-600}
apt_get() {
    local sudo=()
    ((EUID == 0)) || sudo=(sudo)
    if dpkg_locked /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock; then
        echo "Waiting up to $((APT_LOCK_TIMEOUT / 60)) min for another package manager to release the dpkg lock"
    fi
    ${sudo[@]+"${sudo[@]}"} env DEBIAN_FRONTEND=noninteractive \
        apt-get -o "DPkg::Lock::Timeout=$APT_LOCK_TIMEOUT" "$@"
}

# Whether a process holds a lock on one of the given files; /proc/locks
# names them by inode, and needs no root to read.
dpkg_locked() {
    local file inodes=()
    for file in "$@"; do
        [[ -e $file ]] && inodes+=("$(stat -c %i "$file")")
    done
    ((${#inodes[@]})) || return 1
    awk -v inodes="${inodes[*]}" '
        BEGIN { n = split(inodes, list, " "); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
        { for (i = 1; i <= NF; i++) if (split($i, id, ":") == 3 && id[3] in wanted) found = 1 }
        END { exit !found }' /proc/locks
}

# Configures $BUILD_DIR (build/ unless set; Release unless set otherwise) with
# the given cache settings, then builds the given targets, or everything.
BUILD_DIR=${BUILD_DIR:-build}
build() {
    local settings=() targets=()
    while (($#)) && [[ $1 != -- ]]; do settings+=("$1"); shift; done
    (($#)) && shift
    targets=("$@")
    if [[ ! -f $BUILD_DIR/CMakeCache.txt || ${#settings[@]} -gt 0 ]]; then
        cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "${settings[@]}" >/dev/null
    fi
    echo "Building into $BUILD_DIR/"
    cmake --build "$BUILD_DIR" --parallel "$(nproc)" ${targets[@]+--target "${targets[@]}"}
}

# Runs the given command when the calling script exits, however it exits
# (Ctrl-C included); the latest registered runs first.
CLEANUPS=()
on_exit() {
    CLEANUPS+=("$1")
    trap run_cleanups EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
run_cleanups() {
    local i
    for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${CLEANUPS[i]}" || true; done
}

# Starts a private Xvfb on a free display (screen 2048x2048x24 unless given)
# and exports DISPLAY; it is stopped when the calling script exits.
start_private_xvfb() {
    local screen=${1:-2048x2048x24}
    XVFB_DIR=$(mktemp -d)
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$XVFB_DIR/display" >"$XVFB_DIR/log" 2>&1 &
    XVFB_PID=$!
    on_exit 'kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; rm -rf "$XVFB_DIR"'
    local tries=0
    until [[ -s $XVFB_DIR/display ]]; do
        if ! kill -0 "$XVFB_PID" 2>/dev/null || ((++tries > 300)); then
            echo "ombrelin: Xvfb did not start:" >&2
            cat "$XVFB_DIR/log" >&2
            exit 1
        fi
        sleep 0.1
    done
    DISPLAY=:$(head -n 1 "$XVFB_DIR/display")
    export DISPLAY
}
