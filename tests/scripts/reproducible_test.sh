#!/usr/bin/env bash
# Two builds of the same sources, from clean build folders in different places (the second in a copy of
# the checkout elsewhere, its build folder inside it), with the same payload folder, give the same
# unsigned shipped exe, byte for byte, and neither holds a folder of its build. Only the shipped exe's
# target is built. On a difference, the header fields and sections that differ are shown.
#   reproducible_test.sh <checkout> <python3> <pe_info.py> <app-installer.exe> <wiresock.msi> <packet-filter.msi>
set -euo pipefail
checkout=$1 python=$2 pe_info=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The stand-in payloads differ from build to build (package codes, file times): made once, used by both.
mkdir "$work/payloads"
cp "$4" "$work/payloads/app-installer.exe"
cp "$5" "$work/payloads/wiresock.msi"
cp "$6" "$work/payloads/packet-filter.msi"

copy="$work/elsewhere/another checkout"
mkdir -p "$copy"
tar -C "$checkout" --exclude=./build --exclude=./dist --exclude=./node_modules --exclude=./.git -cf - . | tar -C "$copy" -xf -

build() {  # source folder, build folder, dist folder
  mkdir -p "$2"
  cmake -S "$1" -B "$2" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARN_PAYLOAD_DIR="$work/payloads" -DQUARN_DIST_DIR="$3" >"$2.log" 2>&1 &&
    cmake --build "$2" --target quarn_setup -j4 >>"$2.log" 2>&1 || { cat "$2.log"; return 1; }
}
# Both at once, to keep the test command short.
build "$checkout" "$work/first-build" "$work/first-dist" &
first_build=$!
build "$copy" "$copy/build/windows" "$copy/dist" || { wait "$first_build"; exit 1; }
wait "$first_build" || exit 1

first="$work/first-dist/QuarnGame-Setup.exe" second="$copy/dist/QuarnGame-Setup.exe"
echo "first build:  $(sha256sum <"$first" | cut -d' ' -f1)  $first"
echo "second build: $(sha256sum <"$second" | cut -d' ' -f1)  $second"
status=0
if ! cmp -s "$first" "$second"; then
  echo "FAIL: the two builds differ:"
  "$python" "$pe_info" compare "$first" "$second" || true
  status=1
fi
for exe in "$first" "$second"; do
  for folder in "$checkout" "$work"; do
    if grep -qaF "$folder" "$exe"; then
      echo "FAIL: $exe holds the folder $folder"
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "ok: the same bytes from both builds"
exit $status
