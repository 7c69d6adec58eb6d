#!/usr/bin/env bash
# Runs a command with extra Wine drives for tests that need a disk Windows would have: a small one that
# fills, a read-only one. Re-runs itself in a private mount namespace first, so the mounts are seen by
# this command and its own Wine server only, and vanish with them however the test ends.
#   with-drives.sh LETTER=KIND... -- command [args...]
# KIND is tmpfs:SIZE (a filesystem of its own, SIZE as mount takes it), dir (a plain folder) or ro:OTHER
# (drive OTHER's folder seen read-only, through a read-only bind mount). wine-run.sh maps each drive.
set -euo pipefail
if [ -z "${QUARN_DRIVES_NAMESPACE:-}" ]; then
  export QUARN_DRIVES_NAMESPACE=1
  exec unshare -m --propagation private "$0" "$@"
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/quarn-drives.XXXXXX")
cleanup() { umount -R "$root"/* 2>/dev/null || true; rm -rf "$root"; }
trap cleanup EXIT
declare -A folder
drives=()
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  letter=${1%%=*}
  kind=${1#*=}
  dir="$root/$letter"
  mkdir -p "$dir"
  case "$kind" in
    tmpfs:*) mount -t tmpfs -o "size=${kind#tmpfs:}" tmpfs "$dir" ;;
    dir) ;;
    ro:*)
      # A mount point reads as a reparse point inside the tree it is in: the drive's root is the mount.
      mount --bind "${folder[${kind#ro:}]}" "$dir"
      mount -o remount,ro,bind "$dir" ;;
    *) echo "with-drives: unknown drive $1" >&2; exit 2 ;;
  esac
  folder[$letter]=$dir
  drives+=("$letter=$dir")
  shift
done
shift
export QUARN_WINE_DRIVES="${drives[*]}"
"$@"
