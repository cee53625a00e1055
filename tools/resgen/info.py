"""The bundle's information property list: the product's names and the shell's configuration.

The service values are made-up test values of the right form (none is a secret, and each can be
overridden from the environment when the game runs). No outside address is built in: the
developer page, the content servers, the privacy pages' host and the data-request page are empty
here and set by tools/run.sh and the tests."""

import os
import plistlib

INFO = {
    "CFBundleName": "Plovix",
    "CFBundleDisplayName": "Plovix",
    "CFBundleIdentifier": "org.kite.plovix",
    "CFBundleExecutable": "kite",
    "CFBundleShortVersionString": "1.0",
    "CFBundleVersion": "1",
    # 8 hexadecimal digits.
    "KiteAdsAppKey": "1f2e3d4c",
    # 12 lower-case letters and digits.
    "KiteAttributionAppToken": "plovixtest01",
    # 6 characters each, one per tracked event.
    "KiteAttributionTokenVideoAdView": "vid001",
    "KiteAttributionTokenInterstitialAdView": "int002",
    "KiteAttributionTokenPuzzleComplete": "puz003",
    "KiteAttributionTokenHintUsed": "hnt004",
    "KiteDeveloperPage": "",
    "KiteContentServer1": "",
    "KiteContentServer2": "",
    # https scheme, host and port of the terms and ad-consent pages.
    "KitePrivacyHost": "",
    # https address of the personal-data request page; the query is added to it.
    "KiteDataRequestBase": "",
}


def write(root):
    path = os.path.join(root, "Info.plist")
    os.makedirs(root, exist_ok=True)
    with open(path, "wb") as f:
        plistlib.dump(INFO, f, fmt=plistlib.FMT_XML, sort_keys=True)
    return [path]
