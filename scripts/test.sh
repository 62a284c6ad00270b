#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and once more optimised, starts a throw-away PostgreSQL cluster for the
# store's tests, runs the whole test suite on both builds and a bounded fuzzing run of each parser,
# and builds, installs, tries and purges the Debian package (scripts/package-test.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh"
bash "$top/scripts/build.sh" check
bash "$top/scripts/build.sh" release-check

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

pg="$top/scripts/pg-test-cluster.sh"
if [ -f "$pg" ]; then
  # A folder of this run's own, so two runs on one machine never stop or remove each other's server.
  export QUORVANE_PG_DIR="${QUORVANE_PG_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/quorvane-pg-test.XXXXXX")}"
  bash "$pg" start >/dev/null
  eval "$(bash "$pg" env)"
  trap 'bash "$pg" destroy >/dev/null 2>&1 || true' EXIT
fi

jobs=$(nproc 2>/dev/null || echo 2)
status=0
ctest --test-dir "$top/build/check" -j "$jobs" --output-on-failure --timeout 600 || status=$?
# The same suite on the optimised build, where the compiler's freedom shows other faults.
(unset ASAN_OPTIONS UBSAN_OPTIONS; ctest --test-dir "$top/build/release-check" -j "$jobs" --output-on-failure --timeout 600) || status=$?

# Every benchmark runs once on a day of rows, so that none of them rots; nothing is measured.
bash "$top/scripts/bench" --smoke --build-dir "$top/build/check" >/dev/null || status=$?

# Every fuzz target for a short while, as many at once as there are cores (scripts/fuzz builds them
# with clang in build/fuzz).
bash "$top/scripts/fuzz" --build-dir "$top/build/fuzz" --jobs "$jobs" \
  --seconds "${QUORVANE_FUZZ_SECONDS:-25}" || status=$?

# The Debian package: built, its contents checked, installed, its programs run, purged again.
bash "$top/scripts/package-test.sh" || status=1

# The product code keeps the project's naming and passes its fault checks (.clang-tidy).
bash "$top/scripts/tidy" --build-dir "$top/build/check" || status=1

# Every source file keeps the project's format.
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  if ! git -C "$top" ls-files -z '*.cpp' '*.h' | (cd "$top" && xargs -0 clang-format --dry-run --Werror); then
    echo "Some sources differ from .clang-format: run clang-format -i on them." >&2
    status=1
  fi
fi

exit "$status"
