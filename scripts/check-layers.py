#!/usr/bin/env python3
"""Fails when a source file includes a header from a layer it may not use.

    scripts/check-layers.py [ROOT]

ROOT is the repository (the parent of this script's folder by default). Every
#include "..." of a file in a layer folder must name its own folder or a folder the
layer may use; tests/, bench/, fuzz/ and examples/ may use everything. The code of
platform/ names no application either: the programs hand it their name
(platform/foundation/ApplicationIdentity.h). Each offending line is printed as
path:line: and the exit status is 1.

The table below is docs' layer table written as a graph: a layer may use the layers it
lists and everything those may use, so arrows point down and a cycle cannot be written.
"""

import pathlib
import re
import sys

PLATFORM = "platform/"
# layer folder -> the layers it uses directly
LAYERS = {
    "platform/foundation": [],
    "platform/uikit": ["platform/foundation"],
    # An Image view carries a decoded UIImage, and its dump writes the pixel size.
    "platform/ui": ["platform/foundation", "platform/uikit"],
    "platform/activitykit": ["platform/ui", "platform/foundation"],
    "platform/appintents": ["platform/ui", "platform/foundation"],
    # The framework contracts: a widget configuration names activities and intents.
    "platform/widgetkit": ["platform/ui", "platform/foundation", "platform/activitykit", "platform/appintents"],
    "platform/layout": ["platform/ui"],
    "platform/render": ["platform/layout", "platform/uikit"],
    # What a host app links: neither of these knows the drawing stack (the kit decodes
    # and writes artwork with uikit).
    "platform/host/transport": ["platform/foundation"],
    "platform/host/kit": [
        "platform/host/transport", "platform/appintents", "platform/activitykit", "platform/uikit",
        "platform/foundation"],
    "platform/host": [
        "platform/host/transport", "platform/host/kit", "platform/render", "platform/layout",
        "platform/widgetkit", "platform/activitykit", "platform/appintents", "platform/ui",
        "platform/uikit", "platform/foundation"],
    # A face on the host.
    "platform/host/desktop": ["platform/host", "platform/render"],
    "shared": ["platform/foundation"],
    "intents": ["shared", "platform/appintents"],
    "widget": ["shared", "platform/ui", "platform/widgetkit", "intents"],
    "live_activity": ["shared", "platform/ui", "platform/widgetkit", "platform/activitykit", "intents"],
    "extension": ["widget", "live_activity"],
    "apps/sample_player": [
        "apps/common", "shared", "live_activity", "intents", "platform/host/kit", "platform/uikit",
        "platform/appintents"],
    "apps/mpris_bridge": ["apps/sample_player"],
}
# Folders whose files may include anything of the repository.
EVERYTHING = ["apps/tovana", "apps/common", "tests", "bench", "fuzz", "examples"]
SKIPPED = {"build", ".git", "node_modules"}
SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# The application's name, outside comments.
PRODUCT = re.compile(r"tovana", re.IGNORECASE)


def layer_of(path, layers):
    """The longest layer folder that holds path, or None."""
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def reachable(layer, seen=None):
    seen = set() if seen is None else seen
    for used in LAYERS[layer]:
        if used not in seen:
            seen.add(used)
            if used in LAYERS:
                reachable(used, seen)
    return seen


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    known = list(LAYERS) + EVERYTHING
    allowed = {layer: reachable(layer) | {layer} for layer in LAYERS}
    failures = 0
    checked = 0
    for file in sorted(root.rglob("*")):
        relative = file.relative_to(root)
        if file.suffix not in SUFFIXES or SKIPPED & set(relative.parts) or relative.parts[0].startswith("build"):
            continue
        source = relative.as_posix()
        layer = layer_of(source, known)
        if layer is None or layer in EVERYTHING:
            continue
        checked += 1
        for number, line in enumerate(file.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            code = line.split("//", 1)[0]
            match = INCLUDE.match(line)
            if source.startswith(PLATFORM) and not match and PRODUCT.search(code):
                failures += 1
                print(f"{source}:{number}: the platform names the application; take the name from "
                      f"applicationIdentity() instead")
            if not match:
                continue
            header = match.group(1)
            if not (root / header).exists() and not layer_of(header, known):
                continue  # a header beside the file or of a library, not a layer's
            target = layer_of(header, known)
            if target in allowed[layer]:
                continue
            failures += 1
            uses = ", ".join(sorted(allowed[layer] - {layer})) or "nothing"
            print(f"{source}:{number}: {layer} includes {header}, of {target or 'no layer'}; "
                  f"it may use {uses}")
    if failures:
        print(f"check-layers: {failures} line(s) against the layer table (scripts/check-layers.py)")
        return 1
    print(f"check-layers: {checked} files keep to the layer table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
