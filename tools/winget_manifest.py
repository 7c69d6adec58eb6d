#!/usr/bin/env python3
"""The package-manager manifest of a release: a winget multi-file manifest (version, installer and
default-locale files, manifest version 1.10.0) for the shipped setup at its download address, as the
winget-pkgs repository expects one of an exe installer.

    winget_manifest.py --exe QuarnGame-Setup.exe --url https://... --version 3.3.3 --release-date YYYY-MM-DD --out DIR
    winget_manifest.py --check --url https://...     (only whether the address can be used)

Writes DIR/QuarnGame.QuarnGame.yaml, DIR/QuarnGame.QuarnGame.installer.yaml and
DIR/QuarnGame.QuarnGame.locale.en-US.yaml, and prints their folder. The installer's digest is taken from
the exe itself, so the manifest always names the bytes that ship. The files are written by PyYAML, so that
no value can be read back as anything but itself."""
import argparse
import datetime
import hashlib
import pathlib
import re
import sys

import yaml

PACKAGE = "QuarnGame.QuarnGame"
MANIFEST_VERSION = "1.10.0"
LOCALE = "en-US"
# As the application's uninstall entry names it, so that winget sees an installed copy and its upgrades.
DISPLAY_NAME = "QUARN GAME"
PUBLISHER = "QUARN GAME"
# An exe's ProductCode is the name of its uninstall entry's key.
PRODUCT_CODE = "QUARN GAME"
# Not a Custom switch, which would be added to every install: only when a folder or a log is asked for.
INSTALL_LOCATION = '--dir="<INSTALLPATH>"'
LOG = '--log="<LOGPATH>"'
# The setup needs the Visual C++ runtime (x64) and says so with its own code when it is missing.
VC_RUNTIME_PACKAGE = "Microsoft.VCRedist.2015+.x64"
MINIMUM_OS_VERSION = "10.0.0.0"
# The unattended install's exit codes other than 0, with their meaning to winget (see the README).
RETURN_CODES = [(1618, "installInProgress"), (3010, "rebootRequiredToFinish"), (170, "packageInUse"),
                (1157, "missingDependency"), (1603, "contactSupport"), (1639, "invalidParameter")]


def usable_url(url):
    """The schema's form of an installer address, https:// only, in printable ASCII (anything else
    percent-encoded) without spaces, quotes or backslashes: nothing a YAML line or a shell could misread."""
    return re.fullmatch(r"https://[!#-&(-\[\]-~]+", url) is not None and len(url) <= 2048


def usable_date(text):
    """A calendar date written YYYY-MM-DD."""
    try:
        return re.fullmatch(r"\d{4}-\d{2}-\d{2}", text) is not None and bool(datetime.date.fromisoformat(text))
    except ValueError:
        return False


def _dump(kind, document):
    """The file's text: the schema line winget's editors read, then the document in block style."""
    return (f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.{MANIFEST_VERSION}.schema.json\n"
            "\n" + yaml.safe_dump(document, sort_keys=False, allow_unicode=True, default_flow_style=False, width=1000))


def documents(url, sha256, version, release_date):
    """The three manifests as data, in the order of their fields."""
    common = {"PackageIdentifier": PACKAGE, "PackageVersion": version}
    version_doc = {**common, "DefaultLocale": LOCALE, "ManifestType": "version", "ManifestVersion": MANIFEST_VERSION}
    installer_doc = {
        **common,
        "MinimumOSVersion": MINIMUM_OS_VERSION,
        "InstallerType": "exe",
        "Scope": "machine",
        "InstallModes": ["interactive", "silent", "silentWithProgress"],
        "InstallerSwitches": {"Silent": "--install", "SilentWithProgress": "--install",
                              "InstallLocation": INSTALL_LOCATION, "Log": LOG},
        "ExpectedReturnCodes": [{"InstallerReturnCode": code, "ReturnResponse": response}
                                for code, response in RETURN_CODES],
        "UpgradeBehavior": "install",
        "Dependencies": {"PackageDependencies": [{"PackageIdentifier": VC_RUNTIME_PACKAGE}]},
        "ProductCode": PRODUCT_CODE,
        "ReleaseDate": release_date,
        # The entry's version is the package's own, which winget takes when none is given here.
        "AppsAndFeaturesEntries": [{"DisplayName": DISPLAY_NAME, "Publisher": PUBLISHER, "ProductCode": PRODUCT_CODE}],
        "ElevationRequirement": "elevatesSelf",
        "Installers": [{"Architecture": "x64", "InstallerUrl": url, "InstallerSha256": sha256}],
        "ManifestType": "installer",
        "ManifestVersion": MANIFEST_VERSION,
    }
    locale_doc = {
        **common,
        "PackageLocale": LOCALE,
        "Publisher": PUBLISHER,
        "PackageName": DISPLAY_NAME,
        "License": "Proprietary",
        "ShortDescription": "The QUARN GAME desktop application, with the WireSock VPN Client and the optional "
                            "Windows Packet Filter driver it uses.",
        "ManifestType": "defaultLocale",
        "ManifestVersion": MANIFEST_VERSION,
    }
    return {"version": version_doc, "installer": installer_doc, "defaultLocale": locale_doc}


FILE_NAMES = {"version": f"{PACKAGE}.yaml", "installer": f"{PACKAGE}.installer.yaml",
              "defaultLocale": f"{PACKAGE}.locale.{LOCALE}.yaml"}


def manifests(url, sha256, version, release_date="2000-01-01"):
    """{file name: text} of the three files."""
    return {FILE_NAMES[kind]: _dump(kind, doc) for kind, doc in documents(url, sha256, version, release_date).items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--exe", type=pathlib.Path)
    parser.add_argument("--url", required=True)
    parser.add_argument("--version")
    parser.add_argument("--release-date")
    parser.add_argument("--out", type=pathlib.Path)
    args = parser.parse_args()
    if not usable_url(args.url):
        sys.exit(f"the download address must be an https:// address in printable ASCII without spaces, quotes or "
                 f"backslashes: {args.url}")
    if args.check:
        return
    if not (args.exe and args.version and args.release_date and args.out):
        parser.error("--exe, --version, --release-date and --out are needed to write the manifest")
    if not re.fullmatch(r"[0-9]+(\.[0-9]+){1,3}", args.version):
        sys.exit(f"winget manifest: not a version: {args.version}")
    if not usable_date(args.release_date):
        sys.exit(f"winget manifest: not a date (YYYY-MM-DD): {args.release_date}")
    sha256 = hashlib.sha256(args.exe.read_bytes()).hexdigest().upper()
    args.out.mkdir(parents=True, exist_ok=True)
    for name, text in manifests(args.url, sha256, args.version, args.release_date).items():
        (args.out / name).write_text(text, encoding="utf-8", newline="\n")
    print(args.out)


if __name__ == "__main__":
    main()
