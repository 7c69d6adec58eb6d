#!/usr/bin/env python3
"""Checks that a payload folder holds the installers this setup is written for, before a release build.

    check_payloads.py PAYLOAD_DIR --app-version X.Y.Z [--manifest FILE]

Each file gets a table of what is expected beside what was found. A wrong kind of file, a wrong product,
maker or version, or a missing file refuses the folder (exit 1); a size other than the real file's is
only a warning. With --manifest, the carried files' names, versions, sizes and SHA-256 digests are
written to FILE. MSI properties are read with msiinfo (msitools), programs with pe_info.py.
"""
import argparse
import hashlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_info  # noqa: E402

MSI = "Windows Installer package (MSI)"
NSIS = "Windows program built with NSIS"
# An MSI is a compound file: it begins with this signature.
COMPOUND_FILE = bytes.fromhex("d0cf11e0a1b11ae1")


def msi_properties(path):
    """The Property table of an MSI, or what the file is instead."""
    with open(path, "rb") as f:
        head = f.read(8)
    if head != COMPOUND_FILE:
        return None, "not an MSI (no installer database header)"
    run = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True, text=True)
    if run.returncode != 0:
        return None, "not an MSI (no Property table can be read)"
    props = {}
    # Three header lines: column names, column types, the table's name and key.
    for line in run.stdout.splitlines()[3:]:
        name, _, value = line.rstrip("\r").partition("\t")
        props[name] = value
    return props, None


def normalized(version):
    """A version without its trailing zero parts: 3.3.3.0 and 3.3.3 are the same."""
    parts = version.strip().split(".")
    while len(parts) > 1 and parts[-1] == "0":
        parts.pop()
    return ".".join(parts)


def check_msi(path, expected):
    """Rows (what, expected, found, ok) for an MSI, and its version for the manifest."""
    props, problem = msi_properties(path)
    if props is None:
        return [("kind", MSI, problem, False)], None
    rows = [("kind", MSI, MSI, True)]
    for name, want in expected.items():
        got = props.get(name, "(none)")
        rows.append((name, want, got, got == want))
    return rows, f'{props.get("ProductName", "?")} {props.get("ProductVersion", "?")} by {props.get("Manufacturer", "?")}'


def check_nsis(path, app_version):
    """Rows for the application installer: an NSIS-built program, stating the application's version if
    it states one (its ProductVersion string, else the fixed product version)."""
    pe = pe_info.load(path)
    if pe is None:
        return [("kind", NSIS, "not a Windows program", False)], None
    machine = pe_info.nsis_machine(path, pe)
    if machine is None:
        return [("kind", NSIS, "a Windows program not built with NSIS", False)], None
    rows = [("kind", NSIS, f"{NSIS} ({machine})", True)]
    info = pe_info.version_info(pe)
    stated = info.get("ProductVersion") or info.get("fixed ProductVersion")
    if stated is None:
        rows.append(("version", app_version, "states none", True))
        return rows, f"NSIS installer ({machine}), no version stated"
    rows.append(("version", app_version, stated, normalized(stated) == normalized(app_version)))
    return rows, f"NSIS installer ({machine}), version {stated}"


def carried(app_version):
    """The carried files: name, what it is, how it is checked, the real file's size."""
    return [
        ("app-installer.exe", "QUARN GAME application installer", lambda p: check_nsis(p, app_version), 44314975),
        ("wiresock.msi", "WireSock VPN Client package", lambda p: check_msi(p, {
            "ProductName": "WireSock VPN Client x64", "Manufacturer": "NT KERNEL RESOURCES",
            "ProductVersion": "1.2.37.1"}), 1855488),
        ("packet-filter.msi", "Windows Packet Filter driver package", lambda p: check_msi(p, {
            "ProductName": "Windows Packet Filter x64", "Manufacturer": "NT KERNEL",
            "ProductVersion": "3.6.2.1"}), 819200),
    ]


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("payload_dir")
    parser.add_argument("--app-version", required=True)
    parser.add_argument("--manifest")
    args = parser.parse_args()

    refused, manifest = [], []
    print(f"checking the carried installers in {args.payload_dir}")
    for name, title, check, real_size in carried(args.app_version):
        path = os.path.join(args.payload_dir, name)
        if os.path.isfile(path):
            rows, described = check(path)
            size = os.path.getsize(path)
            size_row = ("size", f"{real_size:,} (the real file)", f"{size:,}",
                        True if size == real_size else "warning")
        else:
            rows, described, size_row = [("file", "present", "missing", False)], None, None
        rows += [size_row] if size_row else []
        width = max(len(row[2]) for row in rows) + 2
        print(f"\n{name}: {title}")
        print(f"  {'':16}{'expected':34}found")
        for what, want, got, ok in rows:
            mark = {True: "ok", False: "REFUSED", "warning": "warning: not the real file's size"}[ok]
            print(f"  {what:16}{want:34}{got:{width}}{mark}".rstrip())
            if ok is False:
                refused.append(f"{name}: {what}: expected {want}, found {got}")
        if described:
            manifest.append(f"  {name}: {described}; {size:,} bytes; sha256 {sha256_of(path)}")

    if refused:
        print("\nrefused: this payload folder is not what the setup is written for; nothing was built")
        for line in refused:
            print(f"  {line}")
        return 1
    if args.manifest:
        with open(args.manifest, "w") as f:
            f.write("\n".join(manifest) + "\n")
    print("\nthe carried installers are the expected ones")
    return 0


if __name__ == "__main__":
    sys.exit(main())
