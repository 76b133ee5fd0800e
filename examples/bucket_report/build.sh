#!/bin/sh
# Builds bucket_report against an installed quorvex, in the two usual ways:
#
#   examples/bucket_report/build.sh PREFIX OUT
#
#   OUT/cmake/bucket_report        CMake: find_package(quorvex CONFIG) and
#                                  target_link_libraries(... quorvex::quorvex)
#   OUT/pkg-config/bucket_report   pkg-config: the compiler's command line
#
# PREFIX is where quorvex was installed (cmake --install <build> --prefix
# PREFIX). CXX and CXXFLAGS are used if set; PKG_CONFIG_PATH is searched
# before PREFIX's own pkg-config directories.
set -eu
[ $# -eq 2 ] || {
  echo "usage: $0 PREFIX OUT" >&2
  exit 2
}
prefix=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
cxx=${CXX:-c++}

# CMake looks in PREFIX/lib/cmake, and on Debian in PREFIX/lib/<multiarch>/cmake.
cmake -S "$here" -B "$out/cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
cmake --build "$out/cmake"

# pkg-config finds quorvex.pc in PREFIX/lib/pkgconfig, or in
# PREFIX/lib/<multiarch>/pkgconfig where the library directory is Debian's.
# The library is static, so its flags go after the source file.
multiarch=$("$cxx" -print-multiarch 2>/dev/null || true)
PKG_CONFIG_PATH=${PKG_CONFIG_PATH:+$PKG_CONFIG_PATH:}$prefix/lib/pkgconfig${multiarch:+:$prefix/lib/$multiarch/pkgconfig}
export PKG_CONFIG_PATH
mkdir -p "$out/pkg-config"
# shellcheck disable=SC2046,SC2086 # the flags are words
"$cxx" ${CXXFLAGS:-} $(pkg-config --cflags quorvex) "$here/bucket_report.cpp" \
  -o "$out/pkg-config/bucket_report" $(pkg-config --libs quorvex)
echo "built $out/cmake/bucket_report and $out/pkg-config/bucket_report"
