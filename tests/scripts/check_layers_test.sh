#!/usr/bin/env bash
# The layering check on small planted trees: each wrong-way include or build line fails it and is named;
# includes that reach downwards pass.
set -uo pipefail
check="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

plant() {  # plant DIR FILE LINE
  mkdir -p "$tmp/$1/$(dirname "$2")"
  printf '%s\n' "$3" >> "$tmp/$1/$2"
}

# A clean tree: every include goes down or sideways within its own layer.
plant clean runtime/text.h '#include "runtime/expected.h"'
plant clean stages/app/a.cpp '#include "runtime/text.h"'
plant clean stages/app/a.cpp '#include "stages/app/a.h"'
plant clean wizard/w.cpp '#include "runtime/text.h"'
plant clean startup/main.cpp '#include "wizard/bridge.h"'
plant clean startup/main.cpp '#include "stages/app/a.h"'
plant clean startup/CMakeLists.txt 'target_sources(quarn_win PRIVATE main.cpp)'
if ! out=$(bash "$check" "$tmp/clean"); then
  echo "a clean tree failed: $out"; fail=1
fi

# case name | file | offending line
while IFS='|' read -r name file line; do
  plant "$name" runtime/ok.h '#include "runtime/expected.h"'
  plant "$name" "$file" "$line"
  if out=$(bash "$check" "$tmp/$name"); then
    echo "$name: passed but should fail"; fail=1
  elif ! grep -qF "$file" <<<"$out"; then
    echo "$name: the failure does not name $file: $out"; fail=1
  fi
done <<'CASES'
runtime_up_to_wizard|runtime/ticker.h|#include "wizard/event_proxy.h"
runtime_up_to_stages|runtime/a.cpp|  #  include "stages/app/a.h"
runtime_up_to_startup|runtime/a.cpp|#include <startup/args.h>
stages_to_wizard|stages/wiresock/check.cpp|#include "wizard/jobs.h"
stages_to_startup|stages/app/x.cpp|#include "startup/install_record.h"
wizard_to_stages|wizard/bridge_win.cpp|#include "stages/wiresock/wiresock.h"
wizard_to_startup|wizard/a.h|#include "startup/prerequisites.h"
startup_builds_a_stage|startup/CMakeLists.txt|  ${CMAKE_SOURCE_DIR}/stages/app/silent_update.cpp)
stage_builds_startup|stages/app/CMakeLists.txt|target_sources(quarn_win PRIVATE ${CMAKE_SOURCE_DIR}/startup/install_record.cpp)
CASES
exit $fail
