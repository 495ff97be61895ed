#!/usr/bin/env bash
# Builds the Debian package from a build directory, installs it with apt-get, runs the
# installed varnel-calc, finds its manual page, builds a program against the installed
# library through pkg-config and through find_package, removes the package and checks
# that nothing of it is left.
#
#   tests/packaging/deb_test.sh [BUILD_DIR]      (default: build; configured and built already)
#
# Needs root. The package goes into a throwaway copy of the system (an overlay of / in a
# private mount namespace) where the kernel allows that; otherwise into this machine,
# and then only if no varnel-math package is installed here already.
set -euo pipefail

fail() {
    echo "deb_test.sh: $*" >&2
    exit 1
}

# Runs where the package is to be installed (the throwaway root or this machine).
use_package() { # deb, directory holding the consumer sources
    local deb=$1 consumers=$2 scratch
    scratch=$(mktemp -d)
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "$deb" >"$scratch/apt.log" 2>&1 ||
        { cat "$scratch/apt.log" >&2; fail "apt-get install failed"; }

    local out
    out=$(varnel-calc 1/3)
    [ "$out" = 0.33333333333333331483 ] || fail "varnel-calc 1/3 printed '$out'"
    [ "$(command -v varnel-calc)" = /usr/bin/varnel-calc ] || fail "varnel-calc is not /usr/bin/varnel-calc"
    grep -q '^/usr/share/man/man1/varnel-calc\.1' <<<"$(man -w varnel-calc)" ||
        fail "man -w varnel-calc does not find the installed page"

    # The library is found by the compiler and, without any help, by the loader.
    local expected="0.33333333333333331483 10 1 3 ERR242 - Premature end of expression[1] (at position 3) 10 3"
    # shellcheck disable=SC2046
    c++ -o "$scratch/consumer" "$consumers/consumer.cpp" $(pkg-config --cflags --libs varnel-math)
    [ "$("$scratch/consumer")" = "$expected" ] || fail "the pkg-config consumer printed the wrong line"
    cmake -S "$consumers/find-package" -B "$scratch/find-package" \
        -DVARNEL_EXPECTED_VERSION="$(dpkg-deb -f "$deb" Version)" >/dev/null
    cmake --build "$scratch/find-package" --target consumer >/dev/null
    [ "$("$scratch/find-package/consumer")" = "$expected" ] ||
        fail "the find_package consumer printed the wrong line"
    rm -rf "$scratch"

    apt-get purge -y -q varnel-math >/dev/null 2>&1 || fail "apt-get purge failed"
    case $(dpkg-query -W -f='${Status}' varnel-math 2>/dev/null || true) in
        "" | *not-installed) ;;
        *) fail "varnel-math is still known to dpkg after purge" ;;
    esac
    local f
    while read -r f; do
        [ ! -e "$f" ] && [ ! -L "$f" ] || fail "$f is left after removal"
    done < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
    ! grep -q libvarnel_math <<<"$(ldconfig -p)" || fail "the loader still lists libvarnel_math"
}

# Lays a scratch overlay over /: writes go to a tmpfs that vanishes with the mount
# namespace. Prints the overlay's root.
overlay_root() {
    local scratch
    scratch=$(mktemp -d)
    mount -t tmpfs tmpfs "$scratch"
    mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
        "$scratch/root"
    echo "$scratch/root"
}

# Runs in a private mount namespace: uses the package inside a throwaway root.
in_overlay() { # deb, consumers directory
    local root
    root=$(overlay_root)
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mkdir -p "$root/tmp/varnel-deb-test"
    cp "$1" "${BASH_SOURCE[0]}" "$root/tmp/varnel-deb-test/"
    cp -r "$2" "$root/tmp/varnel-deb-test/consumers"
    chroot "$root" bash "/tmp/varnel-deb-test/$(basename "${BASH_SOURCE[0]}")" --use \
        "/tmp/varnel-deb-test/$(basename "$1")" /tmp/varnel-deb-test/consumers
}

case ${1:-} in
    --use) use_package "$2" "$3"; exit 0 ;;
    --overlay) in_overlay "$2" "$3"; exit 0 ;;
    --probe) overlay_root >/dev/null; exit 0 ;;
esac

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ "$(id -u)" -eq 0 ] || fail "needs root, to install the package"

# Step 1: build the package.
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >"$build/package.log" 2>&1) ||
    { cat "$build/package.log" >&2; fail "cpack failed"; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/package/varnel-math_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "cpack did not write $deb"

# Step 2: its fields and contents.
depends=$(dpkg-deb -f "$deb" Depends)
for p in libc6 libstdc++6; do
    grep -q "\b$p\b" <<<"$depends" || fail "Depends ($depends) lacks $p"
done
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for f in usr/bin/varnel-calc usr/include/varnel/Expression.h 'usr/lib/.*libvarnel_math\.so\.[0-9.]*' \
         'usr/lib/.*libvarnel_math\.a' 'usr/lib/.*pkgconfig/varnel-math\.pc' \
         'usr/lib/.*cmake/VarnelMath/VarnelMathConfig\.cmake' 'usr/share/man/man1/varnel-calc\.1.*'; do
    grep -qx "\./$f" <<<"$contents" || fail "the package lacks $f"
done
outside=$(grep -v -e '^\./usr/' -e '^\./$' <<<"$contents" || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"

# Step 3: install, use and remove it.
consumers=$here/tests/packaging
if unshare --mount --fork bash "${BASH_SOURCE[0]}" --probe 2>/dev/null; then
    unshare --mount --fork bash "${BASH_SOURCE[0]}" --overlay "$deb" "$consumers"
    echo "deb_test.sh: $(basename "$deb") installed, used and removed in a throwaway root"
else
    case $(dpkg-query -W -f='${Status}' varnel-math 2>/dev/null || true) in
        "" | *not-installed) ;;
        *) fail "no throwaway root here, and dpkg knows varnel-math on this machine already" ;;
    esac
    # Whatever happens, the machine is left without the package.
    trap 'apt-get purge -y -q varnel-math >/dev/null 2>&1 || true' EXIT
    use_package "$deb" "$consumers"
    echo "deb_test.sh: $(basename "$deb") installed, used and removed on this machine"
fi
