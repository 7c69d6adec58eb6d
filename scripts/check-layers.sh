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

# Inside runtime/, its folders stand in one order, each reaching only the folders of the ranks below its
# own: the shared vocabulary, then text, then what reads the system (registry, access, the page sink),
# the gate, files, the log, then what is built on the log (payloads, processes), and the log bundle on top.
# Folders of one rank are side by side and reach neither each other nor anything above.
declare -A runtime_rank=([base]=0 [text]=1 [registry]=2 [security]=2 [page]=2 [environment]=3 [files]=4 [log]=5
                         [payloads]=6 [processes]=6 [log_bundle]=7)
if [ -d runtime ]; then
  while IFS= read -r file; do
    report "$file (every runtime source lives in the folder of its concern: ${!runtime_rank[*]})"
  done < <(find runtime -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.c' \) | LC_ALL=C sort)
  while IFS= read -r hit; do
    file=${hit%%:*}
    own=${file#runtime/}
    own=${own%%/*}
    [[ $hit =~ \"runtime/([A-Za-z0-9_]+)/ ]] || continue
    to=${BASH_REMATCH[1]}
    [ "$to" = "$own" ] && continue
    if [ -z "${runtime_rank[$own]:-}" ]; then
      report "$hit (runtime/${own}/ is no folder of the runtime's order)"
    elif [ -z "${runtime_rank[$to]:-}" ]; then
      report "$hit (runtime/${to}/ is no folder of the runtime's order)"
    elif [ "${runtime_rank[$to]}" -ge "${runtime_rank[$own]}" ]; then
      report "$hit (runtime/${own}/ must not include from runtime/${to}/: it stands at or above it)"
    fi
  done < <(grep -rnE --include='*.h' --include='*.cpp' --include='*.inc' --include='*.c' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"runtime/' runtime | LC_ALL=C sort)
fi

# What comes from outside (the environment, the temporary folder it names, the signed-in user's hive) is
# read through one gate, runtime/environment/outside.cpp, which says what each value may be used for; nothing else
# reads or changes it raw. Comments may name these calls.
gate=runtime/environment/outside.cpp
# A line up to its // comment; a // inside a string or character literal (an address) is no comment.
code_part='function code_part(l,   i, c, q, out) {
  q = ""; out = ""
  for (i = 1; i <= length(l); i++) {
    c = substr(l, i, 1)
    if (q != "") { if (c == "\\") { out = out c substr(l, i + 1, 1); i++; continue } if (c == q) q = "" }
    else if (c == "\"" || c == "\047") q = c
    else if (c == "/" && substr(l, i + 1, 1) == "/") break
    out = out c
  }
  return out
}'
raw='(GetEnvironmentVariable|SetEnvironmentVariable|GetEnvironmentStrings|ExpandEnvironmentStrings|GetTempPath|HKEY_CURRENT_USER|RegOpenCurrentUser)|(^|[^A-Za-z0-9_])(_?w?getenv(_s)?|_w?dupenv_s|get_env|env_folder|set_env)[[:space:]]*[(]'
while IFS= read -r hit; do
  report "$hit (read the environment and the user's hive through ${gate})"
done < <(for layer in runtime stages wizard startup; do
           [ -d "$layer" ] && find "$layer" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.inc' -o -name '*.c' \)
         done | LC_ALL=C sort | grep -vxF "$gate" | while IFS= read -r file; do
           awk -v file="$file" -v raw="$raw" "$code_part"' { if (code_part($0) ~ raw) print file ":" FNR ": " $0 }' "$file"
         done)

if [ "$found" -ne 0 ]; then
  echo "layering: FAILED (runtime/ < stages/, wizard/ < startup/; runtime/ in its order; the outside only through ${gate})"
  exit 1
fi
echo "layering: ok"
