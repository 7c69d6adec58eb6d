#!/usr/bin/env bash
# The setup's version information as read from the file itself (pefile): names and version.
#   version_resource_test.sh <python3> <pe_info.py> <exe> <X.Y.Z>
set -euo pipefail
python=$1 pe_info=$2 exe=$3 version=$4.0
expected="fixed FileVersion: $version
fixed ProductVersion: $version
CompanyName: QUARN GAME
FileDescription: QUARN GAME Setup
FileVersion: $version
InternalName: QuarnGame-Setup
LegalCopyright: © QUARN GAME
OriginalFilename: QuarnGame-Setup.exe
ProductName: QUARN GAME
ProductVersion: $version"
found=$("$python" "$pe_info" version "$exe")
if ! diff <(sort <<<"$expected") <(sort <<<"$found"); then
  echo "FAIL: the version information of $exe differs (< expected, > found)"
  exit 1
fi
echo "ok: $(basename "$exe") states:"
echo "$found"
