#!/bin/sh
# Runs the reply decoder fuzz target for a bounded time on a copy of the seed corpus.
# Usage: fuzz/run.sh <build-dir> [seconds]   (build-dir configured with QUORVANE_FUZZ=ON)
# Crash, leak, timeout and sanitizer reports end it with a non-zero status; the input that caused
# one is written to <build-dir>/fuzz/artifacts/.
set -eu

build=${1:?usage: run.sh <build-dir> [seconds]}
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
target="$build/fuzz/fuzz_reply_decoder"

if [ ! -x "$target" ]; then
    echo "run.sh: $target not built (cmake --build $build --target fuzz_reply_decoder)" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp "$here"/corpus/* "$work"/
mkdir -p "$build/fuzz/artifacts"

# A smaller quarantine than ASan's default keeps the resident size at a few hundred MB instead of
# about a gigabyte after a minute; freed blocks of one input are still caught.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$target" \
    -max_total_time="$seconds" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -max_len=1024 \
    -dict="$here/reply.dict" \
    -artifact_prefix="$build/fuzz/artifacts/" \
    -print_final_stats=1 \
    "$work"
