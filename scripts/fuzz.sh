#!/usr/bin/env bash
# The fuzz harnesses of tests/fuzz/, built by clang with libFuzzer (and AddressSanitizer and
# UndefinedBehaviorSanitizer) in a tree of their own, build/fuzz.
#   bash scripts/fuzz.sh --build      configure and build them only (the test command then runs each for
#                                     a fixed number of inputs: ctest -L fuzz in build/fuzz)
#   bash scripts/fuzz.sh [SECONDS]    build, then run every harness for SECONDS each (default 300),
#                                     FUZZ_JOBS at a time (default: the number of processors; the
#                                     build uses as many)
# A failing input is kept as build/fuzz/long/<harness>/crash-*; replay it with the harness and that file.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang is missing (run scripts/setup-machine.sh)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
jobs=${FUZZ_JOBS:-$(nproc)}
cmake --build build/fuzz --target quarn_fuzz -j"$jobs"
if [ "${1:-}" = "--build" ]; then exit 0; fi

seconds=${1:-300}
harness_dir=build/fuzz/tests/fuzz
names=$(cd "$harness_dir" && ls fuzz_* | sed 's/^fuzz_//')
run_one() {
  tests/fuzz/run-harness.sh "$harness_dir/fuzz_$1" "tests/fuzz/corpus/$1" "build/fuzz/long/$1" \
    -max_total_time="$2" -timeout=10 -rss_limit_mb=4096
}
export -f run_one
export harness_dir
echo "fuzz: $(echo "$names" | wc -w) harnesses, ${seconds}s each, $jobs at a time"
echo "$names" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
