#!/usr/bin/env python3
"""Checks that a payload folder holds the installers this setup is written for, before a release build.

    check_payloads.py PAYLOAD_DIR --app-version X.Y.Z [--test-payloads] [--manifest FILE] [--warnings FILE]

Each file gets a table of what is expected beside what was found. A wrong kind of file, product, maker,
version or platform, a product or upgrade code that is no GUID, a signature whose digest does not match
the file, or a missing file refuses the folder (exit 1). A size other than the real file's or a missing
signature refuses it too, unless --test-payloads says the release is a test build (then each is a
warning). A signer chain the system's roots do not trust is a warning. With --manifest, the carried
files' identities, sizes, digests and signers are written to FILE; with --warnings, every warning, one a
line. MSI tables are read with msi_tables.py, programs with pe_info.py, signatures with authenticode.py.
"""
import argparse
import hashlib
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import authenticode  # noqa: E402
import msi_tables  # noqa: E402
import pe_info  # noqa: E402

MSI = "Windows Installer package (MSI)"
NSIS = "Windows program built with NSIS"
# An MSI is a compound file: it begins with this signature.
COMPOUND_FILE = bytes.fromhex("d0cf11e0a1b11ae1")
# The platforms a package for 64-bit Windows names in its summary's Template (AMD64 is x64's old name).
X64_PLATFORMS = ("x64", "AMD64")
GUID_FORM = "a GUID {XXXXXXXX-XXXX-…}"
OK, REFUSED = "ok", "REFUSED"


class Rows:
    """The table of one file: (what, expected, found, mark); a mark is ok, REFUSED or (warning, text)."""

    def __init__(self):
        self.rows = []

    def add(self, what, want, got, mark):
        self.rows.append((what, want, got, mark))

    def check(self, what, want, got, ok):
        self.add(what, want, got, OK if ok else REFUSED)

    def warn(self, what, want, got, warning):
        """A row shown as a warning; the text is the warning as the output and the manifest give it."""
        self.add(what, want, got, ("warning", warning))


def normalized(version):
    """A version without its trailing zero parts: 3.3.3.0 and 3.3.3 are the same."""
    parts = version.strip().split(".")
    while len(parts) > 1 and parts[-1] == "0":
        parts.pop()
    return ".".join(parts)


def check_msi(path, rows, expected):
    """Adds an MSI's rows; returns the lines it adds to the manifest (None when it is no MSI)."""
    with open(path, "rb") as f:
        if f.read(8) != COMPOUND_FILE:
            rows.check("kind", MSI, "not an MSI (no installer database header)", False)
            return None
    try:
        props = msi_tables.read_properties(path)
        summary = msi_tables.read_summary(path)
    except msi_tables.MsiReadError as e:
        rows.check("kind", MSI, f"an MSI whose tables cannot be read without doubt: {e}", False)
        return None
    rows.check("kind", MSI, MSI, True)
    shown = {}
    for name, want in expected.items():
        got = msi_tables.escaped(props.get(name, "(none)"))
        shown[name] = got
        rows.check(name, want, got, props.get(name) == want)
    template = summary.get(msi_tables.TEMPLATE)
    platform = msi_tables.template_platform(template) if isinstance(template, str) else None
    rows.check("platform", "x64 (or AMD64)",
               f"{msi_tables.escaped(platform)} (Template {msi_tables.escaped(template)})" if platform is not None
               else "(no Template)", platform in X64_PLATFORMS)
    for code in ("ProductCode", "UpgradeCode"):
        got = props.get(code, "(none)")
        shown[code] = msi_tables.escaped(got)
        rows.check(code, GUID_FORM, shown[code], msi_tables.is_guid(got))
    return [f'{shown["ProductName"]} {shown["ProductVersion"]} by {shown["Manufacturer"]}, '
            f'{msi_tables.escaped(platform or "?")}',
            f'ProductCode {shown["ProductCode"]}; UpgradeCode {shown["UpgradeCode"]}']


def check_nsis(path, rows, app_version):
    """Adds the application installer's rows: an NSIS-built program, stating the application's version
    if it states one (its ProductVersion string, else the fixed product version)."""
    pe = pe_info.load(path)
    if pe is None:
        rows.check("kind", NSIS, "not a Windows program", False)
        return None
    machine = pe_info.nsis_machine(path, pe)
    if machine is None:
        rows.check("kind", NSIS, "a Windows program not built with NSIS", False)
        return None
    rows.check("kind", NSIS, f"{NSIS} ({machine})", True)
    info = pe_info.version_info(pe)
    stated = info.get("ProductVersion") or info.get("fixed ProductVersion")
    if stated is None:
        rows.check("version", app_version, "states none", True)
        return [f"NSIS installer ({machine}), no version stated"]
    rows.check("version", app_version, stated, normalized(stated) == normalized(app_version))
    return [f"NSIS installer ({machine}), version {stated}"]


def check_signature(path, rows, test_payloads):
    """Adds the signature's rows; returns the manifest line about it."""
    want = "Authenticode, digest matching the file"
    try:
        sig = authenticode.verify(path)
    except authenticode.VerifyOutputError as e:
        rows.check("signature", want, f"unreadable ({e})", False)
        return "signature unreadable"
    if not sig.present:
        if test_payloads:
            rows.warn("signature", want, "none", "carries no Authenticode signature; accepted for a test release")
        else:
            rows.check("signature", want, "none", False)
        return "signature: none"
    if not sig.digest_matches:
        rows.check("signature", want, f"its {sig.mismatch} does not match the file", False)
        return "signature does not match the file"
    rows.check("signature", want, "digest matches the file", True)
    rows.add("signer", "(shown)", sig.subject or "(not shown)", OK)
    chain = sig.chain_text()
    if sig.chain_trusted:
        rows.check("chain", "trusted by the system's roots", chain, True)
    else:
        rows.warn("chain", "trusted by the system's roots", chain, f"the signer {sig.subject}: chain {chain}")
    return f"signed by {sig.subject or '(not shown)'}; chain: {chain}"


def carried(app_version):
    """The carried files: name, what it is, how it is checked, the real file's size."""
    return [
        ("app-installer.exe", "QUARN GAME application installer", lambda p, r: check_nsis(p, r, app_version),
         44314975),
        ("wiresock.msi", "WireSock VPN Client package", lambda p, r: check_msi(p, r, {
            "ProductName": "WireSock VPN Client x64", "Manufacturer": "NT KERNEL RESOURCES",
            "ProductVersion": "1.2.37.1"}), 1855488),
        ("packet-filter.msi", "Windows Packet Filter driver package", lambda p, r: check_msi(p, r, {
            "ProductName": "Windows Packet Filter x64", "Manufacturer": "NT KERNEL",
            "ProductVersion": "3.6.2.1"}), 819200),
    ]


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def check_file(path, check, real_size, test_payloads):
    """The rows of one carried file and its manifest lines (None when it is not what it should be)."""
    rows = Rows()
    if not os.path.isfile(path):
        rows.check("file", "present", "missing", False)
        return rows, None
    described = check(path, rows)
    size = os.path.getsize(path)
    if size != real_size and test_payloads:
        rows.warn("size", f"{real_size:,} (the real file)", f"{size:,}",
                  f"{size:,} bytes, not the real file's {real_size:,}; accepted for a test release")
    else:
        rows.check("size", f"{real_size:,} (the real file)", f"{size:,}", size == real_size)
    signature = check_signature(path, rows, test_payloads)
    if described is None:
        return rows, None
    return rows, [f"{described[0]}; {size:,} bytes; sha256 {sha256_of(path)}", *described[1:], signature]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("payload_dir")
    parser.add_argument("--app-version", required=True)
    parser.add_argument("--test-payloads", action="store_true")
    parser.add_argument("--manifest")
    parser.add_argument("--warnings")
    args = parser.parse_args()

    refused, warnings, manifest = [], [], []
    print(f"checking the carried installers in {args.payload_dir}")
    for name, title, check, real_size in carried(args.app_version):
        rows, lines = check_file(os.path.join(args.payload_dir, name), check, real_size, args.test_payloads)
        width = max(len(row[2]) for row in rows.rows) + 2
        print(f"\n{name}: {title}")
        print(f"  {'':16}{'expected':40}found")
        for what, want, got, mark in rows.rows:
            print(f"  {what:16}{want:40}{got:{width}}{mark if isinstance(mark, str) else mark[0]}".rstrip())
            if mark == REFUSED:
                refused.append(f"{name}: {what}: expected {want}, found {got}")
            elif mark != OK:
                warnings.append(f"{name}: {mark[1]}")
        if lines:
            manifest.append(f"  {name}: {lines[0]}")
            manifest += [f"    {line}" for line in lines[1:]]

    if refused:
        print("\nrefused: this payload folder is not what the setup is written for; nothing was built")
        for line in refused:
            print(f"  {line}")
        return 1
    if args.manifest:
        with open(args.manifest, "w") as f:
            f.write("\n".join(manifest) + "\n")
    if args.warnings:
        with open(args.warnings, "w") as f:
            f.write("".join(f"{line}\n" for line in warnings))
    for line in warnings:
        print(f"warning: {line}")
    print("\nthe carried installers are the expected ones" + (" for a test release" if args.test_payloads else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
