#!/usr/bin/env bash
# The setup's static imports are all known DLLs, which Windows maps from the system folder whatever lies
# beside the exe. Any other system DLL (dwmapi, version, WebView2Loader...) is loaded at run time from
# the system folder only, never through an import the loader would resolve from the exe's own folder.
#   check_imports.sh <objdump> <exe>
set -euo pipefail
objdump=$1 exe=$2
known=" advapi32.dll clbcatq.dll combase.dll comdlg32.dll coml2.dll difxapi.dll gdi32.dll imagehlp.dll imm32.dll
 kernel32.dll msctf.dll msvcrt.dll normaliz.dll nsi.dll ole32.dll oleaut32.dll psapi.dll rpcrt4.dll sechost.dll
 setupapi.dll shell32.dll shlwapi.dll user32.dll wldap32.dll ws2_32.dll "
dlls=$("$objdump" -p "$exe" | grep 'DLL Name:' | awk '{print tolower($3)}' | sort -u)
[ -n "$dlls" ] || { echo "FAIL: no import table read from $exe"; exit 1; }
# comctl32 version 6 comes from the side-by-side store when the exe's manifest asks for it by name.
if grep -qa 'Microsoft.Windows.Common-Controls' "$exe"; then known="$known comctl32.dll "; fi
bad=0
for d in $dlls; do
  case "$known" in
    *" $d "*) ;;
    *) echo "FAIL: $(basename "$exe") imports $d, which is not a known DLL"; bad=1 ;;
  esac
done
[ $bad = 0 ] && echo "ok: imports $(echo $dlls)"
exit $bad
