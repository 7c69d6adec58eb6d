#!/usr/bin/env bash
# Runs a Windows program under Wine in the build's own prefix, never the user's default one.
#   wine-run.sh [--fresh] program.exe [args...]
# QUARN_WINE_DRIVES (see with-drives.sh) maps extra drives in a --fresh prefix.
# QUARN_WINE_PREFIX names the build's prefix; it is made on first use (and remade when deleted).
# --fresh runs in a throwaway copy of it, for tests that change machine state.
# Without a DISPLAY, a private Xvfb is started for the run.
set -euo pipefail

fresh=0
if [ "${1:-}" = "--fresh" ]; then fresh=1; shift; fi
: "${QUARN_WINE_PREFIX:?QUARN_WINE_PREFIX must name the Wine prefix of the build}"

loader=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver
export WINEDEBUG=-all
# No Mono/Gecko prompts, no menu entries written into the host, and no crash debugger: a program that
# crashes ends at once (and its test fails) instead of waiting on a debugger dialog until the time-out.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export WINEARCH=win64

template="$QUARN_WINE_PREFIX"
mkdir -p "$(dirname "$template")"
(
  flock 9
  if [ ! -f "$template/.quarn-ready" ]; then
    rm -rf "$template"
    # Made under one locale whatever the test that first needs it runs under (Wine names the profile's
    # folders in the display language).
    LC_ALL=C WINEPREFIX="$template" "$loader" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$template" "$server" -w
    # Wine links the profile's Desktop, Downloads and the like to the Unix home; tests must not write
    # there, so the prefix gets folders of its own.
    for link in "$template"/drive_c/users/*/*; do
      if [ -L "$link" ]; then rm "$link" && mkdir "$link"; fi
    done
    touch "$template/.quarn-ready"
  fi
) 9>"$template.lock"

cleanup=()
on_exit() { for c in "${cleanup[@]}"; do eval "$c" || true; done; }
trap on_exit EXIT

if [ "$fresh" = 1 ]; then
  prefix=$(mktemp -d "${TMPDIR:-/tmp}/quarn-wine.XXXXXX")
  # The build prefix's server may be saving its registry meanwhile (a reg*.tmp that comes and goes):
  # a copy that meets one vanishing is made again.
  for attempt in 1 2 3; do
    if cp -a "$template/." "$prefix/" 2>/dev/null; then break; fi
    [ "$attempt" = 3 ] && { echo "wine-run: could not copy the build's prefix" >&2; exit 1; }
    sleep 1
  done
  cleanup+=("WINEPREFIX='$prefix' '$server' -k; rm -rf '$prefix'")
else
  prefix="$template"
fi
export WINEPREFIX="$prefix"
export QUARN_TEST_PREFIX_UNIX="$prefix"
# Drives a test asked for (with-drives.sh): LETTER=FOLDER pairs, mapped in this prefix only.
if [ -n "${QUARN_WINE_DRIVES:-}" ]; then
  [ "$fresh" = 1 ] || { echo "wine-run: drives need --fresh" >&2; exit 2; }
  for drive in $QUARN_WINE_DRIVES; do ln -sfn "${drive#*=}" "$prefix/dosdevices/${drive%%=*}:"; done
fi

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 200 260); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
      xvfb=$!
      for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
      # Another runner may have taken the number in the meantime: the display is ours only when our
      # server holds its lock (the lock file names the server); otherwise ours ends, and the next number.
      if [ "$(tr -d ' \n' < "/tmp/.X$n-lock" 2>/dev/null)" != "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        continue
      fi
      cleanup=("kill $xvfb" "${cleanup[@]}")
      export DISPLAY=":$n"
      private_display=1
      break
    fi
  done
fi

set +e
"$loader" "$@"
rc=$?
set -e
# A prefix's server holds its display connection: let it end before a private Xvfb does. Bounded: a program
# whose parent was ended while Wine was still starting it can wait for ever on its server; it is named and,
# in a prefix of the test's own, ended with it (the build's prefix serves other tests meanwhile). The test's
# own result stands.
if [ "$fresh" = 1 ] || [ -n "${private_display:-}" ]; then
  if ! timeout 60 "$server" -w; then
    echo "wine-run: programs still running 60s after the test:" >&2
    for p in /proc/[0-9]*; do
      tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=${WINEPREFIX:-}" &&
        echo "  $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)" >&2
    done
    [ "$fresh" = 1 ] && { "$server" -k || true; }
  fi
fi
exit $rc
