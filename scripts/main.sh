#!/usr/bin/env bash
# Builds the setup and runs it as the application would for an update: a silent update with the
# carried (stand-in) payloads, in a throwaway Wine prefix. Shows the setup log and what was installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-machine.sh
bash scripts/build.sh

prefix=$(mktemp -d "${TMPDIR:-/tmp}/quarn-main.XXXXXX")
trap 'WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
/usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
echo "== running: QuarnGame-Setup.exe --update --dir=C:\\Games\\QUARN GAME"
set +e
bash scripts/with-display.sh /usr/lib/wine/wine64 dist/QuarnGame-Setup.exe --update '--dir=C:\Games\QUARN GAME'
echo "== exit code: $?"
set -e
/usr/lib/wine/wineserver -w
echo "== setup log"
cat "$prefix/drive_c/users/$(whoami)/AppData/Local/QuarnGame/logs/setup/setup.log" || true
echo "== installed into C:\\Games\\QUARN GAME"
ls -la "$prefix/drive_c/Games/QUARN GAME" 2>/dev/null || echo "(nothing)"
