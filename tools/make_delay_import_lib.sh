#!/usr/bin/env bash
# Makes a delay-import library for one system DLL from the toolchain's own import library: every
# function the import library offers is listed in a module definition, from which dlltool writes stubs
# that load the DLL on their first call (data exports cannot be delay-loaded and are left out).
# The stubs of this dlltool (binutils 2.40) keep the integer argument registers across the loading but
# not xmm0-xmm3, which the loading helper overwrites: a function taking floating-point arguments would
# get them wrong on its first call. None of the functions the setup calls from these DLLs takes any.
#   make_delay_import_lib.sh <nm> <dlltool> <import-library.a> <dll-name> <output.a>
set -euo pipefail
nm=$1 dlltool=$2 import_lib=$3 dll=$4 out=$5
# dlltool names the stubs' symbols after the output file: made in its own folder, they name no path.
cd "$(dirname "$out")"
out=$(basename "$out")
def="$out.def"
{
  echo "LIBRARY $dll"
  echo "EXPORTS"
  # An import library holds, per function, its import pointer (__imp_NAME) and a jump stub (NAME).
  "$nm" "$import_lib" 2>/dev/null | awk '
    $2 == "I" && $3 ~ /^__imp_/ { pointer[substr($3, 7)] = 1 }
    $2 == "T" { stub[$3] = 1 }
    END { for (name in pointer) if (name in stub) print name }' | LC_ALL=C sort
} > "$def.tmp"
count=$(($(wc -l < "$def.tmp") - 2))
[ "$count" -gt 0 ] || { echo "no functions found in $import_lib" >&2; exit 1; }
mv "$def.tmp" "$def"
rm -f "$out"
"$dlltool" --input-def "$def" --dllname "$dll" --output-delaylib "$out"
