#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages from a build directory (three, and python3-varnel where the
# Python module is built for /usr/bin/python3), checks what each holds, and then, with
# apt-get: installs the program alone and runs it, installs the Python package alone and
# evaluates with it, installs the development package with the runtime library, builds
# programs against them through pkg-config and through find_package, removes them all and
# checks that nothing of them is left.
#
#   tests/packaging/deb_test.sh [BUILD_DIR]      (default: build; configured and built already)
#
# Needs root. The packages go into a throwaway copy of the system (an overlay of / in a
# private mount namespace) where the kernel allows that; otherwise into this machine,
# and then only if none of them is installed here already.
set -euo pipefail

fail() {
    echo "deb_test.sh: $*" >&2
    exit 1
}

installed() { # package
    case $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) in
        "" | *not-installed) return 1 ;;
        *) return 0 ;;
    esac
}

# Runs where the packages are to be installed (the throwaway root or this machine), with
# the paths of the runtime, development, program and Python packages (the last "-" where
# there is none).
use_packages() { # runtime deb, dev deb, program deb, python deb or -, consumer sources
    local runtime=$1 dev=$2 program=$3 python=$4 consumers=$5 scratch
    local runtime_name dev_name program_name python_name=""
    runtime_name=$(dpkg-deb -f "$runtime" Package)
    dev_name=$(dpkg-deb -f "$dev" Package)
    program_name=$(dpkg-deb -f "$program" Package)
    [ "$python" = - ] || python_name=$(dpkg-deb -f "$python" Package)
    scratch=$(mktemp -d)
    export DEBIAN_FRONTEND=noninteractive

    # Step 1: the program alone. It has the library compiled in, so it must run without
    # the runtime package, and must not pull it in.
    apt-get install -y -q "$program" >"$scratch/apt.log" 2>&1 ||
        { cat "$scratch/apt.log" >&2; fail "apt-get install $program_name failed"; }
    local out
    out=$(varnel-calc 1/3)
    [ "$out" = 0.33333333333333331483 ] || fail "varnel-calc 1/3 printed '$out'"
    [ "$(command -v varnel-calc)" = /usr/bin/varnel-calc ] || fail "varnel-calc is not /usr/bin/varnel-calc"
    [ "$(man -w varnel-calc)" = /usr/share/man/man1/varnel-calc.1.gz ] ||
        fail "man -w varnel-calc does not find the installed page"
    man varnel-calc >/dev/null 2>&1 || fail "man cannot show the installed page"
    ! installed "$runtime_name" || fail "installing $program_name also installed $runtime_name"

    # Step 1b: the Python package alone, which has the library linked in too. Debian's
    # python3 in isolated mode (no PYTHONPATH, no user directory, not the working directory)
    # must import it from the installed place and evaluate with it.
    if [ -n "$python_name" ]; then
        apt-get install -y -q "$python" >"$scratch/apt.log" 2>&1 ||
            { cat "$scratch/apt.log" >&2; fail "apt-get install $python_name failed"; }
        ! installed "$runtime_name" || fail "installing $python_name also installed $runtime_name"
        local package_dir=/usr/lib/python3/dist-packages/varnel
        [ -n "$(ls "$package_dir/__pycache__" 2>/dev/null)" ] ||
            fail "$python_name's postinst did not compile its byte code into $package_dir/__pycache__"
        out=$(cd / && /usr/bin/python3 -I -c '
import math, numpy, varnel, varnel._varnel
print(varnel.__file__)
print(varnel._varnel.__file__)
print(varnel.Function("x^2 + 1 / x")(numpy.array([0.5, 2, 4])).tolist())
print(varnel.evaluate("2 * y + 1", {"y": numpy.arange(3)}).tolist())
print(varnel.Function("sin(x)")(0.5) == math.sin(0.5))' 2>&1) ||
            fail "python3 could not use the installed varnel: $out"
        local suffix
        suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
        [ "$out" = "$package_dir/__init__.py
$package_dir/_varnel$suffix
[2.25, 4.5, 16.25]
[1.0, 3.0, 5.0]
True" ] || fail "python3 with the installed varnel printed: $out"
    fi

    # Step 2: the development package with the runtime library it depends on. The loader
    # finds the library through the cache that the package's ldconfig trigger refreshed.
    apt-get install -y -q "$dev" "$runtime" >"$scratch/apt.log" 2>&1 ||
        { cat "$scratch/apt.log" >&2; fail "apt-get install $dev_name $runtime_name failed"; }
    grep -q "libvarnel_math\.so\.[0-9.]* .*=> .*/libvarnel_math\.so\.[0-9.]*$" <<<"$(ldconfig -p)" ||
        fail "the loader's cache does not list libvarnel_math after installing $runtime_name: $(ldconfig -p | grep varnel)"

    local expected
    expected=$(cat "$consumers/consumer.expected")
    # shellcheck disable=SC2046
    c++ -o "$scratch/consumer" "$consumers/consumer.cpp" $(pkg-config --cflags --libs varnel-math)
    [ "$("$scratch/consumer")" = "$expected" ] || fail "the pkg-config consumer printed the wrong line"
    grep -q 'libvarnel_math\.so' <<<"$(readelf -d "$scratch/consumer")" ||
        fail "the pkg-config consumer does not load the shared library"
    cmake -S "$consumers/find-package" -B "$scratch/find-package" \
        -DVARNEL_EXPECTED_VERSION="$(dpkg-deb -f "$dev" Version | sed 's/-[^-]*$//')" >/dev/null
    cmake --build "$scratch/find-package" >/dev/null
    local consumer
    for consumer in consumer consumer_static consumer_hidden; do
        [ "$("$scratch/find-package/$consumer")" = "$expected" ] ||
            fail "the find_package $consumer printed the wrong line"
    done
    rm -rf "$scratch"

    # Step 3: remove them all; nothing of them may be left, nor the byte code that the
    # Python package's postinst and python3 itself wrote beside its files.
    # shellcheck disable=SC2086
    apt-get purge -y -q "$program_name" "$dev_name" "$runtime_name" $python_name >/dev/null 2>&1 ||
        fail "apt-get purge failed"
    local deb files f
    for deb in "$runtime" "$dev" "$program" ${python_name:+"$python"}; do
        ! installed "$(dpkg-deb -f "$deb" Package)" || fail "$deb is still known to dpkg after purge"
        files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }')
        [ -n "$files" ] || fail "$deb holds no files"
        while read -r f; do
            if [ -e "$f" ] || [ -L "$f" ]; then fail "$f is left after removal"; fi
        done <<<"$files"
    done
    ! grep -q libvarnel_math <<<"$(ldconfig -p)" || fail "the loader still lists libvarnel_math"
    if [ -n "$python_name" ]; then
        [ ! -e /usr/lib/python3/dist-packages/varnel ] ||
            fail "/usr/lib/python3/dist-packages/varnel is left after removal: $(find /usr/lib/python3/dist-packages/varnel)"
        ! (cd / && /usr/bin/python3 -I -c 'import varnel' 2>/dev/null) ||
            fail "python3 still imports varnel after removal"
    fi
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

# Runs in a private mount namespace: uses the packages inside a throwaway root.
in_overlay() { # runtime deb, dev deb, program deb, python deb or -, consumers directory
    local root dir=/tmp/varnel-deb-test deb python=-
    root=$(overlay_root)
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mkdir -p "$root$dir"
    cp "$1" "$2" "$3" "${BASH_SOURCE[0]}" "$root$dir/"
    if [ "$4" != - ]; then
        cp "$4" "$root$dir/"
        python=$dir/$(basename "$4")
    fi
    cp -r "$5" "$root$dir/consumers"
    chroot "$root" bash "$dir/$(basename "${BASH_SOURCE[0]}")" --use "$dir/$(basename "$1")" \
        "$dir/$(basename "$2")" "$dir/$(basename "$3")" "$python" "$dir/consumers"
}

case ${1:-} in
    --use) use_packages "$2" "$3" "$4" "$5" "$6"; exit 0 ;;
    --overlay) in_overlay "$2" "$3" "$4" "$5" "$6"; exit 0 ;;
    --probe) overlay_root >/dev/null; exit 0 ;;
esac

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
[ "$(id -u)" -eq 0 ] || fail "needs root, to install the packages"

# Step 1: build the packages.
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package" >"$build/package.log" 2>&1) ||
    { cat "$build/package.log" >&2; fail "cpack failed"; }
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
libdir=$(cache CMAKE_INSTALL_LIBDIR)
soname=$(readelf -d "$build/libvarnel_math.so" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
[ -n "$soname" ] || fail "the built shared library has no SONAME"
# Debian names a library's package after its SONAME: libvarnel_math.so.0.1 is in
# libvarnel-math0.1.
runtime_name=$(sed -E 's/([0-9])\.so\./\1-/; s/\.so(\.|$)//; y/_/-/; s/.*/\L&/' <<<"$soname")
architecture=$(dpkg --print-architecture)
deb() { echo "$build/package/$1_${version}-1_$architecture.deb"; }
runtime=$(deb "$runtime_name")
dev=$(deb libvarnel-math-dev)
program=$(deb varnel-calc)
# The Python package is made where the module is built for Debian's python3 (the
# interpreter that FindPython settled on is kept in the cache as _Python3_EXECUTABLE).
python=-
python_name=""
packages=3
if [ "$(cache _Python3_EXECUTABLE)" = /usr/bin/python3 ] &&
    compgen -G "$build/python/varnel/_varnel*.so" >/dev/null; then
    python=$(deb python3-varnel)
    python_name=python3-varnel
    packages=4
fi
for f in "$runtime" "$dev" "$program" ${python#-}; do
    [ -f "$f" ] || fail "cpack did not write $f"
done
[ "$(find "$build/package" -maxdepth 1 -name '*.deb' | wc -l)" -eq "$packages" ] ||
    fail "cpack wrote other packages than the $packages: $(ls "$build/package")"

# Step 2: their fields and contents.
contents() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
expect_files() { # deb, regular expressions of paths it must hold
    local deb=$1 listing pattern
    shift
    listing=$(contents "$deb")
    for pattern in "$@"; do
        grep -qx "\./$pattern" <<<"$listing" || fail "$(basename "$deb") lacks $pattern"
    done
}
refuse_files() { # deb, regular expression of paths it must not hold
    local found
    found=$(contents "$1" | grep -x "\./$2" || true)
    [ -z "$found" ] || fail "$(basename "$1") holds $found"
}

lib="usr/$libdir"
expect_files "$runtime" "$lib/$soname" "$lib/libvarnel_math\.so\.$version"
refuse_files "$runtime" "usr/include/.*\|$lib/libvarnel_math\.so\|$lib/libvarnel_math\.a\|usr/bin/.*"
expect_files "$dev" usr/include/varnel/Expression.h usr/include/varnel/Function.h \
    usr/include/varnel/Estimate.h usr/include/varnel/Limits.h usr/include/varnel/Calculator.h \
    usr/include/varnel/Api.h "$lib/libvarnel_math\.so" "$lib/libvarnel_math\.a" \
    "$lib/pkgconfig/varnel-math\.pc" "$lib/cmake/VarnelMath/VarnelMathConfig\.cmake"
refuse_files "$dev" "$lib/libvarnel_math\.so\..*\|usr/bin/.*"
expect_files "$program" usr/bin/varnel-calc usr/share/man/man1/varnel-calc\.1\.gz \
    usr/share/doc/varnel-calc/language\.md
refuse_files "$program" "usr/lib/.*\|usr/include/.*"
if [ "$python" != - ]; then
    # The module named for the interpreter's ABI, as Debian's python3 loads it, beside the
    # package's Python files; no byte code, nothing of the C++ packages.
    python_dir=usr/lib/python3/dist-packages/varnel
    suffix=$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
    mapfile -t python_files < <(cd "$here/python/varnel" && printf '%s\n' *.py)
    expect_files "$python" "$python_dir/_varnel${suffix//./\\.}" "${python_files[@]/#/$python_dir/}" \
        usr/share/doc/python3-varnel/python\.md
    refuse_files "$python" ".*\.pyc\|.*/__pycache__/\?\|usr/bin/.*\|usr/include/.*\|$lib/.*"
fi

# The development package carries the README with every page of doc/ and the example they
# link to, laid out as in the source; the links of its documents and of the program's
# language reference resolve where the packages put them.
dev_docs=usr/share/doc/libvarnel-math-dev
mapfile -t pages < <(cd "$here" && printf '%s\n' doc/*.md)
expect_files "$dev" "$dev_docs/README\.md" "$dev_docs/examples/gsl_callback\.cpp" "${pages[@]/#/$dev_docs/}"
doc_links=$build/tests/doc_links
if [ -x "$doc_links" ]; then
    unpacked=$(mktemp -d)
    mkdir "$unpacked/dev" "$unpacked/program"
    dpkg-deb --fsys-tarfile "$dev" | tar -x -C "$unpacked/dev" ./usr/share/doc
    dpkg-deb --fsys-tarfile "$program" | tar -x -C "$unpacked/program" ./usr/share/doc
    resolve=0
    "$doc_links" "$unpacked/dev/$dev_docs" "$unpacked/program/usr/share/doc/varnel-calc/language.md" \
        >/dev/null || resolve=$?
    rm -rf "$unpacked"
    [ "$resolve" -eq 0 ] || fail "links of the packaged documents do not resolve"
else
    echo "deb_test.sh: $doc_links is not built (tests off), so the packaged documents' links are not checked" >&2
fi
# The packaged (stripped) library exports what the packaged headers mark, and only that.
unpacked=$(mktemp -d)
dpkg-deb -x "$runtime" "$unpacked"
dpkg-deb -x "$dev" "$unpacked"
bash "$here/tests/packaging/exports_test.sh" "$unpacked/$lib/$soname" "$unpacked"/usr/include/varnel/*.h >/dev/null ||
    fail "the packaged shared library exports what it should not"
rm -rf "$unpacked"

for deb in "$runtime" "$dev" "$program" ${python#-}; do
    name=$(dpkg-deb -f "$deb" Package)
    expect_files "$deb" "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog\.Debian\.gz"
    outside=$(contents "$deb" | grep -v -e '^\./usr/' -e '^\./$' || true)
    [ -z "$outside" ] || fail "$name installs outside /usr: $outside"
    # No maintainer scripts but the Python package's (Debian's python3 packages compile
    # their byte code in postinst and remove it in prerm): the runtime library's trigger
    # refreshes the loader's cache.
    scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'pre|post' | sort | tr '\n' ' ' || true)
    if [ "$deb" = "$python" ]; then
        [ "$scripts" = "./postinst ./prerm " ] || fail "$name's maintainer scripts are: $scripts"
    else
        [ -z "$scripts" ] || fail "$name has maintainer scripts: $scripts"
    fi
done

depends=$(dpkg-deb -f "$runtime" Depends)
for p in libc6 libstdc++6; do
    grep -q "\b$p\b" <<<"$depends" || fail "$runtime_name's Depends ($depends) lacks $p"
done
grep -qF "$runtime_name (= $version-1)" <<<"$(dpkg-deb -f "$dev" Depends)" ||
    fail "libvarnel-math-dev does not depend on exactly $runtime_name $version-1"
[ "$(dpkg-deb --info "$runtime" triggers)" = "activate-noawait ldconfig" ] ||
    fail "$runtime_name lacks the ldconfig trigger"
grep -q "^${soname%%.so.*} ${soname#*.so.} $runtime_name " <<<"$(dpkg-deb --info "$runtime" shlibs)" ||
    fail "$runtime_name's shlibs file does not name $soname"
if [ "$python" != - ]; then
    # Debian's python3 of the release the module is built for, NumPy, and the C and C++
    # runtimes; the library is linked in, so not its package.
    [ "$(dpkg-deb -f "$python" Section)" = python ] || fail "python3-varnel is not in Section python"
    release=$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    next="${release%%.*}.$((${release#*.} + 1))"
    depends=$(dpkg-deb -f "$python" Depends)
    for p in "python3 (>= $release~)" "python3 (<< $next)" python3-numpy libc6 libstdc++6; do
        grep -qF "$p" <<<"$depends" || fail "python3-varnel's Depends ($depends) lacks $p"
    done
    ! grep -q libvarnel-math <<<"$depends" || fail "python3-varnel depends on the library: $depends"
    grep -qx $'\tpy3compile -p python3-varnel' <<<"$(dpkg-deb --info "$python" postinst)" ||
        fail "python3-varnel's postinst does not compile its byte code"
    grep -qx $'\tpy3clean -p python3-varnel' <<<"$(dpkg-deb --info "$python" prerm)" ||
        fail "python3-varnel's prerm does not remove its byte code"
fi

# Step 3: install, use and remove them.
consumers=$here/tests/packaging
if unshare --mount --fork bash "${BASH_SOURCE[0]}" --probe 2>/dev/null; then
    unshare --mount --fork bash "${BASH_SOURCE[0]}" --overlay "$runtime" "$dev" "$program" "$python" \
        "$consumers"
    where="in a throwaway root"
else
    for deb in "$runtime" "$dev" "$program" ${python#-}; do
        ! installed "$(dpkg-deb -f "$deb" Package)" ||
            fail "no throwaway root here, and $(dpkg-deb -f "$deb" Package) is installed on this machine already"
    done
    # Whatever happens, the machine is left without the packages.
    trap 'apt-get purge -y -q varnel-calc libvarnel-math-dev "$runtime_name" $python_name >/dev/null 2>&1 || true' EXIT
    use_packages "$runtime" "$dev" "$program" "$python" "$consumers"
    where="on this machine"
fi
names="$runtime_name, libvarnel-math-dev and varnel-calc"
[ "$python" = - ] || names="$runtime_name, libvarnel-math-dev, varnel-calc and python3-varnel"
echo "deb_test.sh: $names installed, used and removed $where"
