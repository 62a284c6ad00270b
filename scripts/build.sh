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

# The three configurations are CMakePresets.json's, so an IDE opens the same ones.
case "$kind" in
release | check | release-check) dir="$top/build/$kind" ;;
*) echo "usage: $0 release|check|release-check" >&2; exit 2 ;;
esac

jobs=$(nproc 2>/dev/null || echo 2)
(cd "$top" && cmake --preset "$kind" "$@" >/dev/null)
cmake --build "$dir" -j "$jobs"
