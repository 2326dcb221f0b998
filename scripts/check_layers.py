#!/usr/bin/env python3
"""The direction of the project's dependencies, and the check that holds the
code to it: every #include "..." of a source file must point to its own area
or to an area below it. CTest runs this (the layering test); run it by hand
with the repository's root as its argument.

The layers, lowest first; an area may use every area of a lower layer, and
areas of one layer do not use each other:

    platform/win32
    platform/com
    platform/d3d9 (the VMR-9's mixer, in platform/dshow, takes Direct3D surfaces)
    platform/vcl, platform/dshow, platform/gdiplus, platform/xml
    platform/devices, platform/evr, platform/wmf
    analysis
    graph
    component
    apps

analysis/ sits below graph/, whose VU meter wrapper runs it; of graph/ it
uses only the header-only declarations of the shared types.

filters/ (the stand-ins of the separately installed filters) may use the
platform and, of graph/, only the header-only interface declarations the
filters implement. apps/ may use filters/ besides: the program installs the
stand-in filters, as an installer would. tests/ and bench/ may include
anything.
"""

import os
import re
import sys

LAYERS = [
    ["platform/win32"],
    ["platform/com"],
    ["platform/d3d9"],
    ["platform/vcl", "platform/dshow", "platform/gdiplus", "platform/xml"],
    # The ASF writer is a DirectShow filter and profile documents are XML.
    ["platform/devices", "platform/evr", "platform/wmf"],
    ["analysis"],
    ["graph"],
    ["component"],
    ["apps"],
]

# Headers of graph/ that declare interfaces only and depend on nothing else of it.
FILTER_INTERFACE_HEADERS = {"graph/PHFiltersAPI6.h", "graph/PHThirdPartyAPI6.h", "graph/PixhaulTypes6.h"}

# Headers of graph/ that declare the shared types only, which analysis/ uses.
SHARED_TYPE_HEADERS = {"graph/PixhaulTypes6.h", "graph/PHAudioEffects6.h"}

# Edges allowed beyond the layers, with the reason in the docstring above.
EXTRA_EDGES = {("apps", "filters")}

UNCHECKED = {"tests", "bench"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

RANK = {area: rank for rank, layer in enumerate(LAYERS) for area in layer}


def area_of(path):
    """The area a repository path belongs to, or None outside the layered folders."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        return "platform/" + parts[1]
    if parts[0] in ("filters", "resources") or parts[0] in RANK or parts[0] in UNCHECKED:
        return parts[0]
    return None


def allowed(source_area, target, target_area):
    if target_area is None or target_area == source_area:
        return True  # a generated or top-level header, or the area's own
    if (source_area, target_area) in EXTRA_EDGES:
        return True
    if source_area == "analysis" and target in SHARED_TYPE_HEADERS:
        return True
    if source_area == "filters":
        return target_area.startswith("platform/") or target in FILTER_INTERFACE_HEADERS
    if target_area == "filters" or target_area == "resources":
        return False
    if source_area not in RANK or target_area not in RANK:
        return False
    return RANK[target_area] < RANK[source_area]


def main(root):
    faults = []
    checked = 0
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and not (rel == "." and d == "build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.normpath(os.path.join(rel, name)).replace(os.sep, "/")
            source_area = area_of(path)
            if source_area is None or source_area in UNCHECKED:
                continue
            checked += 1
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m and not allowed(source_area, m.group(1), area_of(m.group(1))):
                        faults.append(f"{path}:{number}: {source_area} may not include {m.group(1)}")
    for fault in faults:
        print(fault)
    if checked == 0:
        print(f"no source files under {root}")
        return 1
    print(f"{checked} files checked, {len(faults)} includes against the direction")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
