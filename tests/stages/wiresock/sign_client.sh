#!/usr/bin/env bash
# The client programs of the signature check's test, made from one unsigned program: a plain copy
# (unsigned-client.exe), one signed with a throwaway publisher's key (signed-client.exe, see
# tests/scripts/test_keys.sh), and that signed copy with one byte of its code changed after signing
# (tampered-client.exe); and a Windows Installer package unsigned and signed (unsigned-package.msi,
# signed-package.msi), a signed file of another form.
#   sign_client.sh UNSIGNED.exe UNSIGNED.msi OUTDIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/test_keys.sh"
unsigned=$1 package=$2 out=$3
mkdir -p "$out"
# osslsigncode writes no file that exists: a rebuild starts from none of them.
rm -rf "$out/keys" "$out"/*.new "$out/signed-package.msi"
make_keys "$out/keys"
osslsigncode sign -certs "$out/keys/publisher.pem" -key "$out/keys/publisher.key" -h sha256 \
  -in "$unsigned" -out "$out/signed-client.exe.new" >/dev/null
cp "$out/signed-client.exe.new" "$out/tampered-client.exe.new"
# The first byte of the first section (its code), which the signature's digest covers.
at=$(( $(od -An -tu4 -j60 -N4 "$unsigned") ))
at=$(( $(od -An -tu4 -j$((at + 24 + $(od -An -tu2 -j$((at + 20)) -N2 "$unsigned") + 20)) -N4 "$unsigned") ))
byte=$(od -An -tu1 -j"$at" -N1 "$out/tampered-client.exe.new" | tr -d ' ')
printf "\\$(printf '%03o' $(( byte ^ 0xff )))" | dd of="$out/tampered-client.exe.new" bs=1 seek="$at" conv=notrunc status=none
cmp -s "$out/signed-client.exe.new" "$out/tampered-client.exe.new" && { echo "sign_client: nothing changed" >&2; exit 1; }
# A package that came signed (a release's) has its signature taken off first.
rm -f "$out/unsigned-package.msi"
osslsigncode remove-signature -in "$package" -out "$out/unsigned-package.msi" >/dev/null 2>&1 ||
  cp "$package" "$out/unsigned-package.msi"
osslsigncode sign -certs "$out/keys/publisher.pem" -key "$out/keys/publisher.key" -h sha256 \
  -in "$out/unsigned-package.msi" -out "$out/signed-package.msi" >/dev/null
cp "$unsigned" "$out/unsigned-client.exe"
mv "$out/signed-client.exe.new" "$out/signed-client.exe"
mv "$out/tampered-client.exe.new" "$out/tampered-client.exe"
