#!/usr/bin/env python3
"""Run at build time: writes OUT, an assembly file with the ProductCode of each carried MSI package,
which the setup records once it has installed that package (and removes by it on --uninstall).

    product_codes.py OUT.S WIRESOCK.msi PACKET_FILTER.msi

The Property table is read as the release check reads it (tools/msi_tables.py); a package without one
well-formed ProductCode stops the build."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import msi_tables  # noqa: E402


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    out, packages = argv[1], {"wiresock": argv[2], "wpf": argv[3]}
    text = "/* Generated: the ProductCode of each carried MSI package. */\n    .section .rdata,\"dr\"\n"
    for name, path in packages.items():
        try:
            code = msi_tables.read_properties(path).get("ProductCode", "")
        except msi_tables.MsiReadError as e:
            sys.exit(f"{path}: {e}")
        if not msi_tables.is_guid(code):
            sys.exit(f"{path}: no ProductCode in the form {{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}}: {code!r}")
        text += f"    .globl quarn_payload_{name}_product_code\nquarn_payload_{name}_product_code:\n    .ascii \"{code}\"\n"
    with open(out, "w", encoding="ascii") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
