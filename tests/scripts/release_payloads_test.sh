#!/usr/bin/env bash
# The release command's check of the payload folder: the stand-ins pass (their MSI properties say what
# the real packages say); a folder with a missing file, a file of the wrong kind, or a wrong product,
# maker or version is refused, with expected and found side by side, before anything is built.
#   release_payloads_test.sh <checkout> <app-installer.exe> <wiresock.msi> <packet-filter.msi>
#                            <app installer stating another version> <a program not built with NSIS>
set -uo pipefail
checkout=$1 app=$2 wiresock=$3 wpf=$4 app_other_version=$5 not_nsis=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A payload folder of the stand-ins, named CASE.
stand_ins() {
  mkdir -p "$work/$1"
  cp "$app" "$work/$1/app-installer.exe"
  cp "$wiresock" "$work/$1/wiresock.msi"
  cp "$wpf" "$work/$1/packet-filter.msi"
}
# Sets one property of an MSI in a folder: FOLDER FILE NAME VALUE (the rest of the words).
set_msi_property() {
  local value="${*:4}"
  (cd "$work/$1" && msiinfo export "$2" Property >Property.idt &&
    sed -i "s/^$3\t.*/$3\t$value/" Property.idt && msibuild "$2" -i Property.idt && rm Property.idt)
}

stand_ins pass
out=$(bash "$checkout/scripts/release.sh" "$work/pass" --check-only 2>&1)
rc=$?
if [ $rc -ne 0 ] || grep -q REFUSED <<<"$out"; then
  fail "the stand-in payloads are refused (exit $rc)"
  echo "$out"
fi
# A stand-in's size is not the real file's: a warning, not a refusal.
grep -q "warning: not the real file's size" <<<"$out" || fail "no size warning for the stand-ins"

# Each case: how the folder is spoilt, and the line (what, expected, found) the refusal must show.
cases=(
  'missing-file|rm "$d/packet-filter.msi"|file +present +missing +REFUSED'
  'msi-not-msi|cp "$app" "$d/wiresock.msi"|kind +Windows Installer package \(MSI\) +not an MSI .* REFUSED'
  'msi-version|set_msi_property msi-version wiresock.msi ProductVersion 1.2.36.0|ProductVersion +1.2.37.1 +1.2.36.0 +REFUSED'
  'msi-maker|set_msi_property msi-maker packet-filter.msi Manufacturer Someone Else|Manufacturer +NT KERNEL +Someone Else +REFUSED'
  'msi-product|set_msi_property msi-product wiresock.msi ProductName WireSock Secure Connect x64|ProductName +WireSock VPN Client x64 +WireSock Secure Connect x64 +REFUSED'
  'app-not-program|cp "$wpf" "$d/app-installer.exe"|kind +Windows program built with NSIS +not a Windows program +REFUSED'
  'app-not-nsis|cp "$not_nsis" "$d/app-installer.exe"|kind +Windows program built with NSIS +a Windows program not built with NSIS +REFUSED'
  'app-version|cp "$app_other_version" "$d/app-installer.exe"|version +[0-9.]+ +3.3.2 +REFUSED'
)
for c in "${cases[@]}"; do
  IFS='|' read -r name spoil line <<<"$c"
  stand_ins "$name"
  d="$work/$name"
  eval "$spoil" || { fail "$name: could not make the case"; continue; }
  # A full release run, not a check: it must stop before making its build or release folder.
  out=$(bash "$checkout/scripts/release.sh" "$d" --build-dir "$work/build-$name" --out "$work/out-$name" 2>&1)
  rc=$?
  [ $rc -ne 0 ] || fail "$name: accepted (exit 0)"
  grep -qE -- "$line" <<<"$out" || fail "$name: no line matching '$line'"
  grep -q "refused" <<<"$out" || fail "$name: no refusal"
  [ ! -e "$work/build-$name" ] && [ ! -e "$work/out-$name" ] || fail "$name: a build or release folder was made"
  [ $failed -eq 0 ] || { echo "$out"; break; }
done

[ $failed -eq 0 ] && echo "ok: the stand-ins pass; ${#cases[@]} spoilt folders are refused before any build"
exit $failed
