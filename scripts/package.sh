#!/usr/bin/env bash
# Builds the Debian package of the station: build/package/quorvane-station_<version>_amd64.deb.
# An optimised build of the two programs only (no tests, benchmarks or tools) in build/deb,
# installed under /usr, packed by CPack's DEB generator with the dependencies dpkg-shlibdeps finds.
# Prints the package's path.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh" >&2 # with dpkg-dev, for dpkg-shlibdeps

build="$top/build/deb"
out="$top/build/package"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=OFF -DQUORVANE_TOOLS=OFF -DQUORVANE_SYSTEMD=ON -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >&2
cmake --build "$build" -j "$jobs" --target quorvane-station quorvane-bus-sim >&2

version=$(sed -n 's/^project(QuorvaneStation VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb="$out/quorvane-station_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build" && cpack -G DEB -B "$out" >&2)
rm -rf "$out/_CPack_Packages"
[ -f "$deb" ] || { echo "package.sh: cpack made no $deb" >&2; exit 1; }
echo "$deb"
