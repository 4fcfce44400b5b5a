#!/usr/bin/env python3
"""Checks that the libraries form layers.

Reads the link table that CMake writes to the build folder
(build/zephal_links.txt: one target per line, "name|type|folder|links"),
prints every library with the project libraries it links, and fails when
- two libraries link each other, directly or through others (a cycle);
- a library links one of a higher layer;
- a test program links a library of a higher layer than the library it tests;
- the util test program links, directly or through its libraries, Qt,
  OpenSceneGraph, FLANN or Ceres (and, given --binary, when the program's
  shared libraries include any of them).

Usage: scripts/check-layers.py build/zephal_links.txt [--binary <util test>]
CTest runs it as the test LayerCheck.
"""

import argparse
import re
import subprocess
import sys

# The layers, lowest first. A library not listed here has the layer of its
# folder (FOLDER_LAYERS), so a new library in src/engine is an engine library.
LAYERS = [
    ("util core", ["zephal_util", "zephal_test_main"]),
    ("photographs, OpenGL context, look-ups",
     ["zephal_photo", "zephal_opengl", "zephal_at"]),
    ("pose", ["zephal_pose"]),
    ("camera", ["zephal_camera", "zephal_testing", "zephal_testing_photos"]),
    ("optim and Ceres tools", ["zephal_optim", "zephal_ceres_tools"]),
    ("estimators", ["zephal_estimators"]),
    ("scene model", ["zephal_base", "zephal_testing_model"]),
    ("scene model's OpenSceneGraph scene", ["zephal_scene_osg"]),
    ("sfm", ["zephal_sfm"]),
    ("engine", ["zephal_engine"]),
    ("gui", ["zephal_gui"]),
]

FOLDER_LAYERS = {
    "src/util": "util core",
    "src/at": "photographs, OpenGL context, look-ups",
    "src/optim": "optim and Ceres tools",
    "src/estimators": "estimators",
    "src/base": "scene model",
    "src/testing": "scene model",
    "src/sfm": "sfm",
    "src/engine": "engine",
    "src/gui": "gui",
}

# What the util test program may not link.
UTIL_FORBIDDEN = {
    "Qt": re.compile(r"^Qt5?::|libQt", re.I),
    "OpenSceneGraph": re.compile(r"zephal::osg|libosg|OpenThreads", re.I),
    "FLANN": re.compile(r"flann", re.I),
    "Ceres": re.compile(r"ceres", re.I),
}

LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY",
                 "INTERFACE_LIBRARY", "MODULE_LIBRARY"}


class Target:
    def __init__(self, name, kind, folder, links):
        self.name = name
        self.kind = kind
        self.folder = folder
        self.links = links

    @property
    def is_library(self):
        return self.kind in LIBRARY_TYPES


def strip_generator_expression(item):
    # $<LINK_ONLY:foo> and the like name their target after the last colon.
    match = re.fullmatch(r"\$<[A-Z_]+:(.*)>", item)
    return match.group(1) if match else item


def read_table(path):
    targets = {}
    with open(path, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line:
                continue
            name, kind, folder, links = line.split("|", 3)
            items = [strip_generator_expression(item)
                     for item in links.split(";") if item]
            targets[name] = Target(name, kind, folder, items)
    return targets


def layer_index():
    index = {}
    for position, (_, libraries) in enumerate(LAYERS):
        for library in libraries:
            index[library] = position
    return index


def layer_of(target, listed):
    if target.name in listed:
        return listed[target.name]
    folder = target.folder
    while folder not in FOLDER_LAYERS and "/" in folder:
        folder = folder.rsplit("/", 1)[0]
    layer_name = FOLDER_LAYERS.get(folder)
    if layer_name is None:
        return None
    return [name for name, _ in LAYERS].index(layer_name)


def find_cycles(targets):
    """Every cycle among the project libraries, each as a list of names."""
    cycles = []
    state = {}
    stack = []

    def visit(name):
        state[name] = "open"
        stack.append(name)
        for link in targets[name].links:
            if link not in targets or not targets[link].is_library:
                continue
            if state.get(link) == "open":
                cycles.append(stack[stack.index(link):] + [link])
            elif link not in state:
                visit(link)
        stack.pop()
        state[name] = "done"

    for name in sorted(targets):
        if targets[name].is_library and name not in state:
            visit(name)
    return cycles


def closure(targets, start):
    """Every link reachable from `start`, project targets and outside ones."""
    seen = set()
    pending = list(targets[start].links)
    while pending:
        item = pending.pop()
        if item in seen:
            continue
        seen.add(item)
        if item in targets:
            pending.extend(targets[item].links)
    return seen


def tested_library(program, targets):
    if program.endswith("_test") and program[:-len("_test")] in targets:
        return program[:-len("_test")]
    return None


def check(targets, binary):
    errors = []
    listed = layer_index()
    layer_names = [name for name, _ in LAYERS]

    libraries = [t for t in targets.values()
                 if t.is_library and t.name.startswith("zephal_")]
    print("Libraries and the project libraries they link:")
    for target in sorted(libraries, key=lambda t: (layer_of(t, listed) or 0,
                                                    t.name)):
        layer = layer_of(target, listed)
        if layer is None:
            errors.append(f"{target.name} ({target.folder}) has no layer: "
                          "add it to LAYERS in scripts/check-layers.py")
            continue
        own = [link for link in target.links if link in targets]
        print(f"  [{layer_names[layer]}] {target.name}: "
              f"{', '.join(own) if own else '-'}")
        for link in own:
            link_layer = layer_of(targets[link], listed)
            if link_layer is not None and link_layer > layer:
                errors.append(
                    f"upward link: {target.name} ({layer_names[layer]}) links "
                    f"{link} ({layer_names[link_layer]})")

    for cycle in find_cycles(targets):
        errors.append("cycle: " + " -> ".join(cycle))

    for target in sorted(targets.values(), key=lambda t: t.name):
        if target.kind != "EXECUTABLE" or not target.name.endswith("_test"):
            continue
        library = tested_library(target.name, targets)
        layer = layer_of(targets[library] if library else target, listed)
        if layer is None:
            continue
        for link in target.links:
            if link not in targets or not targets[link].is_library:
                continue
            link_layer = layer_of(targets[link], listed)
            if link_layer is not None and link_layer > layer:
                errors.append(
                    f"test program {target.name} ({layer_names[layer]}) links "
                    f"{link} ({layer_names[link_layer]})")

    if "zephal_util_test" not in targets:
        errors.append("zephal_util_test is missing from the link table")
    else:
        reached = closure(targets, "zephal_util_test")
        for what, pattern in UTIL_FORBIDDEN.items():
            culprits = sorted(item for item in reached if pattern.search(item))
            if culprits:
                errors.append(f"the util test program links {what}: "
                              + ", ".join(culprits))
        if binary:
            libraries_loaded = subprocess.run(
                ["ldd", binary], check=True, capture_output=True,
                text=True).stdout
            for what, pattern in UTIL_FORBIDDEN.items():
                for line in libraries_loaded.splitlines():
                    if pattern.search(line.split("=>")[0].strip()):
                        errors.append(f"the util test program loads {what}: "
                                      + line.strip())
    return errors


def self_test():
    """The check finds each kind of fault in a small table."""
    def table(*lines):
        return {line.split("|")[0]: Target(*line.split("|")[:3],
                                            [x for x in line.split("|")[3]
                                             .split(";") if x])
                for line in lines}

    clean = ["zephal_util|STATIC_LIBRARY|src/util|zephal::glog",
             "zephal_camera|STATIC_LIBRARY|src/base|zephal_util;Ceres::ceres",
             "zephal_util_test|EXECUTABLE|src/util|zephal_util"]
    cases = [
        ("clean", clean, None),
        ("cycle", clean + [
            "zephal_status|STATIC_LIBRARY|src/engine|zephal_process",
            "zephal_process|STATIC_LIBRARY|src/engine|zephal_status"],
         "cycle: zephal_process -> zephal_status -> zephal_process"),
        ("upward", clean + [
            "zephal_optim|STATIC_LIBRARY|src/optim|zephal_estimators",
            "zephal_estimators|STATIC_LIBRARY|src/estimators|"],
         "upward link: zephal_optim"),
        ("test upward", clean + [
            "zephal_camera_test|EXECUTABLE|src/base|zephal_camera;zephal_base",
            "zephal_base|STATIC_LIBRARY|src/base|"],
         "test program zephal_camera_test"),
        ("util ceres", [clean[0], clean[1],
                        "zephal_util_test|EXECUTABLE|src/util|zephal_camera"],
         "links Ceres"),
        ("new engine library", clean + [
            "zephal_matching|STATIC_LIBRARY|src/engine|zephal_gui",
            "zephal_gui|STATIC_LIBRARY|src/gui|"],
         "upward link: zephal_matching (engine) links zephal_gui (gui)"),
    ]
    failed = False
    for name, lines, expected in cases:
        errors = check(table(*lines), None)
        found = (not errors) if expected is None else any(
            expected in error for error in errors)
        print(f"{name}: {'ok' if found else 'MISSED'} {errors}")
        failed |= not found
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table", nargs="?",
                        help="zephal_links.txt of a build folder")
    parser.add_argument("--binary", help="the built util test program")
    parser.add_argument("--self-test", action="store_true",
                        help="check the check on small tables")
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    if not arguments.table:
        parser.error("the link table is missing")
    errors = check(read_table(arguments.table), arguments.binary)
    if errors:
        print("\nLayer check failed:", file=sys.stderr)
        for error in errors:
            print("  " + error, file=sys.stderr)
        return 1
    print("\nNo cycle and no upward link.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
