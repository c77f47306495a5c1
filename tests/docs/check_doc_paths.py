#!/usr/bin/env python3
"""Every repository path that README.md and docs/*.md name exists.

A path is a markdown link target (relative to the page) or a backticked text
(relative to the repository) whose first part is a top-level entry of the
repository. "a/B.h/.cpp" names a/B.h and a/B.cpp; "*" is a glob; a part in
capitals (TARGET, DIR) stands for any name, so only what comes before it is
checked; a name without its extension (search/QelWalker) names any file of
that stem. What .gitignore leaves out (the build trees, bench/out/) and the
media types the window hands over are not the repository's.
"""
import glob
import os
import re
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
tops = {e for e in os.listdir(root) if not e.startswith("build") and e not in (".git",)}
ignored = ("build", "bench/out/")
media_types = {"text/uri-list", "text/plain"}
pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))


def exists(path):
    parts = path.split("/")
    kept = []
    for p in parts:
        if re.fullmatch(r"[A-Z][A-Z_]*(\.[a-z]+)?", p) and p not in ("README.md",):
            break  # a placeholder: what follows is any name
        kept.append(p)
    path = "/".join(kept)
    if not path:
        return True
    full = os.path.join(root, path)
    if "*" in path:
        return bool(glob.glob(full))
    return os.path.exists(full) or bool(glob.glob(glob.escape(full) + ".*"))


def candidates(text):
    for m in re.finditer(r"`([^`\s]+)`", text):
        yield m.group(1), None
    for m in re.finditer(r"\]\(([^)\s]+)\)", text):
        yield m.group(1), "link"


missing = []
for page in pages:
    text = open(page, encoding="utf-8").read()
    for raw, kind in candidates(text):
        target = raw.split("#")[0].rstrip(".,:;")
        if not target or re.match(r"^[a-z]+:", target):
            continue  # an anchor or a URL
        if kind == "link":
            full = os.path.normpath(os.path.join(os.path.dirname(page), target))
            if not os.path.exists(full):
                missing.append((page, raw))
            continue
        target = target.split(":")[0]  # file:line
        if "/" not in target and target not in tops:
            continue
        first = target.split("/")[0]
        if first not in tops or target.startswith(ignored) or target in media_types:
            continue  # not a repository path (a build tree, ~/.cache, /usr, an option value)
        names = [target]
        m = re.fullmatch(r"(.*)\.(\w+)/\.(\w+)", target)
        if m:
            names = [m.group(1) + "." + m.group(2), m.group(1) + "." + m.group(3)]
        for n in names:
            if not exists(n):
                missing.append((page, raw))

for page, raw in missing:
    print(f"{os.path.relpath(page, root)}: `{raw}` names no path of the repository")
print(f"{len(pages)} pages checked, {len(missing)} missing paths")
sys.exit(1 if missing else 0)
