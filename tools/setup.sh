# The set-up that run.sh, test.sh and bench.sh share: the functions for the
# packages, the build and the throw-away prefix. Sourced with $root set to
# the checkout.
. "$root/tools/deps.sh"
. "$root/tools/wine-env.sh"

# Installs the packages that are missing, then builds into $LUMVIK_BUILD_DIR
# (default: build/ of the checkout) and sets build to it. "quiet" as the
# argument drops the build's own output.
lumvik_prepare() {
    lumvik_ensure_packages "${LUMVIK_PACKAGES[@]}"
    build=${LUMVIK_BUILD_DIR:-$root/build}
    if [ "${1:-}" = quiet ]; then
        lumvik_build "$root" "$build" >/dev/null
    else
        lumvik_build "$root" "$build"
    fi
}
