#!/usr/bin/env bash
# Signs the shipped setup (Authenticode, SHA-256) with osslsigncode, from a PKCS#12 file or from a key
# held by a PKCS#11 module (a hardware token or a cloud key store, through OpenSSL's pkcs11 engine),
# with an RFC 3161 time-stamp when a server is named. The password or PIN reaches the tool only on its
# standard input (-readpass /dev/stdin), read from a file or from an environment variable, both given
# by name: it is never an argument, so no command line and no build log shows it.
#   sign.sh --tool OSSLSIGNCODE --in UNSIGNED --out SIGNED
#           (--pkcs12 FILE | --pkcs11-module MODULE --key KEY --cert CERTFILE)
#           [--pass-file FILE | --pass-env NAME] [--timestamp URL] [--name TEXT] [--url URL]
# On failure the tool's own message shows, nothing is left at SIGNED, and the exit code is not 0.
set -euo pipefail

tool='' in='' out='' pass_file='' pass_env=''
key_args=() extra=()
while (($#)); do
  case "$1" in
    --tool) tool=$2 ;;
    --in) in=$2 ;;
    --out) out=$2 ;;
    --pkcs12) key_args+=(-pkcs12 "$2") ;;
    --pkcs11-module) key_args+=(-pkcs11module "$2") ;;
    --key) key_args+=(-key "$2") ;;
    --cert) key_args+=(-certs "$2") ;;
    --pass-file) pass_file=$2 ;;
    --pass-env) pass_env=$2 ;;
    --timestamp) extra+=(-ts "$2") ;;
    --name) extra+=(-n "$2") ;;
    --url) extra+=(-i "$2") ;;
    *) echo "sign: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

if [ -n "$pass_env" ] && [ -z "${!pass_env+set}" ]; then
  echo "sign: the environment variable $pass_env, named to hold the password, is not set" >&2
  exit 1
fi
if [ -n "$pass_file" ] && [ ! -r "$pass_file" ]; then
  echo "sign: the password file $pass_file cannot be read" >&2
  exit 1
fi
readpass=()
if [ -n "$pass_file$pass_env" ]; then readpass=(-readpass /dev/stdin); fi
# The secret goes to the tool's standard input; with none, the tool reads nothing.
secret_to_stdin() {
  if [ -n "$pass_file" ]; then
    cat -- "$pass_file"
  elif [ -n "$pass_env" ]; then
    printf '%s' "${!pass_env}"
  fi
}

rm -f -- "$out"
partial="$out.partial"
set +e
secret_to_stdin | "$tool" sign "${key_args[@]}" "${readpass[@]}" -h sha256 "${extra[@]}" -in "$in" -out "$partial"
status=("${PIPESTATUS[@]}")
set -e
if [ "${status[0]}" -ne 0 ] || [ "${status[1]}" -ne 0 ]; then
  rm -f -- "$partial"
  echo "sign: signing $(basename -- "$in") failed (osslsigncode exit ${status[1]}); nothing was signed" >&2
  exit 1
fi
mv -- "$partial" "$out"
