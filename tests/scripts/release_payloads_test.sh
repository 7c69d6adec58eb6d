#!/usr/bin/env bash
# The release command's check of the payload folder. The stand-ins, signed with a throwaway publisher's
# key, pass as a test release (--test-payloads), with their product and upgrade codes and signer shown
# and their sizes and untrusted chain as warnings; unsigned, they pass a test release with a warning.
# A spoilt folder is refused with expected and found side by side, before anything is built: a missing
# file, a file of the wrong kind, a wrong product, maker or version, a value whose line break poses as
# another row, a 32-bit package, a code that is no GUID, the stand-ins (or an unsigned installer) in a
# release that is not a test release, an installer changed after it was signed.
#   release_payloads_test.sh <checkout> <python3> <app-installer.exe> <wiresock.msi> <packet-filter.msi>
#                            <app installer stating another version> <a program not built with NSIS>
set -uo pipefail
checkout=$1 python=$2 app=$3 wiresock=$4 wpf=$5 app_other_version=$6 not_nsis=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
source "$(dirname "$0")/test_keys.sh"
keys="$work/keys"
make_keys "$keys" || { echo "FAIL: could not make the test keys"; exit 1; }
nl=$'\n' tab=$'\t'

# A payload folder of the stand-ins, named CASE.
stand_ins() {
  mkdir -p "$work/$1"
  cp "$app" "$work/$1/app-installer.exe"
  cp "$wiresock" "$work/$1/wiresock.msi"
  cp "$wpf" "$work/$1/packet-filter.msi"
}
# Sets one property of an MSI: FILE NAME VALUE (a value with no quote).
set_msi_property() {
  msibuild "$1" -q "UPDATE \`Property\` SET \`Value\` = '$3' WHERE \`Property\` = '$2'"
}
# A 32-bit package: the summary's Template names the Intel platform.
make_32_bit() {
  msibuild "$1" -s "WireSock VPN Client x64" "NT KERNEL RESOURCES" "Intel;1033"
}
# One byte changed in the middle of a file.
change_a_byte() {
  "$python" - "$1" <<'EOF'
import os, sys
with open(sys.argv[1], "r+b") as f:
    f.seek(os.path.getsize(sys.argv[1]) // 2)
    byte = f.read(1)[0]
    f.seek(-1, 1)
    f.write(bytes([byte ^ 0xFF]))
EOF
}

# Folders that pass, checked only: signed stand-ins, and unsigned ones, in a test release.
stand_ins pass-signed
sign_payloads "$keys" "$work/pass-signed"
stand_ins pass-unsigned
for c in "pass-signed|signer +\(shown\) +/CN=Throwaway Test Publisher +ok" \
  "pass-unsigned|signature +Authenticode, digest matching the file +none +warning"; do
  name=${c%%|*} line=${c#*|}
  out=$(bash "$checkout/scripts/release.sh" "$work/$name" --check-only --test-payloads 2>&1)
  rc=$?
  if [ $rc -ne 0 ] || grep -q REFUSED <<<"$out"; then fail "$name: refused (exit $rc)"; fi
  grep -qE -- "$line" <<<"$out" || fail "$name: no line matching '$line'"
  grep -qE "size +1,855,488 \(the real file\) +[0-9,]+ +warning" <<<"$out" || fail "$name: no size warning"
  grep -qx "TEST RELEASE (--test-payloads): .*" <<<"$out" || fail "$name: the output does not say it is a test release"
  [ $failed -eq 0 ] || { echo "$out"; exit 1; }
done
grep -qE "ProductCode +a GUID .* +\{9A7B3C21-5D4E-4F60-8B1A-3E2D1C0B9A81\} +ok" <<<"$out" || fail "no ProductCode shown"
grep -qE "UpgradeCode +a GUID .* +\{9A7B3C21-5D4E-4F60-8B1A-3E2D1C0B9A80\} +ok" <<<"$out" || fail "no UpgradeCode shown"
grep -qE "platform +x64 \(or AMD64\) +x64 \(Template x64;1033\) +ok" <<<"$out" || fail "no platform shown"

# Each case: how the folder is spoilt before the installers are signed, and after; the options beside
# the payload folder; the line (what, expected, found) the refusal must show.
packet_filter_code='{9A7B3C21-5D4E-4F60-8B1A-3E2D1C0B9A81}'
other_code='{0F0F0F0F-1111-4222-8333-444444444444}'
cases=(
  'missing-file|rm "$d/packet-filter.msi"||--test-payloads|file +present +missing +REFUSED'
  'msi-not-msi|cp "$app" "$d/wiresock.msi"||--test-payloads|kind +Windows Installer package \(MSI\) +not an MSI .* REFUSED'
  'msi-version|set_msi_property "$d/wiresock.msi" ProductVersion 1.2.36.0||--test-payloads|ProductVersion +1.2.37.1 +1.2.36.0 +REFUSED'
  'msi-maker|set_msi_property "$d/packet-filter.msi" Manufacturer "Someone Else"||--test-payloads|Manufacturer +NT KERNEL +Someone Else +REFUSED'
  'msi-product|set_msi_property "$d/wiresock.msi" ProductName "WireSock Secure Connect x64"||--test-payloads|ProductName +WireSock VPN Client x64 +WireSock Secure Connect x64 +REFUSED'
  'line-break|set_msi_property "$d/wiresock.msi" ProductName "WireSock Secure Connect x64${nl}ProductName${tab}WireSock VPN Client x64"||--test-payloads|ProductName +WireSock VPN Client x64 +WireSock Secure Connect x64\\nProductName\\tWireSock VPN Client x64 +REFUSED'
  'other-product-code|set_msi_property "$d/packet-filter.msi" ProductCode "$packet_filter_code${nl}ProductCode${tab}$other_code"||--test-payloads|ProductCode +a GUID .* +\{9A7B3C21-5D4E-4F60-8B1A-3E2D1C0B9A81\}\\nProductCode\\t\{0F0F0F0F-1111-4222-8333-444444444444\} +REFUSED'
  'code-not-guid|set_msi_property "$d/wiresock.msi" UpgradeCode 5B0C1A2D-not-a-guid||--test-payloads|UpgradeCode +a GUID .* +5B0C1A2D-not-a-guid +REFUSED'
  '32-bit|make_32_bit "$d/wiresock.msi"||--test-payloads|platform +x64 \(or AMD64\) +Intel \(Template Intel;1033\) +REFUSED'
  'app-not-program|cp "$wpf" "$d/app-installer.exe"||--test-payloads|kind +Windows program built with NSIS +not a Windows program +REFUSED'
  'app-not-nsis|cp "$not_nsis" "$d/app-installer.exe"||--test-payloads|kind +Windows program built with NSIS +a Windows program not built with NSIS +REFUSED'
  'app-version|cp "$app_other_version" "$d/app-installer.exe"||--test-payloads|version +[0-9.]+ +3.3.2 +REFUSED'
  'stand-ins-shipped|:|||size +1,855,488 \(the real file\) +[0-9,]+ +REFUSED'
  'unsigned|:|cp "$wiresock" "$d/wiresock.msi"||signature +Authenticode, digest matching the file +none +REFUSED'
  'changed-after-signing|:|change_a_byte "$d/app-installer.exe"|--test-payloads|signature +Authenticode, digest matching the file +its message digest does not match the file +REFUSED'
)
for c in "${cases[@]}"; do
  IFS='|' read -r name before after options line <<<"$c"
  stand_ins "$name"
  d="$work/$name"
  { eval "$before" && sign_payloads "$keys" "$d" && eval "$after"; } >/dev/null ||
    { fail "$name: could not make the case"; continue; }
  # A full release run, not a check: it must stop before making its build or release folder.
  out=$(bash "$checkout/scripts/release.sh" "$d" --build-dir "$work/build-$name" --out "$work/out-$name" $options 2>&1)
  rc=$?
  [ $rc -ne 0 ] || fail "$name: accepted (exit 0)"
  grep -qE -- "$line" <<<"$out" || fail "$name: no line matching '$line'"
  grep -q "^release: the payload folder .* is refused; nothing was built$" <<<"$out" || fail "$name: no refusal"
  [ ! -e "$work/build-$name" ] && [ ! -e "$work/out-$name" ] || fail "$name: a build or release folder was made"
  [ $failed -eq 0 ] || { echo "$out"; break; }
  [ "$name" != line-break ] || { echo "== a value whose line break poses as another row:"; grep -E "ProductName|refused|^release:" <<<"$out"; }
done

[ $failed -eq 0 ] && echo "ok: signed and unsigned stand-ins pass a test release; ${#cases[@]} spoilt folders are refused before any build"
exit $failed
