#!/usr/bin/env python3
"""The table of a results file of bench/principal-point.sh.

One row per set and candidate, in the order the file holds them, over the
seeds: medians with their range in brackets, and the largest maximum. The
mapping time is also given against the candidate "held" of the same seed
(paired: the candidates of a seed run one after the other).

    bench/principal-point-table.py RESULTS_FILE
"""

import statistics
import sys

FIELDS = ("set candidate seed registered centre_median centre_max "
          "rotation_median rotation_max focal cx cy cx_where cy_where "
          "truth_cx truth_cy wall load adjustments iterations "
          "global_adjustments global_iterations at_limit").split()


def number(text):
    """The number in `text` ("mean:0.25" gives 0.25), None for "-"."""
    text = text.split(":")[-1]
    try:
        return float(text)
    except ValueError:
        return None


def spread(values, digits):
    """"m [lo-hi]" of the values that are numbers, "-" without any."""
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    form = "%%.%df" % digits
    middle = form % statistics.median(values)
    if len(values) == 1 or min(values) == max(values):
        return middle
    return "%s [%s-%s]" % (middle, form % min(values), form % max(values))


def largest(values, digits):
    values = [v for v in values if v is not None]
    return "-" if not values else ("%%.%df" % digits) % max(values)


def read_rows(path):
    rows = []
    with open(path, encoding="utf-8") as results:
        for line in results:
            fields = line.split()
            if len(fields) == len(FIELDS):
                rows.append(dict(zip(FIELDS, fields)))
    return rows


def held_wall(rows, row):
    for other in rows:
        if (other["set"], other["candidate"], other["seed"]) == (
                row["set"], "held", row["seed"]):
            return number(other["wall"])
    return None


def principal_point(runs):
    cx = spread([number(r["cx"]) for r in runs], 1)
    cy = spread([number(r["cy"]) for r in runs], 1)
    truth = runs[0]["truth_cx"], runs[0]["truth_cy"]
    text = "%s, %s" % (cx, cy)
    if truth[0] != "-":
        text += " (truth %.1f, %.1f)" % (float(truth[0]), float(truth[1]))
    return text


def where(runs):
    xs = ",".join(r["cx_where"] for r in runs)
    ys = ",".join(r["cy_where"] for r in runs)
    return "x %s; y %s" % (xs, ys)


def registered(runs):
    counts = [r["registered"].split("/") for r in runs]
    fewest = min(int(c[0]) for c in counts)
    return "%d/%s" % (fewest, counts[0][1] if len(counts[0]) > 1 else "?")


def table_row(rows, runs):
    first = runs[0]
    ratios = []
    for run in runs:
        wall, held = number(run["wall"]), held_wall(rows, run)
        ratios.append(wall / held if wall and held else None)
    cells = [
        first["set"], first["candidate"], registered(runs),
        spread([number(r["rotation_median"]) for r in runs], 3),
        largest([number(r["rotation_max"]) for r in runs], 3),
        spread([number(r["centre_median"]) for r in runs], 3),
        spread([number(r["wall"]) for r in runs], 1),
        spread(ratios, 2),
        spread([number(r["iterations"]) for r in runs], 0),
        spread([number(r["global_iterations"]) for r in runs], 0),
        spread([number(r["at_limit"]) for r in runs], 0),
        principal_point(runs), where(runs),
        spread([number(r["load"]) for r in runs], 1),
    ]
    return "| " + " | ".join(cells) + " |"


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = read_rows(sys.argv[1])
    groups = {}
    for row in rows:
        groups.setdefault((row["set"], row["candidate"]), []).append(row)
    seeds = sorted({r["seed"] for r in rows}, key=lambda s: int(s))
    print("Over seeds %s: medians [ranges]; rotation in degrees, centres in "
          "%% of the largest distance between two true centres (Sceaux: "
          "mean centre difference in %% of the cameras' spread and the "
          "largest rotation difference, against the reference candidate); "
          "mapping: the engine's wall time in seconds and its ratio to "
          "held of the same seed; iterations of all bundle adjustments "
          "and of the global ones; adjustments that stopped at their "
          "iteration limit; where the refined principal point ended per "
          "seed (in: inside the bound, lo/hi: on its lower/upper side)."
          % " ".join(seeds))
    print()
    print("| set | candidate | registered | rotation median | rotation max "
          "| centre median | mapping s | x held | iterations | global "
          "iterations | at limit | principal point | where | load |")
    print("|" + "---|" * 14)
    for runs in groups.values():
        print(table_row(rows, runs))


if __name__ == "__main__":
    main()
