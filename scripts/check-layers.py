#!/usr/bin/env python3
"""Checks that the libraries form layers.

Reads the link table that CMake writes to the build folder
(build/zephal_links.txt: one target per line,
"name|type|folder|links|source files"), prints every library with the
project libraries it links, and fails when
- two libraries link each other, directly or through others (a cycle);
- a library links one of a higher layer;
- two libraries kept apart (the two sides of the scene read: the window's
  and its reading program's) link each other, directly or through others;
- a test program links a library of a higher layer than the library it tests;
- the util test program links, directly or through its libraries, Qt,
  OpenSceneGraph, FLANN or Ceres (and, given --binary, when the program's
  shared libraries include any of them);
- given --readme, the layout table of README.md leaves a library out, or
  lists one that does not exist or in another layer or folder;
- given --compile-commands (the build's compile_commands.json), a file
  includes a project header of a library that its own target does not link,
  directly or through others. A compiled file belongs to the target that
  compiles it, a header to the target whose sources list it; the scan
  follows the includes of every project header reached. Link edges alone
  miss a header that only includes another library's header.

Usage: scripts/check-layers.py build/zephal_links.txt [--binary <util test>]
           [--readme README.md] [--compile-commands <json>]
CTest runs it as the test LayerCheck.
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import tempfile

PROJECT_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
import sys

# The layers, lowest first. A library not listed here has the layer of its
# folder (FOLDER_LAYERS), so a new library in src/engine is an engine library.
LAYERS = [
    ("util core", ["zephal_util", "zephal_test_main"]),
    ("photographs, OpenGL context, look-ups",
     ["zephal_photo", "zephal_opengl", "zephal_at"]),
    ("pose", ["zephal_pose", "zephal_testing_rotation"]),
    ("camera", ["zephal_camera", "zephal_testing", "zephal_testing_photos"]),
    ("optim and Ceres tools", ["zephal_optim", "zephal_ceres_tools"]),
    ("estimators", ["zephal_estimators"]),
    ("scene model", ["zephal_base", "zephal_testing_model"]),
    ("scene model's OpenSceneGraph scene", ["zephal_scene_osg"]),
    ("run parameters", ["zephal_run_parameters", "zephal_sift_options"]),
    ("sfm", ["zephal_sfm"]),
    ("engine", []),  # every library of src/engine, by its folder
    # The read of the 3D views' scene files: what both sides know, then the
    # reading program's side and the window's side.
    ("scene read's shared part", ["zephal_scene_read_shared"]),
    ("scene read", ["zephal_scene_reader", "zephal_scene_read"]),
    ("gui", ["zephal_gui"]),
]

# Libraries of one layer that never link each other, directly or through
# others: the reading program's side of the scene read, which reads damaged
# files, and the window's side, which trusts none of it.
APART = [("zephal_scene_reader", "zephal_scene_read")]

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
    "src/gui/scene_read": "scene read",
    "src/gui/scene_read/shared": "scene read's shared part",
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
    def __init__(self, name, kind, folder, links, sources=()):
        self.name = name
        self.kind = kind
        self.folder = folder
        self.links = links
        self.sources = list(sources)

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
            name, kind, folder, links, sources = line.split("|", 4)
            items = [strip_generator_expression(item)
                     for item in links.split(";") if item]
            targets[name] = Target(name, kind, folder, items,
                                   [path for path in sources.split(";")
                                    if path])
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

    for first, second in APART:
        for one, other in ((first, second), (second, first)):
            if one in targets and other in closure(targets, one):
                errors.append(f"apart: {one} links {other}, which it is kept "
                              "apart from")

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


def layout_table(readme):
    """{library: (layer, folder)} from the table of README's "## Layout"
    section (a row with an empty layer cell continues the layer above)."""
    section = readme.split("\n## Layout", 1)[-1].split("\n## ", 1)[0]
    table = {}
    layer = ""
    for line in section.splitlines():
        if not line.startswith("|"):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 3 or cells[0] == "layer" or set(cells[0]) == {"-"}:
            continue  # the header or the line below it
        layer = cells[0] or layer
        folder = cells[2].strip("`")
        for library in re.findall(r"`([^`]+)`", cells[1]):
            table[library] = (layer, folder)
    return table


def check_readme(targets, readme):
    errors = []
    listed = layer_index()
    layer_names = [name for name, _ in LAYERS]
    table = layout_table(readme)
    for target in sorted(targets.values(), key=lambda t: t.name):
        if not target.is_library or not target.name.startswith("zephal_"):
            continue
        layer = layer_of(target, listed)
        expected = (layer_names[layer] if layer is not None else None,
                    target.folder)
        if target.name not in table:
            errors.append(f"README: the layout table leaves out {target.name} "
                          f"({expected[0]}, {target.folder})")
        elif table[target.name] != expected:
            errors.append(f"README: the layout table lists {target.name} as "
                          f"{table[target.name]}, not {expected}")
    for library in sorted(set(table) - set(targets)):
        errors.append(f"README: the layout table lists {library}, which is "
                      "not a library")
    return errors


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', re.M)


def compiled_files(compile_commands):
    """(target, file, include folders) for every entry of compile_commands.json.

    The target is read from the object's path (CMakeFiles/<target>.dir/...);
    the include folders are the -I ones (outside libraries come in with
    -isystem)."""
    with open(compile_commands, encoding="utf-8") as commands:
        entries = json.load(commands)
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        output = entry.get("output")
        folders = []
        for position, argument in enumerate(arguments):
            if argument == "-o" and output is None:
                output = arguments[position + 1]
            elif argument == "-I":
                folders.append(arguments[position + 1])
            elif argument.startswith("-I"):
                folders.append(argument[2:])
        match = re.search(r"CMakeFiles/([^/]+)\.dir/", output or "")
        if match:
            path = os.path.join(entry["directory"], entry["file"])
            folders = [os.path.join(entry["directory"], folder)
                       for folder in folders]
            yield match.group(1), os.path.normpath(path), folders


def resolve_include(name, including_file, folders):
    for folder in [os.path.dirname(including_file)] + folders:
        path = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(path):
            return path
    return None


def scan_includes(targets, compile_commands, root):
    """The includes of project headers (files under `root` outside the build
    folder) that the including file's target does not link, as error texts."""
    owners = {}
    for target in targets.values():
        for path in target.sources:
            owners.setdefault(os.path.normpath(path), []).append(target.name)
    build = os.path.dirname(os.path.abspath(compile_commands))

    def is_project_header(path):
        return (path is not None and path.startswith(root + os.sep)
                and not path.startswith(build + os.sep))

    reachable = {}

    def may_use(user, owner):
        if user not in reachable:
            reachable[user] = closure(targets, user) | {user}
        return owner in reachable[user]

    errors = set()
    scanned = set()
    pending = [(path, [target], folders) for target, path, folders
               in compiled_files(compile_commands) if path in owners]
    while pending:
        path, users, folders = pending.pop()
        with open(path, encoding="utf-8", errors="replace") as source:
            names = INCLUDE.findall(source.read())
        for name in names:
            header = resolve_include(name, path, folders)
            if not is_project_header(header):
                continue  # an outside or a generated header
            header_owners = owners.get(header)
            if not header_owners:
                errors.add(f"{os.path.relpath(header, root)} (included by "
                           f"{os.path.relpath(path, root)}) belongs to no "
                           "target")
                continue
            for user in users:
                if not any(may_use(user, owner) for owner in header_owners):
                    errors.add(
                        f"include: {user}: {os.path.relpath(path, root)} "
                        f"includes {name} of {' or '.join(header_owners)}, "
                        f"which {user} does not link")
            if header not in scanned:
                scanned.add(header)
                pending.append((header, header_owners, folders))
    return sorted(errors)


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
        ("apart", clean + [
            "zephal_scene_read|STATIC_LIBRARY|src/gui/scene_read/window|"
            "zephal_scene_read_shared",
            "zephal_scene_reader|STATIC_LIBRARY|src/gui/scene_read/reader|"
            "zephal_helper",
            "zephal_helper|STATIC_LIBRARY|src/gui/scene_read/reader|"
            "zephal_scene_read",
            "zephal_scene_read_shared|STATIC_LIBRARY|"
            "src/gui/scene_read/shared|"],
         "apart: zephal_scene_reader links zephal_scene_read"),
        ("scene read's shared part", clean + [
            "zephal_scene_read_shared|STATIC_LIBRARY|"
            "src/gui/scene_read/shared|zephal_scene_read",
            "zephal_scene_read|STATIC_LIBRARY|src/gui/scene_read/window|"],
         "upward link: zephal_scene_read_shared (scene read's shared part) "
         "links zephal_scene_read (scene read)"),
        ("new scene read library", clean + [
            "zephal_scene_read_later|STATIC_LIBRARY|src/gui/scene_read/window|"
            "zephal_gui",
            "zephal_gui|STATIC_LIBRARY|src/gui|"],
         "upward link: zephal_scene_read_later (scene read) links zephal_gui"),
        ("new engine library", clean + [
            "zephal_matching|STATIC_LIBRARY|src/engine|zephal_gui",
            "zephal_gui|STATIC_LIBRARY|src/gui|"],
         "upward link: zephal_matching (engine) links zephal_gui (gui)"),
    ]
    results = [(name, check(table(*lines), None), expected)
               for name, lines, expected in cases]

    # A header of the camera-layer test helpers that includes a scene-model
    # header, reached only through the helpers' own source file.
    scene_header = '#include "base/camera.h"\n'
    include_cases = [
        ("include clean", scene_header, None),
        ("include upward", scene_header + '#include "base/reconstruction.h"\n',
         "include: zephal_testing: src/testing/scene.h includes "
         "base/reconstruction.h of zephal_base, which zephal_testing does "
         "not link"),
    ]
    for name, header, expected in include_cases:
        with tempfile.TemporaryDirectory() as root:
            results.append((name, scan_fixture(root, header), expected))

    readme_targets = table(*clean)
    readme_head = ("# Project\n\n## Layout\n\n| layer | library | folder | "
                   "what |\n|---|---|---|---|\n")
    readme_cases = [
        ("readme clean", "| util core | `zephal_util` | `src/util` | x |\n"
         "| camera | `zephal_camera` | `src/base` | y |\n", None),
        ("readme left out", "| util core | `zephal_util` | `src/util` | x |\n",
         "README: the layout table leaves out zephal_camera"),
        ("readme layer", "| util core | `zephal_util` | `src/util` | x |\n"
         "| | `zephal_camera` | `src/base` | y |\n",
         "README: the layout table lists zephal_camera as ('util core', "
         "'src/base'), not ('camera', 'src/base')"),
        ("readme unknown", "| util core | `zephal_util` | `src/util` | x |\n"
         "| camera | `zephal_camera`, `zephal_engine` | `src/base` | y |\n",
         "README: the layout table lists zephal_engine, which is not a "
         "library"),
    ]
    for name, rows, expected in readme_cases:
        results.append((name, check_readme(readme_targets, readme_head + rows
                                           + "\n## Next\n| a | `b` | c |\n"),
                        expected))

    failed = False
    for name, errors, expected in results:
        found = (not errors) if expected is None else any(
            expected in error for error in errors)
        print(f"{name}: {'ok' if found else 'MISSED'} {errors}")
        failed |= not found
    return 1 if failed else 0


def scan_fixture(root, scene_header):
    """Scans a small tree: the camera and scene-model libraries and test
    helpers whose header reads `scene_header`."""
    files = {
        "src/base/camera.h": "",
        "src/base/camera.cc": '#include "base/camera.h"\n',
        "src/base/reconstruction.h": '#include "base/camera.h"\n',
        "src/base/reconstruction.cc": '#include "base/reconstruction.h"\n',
        "src/testing/scene.h": scene_header,
        "src/testing/scene.cc": '#include <vector>\n#include "testing/scene.h"\n',
    }
    for name, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "w", encoding="utf-8") as out:
            out.write(text)

    def sources(*stems):
        return [os.path.join(root, stem + ending) for stem in stems
                for ending in (".h", ".cc")]

    targets = {
        "zephal_camera": Target("zephal_camera", "STATIC_LIBRARY", "src/base",
                                [], sources("src/base/camera")),
        "zephal_base": Target("zephal_base", "STATIC_LIBRARY", "src/base",
                              ["zephal_camera"],
                              sources("src/base/reconstruction")),
        "zephal_testing": Target("zephal_testing", "STATIC_LIBRARY",
                                 "src/testing", ["zephal_camera"],
                                 sources("src/testing/scene")),
    }
    build = os.path.join(root, "build")
    os.makedirs(build)
    commands = [
        {"directory": build, "file": os.path.join(root, source),
         "command": f"c++ -I{root}/src -isystem /usr/include/eigen3 -o "
                    f"CMakeFiles/{target}.dir/x.cc.o -c {root}/{source}"}
        for target, source in [("zephal_camera", "src/base/camera.cc"),
                               ("zephal_base", "src/base/reconstruction.cc"),
                               ("zephal_testing", "src/testing/scene.cc")]]
    compile_commands = os.path.join(build, "compile_commands.json")
    with open(compile_commands, "w", encoding="utf-8") as out:
        json.dump(commands, out)
    return scan_includes(targets, compile_commands, root)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table", nargs="?",
                        help="zephal_links.txt of a build folder")
    parser.add_argument("--binary", help="the built util test program")
    parser.add_argument("--readme", help="README.md, for its layout table")
    parser.add_argument("--compile-commands",
                        help="compile_commands.json of the build folder, "
                             "for the include scan")
    parser.add_argument("--self-test", action="store_true",
                        help="check the check on small tables and trees")
    arguments = parser.parse_args()
    if arguments.self_test:
        return self_test()
    if not arguments.table:
        parser.error("the link table is missing")
    targets = read_table(arguments.table)
    errors = check(targets, arguments.binary)
    if arguments.readme:
        with open(arguments.readme, encoding="utf-8") as readme:
            errors += check_readme(targets, readme.read())
    if arguments.compile_commands:
        errors += scan_includes(targets, arguments.compile_commands,
                                PROJECT_ROOT)
    if errors:
        print("\nLayer check failed:", file=sys.stderr)
        for error in errors:
            print("  " + error, file=sys.stderr)
        return 1
    print("\nNo cycle, no upward link"
          + (", no include of a library not linked"
             if arguments.compile_commands else "")
          + (", the README's layout table agrees" if arguments.readme else "")
          + ".")
    return 0


if __name__ == "__main__":
    sys.exit(main())
