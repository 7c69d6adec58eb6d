#!/usr/bin/env bash
# Runs one fuzz harness: run-harness.sh HARNESS SEED_DIR WORK_DIR [libFuzzer options...]
# New inputs go to a fresh WORK_DIR (the seeds stay as they are); a failing input is saved there as
# crash-*, and the run's last lines say how many inputs ran.
set -euo pipefail
harness=$1 seeds=$2 work=$3
shift 3
rm -rf "$work"
mkdir -p "$work/corpus"
log="$work/fuzz.log"
rc=0
"$harness" -artifact_prefix="$work/" -print_final_stats=1 "$@" "$work/corpus" "$seeds" >"$log" 2>&1 || rc=$?
if [ "$rc" -ne 0 ]; then
  tail -n 60 "$log"
  echo "$(basename "$harness"): FAILED; input saved under $work" >&2
  exit "$rc"
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "$(basename "$harness"): ${runs:-?} inputs, no finding ($(ls "$work/corpus" | wc -l) corpus entries)"
