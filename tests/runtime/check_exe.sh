#!/usr/bin/env bash
# The product exe: a GUI-subsystem PE32+ x86-64 image that needs no mingw DLL, with the manifest that
# asks for administrator rights, names Windows 8.1 and 10, and declares per-monitor DPI awareness v2.
#   check_exe.sh <objdump> <exe> <manifest-source>
set -euo pipefail
objdump=$1 exe=$2 manifest=$3
fail() { echo "FAIL: $*"; exit 1; }

headers=$("$objdump" -p "$exe")
grep -q 'Magic.*020b' <<<"$headers" || fail "not PE32+"
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a GUI-subsystem exe"
"$objdump" -f "$exe" | grep -q 'architecture: i386:x86-64' || fail "not x86-64"
dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort -u)
for d in $dlls; do
  case "$d" in
    lib*|*gcc*|*stdc++*|*winpthread*|*mingw*) fail "depends on $d" ;;
  esac
done

# The manifest resource is the one in the tree, byte for byte.
python3 - "$exe" "$manifest" <<'PY' || fail "manifest resource missing or different"
import sys
exe = open(sys.argv[1], 'rb').read()
man = open(sys.argv[2], 'rb').read()
sys.exit(0 if man.strip() in exe else 1)
PY
for needle in 'level="requireAdministrator" uiAccess="false"' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
              '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' '>PerMonitorV2<'; do
  grep -qF -- "$needle" "$manifest" || fail "manifest lacks $needle"
done
echo "ok: $(basename "$exe") is a static GUI PE32+ x86-64 exe with its manifest; imports: $(echo $dlls)"
