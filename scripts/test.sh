#!/usr/bin/env bash
# Runs every test: native unit tests (with sanitizers), the fuzz harnesses for a fixed number of inputs,
# the same unit tests and the Windows tests under Wine, and the wizard page in Chromium. Sets up a fresh
# Debian machine first.
set -euo pipefail
cd "$(dirname "$0")/.."
# First, as it takes a second: includes and build files reach only downwards.
bash scripts/check-layers.sh
bash scripts/setup-machine.sh
if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; fi
bash scripts/build.sh
bash scripts/fuzz.sh --build

run_all() {
  local rc=0
  (cd build/native && ctest --output-on-failure -j"$(nproc)") || rc=1
  # Every fuzz harness for a fixed number of inputs from its seed corpus.
  (cd build/fuzz && ctest --output-on-failure -L fuzz -j"$(nproc)") || rc=1
  # Under heavy parallel load Wine now and then loses a process's connection to its server ("wine
  # client error: … Bad file descriptor"), which no code of ours causes; a failed Windows test gets
  # one more run, and both runs show in the output. Race tests (label race) are not repeated: a second run
  # that passed would hide a hit of the first; they run once, in a pass of their own.
  (cd build/windows && ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2 -LE race) || rc=1
  (cd build/windows && ctest --output-on-failure -L race) || rc=1
  # The build's Wine prefix keeps a server for a few seconds; end it with the display.
  WINEPREFIX="$PWD/build/windows/wine/prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
  return $rc
}
export -f run_all
bash scripts/with-display.sh bash -c run_all
