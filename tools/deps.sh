# Shared by tools/test.sh and tools/run.sh: the Debian packages the build needs, and a
# virtual display for the tests of windows.

ZORNA_PACKAGES_BUILD="build-essential cmake pkg-config python3 juce-modules-source libsamplerate0-dev \
fonts-lato fonts-font-awesome libgtest-dev libbenchmark-dev libasound2-dev libjack-jackd2-dev \
libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev \
libxext-dev libgl-dev libxtst-dev groff-base ghostscript"
# The editor's OpenGL renderer on the virtual display draws through Mesa's software rasteriser.
ZORNA_PACKAGES_TEST="xvfb xauth poppler-utils libgl1-mesa-dri"

zorna_install_deps() {
    wanted="$ZORNA_PACKAGES_BUILD"
    [ "$1" = test ] && wanted="$wanted $ZORNA_PACKAGES_TEST"
    missing=""
    for p in $wanted; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing:$missing"
        DEBIAN_FRONTEND=noninteractive apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
    else
        echo "Some packages are missing. Install them with:"
        echo "  sudo apt-get install$missing"
        exit 1
    fi
}

# Runs a command with a display: the current one, or a private Xvfb server.
zorna_with_display() {
    if [ -n "$DISPLAY" ] && xdpyinfo >/dev/null 2>&1; then
        "$@"
        return $?
    fi
    if command -v xvfb-run >/dev/null 2>&1; then
        xvfb-run -a -s "-screen 0 1600x1000x24" "$@"
        return $?
    fi
    "$@"
}
