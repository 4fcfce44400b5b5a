#!/usr/bin/env python3
"""Editors beside a program that takes no lock: what becomes of each edit.

Runs, for each count of editors and each edit probe given (the build of
src/gui/core/file_edit_probe_main.cc of one version: the old code and the
new, for a reference in the same run), that many editor processes at once,
each making --edits edits of one file of --lines lines of 50 bytes, each
edit adding one line, every exchange of two names held up 5 ms before it and
20 ms after it (the probe's slow-exchanges, as a busy machine sets a process
aside there), beside a program that takes no lock and saves the file on
what it reads every 20 ms or so (the probe's reading-saver). The probes run
in turns, old then new, so that both meet the same machine. Then it counts,
from what each editor was told and what the folder holds:

  saved      edits told saved
  lost       told saved, in neither the file nor a file kept beside it, and
             not undone by the other program's own save (it read the file
             before the edit and saved after it: overwritten)
  kept only  told saved, not in the file, only in a file kept beside it
  twice      edits whose line the file holds more than once
  overwr.    told saved, undone by the other program's own save: it read the
             file before the edit's exchange and exchanged its save in
             after it (in the 20 ms the edit is held there), which no
             edit can tell; as many as that program saves
  refused    edits refused
  landed     refused, yet in the file
  unhedged   of those, refused with words that do not say that the edit
             may be in the file
  unnamed    hidden files left beside the file that no word named
  W saves    saves of the other program
  W undone   of those, found undone (an earlier save of its at the name,
             twice 300 ms apart: a put back took the later out)

Usage:
  bench/file_edit_stress.py --probe old=/path/to/old/zephal_file_edit_probe \\
      --probe new=build/src/gui/core/zephal_file_edit_probe \\
      [--editors 8,16] [--edits 80] [--lines 10000] [--folder /tmp] \\
      [--repeat 1] [--keep]

Not a test: its figures go in bench/README.md with the load beside them.
"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

# Words of a refusal that say the edit may be in the file.
HEDGES = ("可能已在文件中", "可能是这次修改后的内容")


def write_edited(folder, lines):
    with open(os.path.join(folder, "edited.txt"), "w") as edited:
        for k in range(lines):
            edited.write(("base %d" % k).ljust(49) + "\n")


def lines_of(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read().splitlines()


def run(probe, folder, editors, edits):
    """Runs the editors and the saver; what each told, by process."""
    started = []
    saver_out = open(os.path.join(folder, "told-saver"), "w")
    saver = subprocess.Popen(
        [probe, "reading-saver", folder, str(editors + 1), "20000",
         str(editors)], stdout=saver_out, stderr=subprocess.DEVNULL)
    for editor in range(editors):
        out = open(os.path.join(folder, "told-%d" % editor), "w")
        err = open(os.path.join(folder, "errors-%d" % editor), "w")
        started.append((subprocess.Popen(
            [probe, "one-file", folder, str(editor), str(edits),
             str(editors), "slow-exchanges"], stdout=out, stderr=err),
            out, err))
    failed = 0
    for process, out, err in started:
        failed += process.wait() != 0
        out.close()
        err.close()
    open(os.path.join(folder, "stop"), "w").close()
    failed += saver.wait() != 0
    saver_out.close()
    return failed


def count(folder, editors):
    saved, refused = [], {}
    named = ""
    overwritten = collections.Counter()
    w_saves = w_undone = 0
    for editor in range(editors):
        for line in lines_of(os.path.join(folder, "told-%d" % editor)):
            words = line.split()
            if words[0] == "saved":
                saved.append(words[3])
            elif words[0] == "refused":
                refused[words[3]] = ""
            elif words[0] == "left":
                named += words[2] + "\n"
        errors = open(os.path.join(folder, "errors-%d" % editor),
                      encoding="utf-8", errors="replace").read()
        named += errors
        for line in errors.splitlines():
            # "not saved: <path> <line>: <words>"
            if line.startswith("not saved: "):
                head, _, words = line.partition(": ")[2].partition(": ")
                refused[head.split()[-1]] = words
    for line in lines_of(os.path.join(folder, "told-saver")):
        words = line.split()
        if words[0] == "overwrote":
            overwritten[words[2]] += 1
        w_saves += words[0] == "wrote"
        w_undone += words[0] == "undone"
    in_file = collections.Counter(lines_of(os.path.join(folder,
                                                        "edited.txt")))
    kept = collections.Counter()
    unnamed = 0
    for name in os.listdir(folder):
        if not name.startswith(".edited.txt.saving-"):
            continue
        path = os.path.join(folder, name)
        unnamed += path not in named
        kept.update(set(lines_of(path)))
    figures = collections.OrderedDict()
    figures["saved"] = len(saved)
    figures["lost"] = sum(1 for line in saved if in_file[line] == 0 and
                          kept[line] == 0 and overwritten[line] == 0)
    figures["kept only"] = sum(1 for line in saved if in_file[line] == 0 and
                               kept[line] > 0 and overwritten[line] == 0)
    edits = set(saved) | set(refused)
    figures["twice"] = sum(1 for line in edits if in_file[line] > 1)
    figures["overwr."] = sum(1 for line in saved if in_file[line] == 0 and
                             overwritten[line] > 0)
    figures["refused"] = len(refused)
    landed = [line for line in refused if in_file[line] > 0]
    figures["landed"] = len(landed)
    figures["unhedged"] = sum(
        1 for line in landed if not any(h in refused[line] for h in HEDGES))
    figures["unnamed"] = unnamed
    figures["W saves"] = w_saves
    figures["W undone"] = w_undone
    return figures


def load():
    return os.getloadavg()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--probe", action="append", required=True,
                        help="NAME=PATH of an edit probe")
    parser.add_argument("--editors", default="8,16")
    parser.add_argument("--edits", type=int, default=80)
    parser.add_argument("--lines", type=int, default=10000)
    parser.add_argument("--folder", default=tempfile.gettempdir())
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--keep", action="store_true",
                        help="keep each run's folder, for a look by hand")
    args = parser.parse_args()
    probes = [probe.split("=", 1) for probe in args.probe]
    columns = None
    for repeat in range(args.repeat):
        for editors in [int(e) for e in args.editors.split(",")]:
            for name, probe in probes:
                folder = tempfile.mkdtemp(prefix="zephal-edit-stress-",
                                          dir=args.folder)
                try:
                    write_edited(folder, args.lines)
                    before = load()
                    start = time.monotonic()
                    failed = run(probe, folder, editors, args.edits)
                    seconds = time.monotonic() - start
                    figures = count(folder, editors)
                finally:
                    if not args.keep:
                        shutil.rmtree(folder, ignore_errors=True)
                if columns is None:
                    columns = list(figures)
                    print("| code | editors x edits | " +
                          " | ".join(columns) + " | s | load |")
                    print("|---" * (len(columns) + 4) + "|")
                print("| %s | %d x %d | %s | %.0f | %.1f -> %.1f |%s" % (
                    name, editors, args.edits,
                    " | ".join(str(figures[c]) for c in columns), seconds,
                    before, load(),
                    " %d processes failed" % failed if failed else ""))
                sys.stdout.flush()


if __name__ == "__main__":
    main()
