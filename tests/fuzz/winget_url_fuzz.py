#!/usr/bin/env python3
"""Fuzzes the release command's --url, the one outside text the winget manifest carries
(tools/winget_manifest.py). Properties: an address it accepts is https://, and in the manifests written
for it every file reads back as YAML with exactly the fields written, the installer's address being that
text unchanged (no address can end its line, open another field or change one)."""
import os
import sys

import yaml

here = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [here, os.path.join(here, "..", "..", "tools")]
import pyfuzz  # noqa: E402
import winget_manifest  # noqa: E402

SHA = "0" * 64
INSTALLER_KEYS = ["PackageIdentifier", "PackageVersion", "MinimumOSVersion", "InstallerType", "Scope", "InstallModes",
                  "InstallerSwitches", "ExpectedReturnCodes", "UpgradeBehavior", "Dependencies", "ProductCode",
                  "ReleaseDate", "AppsAndFeaturesEntries", "ElevationRequirement", "Installers", "ManifestType",
                  "ManifestVersion"]


def check(data):
    url = data.decode("utf-8", "replace")
    if not winget_manifest.usable_url(url):
        return
    assert url.startswith("https://"), f"accepted {url!r}"
    files = winget_manifest.manifests(url, SHA, "3.3.3", "2027-01-04")
    for name, text in files.items():
        doc = yaml.safe_load(text)
        assert isinstance(doc, dict) and doc.get("PackageIdentifier") == "QuarnGame.QuarnGame", f"{name} for {url!r}"
    installer = yaml.safe_load(files["QuarnGame.QuarnGame.installer.yaml"])
    assert list(installer) == INSTALLER_KEYS, f"the fields for {url!r} are {list(installer)}"
    assert installer["ReleaseDate"] == "2027-01-04" and installer["ProductCode"] == "QUARN GAME", f"for {url!r}"
    assert installer["Installers"] == [{"Architecture": "x64", "InstallerUrl": url, "InstallerSha256": SHA}], (
        f"the installer for {url!r} reads back as {installer['Installers']!r}")


if __name__ == "__main__":
    sys.exit(pyfuzz.run(check, tokens=["https://", "'", "''", '"', "\\", "\n", " ", "#", ": ", "- ", "%", "\u2028",
                                       "\x85", "\ufeff", "{", "[", "&", "*", "!", "|", ">"]))
