#!/usr/bin/env bash
# Installs the build into a fresh prefix and builds two outside hosts against
# it, one through find_package and one through pkg-config; neither may see
# the source or build tree.
#   installedHostTest.sh <build dir> <source dir> <work dir> [compiler flags]
# The flags are those a sanitizer build's libraries need in their host too.
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
work=$3
flags=${4:-}
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
# Shipped without debug information.
for lib in "$prefix"/lib/*.so; do
    if readelf -S "$lib" | grep -q -e '\.debug_' -e '\.symtab'; then
        echo "$lib is installed unstripped"
        exit 1
    fi
done

# find_package
cmake -S "$source/tests/install/host" -B "$work/host" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_CXX_FLAGS="$flags" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$work/configure.log"
cmake --build "$work/host" > "$work/build.log"
if grep -q -e "$build/lib/" -e "$source/include" -e "$source/config" "$work/host/compile_commands.json" \
        "$work/host/CMakeFiles/installed_host.dir/link.txt"; then
    echo "the outside host was built with paths of the build or source tree"
    exit 1
fi
"$work/host/installed_host"

# pkg-config
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
# Every installed header stands on its own: none includes a header that stays
# in the source tree.
for header in "$prefix"/include/*/*.h; do
    # shellcheck disable=SC2046
    if ! echo "#include \"$(basename "$header")\"" |
        c++ -std=c++17 -fsyntax-only -x c++ - $(pkg-config --cflags W6_SDK_ROS_Linux64) \
            2> "$work/header.log"; then
        echo "the installed $header does not compile alone:"
        cat "$work/header.log"
        exit 1
    fi
done
for lib in W6_SDK_UDP_Linux64 W6_KEYBOARD_SERIAL_Linux64 W6_SDK_ROS_Linux64; do
    # shellcheck disable=SC2046
    # shellcheck disable=SC2086
    # Every package the installed headers include is named.
    for needed in eigen3 orocos-kdl; do
        if ! pkg-config --print-requires "$lib" | grep -qx "$needed"; then
            echo "$lib.pc does not require $needed"
            exit 1
        fi
    done
    # The library is found at run time through an rpath to the package's libdir.
    c++ -std=c++17 $flags "$source/tests/install/host/host.cpp" -o "$work/pc_host_$lib" \
        $(pkg-config --cflags --libs "$lib") -Wl,-rpath,"$(pkg-config --variable=libdir "$lib")"
    "$work/pc_host_$lib"
done
