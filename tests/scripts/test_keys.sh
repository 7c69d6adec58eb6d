# Sourced by the release tests: a throwaway certificate authority and what they sign with, made in a
# folder of the test's own. Defines:
#   make_keys DIR          the authority (ca.pem), the setup's code-signing key (sign.key, sign.pem,
#                          "/CN=QUARN GAME/O=QUARN GAME"), a publisher's key for the carried installers
#                          (publisher.key, publisher.pem), a time-stamping key (tsa.key, tsa.pem, ts.cnf)
#                          and sign.p12 under the password in QUARN_TEST_SIGN_PASSWORD (exported)
#   sign_payloads KEYS DIR signs the carried installers in the payload folder DIR with the publisher's key
#   start_tsa DIR PYTHON   starts the loopback RFC 3161 server; sets tsa_pid and timestamp_url
#   make_token DIR         a SoftHSM token of its own holding the code-signing key; sets SOFTHSM2_CONF,
#                          token_module, token_key and the files DIR/pin and DIR/wrong-pin
# The stand-in installers are built unsigned; a release of them needs them signed as the real ones are,
# so the tests sign them with a publisher's key of this authority (which no system trusts).
test_keys_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

random_text() { head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n'; }

make_keys() {
  mkdir -m 700 -p "$1"
  (
    cd "$1"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Throwaway Test Root" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    issue() {  # name subject extended-key-usage
      openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
      printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' "$3" >"$1.ext"
      openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile "$1.ext" \
        -out "$1.pem" 2>/dev/null
    }
    issue sign "/CN=QUARN GAME/O=QUARN GAME" codeSigning
    issue publisher "/CN=Throwaway Test Publisher" codeSigning
    issue tsa "/CN=Throwaway Test Time-Stamps" critical,timeStamping
    printf '[tsa]\ndefault_tsa = t\n[t]\nserial = %s/tsa-serial\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\ndigests = sha256\naccuracy = secs:1\ness_cert_id_alg = sha256\n' \
      "$PWD" >ts.cnf
    echo 01 >tsa-serial
  )
  QUARN_TEST_SIGN_PASSWORD="pkcs12-password-$(random_text)"
  export QUARN_TEST_SIGN_PASSWORD
  openssl pkcs12 -export -inkey "$1/sign.key" -in "$1/sign.pem" -certfile "$1/ca.pem" -out "$1/sign.p12" \
    -passout env:QUARN_TEST_SIGN_PASSWORD
}

sign_payloads() {
  local f
  for f in app-installer.exe wiresock.msi packet-filter.msi; do
    [ -f "$2/$f" ] || continue
    osslsigncode sign -certs "$1/publisher.pem" -key "$1/publisher.key" -h sha256 -in "$2/$f" -out "$2/$f.signed" \
      >/dev/null && mv "$2/$f.signed" "$2/$f" || return 1
  done
}

start_tsa() {
  "$2" "$test_keys_dir/tsa_server.py" "$1/ts.cnf" "$1/tsa.pem" "$1/tsa.key" "$1/ca.pem" >"$1/tsa-port" &
  tsa_pid=$!
  for _ in $(seq 100); do [ -s "$1/tsa-port" ] && break; sleep 0.1; done
  [ -s "$1/tsa-port" ] || return 1
  timestamp_url="http://127.0.0.1:$(cat "$1/tsa-port")"
}

make_token() {
  local pin
  pin="token-pin-$(random_text)"
  export SOFTHSM2_CONF="$1/softhsm2.conf"
  mkdir -p "$1/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$1/tokens" >"$SOFTHSM2_CONF"
  softhsm2-util --init-token --free --label quarn-test --so-pin "so-$pin" --pin "$pin" >/dev/null
  openssl pkcs8 -topk8 -nocrypt -in "$1/sign.key" -out "$1/sign.p8"
  softhsm2-util --import "$1/sign.p8" --token quarn-test --label codesign --id 01 --pin "$pin" >/dev/null
  (umask 077 && printf '%s\n' "$pin" >"$1/pin" && printf 'wrong-%s\n' "$pin" >"$1/wrong-pin")
  token_module=$(find /usr/lib -name libsofthsm2.so -print -quit)
  token_key="pkcs11:token=quarn-test;object=codesign;type=private"
}
