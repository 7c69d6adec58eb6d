#!/usr/bin/env python3
"""Checks a release's winget manifest: each of its three files (version, installer, default locale)
against the real winget schema its ManifestType names (manifest.<kind>.1.10.0.json, taken unchanged from
winget's own repository), then the values the unattended install stands for and the installer digest
against the exe itself. Prints every fault; exit 1 when any.

    winget_manifest_check.py FOLDER EXE URL NSIS_SCRIPT SCHEMA_FOLDER

NSIS_SCRIPT: the application installer's stand-in script, whose uninstall entry (DisplayName, Publisher,
its key's name) the manifest's AppsAndFeaturesEntries must repeat, so that winget sees the installed copy.
SCHEMA_FOLDER: the schemas (in the project, ../shared/schemas/winget-1.10.0/ from the checkout's root)."""
import hashlib
import json
import pathlib
import re
import sys

import jsonschema
import yaml

PACKAGE = "QuarnGame.QuarnGame"
VERSION = "3.3.3"
EXPECTED_CODES = {1618: "installInProgress", 3010: "rebootRequiredToFinish", 170: "packageInUse",
                  1157: "missingDependency", 1603: "contactSupport", 1639: "invalidParameter"}
FILES = {"version": f"{PACKAGE}.yaml", "installer": f"{PACKAGE}.installer.yaml",
         "defaultLocale": f"{PACKAGE}.locale.en-US.yaml"}

faults = []


def check(ok, what):
    if not ok:
        faults.append(what)


class Yaml12Loader(yaml.SafeLoader):
    """YAML as winget reads it (1.2): a date, 'yes' or 'on' stays the text it is, as the schema sees it."""


Yaml12Loader.yaml_implicit_resolvers = {
    key: [(tag, regexp) for tag, regexp in resolvers if tag not in ("tag:yaml.org,2002:timestamp",
                                                                     "tag:yaml.org,2002:bool")]
    for key, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()}
Yaml12Loader.add_implicit_resolver("tag:yaml.org,2002:bool", re.compile(r"^(?:true|True|TRUE|false|False|FALSE)$"),
                                   list("tTfF"))


def load(folder, kind, schemas):
    name = FILES[kind]
    path = folder / name
    if not path.is_file():
        faults.append(f"{name}: missing")
        return {}
    text = path.read_text(encoding="utf-8")
    check(text.startswith("# yaml-language-server: $schema=https://aka.ms/winget-manifest."),
          f"{name}: no schema line")
    data = yaml.load(text, Loader=Yaml12Loader)
    if not isinstance(data, dict):
        faults.append(f"{name}: not a mapping")
        return {}
    schema = json.loads((schemas / f"manifest.{kind}.1.10.0.json").read_text(encoding="utf-8"))
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    for error in sorted(validator.iter_errors(data), key=lambda e: list(e.absolute_path)):
        where = "/".join(str(p) for p in error.absolute_path) or "(top)"
        faults.append(f"{name}: schema: {where}: {error.message}")
    check(data.get("ManifestType") == kind, f"{name}: ManifestType {data.get('ManifestType')!r}, not {kind}")
    check(data.get("PackageIdentifier") == PACKAGE, f"{name}: PackageIdentifier {data.get('PackageIdentifier')!r}")
    check(data.get("PackageVersion") == VERSION, f"{name}: PackageVersion {data.get('PackageVersion')!r}")
    return data


def entry_value(nsis_script, name):
    m = re.search(r'WriteRegStr HKLM "\$\{UNINSTALL_KEY\}" "' + name + r'" "([^"]*)"', nsis_script.read_text())
    return m.group(1) if m else None


def entry_key_name(nsis_script):
    m = re.search(r'!define UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\([^"]+)"',
                  nsis_script.read_text())
    return m.group(1) if m else None


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    folder, exe, url, nsis_script, schemas = (pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3],
                                              pathlib.Path(sys.argv[4]), pathlib.Path(sys.argv[5]))
    if not (schemas / "manifest.installer.1.10.0.json").is_file():
        sys.exit(f"winget manifest: no winget 1.10.0 schemas in {schemas}")
    version, installer, locale = (load(folder, kind, schemas) for kind in FILES)
    check(version.get("DefaultLocale") == locale.get("PackageLocale") == "en-US",
          "the default locale file is not the locale the version file names")

    installers = installer.get("Installers") or []
    check(isinstance(installers, list) and len(installers) == 1, "installer: not exactly one installer")
    digest = hashlib.sha256(exe.read_bytes()).hexdigest().upper()
    for item in installers if isinstance(installers, list) else []:
        check(item.get("InstallerType", installer.get("InstallerType")) == "exe", "installer: InstallerType not exe")
        check(item.get("Architecture") == "x64", f"installer: Architecture {item.get('Architecture')!r}")
        check(item.get("InstallerUrl") == url, f"installer: InstallerUrl {item.get('InstallerUrl')!r}, not {url!r}")
        check(item.get("InstallerSha256") == digest,
              f"installer: InstallerSha256 {item.get('InstallerSha256')} is not the exe's {digest}")
    check(installer.get("Scope") == "machine", "installer: Scope not machine")
    check(installer.get("ElevationRequirement") == "elevatesSelf", "installer: ElevationRequirement not elevatesSelf")
    check(installer.get("UpgradeBehavior") == "install", "installer: UpgradeBehavior not install")
    check(installer.get("MinimumOSVersion") == "10.0.0.0", "installer: MinimumOSVersion not 10.0.0.0")
    check(re.fullmatch(r"\d{4}-\d{2}-\d{2}", str(installer.get("ReleaseDate", ""))) is not None,
          f"installer: ReleaseDate {installer.get('ReleaseDate')!r}")
    switches = installer.get("InstallerSwitches") or {}
    check(switches.get("Silent") == "--install" and switches.get("SilentWithProgress") == "--install",
          f"installer: silent switches {switches}")
    check(switches.get("InstallLocation") == '--dir="<INSTALLPATH>"', f"installer: InstallLocation {switches}")
    check(switches.get("Log") == '--log="<LOGPATH>"', f"installer: Log {switches}")
    check("Custom" not in switches, "installer: a Custom switch would be added to every install")
    codes = {c.get("InstallerReturnCode"): c.get("ReturnResponse") for c in installer.get("ExpectedReturnCodes") or []}
    check(codes == EXPECTED_CODES, f"installer: ExpectedReturnCodes {codes}")
    check(installer.get("Dependencies") == {"PackageDependencies": [{"PackageIdentifier": "Microsoft.VCRedist.2015+.x64"}]},
          f"installer: Dependencies {installer.get('Dependencies')}")
    key = entry_key_name(nsis_script)
    check(installer.get("ProductCode") == key, f"installer: ProductCode {installer.get('ProductCode')!r}, not {key!r}")
    entries = installer.get("AppsAndFeaturesEntries") or []
    want = {"DisplayName": entry_value(nsis_script, "DisplayName"), "Publisher": entry_value(nsis_script, "Publisher"),
            "ProductCode": key}
    check(entries == [want], f"installer: AppsAndFeaturesEntries {entries}, not the uninstall entry's {want}")

    for f in faults:
        print(f"winget manifest: {f}")
    if not faults:
        print(f"winget manifest: ok ({', '.join(FILES.values())}; the winget 1.10.0 schemas)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
