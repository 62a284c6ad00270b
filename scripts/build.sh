#!/usr/bin/env bash
# Builds the station. Usage: scripts/build.sh release|check|release-check [extra cmake options]
#   release        optimised build in build/release (what scripts/run.sh starts)
#   check          debug build with AddressSanitizer and UndefinedBehaviorSanitizer in build/check
#   release-check  optimised build with the tests in build/release-check, so the suite also runs
#                  on the code the compiler has optimised
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}
shift || true

case "$kind" in
release) dir="$top/build/release"; opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TESTS=OFF) ;;
check) dir="$top/build/check"; opts=(-DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON) ;;
release-check) dir="$top/build/release-check"; opts=(-DCMAKE_BUILD_TYPE=Release -DQUORVANE_TOOLS=OFF) ;;
*) echo "usage: $0 release|check|release-check" >&2; exit 2 ;;
esac

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$top" -B "$dir" -G Ninja "${opts[@]}" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
