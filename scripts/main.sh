#!/usr/bin/env bash
# Builds the setup, then shows it as its users meet it: the wizard's fresh install played by clicking
# in its page (the setup under Wine, its page in Chromium through the live stand-in runtime), with a
# screenshot of every view, and the native wizard that serves a machine without WebView2; then runs it
# as the application would for an update: a silent update with the carried (stand-in) payloads, in a
# throwaway Wine prefix, showing the setup log and what was installed. QUARN_SETUP_EXE=<exe> skips the build and the wizard and runs that exe's silent update.
set -euo pipefail
cd "$(dirname "$0")/.."
setup_exe=${QUARN_SETUP_EXE:-}
if [ -z "$setup_exe" ]; then
  bash scripts/setup-machine.sh
  if [ -f package-lock.json ]; then npm ci --no-audit --no-fund --loglevel=error; fi
  bash scripts/build.sh
  setup_exe=dist/QuarnGame-Setup.exe

  shots="$PWD/build/wizard-screenshots"
  rm -rf "$shots"
  export QUARN_WINE_PREFIX="$PWD/build/windows/wine/prefix" QUARN_SETUP_EXE="$PWD/$setup_exe" \
    QUARN_LIVE_DLL="$PWD/build/windows/tests/wizard/webview2_live/runtime/EmbeddedBrowserWebView.dll" \
    QUARN_SETUP_TESTHOOKS="$PWD/build/windows/startup/QuarnGame-Setup-testhooks.exe" \
    QUARN_STANDIN_TOOLS="$PWD/build/windows/tests/stages/wiresock" QUARN_TEST_LOCPATH="$PWD/build/windows/locale"
  # The fresh install, then a WireSock install that fails twice for the failure view, then the fresh
  # install on a Persian Windows (its screenshots end in -fa).
  for road in fresh wiresock-fails-twice fresh-fa; do
    echo "== the wizard, live: $road"
    bash scripts/with-display.sh node tests/wizard/webview2_live/road.js "$road" "$shots"
  done
  # The native wizard, as a user without WebView2 meets it (under Wine there is none): a fresh install
  # played by the keyboard, an update on a Persian Windows and a close while a stage runs, then WireSock
  # failing twice; each in a prefix and on a display of its own, its screenshots named native-… (the
  # Persian ones native-…-fa).
  tests=build/windows/tests
  native=(env -u DISPLAY QUARN_NATIVE_SHOTS="$shots" QUARN_SETUP_SLOW="$PWD/$tests/wizard/webview2_live/quarn_setup_installer_slow.exe"
    QUARN_STANDIN_APP="$PWD/build/windows/payloads/QUARN GAME.exe" QUARN_TEST_LOCPATH="$PWD/build/windows/locale")
  echo "== the native wizard: fresh install, update, close mid-install"
  "${native[@]}" bash tests/harness/wine-run.sh --fresh "$tests/startup/startup.native_wizard.exe"
  echo "== the native wizard: WireSock failing twice"
  "${native[@]}" QUARN_STANDIN_MSIEXEC="$PWD/$tests/stages/wiresock/wiresock_standin_msiexec.exe" \
    QUARN_STANDIN_SC="$PWD/$tests/stages/wiresock/wiresock_standin_sc.exe" WINEDLLOVERRIDES="msiexec.exe=n;sc.exe=n" \
    bash tests/harness/wine-run.sh --fresh "$tests/startup/startup.native_wizard_faults.exe"
  echo "== wizard screenshots: $shots"
  ls "$shots"
  unset QUARN_SETUP_EXE
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/quarn-main.XXXXXX")
trap 'WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$prefix"' EXIT
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=/usr/lib/wine/wine64
$wine wineboot -i >/dev/null 2>&1
folder='C:\Games\QUARN GAME'
unix_folder="$prefix/drive_c/Games/QUARN GAME"

echo "== running: QuarnGame-Setup.exe --update --dir=$folder"
set +e
bash scripts/with-display.sh $wine "$setup_exe" --update "--dir=$folder"
rc=$?
set -e
echo "== exit code: $rc"
# The application is started detached; give it a moment to leave its trace.
for _ in $(seq 50); do [ -e "$unix_folder/quarn-game-started.txt" ] && break; sleep 0.2; done
/usr/lib/wine/wineserver -w
echo "== setup log"
cat "$prefix/drive_c/users/$(whoami)/AppData/Local/QuarnGame/logs/setup/setup.log" || true
echo "== installed into $folder"
ls -la "$unix_folder" 2>/dev/null || echo "(nothing)"
echo "== uninstall entry"
$wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\QUARN GAME' 2>/dev/null | tr -d '\r' || echo "(none)"
echo "== application started again"
if [ -e "$unix_folder/quarn-game-started.txt" ]; then echo yes; else echo no; fi
/usr/lib/wine/wineserver -w
exit "$rc"
