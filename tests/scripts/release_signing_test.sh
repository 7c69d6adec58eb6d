#!/usr/bin/env bash
# Signing, with a throwaway certificate authority made here:
# 1. the release command (a test release of the stand-ins, signed by a throwaway publisher) with a
#    PKCS#12 key whose password is in an environment variable, and a time-stamp from a loopback RFC 3161
#    server: the released exe verifies against the authority (and its time-stamp against the server's),
#    keeps its version information, matches its SHA-256 file; the manifest names the signer, its
#    certificate's fingerprint, the time-stamp server, the build date, the tools, each carried
#    installer's codes, signer and chain, and the warnings; its two commands give the unsigned build's
#    digest back from the signed exe; a byte changed after signing fails verification; the password
#    shows in no build output, no file of the build and no command line seen while the signing tool ran;
#    the signed exe's silent update installs under Wine, on the fresh prefix's own C: drive; the release
#    folder's winget manifest (--url) has every field its schema requires and the shipped exe's digest;
# 2. the same build with a key held by a PKCS#11 module (SoftHSM), its PIN in a private file, verifies;
#    the build's signing step fails on a wrong PIN with the tool's message and leaves no signed copy.
#   release_signing_test.sh <checkout> <python3> <pe_info.py> <wine-run.sh> <project version>
#                           <app-installer.exe> <wiresock.msi> <packet-filter.msi>
set -euo pipefail
checkout=$1 python=$2 pe_info=$3 wine_run=$4 version=$5
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

source "$(dirname "$0")/test_keys.sh"
keys="$work/keys"
make_keys "$keys"
password=$QUARN_TEST_SIGN_PASSWORD
start_tsa "$keys" "$python" || fail "the time-stamp server did not start"
server=$tsa_pid

# The stand-ins, signed as the real installers are, with a publisher's key of the throwaway authority.
mkdir "$work/payloads"
cp "$6" "$work/payloads/app-installer.exe"
cp "$7" "$work/payloads/wiresock.msi"
cp "$8" "$work/payloads/packet-filter.msi"
sign_payloads "$keys" "$work/payloads"

# The signing tool as the build finds it on the PATH: it notes every command line of the machine while
# it runs, then runs the real tool.
real_tool=$(command -v osslsigncode) || fail "osslsigncode is missing"
mkdir "$work/bin"
cat >"$work/bin/osslsigncode" <<EOF
#!/usr/bin/env bash
for f in /proc/[0-9]*/cmdline; do { tr '\\0' ' ' <"\$f"; } 2>/dev/null; echo; done >>"$work/command-lines"
exec "$real_tool" "\$@"
EOF
chmod +x "$work/bin/osslsigncode"

verify() {  # exe [more verify options]
  local exe=$1
  shift
  osslsigncode verify -in "$exe" -CAfile "$keys/ca.pem" "$@"
}

# 1. The release command, PKCS#12, password from the environment, time-stamped, a test release.
echo "== release with a PKCS#12 key and a time-stamp"
build="$work/build" out="$work/release" download_url=https://downloads.quarn.game/3.3.3/QuarnGame-Setup.exe
started=$(date -u +%s)
if ! PATH="$work/bin:$PATH" VERBOSE=1 bash "$checkout/scripts/release.sh" "$work/payloads" --build-dir "$build" \
  --out "$out" --pkcs12 "$keys/sign.p12" --pass-env QUARN_TEST_SIGN_PASSWORD --timestamp "$timestamp_url" \
  --test-payloads --url "$download_url" >"$work/release.log" 2>&1; then
  cat "$work/release.log"
  fail "the signed release failed"
fi
released="$out/QuarnGame-Setup.exe"
verify "$released" -TSA-CAfile "$keys/ca.pem" >"$work/verify.txt" 2>&1 || { cat "$work/verify.txt"; fail "the released exe does not verify"; }
grep -q "Timestamp Server Signature verification: ok" "$work/verify.txt" || fail "no verified time-stamp"
grep -q "Subject: /CN=QUARN GAME/O=QUARN GAME" "$work/verify.txt" || fail "not signed by the test certificate"
bash "$(dirname "$0")/version_resource_test.sh" "$python" "$pe_info" "$released" "$version" >/dev/null ||
  fail "the signed exe lost its version information"
(cd "$out" && sha256sum --quiet -c QuarnGame-Setup.exe.sha256) || fail "the SHA-256 file does not match the exe"
unsigned="$build/dist/QuarnGame-Setup.exe"
[ -f "$unsigned" ] || fail "no unsigned copy beside the signed one"
if verify "$unsigned" >/dev/null 2>&1; then fail "the unsigned copy verifies"; fi
echo "== manifest"
cat "$out/MANIFEST.txt"

# The manifest read back: each line that must be there, as a pattern of the whole line.
manifest_has() { grep -qxE -- "$1" "$out/MANIFEST.txt" || fail "the manifest lacks a line matching '$1'"; }
quoted() { sed 's/[][\.*^$(){}+?|/]/\\&/g' <<<"$1"; }
fingerprint=$(openssl x509 -in "$keys/sign.pem" -noout -fingerprint -sha256 | cut -d= -f2)
unsigned_sha=$(sha256sum <"$unsigned" | cut -d' ' -f1)
manifest_has "TEST RELEASE \(--test-payloads\): .*"
manifest_has "signed: yes \(Authenticode, SHA-256, with a PKCS#12 key\)"
manifest_has "signer: /CN=QUARN GAME/O=QUARN GAME"
manifest_has "signer certificate SHA-256 fingerprint: $fingerprint"
manifest_has "time-stamp authority: $(quoted "$timestamp_url")"
manifest_has "unsigned build .*: $(stat -c %s "$unsigned") bytes; sha256 $unsigned_sha"
manifest_has "  compiler: x86_64-w64-mingw32-.*"
manifest_has "  CMake: $(quoted "$(cmake --version | sed -n '1s/^cmake version //p')")"
manifest_has "  msitools: $(quoted "$(msiinfo --version | sed 's/.* version //')")"
manifest_has "  osslsigncode: [0-9][0-9.]*"
manifest_has "  NSIS \(builds the stand-in installers of tests only\): v[0-9].*"
for msi in wiresock.msi packet-filter.msi; do
  codes=$("$python" "$checkout/tools/msi_tables.py" properties "$work/payloads/$msi" | sed -n 's/^\(ProductCode\|UpgradeCode\)=//p')
  manifest_has "    ProductCode $(quoted "$(sed -n 1p <<<"$codes")"); UpgradeCode $(quoted "$(sed -n 2p <<<"$codes")")"
done
[ "$(grep -c "^    signed by /CN=Throwaway Test Publisher; chain: not trusted by the system's roots" "$out/MANIFEST.txt")" = 3 ] ||
  fail "the manifest does not name each carried installer's signer and chain"
manifest_has "  wiresock.msi: [0-9,]+ bytes, not the real file's 1,855,488; accepted for a test release"
manifest_has "  the exe's signer /CN=QUARN GAME/O=QUARN GAME: chain not trusted by the system's roots.*"
built=$(sed -n 's/^built: \([0-9-]*T[0-9:]*Z\) (UTC)$/\1/p' "$out/MANIFEST.txt")
[ -n "$built" ] && [ "$(date -u -d "$built" +%s)" -ge "$started" ] && [ "$(date -u -d "$built" +%s)" -le "$(date -u +%s)" ] ||
  fail "the manifest's build date '$built' is not this run's, in UTC"
[ "$(head -n 1 "$out/.quarn-release")" = "made by the QUARN GAME Setup release command (scripts/release.sh), which deletes this folder and makes it anew" ] &&
  grep -qx "commit: [0-9a-f]\{40\}.*" "$out/.quarn-release" || fail "the release folder has no marker naming the command and the commit"

# The package manager's manifest: valid against winget's own schemas, the unattended install's switches and
# codes, the build's date, and the digest of the exe that ships.
manifest_has "winget manifest: winget/ \(the exe at $(quoted "$download_url")\)"
"$python" "$(dirname "$0")/winget_manifest_check.py" "$out/winget" "$released" "$download_url" \
  "$checkout/payloads/standins/app-installer.nsi" "${QUARN_WINGET_SCHEMAS:?}" || fail "the winget manifest does not hold"
grep -qx "ReleaseDate: '${built%%T*}'" "$out/winget/QuarnGame.QuarnGame.installer.yaml" ||
  fail "the winget manifest's ReleaseDate is not the build's date ${built%%T*}"

# The manifest's two commands, run as written on a copy of the released exe, give the unsigned build back.
mkdir "$work/check"
cp "$released" "$work/check/"
mapfile -t commands < <(sed -n 's/^  \(osslsigncode remove-signature .*\|sha256sum .*\)$/\1/p' "$out/MANIFEST.txt")
[ ${#commands[@]} = 2 ] || fail "the manifest does not give the two commands"
(cd "$work/check" && bash -c "${commands[0]}" >/dev/null) || fail "'${commands[0]}' failed"
printed=$(cd "$work/check" && bash -c "${commands[1]}" | cut -d' ' -f1)
[ "$printed" = "$unsigned_sha" ] || fail "the signature taken off leaves $printed, not the unsigned build's $unsigned_sha"
echo "== the manifest's commands give the unsigned build's digest back: $printed"

# A byte changed after signing, in the middle of the program.
cp "$released" "$work/tampered.exe"
offset=$(($(stat -c %s "$work/tampered.exe") / 2))
printf '\x5a' | dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$released" "$work/tampered.exe" && printf '\x5b' | dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none
if verify "$work/tampered.exe" >"$work/tampered.txt" 2>&1; then fail "a tampered exe verifies"; fi
echo "== a byte changed after signing: $(grep -m1 -E 'MISMATCH|failed' "$work/tampered.txt" || tail -1 "$work/tampered.txt")"

# The password was seen by none: the tool's command lines were taken while it ran.
grep -q "sign.sh" "$work/command-lines" || fail "the signing tool's command lines were not taken"
grep -qF -- "$password" "$work/release.log" && fail "the password is in the build output"
grep -qF -- "$password" "$work/command-lines" && fail "the password is on a command line"
grep -rqaF -- "$password" "$build" && fail "the password is in a file of the build: $(grep -rlaF -- "$password" "$build")"

# Still runs: a silent update from the signed exe into a folder on the fresh prefix's own C: drive (every
# prefix shares Z:, the host's root, with parallel tests), looked for there.
windows() { sed 's|/|\\|g' <<<"Z:$1"; }
cat >"$work/update.bat" <<EOF
@echo off
start "" /wait "$(windows "$released")" --update "--dir=C:\\Release Test\\QUARN GAME"
if not exist "C:\\Release Test\\QUARN GAME\\QUARN GAME.exe" exit /b 3
dir /b "C:\\Release Test\\QUARN GAME"
EOF
"$wine_run" --fresh cmd /c "$(windows "$work/update.bat")" >"$work/update.txt" 2>&1 ||
  { cat "$work/update.txt"; fail "the signed setup's update installed nothing on C:"; }
grep -q "QUARN GAME.exe" "$work/update.txt" || { cat "$work/update.txt"; fail "the installed folder was not listed"; }
echo "== the signed setup's silent update installed: $(tr -d '\r' <"$work/update.txt" | tr '\n' ' ')"

# 2. The same build with a key held by a PKCS#11 module: SoftHSM, a token of this test's own.
echo "== a PKCS#11 key (SoftHSM)"
make_token "$keys"
sign_with_token() {  # pin file
  cmake -S "$checkout" -B "$build" -DQUARN_SIGN_PKCS12= -DQUARN_SIGN_PASS_ENV= -DQUARN_SIGN_TIMESTAMP_URL= \
    -DQUARN_SIGN_PKCS11_MODULE="$token_module" -DQUARN_SIGN_PKCS11_KEY="$token_key" \
    -DQUARN_SIGN_CERT="$keys/sign.pem" -DQUARN_SIGN_PASS_FILE="$1" >/dev/null &&
    PATH="$work/bin:$PATH" VERBOSE=1 cmake --build "$build" --target quarn_setup_signed
}
signed="$build/dist/signed/QuarnGame-Setup.exe"
pin=$(cat "$keys/pin")
sign_with_token "$keys/pin" >"$work/token.log" 2>&1 || { cat "$work/token.log"; fail "signing with the token failed"; }
verify "$signed" >"$work/verify-token.txt" 2>&1 || { cat "$work/verify-token.txt"; fail "the token-signed exe does not verify"; }
grep -q "Subject: /CN=QUARN GAME/O=QUARN GAME" "$work/verify-token.txt" || fail "not signed by the token's key"
grep -qF -- "$pin" "$work/token.log" "$work/command-lines" && fail "the PIN is in the build output or on a command line"

# The build's own signing step still fails on a wrong PIN (the release command refuses it before).
if sign_with_token "$keys/wrong-pin" >"$work/wrong-pin.log" 2>&1; then fail "a wrong PIN signed"; fi
grep -q "PIN incorrect" "$work/wrong-pin.log" || { cat "$work/wrong-pin.log"; fail "the tool's message is not shown"; }
[ ! -e "$signed" ] || fail "a signed copy is left after a failed signing"
echo "ok: signed with a PKCS#12 key (time-stamped) and a PKCS#11 key; the manifest's fields and commands hold; the password and PIN were seen by none"
