#!/usr/bin/env bash
# The release's winget manifest, written by the release tool for the built exe, holds against winget's own
# 1.10.0 schemas and the check of its values; each spoilt copy is refused with the fault named: a field a
# schema requires taken away (in each of the three files, and in an installer), a value outside a schema's
# list, a date that is no date.
#   winget_manifest_test.sh <checkout> <python3> <exe> <schema folder>
set -uo pipefail
checkout=$1 python=$2 exe=$3 schemas=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
url=https://downloads.quarn.game/3.3.3/QuarnGame-Setup.exe
check() { "$python" "$checkout/tests/scripts/winget_manifest_check.py" "$1" "$exe" "$url" \
  "$checkout/payloads/standins/app-installer.nsi" "$schemas"; }

"$python" "$checkout/tools/winget_manifest.py" --exe "$exe" --url "$url" --version 3.3.3 --release-date 2027-01-04 \
  --out "$work/good" >/dev/null || { echo "FAIL: no manifest written"; exit 1; }
out=$(check "$work/good") || fail "the written manifest is refused: $out"
echo "$out"

# Each case: the file, a Python statement changing its document `d`, and the line the refusal must show.
n=0
cases=(
  'installer|del d["PackageVersion"]|installer.yaml: schema: \(top\): .PackageVersion. is a required property'
  'installer|del d["Installers"][0]["InstallerSha256"]|installer.yaml: schema: Installers/0: .InstallerSha256. is a required property'
  'version|del d["DefaultLocale"]|QuarnGame.QuarnGame.yaml: schema: \(top\): .DefaultLocale. is a required property'
  'locale.en-US|del d["License"]|en-US.yaml: schema: \(top\): .License. is a required property'
  'installer|d["InstallModes"] = ["everywhere"]|installer.yaml: schema: InstallModes/0: .everywhere. is not one of'
  'installer|d["ReleaseDate"] = "2027-13-40"|installer.yaml: schema: ReleaseDate: .2027-13-40. is not a .date.'
  'installer|d["InstallerSwitches"]["Log"] = "--log"|installer: Log'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file change line <<<"$c"
  dir="$work/case$((++n))"
  cp -r "$work/good" "$dir"
  "$python" - "$dir/QuarnGame.QuarnGame$([ "$file" = version ] || echo ".$file").yaml" "$change" <<'PY' || { fail "could not make: $change"; continue; }
import sys, yaml
path, change = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
head, _, body = text.partition("\n\n")
d = yaml.safe_load(body)
exec(change)
open(path, "w", encoding="utf-8").write(head + "\n\n" + yaml.safe_dump(d, sort_keys=False))
PY
  out=$(check "$dir")
  rc=$?
  [ $rc -ne 0 ] || fail "accepted after: $change"
  grep -qE -- "$line" <<<"$out" || { fail "after '$change' no line matching '$line'"; echo "$out"; }
done
[ $failed -eq 0 ] && echo "ok: the manifest holds against the winget 1.10.0 schemas; ${#cases[@]} spoilt copies are refused"
exit $failed
