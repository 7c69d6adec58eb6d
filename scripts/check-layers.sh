#!/usr/bin/env bash
# Dependence runs one way: runtime/ at the bottom; stages/ and wizard/ side by side above it, neither
# including the other; startup/ on top, the one place that wires page actions to stage jobs.
# Fails, naming every offending line, when an include or a build file reaches the wrong way.
set -uo pipefail
# The tree to check: the argument, or the checkout this script sits in.
cd "${1:-$(dirname "$0")/..}"

# folder -> the folders it must not reach
declare -A forbidden=(
  [runtime]="wizard stages startup"
  [stages]="wizard startup"
  [wizard]="stages startup"
)

found=0
report() {
  echo "layering: $1"
  found=1
}

for layer in runtime stages wizard; do
  [ -d "$layer" ] || continue
  for above in ${forbidden[$layer]}; do
    # #include "above/..." in any source of the layer
    while IFS= read -r hit; do
      report "$hit (${layer}/ must not include from ${above}/)"
    done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.inc' --include='*.c' \
               "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]${above}/" "$layer")
    # a build file of the layer naming sources of a folder above it
    while IFS= read -r hit; do
      report "$hit (${layer}/ must not build sources of ${above}/)"
    done < <(grep -rnE --include='CMakeLists.txt' "(SOURCE_DIR\}|\.\.)/${above}/[^ )]*\.(cpp|c|h)" "$layer")
  done
done

# Only startup/ may build sources of stages/ or wizard/ from outside their own folders; the other
# direction (a stage or the wizard compiling start-up's code) is caught above. Start-up compiling a
# stage's source itself would hide the stage's code from the stage's own build file.
while IFS= read -r hit; do
  report "$hit (a stage's sources are built by the stage's own build file)"
done < <(grep -rnE --include='CMakeLists.txt' "(SOURCE_DIR\}|\.\.)/stages/[^ )]*\.(cpp|c)" startup wizard runtime 2>/dev/null)

if [ "$found" -ne 0 ]; then
  echo "layering: FAILED (runtime/ < stages/, wizard/ < startup/)"
  exit 1
fi
echo "layering: ok"
