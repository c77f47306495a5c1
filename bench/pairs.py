#!/usr/bin/env python3
"""Times commands in turn: round after round, each command once per round,
so that a machine that gets busier or quieter during the run weighs on every
command alike and the ratios stay fair. The first round warms the page cache
and is not counted. Output goes to a pipe that is read and dropped (some
tools stop early when they write to /dev/null).

    pairs.py --runs N --json OUT label1 cmd1 label2 cmd2 ...

Writes OUT in the shape of hyperfine's --export-json (results: command,
mean, stddev, user, system, times), with the median as "mean", and prints
one line per command."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time


def run(cmd):
    start = time.perf_counter()
    p = subprocess.Popen(cmd, shell=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    while p.stdout.read(1 << 16):
        pass
    _, _, usage = os.wait4(p.pid, 0)
    return time.perf_counter() - start, usage.ru_utime, usage.ru_stime


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--json", required=True)
    ap.add_argument("pairs", nargs="+")
    a = ap.parse_args()
    if len(a.pairs) % 2:
        sys.exit("pairs.py: a label and a command each")
    labels, cmds = a.pairs[0::2], a.pairs[1::2]
    wall = [[] for _ in cmds]
    user = [[] for _ in cmds]
    system = [[] for _ in cmds]
    for r in range(a.runs + 1):
        for i, c in enumerate(cmds):
            w, u, s = run(c)
            if r == 0:
                continue
            wall[i].append(w)
            user[i].append(u)
            system[i].append(s)
    results = []
    for i, label in enumerate(labels):
        results.append(dict(command=label, mean=statistics.median(wall[i]),
                            stddev=statistics.stdev(wall[i]) if len(wall[i]) > 1 else 0.0,
                            user=statistics.median(user[i]), system=statistics.median(system[i]), times=wall[i]))
        print("%-28s %8.3f s (cpu %.3f s)  %s" % (label, results[-1]["mean"], results[-1]["user"] +
                                                 results[-1]["system"], cmds[i]), file=sys.stderr)
    with open(a.json, "w") as f:
        json.dump(dict(results=results), f, indent=1)


main()
