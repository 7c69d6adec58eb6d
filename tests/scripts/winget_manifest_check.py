#!/usr/bin/env python3
"""Checks a release's winget manifest: the fields the manifest schema 1.10.0 requires of each of the
three files (version, installer, default locale) with their forms, the values the unattended install
stands for, and the installer digest against the exe itself. Prints every fault; exit 1 when any.

    winget_manifest_check.py FOLDER EXE URL NSIS_SCRIPT

NSIS_SCRIPT: the application installer's stand-in script, whose uninstall entry (DisplayName, Publisher)
the manifest's AppsAndFeaturesEntries must repeat, so that winget sees the installed copy."""
import hashlib
import pathlib
import re
import sys

import yaml

PACKAGE = "QuarnGame.QuarnGame"
VERSION = "3.3.3"
# The "required" lists of the three schemas (manifest.<kind>.1.10.0.json).
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName", "License",
                      "ShortDescription", "ManifestType", "ManifestVersion"],
}
INSTALLER_REQUIRED = ["Architecture", "InstallerUrl", "InstallerSha256"]
# The schemas' patterns and lengths for what is checked here.
IDENTIFIER = r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}'
LOCALE = r"([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*"
URL = r"[Hh][Tt][Tt][Pp][Ss]?://.+"
EXPECTED_CODES = {1618: "installInProgress", 3010: "rebootRequiredToFinish", 1603: "contactSupport",
                  1639: "invalidParameter"}

faults = []


def check(ok, what):
    if not ok:
        faults.append(what)


def load(folder, name):
    path = folder / name
    if not path.is_file():
        faults.append(f"{name}: missing")
        return {}
    text = path.read_text(encoding="utf-8")
    check(text.startswith("# yaml-language-server: $schema=https://aka.ms/winget-manifest."),
          f"{name}: no schema line")
    data = yaml.safe_load(text)
    return data if isinstance(data, dict) else {}


def entry_value(nsis_script, name):
    m = re.search(r'WriteRegStr HKLM "\$\{UNINSTALL_KEY\}" "' + name + r'" "([^"]*)"', nsis_script.read_text())
    return m.group(1) if m else None


def main():
    folder, exe, url, nsis_script = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3], \
        pathlib.Path(sys.argv[4])
    files = {"version": f"{PACKAGE}.yaml", "installer": f"{PACKAGE}.installer.yaml",
             "defaultLocale": f"{PACKAGE}.locale.en-US.yaml"}
    docs = {kind: load(folder, name) for kind, name in files.items()}
    for kind, doc in docs.items():
        name = files[kind]
        for field in REQUIRED[kind]:
            check(field in doc and doc[field] not in (None, ""), f"{name}: required field {field} missing")
        check(doc.get("ManifestType") == kind, f"{name}: ManifestType {doc.get('ManifestType')!r}, not {kind}")
        check(doc.get("ManifestVersion") == "1.10.0", f"{name}: ManifestVersion {doc.get('ManifestVersion')!r}")
        ident = str(doc.get("PackageIdentifier", ""))
        check(ident == PACKAGE and re.fullmatch(IDENTIFIER, ident) and len(ident) <= 128,
              f"{name}: PackageIdentifier {ident!r}")
        check(doc.get("PackageVersion") == VERSION, f"{name}: PackageVersion {doc.get('PackageVersion')!r}")

    version, installer, locale = docs["version"], docs["installer"], docs["defaultLocale"]
    check(re.fullmatch(LOCALE, str(version.get("DefaultLocale", ""))) is not None, "DefaultLocale is no locale")
    check(version.get("DefaultLocale") == locale.get("PackageLocale") == "en-US",
          "the default locale file is not the locale the version file names")
    for field, longest in (("Publisher", 256), ("PackageName", 256), ("License", 512), ("ShortDescription", 256)):
        value = locale.get(field)
        check(isinstance(value, str) and 2 <= len(value) <= longest, f"defaultLocale: {field} {value!r}")

    installers = installer.get("Installers") or []
    check(isinstance(installers, list) and len(installers) == 1, "installer: not exactly one installer")
    digest = hashlib.sha256(exe.read_bytes()).hexdigest().upper()
    for item in installers if isinstance(installers, list) else []:
        for field in INSTALLER_REQUIRED:
            check(field in item, f"installer: required field Installers[].{field} missing")
        check(item.get("InstallerType", installer.get("InstallerType")) == "exe", "installer: InstallerType not exe")
        check(item.get("Architecture") == "x64", f"installer: Architecture {item.get('Architecture')!r}")
        check(item.get("InstallerUrl") == url and re.fullmatch(URL, url) and len(url) <= 2048,
              f"installer: InstallerUrl {item.get('InstallerUrl')!r}, not {url!r}")
        sha = str(item.get("InstallerSha256", ""))
        check(re.fullmatch(r"[A-F0-9]{64}", sha) is not None, f"installer: InstallerSha256 {sha!r} is no upper-case digest")
        check(sha == digest, f"installer: InstallerSha256 {sha} is not the exe's {digest}")
    check(installer.get("Scope") == "machine", "installer: Scope not machine")
    check(installer.get("ElevationRequirement") == "elevatesSelf", "installer: ElevationRequirement not elevatesSelf")
    switches = installer.get("InstallerSwitches") or {}
    check(switches.get("Silent") == "--install" and switches.get("SilentWithProgress") == "--install",
          f"installer: silent switches {switches}")
    check(switches.get("InstallLocation") == '--dir="<INSTALLPATH>"', f"installer: InstallLocation {switches}")
    check("Custom" not in switches, "installer: a Custom switch would be added to every install")
    codes = {c.get("InstallerReturnCode"): c.get("ReturnResponse") for c in installer.get("ExpectedReturnCodes") or []}
    check(codes == EXPECTED_CODES, f"installer: ExpectedReturnCodes {codes}")
    entries = installer.get("AppsAndFeaturesEntries") or []
    want = {"DisplayName": entry_value(nsis_script, "DisplayName"), "Publisher": entry_value(nsis_script, "Publisher"),
            "DisplayVersion": VERSION}
    check(entries == [want], f"installer: AppsAndFeaturesEntries {entries}, not the uninstall entry's {want}")

    for f in faults:
        print(f"winget manifest: {f}")
    if not faults:
        print(f"winget manifest: ok ({', '.join(files.values())})")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
