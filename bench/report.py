#!/usr/bin/env python3
"""Turns the benchmark's raw results (bench/out/case-*.json from
bench/pairs.py, case-*.tsv with files listed and peak memory) into one
Markdown report: each peer's time, the ratio qelgrep / peer, and whether the
targets hold. The read floor lists no files: its row is a reference."""
import json
import os
import platform
import subprocess
import sys

out, qelgrep = sys.argv[1], sys.argv[2]
CASES = ["include", "corpus", "names", "lines-include", "lines-corpus", "word-include", "word-corpus",
         "nolinks-and", "nolinks-rare", "nolinks-names",
         "kernel-list", "kernel-lines", "kernel-and", "kernel-absent", "kernel-names",
         "hits-letters", "hits-lines", "hits-count", "hits-log"]
LINES = ("lines-include", "lines-corpus", "word-include", "word-corpus", "kernel-lines")
HITS = ("hits-letters", "hits-lines", "hits-count", "hits-log")


def first_line(cmd):
    try:
        return subprocess.run(cmd, shell=True, capture_output=True, text=True).stdout.splitlines()[0].strip()
    except (IndexError, OSError):
        return "?"


def cpu():
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor()


def mem_gib():
    with open("/proc/meminfo") as f:
        return int(f.readline().split()[1]) / (1 << 20)


print("Machine: %s, %d cores, %.0f GiB RAM, Linux %s; page cache warm." % (
    cpu(), os.cpu_count(), mem_gib(), platform.release()))
print("Peers: %s; %s; %s; %s; %s; %s. qelgrep at %s." % (
    first_line("rg --version"), first_line("ugrep --version").split(" x86")[0], first_line("grep --version"),
    first_line("find --version"), first_line("fdfind --version || fd --version"), "timed in turn by bench/pairs.py (medians)",
    first_line("git rev-parse --short HEAD")))
print()

results = {}
for case in CASES:
    if not os.path.exists(os.path.join(out, "case-%s.tsv" % case)):
        continue  # not run this time (BENCH_ONLY)
    with open(os.path.join(out, "case-%s.json" % case)) as f:
        times = {r["command"]: r for r in json.load(f)["results"]}
    with open(os.path.join(out, "case-%s.title" % case)) as f:
        title = f.read().strip()
    rows = []
    with open(os.path.join(out, "case-%s.tsv" % case)) as f:
        for line in f:
            label, files, same, kb, _ = line.rstrip("\n").split("\t", 4)
            t = times[label]
            rows.append(dict(label=label, mean=t["mean"], sd=t["stddev"], cpu=t["user"] + t["system"],
                             files=int(files), same=same, mib=int(kb) / 1024))
    results[case] = rows
    q = rows[0]
    print("**%s**\n" % title)
    unit = "Lines" if case in LINES else "Files"
    print("| Tool | Time (median, σ) | qelgrep / tool | CPU (user + sys) | %s | Same %s | Peak memory |" % (
        unit, unit.lower()))
    print("|---|---|---|---|---|---|---|")
    for r in rows:
        ratio = "—" if r is q else "%.2f" % (q["mean"] / r["mean"])
        floor = r["label"] == "read floor"
        print("| %s | %.3f s, %.3f | %s | %.3f s | %s | %s | %.1f MiB |" % (
            r["label"], r["mean"], r["sd"], ratio, r["cpu"], "—" if floor else r["files"],
            "—" if r is q or floor else r["same"], r["mib"]))
    print()

print("**Targets**\n")


def row(case, prefix):
    return [r for r in results[case] if r["label"].startswith(prefix)][0]


def target(text, case, peer, limit):
    if case not in results:
        return
    q, p = results[case][0], row(case, peer)
    ratio = q["mean"] / p["mean"]
    same = "same files" if p["same"] == "yes" else "files DIFFER"
    print("- %s: qelgrep / %s = %.2f (target <= %.1f), %s; %s." % (
        text, p["label"], ratio, limit, "met" if ratio <= limit else "not met", same))


target("AND over /usr/include without links", "nolinks-and", "ripgrep", 0.6)
target("AND over /usr/include without links", "nolinks-and", "ugrep", 0.4)
target("rare words OR'd over /usr/include without links", "nolinks-rare", "rg", 0.8)
target("AND over the corpus", "corpus", "ripgrep", 0.6)
target("names over /usr's names without links", "nolinks-names", "fd", 0.6)
target("literal, files listed, over the kernel tree", "kernel-list", "rg", 0.8)
target("-n literal over the kernel tree", "kernel-lines", "rg", 0.8)
target("three-word AND over the kernel tree", "kernel-and", "ripgrep", 0.6)
target("three-word AND over the kernel tree", "kernel-and", "ugrep", 0.4)
target("two absent words over the kernel tree", "kernel-absent", "rg", 0.9)
target("names '*.c' over the kernel tree", "kernel-names", "fd", 0.8)
for case in ("kernel-list", "kernel-absent"):
    if case in results:
        rg, floor = row(case, "rg"), row(case, "read floor")
        print("- read floor over the kernel tree (%s): %.2f of %s; qelgrep %.2f of the floor." % (
            case, floor["mean"] / rg["mean"], rg["label"], results[case][0]["mean"] / floor["mean"]))
for case in [c for c in CASES if c.startswith("kernel") and c in results]:
    q = results[case][0]
    mib = max(r["mib"] for r in results[case] if r["label"].startswith("qelgrep"))
    print("- peak memory, %s: %.1f MiB (target <= 64 MiB), %s." % (case, mib, "met" if mib <= 64 else "not met"))
for case in ("include", "corpus"):
    if case not in results:
        continue
    q, peers = results[case][0], results[case][1:]
    best = min(peers, key=lambda r: r["mean"])
    verdict = "met" if q["mean"] <= best["mean"] else "not met"
    print("- content over %s, no slower than the fastest peer (%s): qelgrep / %s = %.2f, %s." % (
        "/usr/include" if case == "include" else "the corpus", best["label"], best["label"],
        q["mean"] / best["mean"], verdict))
names = results.get("names", [])
for fd in [r for r in names if r["label"].startswith("fd")]:
    ratio = names[0]["mean"] / fd["mean"]
    print("- names only, no slower than %s: qelgrep / %s = %.2f, %s." % (
        fd["label"], fd["label"], ratio, "met" if ratio <= 1 else "not met"))
for case in LINES:
    if case not in results:
        continue
    q, peers = results[case][0], results[case][1:]
    rg = [r for r in peers if r["label"].startswith("rg") or r["label"].startswith("ripgrep")][0]
    ratio = q["mean"] / rg["mean"]
    print("- %s over %s, no slower than %s: qelgrep / %s = %.2f, %s." % (
        "-n with AND" if case.startswith("lines") else "-n with one word",
        "/usr/include" if case.endswith("include") else "the corpus", rg["label"], rg["label"], ratio,
        "met" if ratio <= 1 else "not met"))
# Many hits in one file: within twice ripgrep's time, peak memory at most 64 MiB.
for case in [c for c in HITS if c in results]:
    target(case, case, "rg", 2.0)
    mib = results[case][0]["mib"]
    print("- peak memory, %s: %.1f MiB (target <= 64 MiB), %s." % (case, mib, "met" if mib <= 64 else "not met"))
if "corpus" in results:
    mib = results["corpus"][0]["mib"]
    print("- peak memory on the corpus under 64 MiB: %.1f MiB, %s." % (mib, "met" if mib < 64 else "not met"))
