#!/usr/bin/env bash
# The release command: checks that PAYLOAD_DIR holds the installers the setup is written for, checks the
# folders, the signing key and the time-stamp server, and only then builds the setup anew with them,
# signs it when a key is named, and makes a release folder with the exe, its SHA-256 sum and a manifest.
# Whatever fails before the build stops with one "release:" line and builds nothing.
#   bash scripts/release.sh PAYLOAD_DIR [options]
# Options:
#   --out DIR                 the release folder (default dist/release)
#   --build-dir DIR           the build folder (default build/release)
#                             Each is made anew; a folder that exists must be empty or made by this
#                             command (it holds the command's .quarn-release marker), else nothing is
#                             deleted and the command stops.
#   --check-only              check the payload folder and stop
#   --url URL                 the https:// address the exe will be downloaded from: the release folder then
#                             carries a winget manifest for it (winget/); without it none is written
#   --test-payloads           a test release: carried installers of other sizes than the real files, or
#                             unsigned, are warnings instead of refusals (the manifest says so)
# Signing (off unless a key is named):
#   --pkcs12 FILE             the code-signing key and certificate in a PKCS#12 file, or
#   --pkcs11-module MODULE --key PKCS11_URI --cert CERTFILE
#                             a key held by a PKCS#11 module (hardware token, cloud key store)
#   --pass-file FILE          the key's password or PIN is in FILE (keep it private), or
#   --pass-env NAME           it is in the environment variable NAME
#   --timestamp URL           an RFC 3161 time-stamp server, or
#   --no-timestamp            sign without one (the signature then ends with the certificate)
# The password or PIN is never given on the command line; the signing tool gets it on its standard
# input.
set -euo pipefail
checkout=$(cd "$(dirname "$0")/.." && pwd)
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2; }
refuse() { echo "release: $*; nothing was built" >&2; exit 1; }
warnings=()
warn() { warnings+=("$1"); echo "release: warning: $1" >&2; }
python=/usr/bin/python3
marker=.quarn-release
marker_line="made by the QUARN GAME Setup release command (scripts/release.sh), which deletes this folder and makes it anew"
test_line="TEST RELEASE (--test-payloads): carried installers of other sizes than the real files, or unsigned, are accepted; not for shipping"

[ $# -ge 1 ] || usage
case "$1" in -*) usage ;; esac
payload_dir=$(cd "$1" 2>/dev/null && pwd -P) || refuse "no such payload folder: $1"
shift
out=$checkout/dist/release build=$checkout/build/release check_only=0 test_payloads=0
pkcs12='' module='' key='' cert='' pass_file='' pass_env='' timestamp='' no_timestamp=0 url=''
existing() { realpath -e -- "$1" 2>/dev/null || refuse "no such file: $1"; }
while (($#)); do
  case "$1" in
    --check-only) check_only=1; shift; continue ;;
    --test-payloads) test_payloads=1; shift; continue ;;
    --no-timestamp) no_timestamp=1; shift; continue ;;
  esac
  [ $# -ge 2 ] || usage
  case "$1" in
    --out) out=$(realpath -m -- "$2") ;;
    --build-dir) build=$(realpath -m -- "$2") ;;
    --pkcs12) pkcs12=$(existing "$2") ;;
    --pkcs11-module) module=$2 ;;
    --key) key=$2 ;;
    --cert) cert=$(existing "$2") ;;
    --pass-file) pass_file=$(existing "$2") ;;
    --pass-env) pass_env=$2 ;;
    --timestamp) timestamp=$2 ;;
    --url) url=$2 ;;
    *) usage ;;
  esac
  shift 2
done

# The signing options: a key named one way, everything else only with a key.
signing=no
if [ -n "$pkcs12$module" ]; then signing=yes; fi
if [ "$signing" = no ]; then
  given=()
  for pair in "--key:$key" "--cert:$cert" "--pass-file:$pass_file" "--pass-env:$pass_env" "--timestamp:$timestamp" \
    "--no-timestamp:${no_timestamp#0}"; do
    [ -z "${pair#*:}" ] || given+=("${pair%%:*}")
  done
  [ ${#given[@]} -eq 0 ] ||
    refuse "${given[*]} without a key: name it with --pkcs12 FILE or --pkcs11-module MODULE --key URI --cert FILE"
else
  [ -z "$pkcs12" ] || [ -z "$module" ] || refuse "name one key: --pkcs12 or --pkcs11-module, not both"
  [ -z "$pkcs12" ] || [ -z "$key$cert" ] || refuse "--key and --cert belong to a --pkcs11-module key, not to --pkcs12"
  [ -z "$module" ] || { [ -n "$key" ] && [ -n "$cert" ]; } ||
    refuse "a --pkcs11-module key needs --key (its pkcs11: URI) and --cert (its certificate)"
  [ -z "$pass_file" ] || [ -z "$pass_env" ] || refuse "name one source of the password: --pass-file or --pass-env"
  [ -z "$timestamp" ] || [ "$no_timestamp" = 0 ] || refuse "--timestamp and --no-timestamp contradict each other"
  [ -n "$timestamp" ] || [ "$no_timestamp" = 1 ] ||
    refuse "signing without a time-stamp needs --no-timestamp: an untime-stamped signature stops being valid when the certificate expires; name a server with --timestamp URL"
  [ -n "$timestamp" ] ||
    warn "signing without a time-stamp (--no-timestamp): the signature stops being valid when the signing certificate expires"
  if [ -n "$pass_env" ] && [ -z "${!pass_env+set}" ]; then
    refuse "the environment variable $pass_env, named by --pass-env to hold the password or PIN, is not set"
  fi
fi

# The package manager's manifest names the address the exe is downloaded from.
if [ -z "$url" ]; then
  winget_line="winget manifest: none (no --url given)"
else
  why=$("$python" "$checkout/tools/winget_manifest.py" --check --url "$url" 2>&1) || refuse "--url: $why"
  winget_line="winget manifest: winget/ (the exe at $url)"
fi
echo "== $winget_line"

# The folders: apart from one another, and only ever one the command made, or an empty or new one.
folders=("the payload folder:$payload_dir" "--out:$out" "--build-dir:$build")
for ((i = 0; i < ${#folders[@]}; i++)); do
  for ((j = i + 1; j < ${#folders[@]}; j++)); do
    a=${folders[i]#*:} b=${folders[j]#*:}
    case "$a/" in "$b"/*) nested=1 ;; *) case "$b/" in "$a"/*) nested=1 ;; *) nested=0 ;; esac ;; esac
    [ "$nested" = 0 ] || refuse "${folders[i]%%:*} ($a) and ${folders[j]%%:*} ($b) are the same folder or one holds the other"
  done
done
ours_or_new() {  # option, folder
  if [ -e "$2" ] && [ ! -d "$2" ]; then refuse "$1 $2 is not a folder"; fi
  if [ -d "$2" ] && [ -n "$(ls -A -- "$2")" ] && [ "$(head -n 1 -- "$2/$marker" 2>/dev/null)" != "$marker_line" ]; then
    refuse "$1 $2 is not empty and was not made by this command (it holds no $marker marker); nothing in it was deleted: name a new or empty folder"
  fi
}
if [ "$check_only" = 0 ]; then
  ours_or_new --out "$out"
  ours_or_new --build-dir "$build"
fi

cd "$checkout"
bash scripts/setup-machine.sh
app_version=$(sed -n 's/.*APP_VERSION = "\([0-9.]*\)".*/\1/p' runtime/base/constants.h)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
[ "$test_payloads" = 0 ] || echo "$test_line"
check=("$payload_dir" --app-version "$app_version" --manifest "$scratch/carried" --warnings "$scratch/carried-warnings")
[ "$test_payloads" = 0 ] || check+=(--test-payloads)
"$python" tools/check_payloads.py "${check[@]}" || refuse "the payload folder $payload_dir is refused"
mapfile -t carried_warnings <"$scratch/carried-warnings"
warnings+=("${carried_warnings[@]}")
[ "$check_only" = 1 ] && exit 0

# The key, its password or PIN, and the time-stamp server, tried before the build: a trial signature of
# a small script file, then one time-stamp request for it.
sign_args=()
if [ "$signing" = yes ]; then
  if [ -n "$pkcs12" ]; then sign_args+=(--pkcs12 "$pkcs12"); key_kind="a PKCS#12 key"; fi
  if [ -n "$module" ]; then
    sign_args+=(--pkcs11-module "$module" --key "$key" --cert "$cert")
    key_kind="a PKCS#11 key"
  fi
  [ -z "$pass_file" ] || sign_args+=(--pass-file "$pass_file")
  [ -z "$pass_env" ] || sign_args+=(--pass-env "$pass_env")
  tool=$(command -v osslsigncode) || refuse "osslsigncode is missing (run scripts/setup-machine.sh)"
  printf 'Write-Output "QUARN GAME Setup: a trial signature of the release command"\r\n' >"$scratch/trial.ps1"
  echo "== trying the key with a trial signature"
  if ! bash tools/sign.sh --tool "$tool" --in "$scratch/trial.ps1" --out "$scratch/trial-signed.ps1" "${sign_args[@]}" \
    >"$scratch/trial.log" 2>&1; then
    sed 's/^/  /' "$scratch/trial.log" >&2
    refuse "the key ${pkcs12:-$key} could not sign a trial file (a wrong password or PIN, or a key or certificate that does not fit)"
  fi
  if [ -n "$timestamp" ]; then
    echo "== asking the time-stamp server $timestamp for one time-stamp"
    if ! timeout 60 "$tool" add -ts "$timestamp" -in "$scratch/trial-signed.ps1" -out "$scratch/trial-stamped.ps1" \
      >"$scratch/timestamp.log" 2>&1; then
      sed 's/^/  /' "$scratch/timestamp.log" >&2
      refuse "the time-stamp server $timestamp gave no time-stamp"
    fi
    sign_args+=(--timestamp "$timestamp")
  fi
fi

# The build folder, made anew and marked as the command's before anything is built in it.
commit="$(git rev-parse HEAD 2>/dev/null || echo unknown)$(git diff --quiet HEAD 2>/dev/null || echo ' (with uncommitted changes)')"
make_anew() {  # folder
  rm -rf -- "$1"
  mkdir -p -- "$1"
  printf '%s\ncommit: %s\n' "$marker_line" "$commit" >"$1/$marker"
}
built_at=$(date -u +%Y-%m-%dT%H:%M:%SZ)
make_anew "$build"
echo "== building the setup in $build"
cmake_sign=()
[ "$signing" = no ] || cmake_sign=(-DQUARN_SIGN_PKCS12="$pkcs12" -DQUARN_SIGN_PKCS11_MODULE="$module"
  -DQUARN_SIGN_PKCS11_KEY="$key" -DQUARN_SIGN_CERT="$cert" -DQUARN_SIGN_PASS_FILE="$pass_file"
  -DQUARN_SIGN_PASS_ENV="$pass_env" -DQUARN_SIGN_TIMESTAMP_URL="$timestamp")
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUARN_PAYLOAD_DIR="$payload_dir" -DQUARN_DIST_DIR="$build/dist" "${cmake_sign[@]}" >/dev/null
targets=(quarn_setup)
[ "$signing" = no ] || targets+=(quarn_setup_signed)
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

unsigned=$build/dist/QuarnGame-Setup.exe
shipped=$unsigned
[ "$signing" = no ] || shipped=$build/dist/signed/QuarnGame-Setup.exe
digest() { sha256sum -- "$1" | cut -d' ' -f1; }
signer_lines=()
if [ "$signing" = yes ]; then
  "$python" tools/authenticode.py describe "$shipped" >"$scratch/signer" ||
    { cat "$scratch/signer" >&2; echo "release: the signed exe does not verify; no release folder was made" >&2; exit 1; }
  signer=$(sed -n 's/^signer: //p' "$scratch/signer")
  chain=$(sed -n 's/^chain: //p' "$scratch/signer")
  [ "${chain#trusted}" != "$chain" ] || warn "the exe's signer $signer: chain $chain"
  signer_lines=("signed: yes (Authenticode, SHA-256, with $key_kind)"
    "signer: $signer"
    "signer certificate SHA-256 fingerprint: $(sed -n 's/^certificate sha256: //p' "$scratch/signer")"
    "signer chain: $chain"
    "time-stamp authority: ${timestamp:-none}")
else
  signer_lines=("signed: no" "time-stamp authority: none")
fi
toolchain=(
  "compiler: $("$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake)" --version | head -n 1)"
  "CMake: $(cmake --version | sed -n '1s/^cmake version //p')"
  "msitools: $(msiinfo --version | sed 's/.* version //')"
  "osslsigncode: $(osslsigncode --version 2>&1 | sed -n '1s/^osslsigncode \([^ ,]*\).*/\1/p')"
  "NSIS (builds the stand-in installers of tests only): $(makensis -VERSION 2>/dev/null || echo none)"
)

# The release folder: the one place its files are written.
write_release_folder() {
  make_anew "$out"
  cp -- "$shipped" "$out/QuarnGame-Setup.exe"
  (cd "$out" && sha256sum QuarnGame-Setup.exe >QuarnGame-Setup.exe.sha256)
  {
    echo "QUARN GAME Setup $app_version.0"
    [ "$test_payloads" = 0 ] || echo "$test_line"
    echo "commit: $commit"
    echo "built: $built_at (UTC)"
    printf '%s\n' "${signer_lines[@]}"
    echo "QuarnGame-Setup.exe: $(stat -c %s "$out/QuarnGame-Setup.exe") bytes; sha256 $(digest "$out/QuarnGame-Setup.exe")"
    echo "unsigned build (what a build of this commit with these payloads reproduces): $(stat -c %s "$unsigned") bytes; sha256 $(digest "$unsigned")"
    if [ "$signing" = yes ]; then
      echo "to check the exe against the unsigned build (taking the signature off gives its bytes back):"
      echo "  osslsigncode remove-signature -in QuarnGame-Setup.exe -out QuarnGame-Setup.unsigned.exe"
      echo "  sha256sum QuarnGame-Setup.unsigned.exe"
    fi
    echo "$winget_line"
    echo "toolchain:"
    printf '  %s\n' "${toolchain[@]}"
    echo "carried:"
    cat "$scratch/carried"
    if [ ${#warnings[@]} -eq 0 ]; then
      echo "warnings: none"
    else
      echo "warnings:"
      printf '  %s\n' "${warnings[@]}"
    fi
  } >"$out/MANIFEST.txt"
  [ -z "$url" ] ||
    "$python" tools/winget_manifest.py --exe "$out/QuarnGame-Setup.exe" --url "$url" --version "$app_version" \
      --release-date "${built_at%%T*}" --out "$out/winget" >/dev/null
}
write_release_folder
echo "== release folder: $out"
cat "$out/MANIFEST.txt"
[ "$test_payloads" = 0 ] || echo "$test_line"
