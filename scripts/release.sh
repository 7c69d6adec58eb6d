#!/usr/bin/env bash
# The release command: checks that PAYLOAD_DIR holds the installers the setup is written for (refusing
# before anything is built when one is missing or wrong), builds the setup anew with them, signs it when
# a key is named, and makes a release folder with the exe, its SHA-256 sum and a short manifest.
#   bash scripts/release.sh PAYLOAD_DIR [options]
# Options:
#   --out DIR                 the release folder (default dist/release); made anew
#   --build-dir DIR           the build folder (default build/release); made anew
#   --check-only              check the payload folder and stop
# Signing (off unless a key is named):
#   --pkcs12 FILE             the code-signing key and certificate in a PKCS#12 file, or
#   --pkcs11-module MODULE --key PKCS11_URI --cert CERTFILE
#                             a key held by a PKCS#11 module (hardware token, cloud key store)
#   --pass-file FILE          the key's password or PIN is in FILE (keep it private), or
#   --pass-env NAME           it is in the environment variable NAME
#   --timestamp URL           an RFC 3161 time-stamp server
# The password or PIN is never given on the command line; the build hands it to the signing tool on
# its standard input.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }

[ $# -ge 1 ] || usage
case "$1" in -*) usage ;; esac
payload_dir=$(cd "$1" 2>/dev/null && pwd) || { echo "release: no such payload folder: $1" >&2; exit 1; }
shift
out=$checkout/dist/release build=$checkout/build/release check_only=0
existing() { realpath -e -- "$1" 2>/dev/null || { echo "release: no such file: $1" >&2; exit 1; }; }
sign=() signing=no key_kind=
while (($#)); do
  case "$1" in
    --out) out=$(realpath -m -- "$2"); shift ;;
    --build-dir) build=$(realpath -m -- "$2"); shift ;;
    --check-only) check_only=1 ;;
    --pkcs12) sign+=("-DQUARN_SIGN_PKCS12=$(existing "$2")"); key_kind="a PKCS#12 key"; shift ;;
    --pkcs11-module) sign+=("-DQUARN_SIGN_PKCS11_MODULE=$2"); key_kind="a PKCS#11 key"; shift ;;
    --key) sign+=("-DQUARN_SIGN_PKCS11_KEY=$2"); shift ;;
    --cert) sign+=("-DQUARN_SIGN_CERT=$(existing "$2")"); shift ;;
    --pass-file) sign+=("-DQUARN_SIGN_PASS_FILE=$(existing "$2")"); shift ;;
    --pass-env) sign+=("-DQUARN_SIGN_PASS_ENV=$2"); shift ;;
    --timestamp) sign+=("-DQUARN_SIGN_TIMESTAMP_URL=$2"); shift ;;
    *) usage ;;
  esac
  shift
done
[ -n "$key_kind" ] && signing=yes

cd "$checkout"
bash scripts/setup-machine.sh
app_version=$(sed -n 's/.*APP_VERSION = "\([0-9.]*\)".*/\1/p' runtime/constants.h)
carried=$(mktemp)
trap 'rm -f "$carried"' EXIT
/usr/bin/python3 tools/check_payloads.py "$payload_dir" --app-version "$app_version" --manifest "$carried" ||
  { echo "release: refused" >&2; exit 1; }
[ "$check_only" = 1 ] && exit 0

# Both folders are made anew; a folder that is neither empty nor one of ours is left alone.
make_anew() {  # folder, the file that marks it as ours
  if [ -d "$1" ] && [ -n "$(ls -A "$1")" ] && [ ! -e "$1/$2" ]; then
    echo "release: $1 is not empty and was not made by this command; name another folder" >&2
    exit 1
  fi
  rm -rf -- "$1"
  mkdir -p -- "$1"
}
make_anew "$build" CMakeCache.txt
make_anew "$out" MANIFEST.txt

echo "== building the setup in $build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARN_PAYLOAD_DIR="$payload_dir" -DQUARN_DIST_DIR="$build/dist" "${sign[@]}" >/dev/null
targets=(quarn_setup)
[ "$signing" = yes ] && targets+=(quarn_setup_signed)
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

unsigned=$build/dist/QuarnGame-Setup.exe
shipped=$unsigned
[ "$signing" = yes ] && shipped=$build/dist/signed/QuarnGame-Setup.exe
cp -- "$shipped" "$out/QuarnGame-Setup.exe"
(cd "$out" && sha256sum QuarnGame-Setup.exe >QuarnGame-Setup.exe.sha256)
digest() { sha256sum -- "$1" | cut -d' ' -f1; }
timestamp=none
for arg in "${sign[@]}"; do
  case "$arg" in -DQUARN_SIGN_TIMESTAMP_URL=*) timestamp=${arg#*=} ;; esac
done
{
  echo "QUARN GAME Setup $app_version.0"
  echo "commit: $(git rev-parse HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD 2>/dev/null || echo ' (with uncommitted changes)')"
  if [ "$signing" = yes ]; then
    echo "signed: yes (Authenticode, SHA-256, with $key_kind; RFC 3161 time-stamp: $timestamp)"
  else
    echo "signed: no"
  fi
  echo "QuarnGame-Setup.exe: $(stat -c %s "$out/QuarnGame-Setup.exe") bytes; sha256 $(digest "$out/QuarnGame-Setup.exe")"
  echo "unsigned build (what a build of this commit with these payloads reproduces): $(stat -c %s "$unsigned") bytes; sha256 $(digest "$unsigned")"
  echo "carried:"
  cat "$carried"
} >"$out/MANIFEST.txt"
echo "== release folder: $out"
cat "$out/MANIFEST.txt"
