#!/usr/bin/env bash
# What the release command refuses before it builds anything, with one "release:" line naming what
# failed and no build or release folder made:
# 1. a release or build folder it did not make (a MANIFEST.txt and a note in it): nothing is deleted;
#    payload, build and release folders that are the same or nested; a release folder it made is
#    accepted, and kept as it was when a later check fails;
# 2. signing options without a key, and signing with neither --timestamp nor --no-timestamp;
# 3. a wrong PKCS#12 password, a wrong token PIN, an unset --pass-env variable and a time-stamp server
#    that does not answer, each found by a trial signature or one time-stamp request; the time each
#    refusal took is printed (seconds, where a build takes minutes).
#   release_preflight_test.sh <checkout> <python3> <app-installer.exe> <wiresock.msi> <packet-filter.msi>
set -uo pipefail
checkout=$1 python=$2
work=$(mktemp -d)
tsa_pid=
cleanup() {
  if [ -n "$tsa_pid" ]; then kill "$tsa_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
source "$(dirname "$0")/test_keys.sh"
keys="$work/keys"
make_keys "$keys" && make_token "$keys" && start_tsa "$keys" "$python" || { echo "FAIL: could not make the keys"; exit 1; }

payloads="$work/payloads"
mkdir "$payloads"
cp "$3" "$payloads/app-installer.exe"
cp "$4" "$payloads/wiresock.msi"
cp "$5" "$payloads/packet-filter.msi"
sign_payloads "$keys" "$payloads"

# A publisher's folder: an earlier release beside notes of their own.
publisher="$work/publisher"
mkdir -p "$publisher/old"
echo "QUARN GAME Setup 3.3.2.0" >"$publisher/MANIFEST.txt"
echo "notes kept with the releases" >"$publisher/notes.txt"
echo "an older exe" >"$publisher/old/QuarnGame-Setup.exe"
listing() { (cd "$1" && find . -type f -exec sha256sum {} + | sort); }
before=$(listing "$publisher")
# A release folder the command made: accepted, and kept until a build has succeeded.
ours="$work/ours"
mkdir "$ours"
printf '%s\ncommit: 0000000000000000000000000000000000000000\n' \
  "made by the QUARN GAME Setup release command (scripts/release.sh), which deletes this folder and makes it anew" \
  >"$ours/.quarn-release"
echo "an earlier release" >"$ours/QuarnGame-Setup.exe"
ours_before=$(listing "$ours")

# A port with no server behind it: bound and closed again.
closed_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export QUARN_TEST_WRONG_PASSWORD="wrong-$QUARN_TEST_SIGN_PASSWORD"
unset QUARN_TEST_UNSET_PASSWORD
p12="--pkcs12 $keys/sign.p12 --pass-env QUARN_TEST_SIGN_PASSWORD"
token="--pkcs11-module $token_module --key $token_key --cert $keys/sign.pem"

# Each case: its name; the options after the payload folder (split at spaces: no case needs one inside an
# option); what the one "release:" line must say; a line the tool's own output must show, if any.
cases=(
  "out-not-ours|--out $publisher|--out $publisher is not empty and was not made by this command|"
  "build-not-ours|--build-dir $publisher|--build-dir $publisher is not empty and was not made by this command|"
  "out-in-payloads|--out $payloads/release|the payload folder ($payloads) and --out ($payloads/release) are the same folder or one holds the other|"
  "build-is-out|--out $work/same --build-dir $work/same|--out ($work/same) and --build-dir ($work/same) are the same folder|"
  "build-holds-out|--out $work/b/release --build-dir $work/b|--out ($work/b/release) and --build-dir ($work/b) are the same folder or one holds the other|"
  "pass-file-alone|--pass-file $keys/pin|--pass-file without a key|"
  "timestamp-alone|--timestamp $timestamp_url|--timestamp without a key|"
  "key-alone|--key $token_key --no-timestamp|--key --no-timestamp without a key|"
  "no-timestamp-choice|$p12|signing without a time-stamp needs --no-timestamp|"
  "wrong-password|--pkcs12 $keys/sign.p12 --pass-env QUARN_TEST_WRONG_PASSWORD --timestamp $timestamp_url --out $ours|the key $keys/sign.p12 could not sign a trial file|Wrong password"
  "wrong-pin|$token --pass-file $keys/wrong-pin --timestamp $timestamp_url|the key $token_key could not sign a trial file|PIN incorrect"
  "unset-variable|--pkcs12 $keys/sign.p12 --pass-env QUARN_TEST_UNSET_PASSWORD --timestamp $timestamp_url|the environment variable QUARN_TEST_UNSET_PASSWORD, named by --pass-env to hold the password or PIN, is not set|"
  "tsa-unreachable|$p12 --timestamp http://127.0.0.1:$closed_port|the time-stamp server http://127.0.0.1:$closed_port gave no time-stamp|Connection refused"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name options said shown <<<"$c"
  read -ra opts <<<"$options"
  # --out and --build-dir of the case's own unless the case names them.
  [[ " $options " == *" --out "* ]] || opts+=(--out "$work/out-$name")
  [[ " $options " == *" --build-dir "* ]] || opts+=(--build-dir "$work/build-$name")
  start=$(date +%s%N)
  out=$(bash "$checkout/scripts/release.sh" "$payloads" --test-payloads "${opts[@]}" 2>&1)
  rc=$?
  tenths=$((($(date +%s%N) - start) / 100000000))
  refusals=$(grep "^release: " <<<"$out" | grep -v "^release: warning: ")
  [ $rc -ne 0 ] || fail "$name: accepted (exit 0)"
  [ "$(wc -l <<<"$refusals")" = 1 ] || fail "$name: not one release: line"
  grep -qF -- "$said" <<<"$refusals" || fail "$name: the release: line does not say '$said'"
  [ -z "$shown" ] || grep -qF -- "$shown" <<<"$out" || fail "$name: the tool's '$shown' is not shown"
  grep -q "^== building" <<<"$out" && fail "$name: the build began"
  for folder in "$work/out-$name" "$work/build-$name" "$work/same" "$work/b" "$payloads/release"; do
    [ ! -e "$folder" ] || fail "$name: $folder was made"
  done
  printf '== %-20s %3d.%ds  %s\n' "$name" $((tenths / 10)) $((tenths % 10)) "$refusals"
  [ $failed -eq 0 ] || { echo "$out"; break; }
done
[ "$(listing "$publisher")" = "$before" ] || fail "the publisher's folder changed"
[ "$(listing "$ours")" = "$ours_before" ] || fail "the command's own release folder changed though nothing was built"
ls "$payloads" | cmp -s - <(printf '%s\n' app-installer.exe packet-filter.msi wiresock.msi) || fail "the payload folder changed"

[ $failed -eq 0 ] && echo "ok: ${#cases[@]} releases refused before the build, nothing deleted or made"
exit $failed
