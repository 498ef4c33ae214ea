#!/usr/bin/env bash
# Builds the Debian package and checks it (scripts/check-package.sh).
#
#   scripts/package.sh                   from a clean tree: a fresh Release build in
#                                        build-package/ with Debian's hardening flags, no tests
#   scripts/package.sh --from-build DIR  packages the tree DIR, already built (the test
#                                        command reuses build/)
#
# The package is left in the build folder: verlomant-import_<version>_<arch>.deb.
set -euo pipefail

if [ $# -gt 0 ] && { [ "$1" != --from-build ] || [ $# -ne 2 ] || [ ! -f "$2/CPackConfig.cmake" ]; }; then
  echo "usage: scripts/package.sh [--from-build DIR]   (DIR: a configured and built tree)" >&2
  exit 2
fi
from_build="$([ $# -eq 2 ] && realpath "$2" || true)"
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
if [ -n "$from_build" ]; then
  build="$from_build"
else
  build=build-package
  rm -rf "$build"
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVERLOMANT_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
fi

rm -f "$build"/verlomant-import_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/verlomant-import_*.deb)
bash scripts/check-package.sh "${debs[0]}"
echo "package: ${debs[0]}"
