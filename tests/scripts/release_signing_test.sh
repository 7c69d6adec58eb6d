#!/usr/bin/env bash
# Signing, with a throwaway certificate authority made here:
# 1. the release command with a PKCS#12 key whose password is in an environment variable, and a
#    time-stamp from a loopback RFC 3161 server: the released exe verifies against the authority (and
#    its time-stamp against the server's), keeps its version information, matches its SHA-256 file and
#    manifest, and still runs its silent update under Wine; the unsigned copy stays beside the signed
#    one; a byte changed after signing fails verification; the password shows in no build output, no
#    file of the build and no command line seen while the signing tool ran;
# 2. the same build with a key held by a PKCS#11 module (SoftHSM), its PIN in a private file, verifies;
#    a wrong PIN fails the build with the tool's message and leaves no signed copy.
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

mkdir "$work/payloads"
cp "$6" "$work/payloads/app-installer.exe"
cp "$7" "$work/payloads/wiresock.msi"
cp "$8" "$work/payloads/packet-filter.msi"

# The authority, a code-signing certificate and a time-stamping one.
keys="$work/keys"
mkdir -m 700 "$keys"
(
  cd "$keys"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway Test Root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  issue() {  # name subject extended-key-usage
    openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$3" >"$1.ext"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
      -out "$1.pem" 2>/dev/null
  }
  issue sign "/CN=QUARN GAME/O=QUARN GAME" codeSigning
  issue tsa "/CN=Throwaway Test Time-Stamps" critical,timeStamping
  printf '[tsa]\ndefault_tsa = t\n[t]\nserial = %s/tsa-serial\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n' \
    "$keys" >ts.cnf
  echo 01 >tsa-serial
)
password="pkcs12-password-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
pin="token-pin-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export QUARN_TEST_SIGN_PASSWORD="$password"
openssl pkcs12 -export -inkey "$keys/sign.key" -in "$keys/sign.pem" -certfile "$keys/ca.pem" -out "$keys/sign.p12" \
  -passout env:QUARN_TEST_SIGN_PASSWORD

# The loopback time-stamp server.
"$python" "$(dirname "$0")/tsa_server.py" "$keys/ts.cnf" "$keys/tsa.pem" "$keys/tsa.key" "$keys/ca.pem" >"$work/port" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the time-stamp server did not start"
timestamp_url="http://127.0.0.1:$(cat "$work/port")"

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

# 1. The release command, PKCS#12, password from the environment, time-stamped.
echo "== release with a PKCS#12 key and a time-stamp"
build="$work/build" out="$work/release"
if ! PATH="$work/bin:$PATH" VERBOSE=1 bash "$checkout/scripts/release.sh" "$work/payloads" --build-dir "$build" \
  --out "$out" --pkcs12 "$keys/sign.p12" --pass-env QUARN_TEST_SIGN_PASSWORD --timestamp "$timestamp_url" \
  >"$work/release.log" 2>&1; then
  cat "$work/release.log"
  fail "the signed release failed"
fi
released="$out/QuarnGame-Setup.exe"
verify "$released" -TSA-CAfile "$keys/ca.pem" >"$work/verify.txt" 2>&1 || { cat "$work/verify.txt"; fail "the released exe does not verify"; }
cat "$work/verify.txt"
grep -q "Timestamp Server Signature verification: ok" "$work/verify.txt" || fail "no verified time-stamp"
grep -q "Subject: /CN=QUARN GAME/O=QUARN GAME" "$work/verify.txt" || fail "not signed by the test certificate"
bash "$(dirname "$0")/version_resource_test.sh" "$python" "$pe_info" "$released" "$version" >/dev/null ||
  fail "the signed exe lost its version information"
(cd "$out" && sha256sum --quiet -c QuarnGame-Setup.exe.sha256) || fail "the SHA-256 file does not match the exe"
grep -q "^signed: yes" "$out/MANIFEST.txt" || fail "the manifest does not say signed"
unsigned="$build/dist/QuarnGame-Setup.exe"
[ -f "$unsigned" ] || fail "no unsigned copy beside the signed one"
if verify "$unsigned" >/dev/null 2>&1; then fail "the unsigned copy verifies"; fi
grep -qF "sha256 $(sha256sum <"$unsigned" | cut -d' ' -f1)" "$out/MANIFEST.txt" || fail "the manifest lacks the unsigned digest"
echo "== manifest"
cat "$out/MANIFEST.txt"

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

# Still runs: a silent update from the signed exe, into a folder of this test.
install="$work/install/QUARN GAME"
mkdir -p "$install"
"$wine_run" --fresh "$released" --update "--dir=Z:${install//\//\\}" || fail "the signed setup's update failed"
[ -f "$install/QUARN GAME.exe" ] || fail "the signed setup installed nothing"
echo "== the signed setup's silent update installed: $(ls "$install" | tr '\n' ' ')"

# 2. The same build with a key held by a PKCS#11 module: SoftHSM, a token of this test's own.
echo "== a PKCS#11 key (SoftHSM)"
export SOFTHSM2_CONF="$work/softhsm2.conf"
mkdir "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$work/tokens" >"$SOFTHSM2_CONF"
softhsm2-util --init-token --free --label quarn-test --so-pin "so-$pin" --pin "$pin" >/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$keys/sign.key" -out "$keys/sign.p8"
softhsm2-util --import "$keys/sign.p8" --token quarn-test --label codesign --id 01 --pin "$pin" >/dev/null
(umask 077 && printf '%s\n' "$pin" >"$keys/pin" && printf 'wrong-%s\n' "$pin" >"$keys/wrong-pin")
module=$(find /usr/lib -name libsofthsm2.so -print -quit)
sign_with_token() {  # pin file
  cmake -S "$checkout" -B "$build" -DQUARN_SIGN_PKCS12= -DQUARN_SIGN_PASS_ENV= -DQUARN_SIGN_TIMESTAMP_URL= \
    -DQUARN_SIGN_PKCS11_MODULE="$module" -DQUARN_SIGN_PKCS11_KEY="pkcs11:token=quarn-test;object=codesign;type=private" \
    -DQUARN_SIGN_CERT="$keys/sign.pem" -DQUARN_SIGN_PASS_FILE="$1" >/dev/null &&
    PATH="$work/bin:$PATH" VERBOSE=1 cmake --build "$build" --target quarn_setup_signed
}
signed="$build/dist/signed/QuarnGame-Setup.exe"
sign_with_token "$keys/pin" >"$work/token.log" 2>&1 || { cat "$work/token.log"; fail "signing with the token failed"; }
verify "$signed" >"$work/verify-token.txt" 2>&1 || { cat "$work/verify-token.txt"; fail "the token-signed exe does not verify"; }
grep -q "Subject: /CN=QUARN GAME/O=QUARN GAME" "$work/verify-token.txt" || fail "not signed by the token's key"
grep -qF -- "$pin" "$work/token.log" "$work/command-lines" && fail "the PIN is in the build output or on a command line"

if sign_with_token "$keys/wrong-pin" >"$work/wrong-pin.log" 2>&1; then fail "a wrong PIN signed"; fi
grep -q "PIN incorrect" "$work/wrong-pin.log" || { cat "$work/wrong-pin.log"; fail "the tool's message is not shown"; }
[ ! -e "$signed" ] || fail "a signed copy is left after a failed signing"
echo "== a wrong PIN: $(grep -m1 'PIN incorrect' "$work/wrong-pin.log")"
echo "ok: signed with a PKCS#12 key (time-stamped) and a PKCS#11 key; the password and PIN were seen by none"
