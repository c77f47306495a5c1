#!/usr/bin/env python3
"""A tree for the inside benchmark: 1,000 .gz files (each a few KiB of
source-like text; every 10th holds the word searched for) and 200 PDFs of
3 pages (every 10th holds it on its last page).

    gen_inside.py OUTDIR
"""
import gzip
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "source"))
from make_fixtures import pdf_bytes  # noqa: E402

WORDS = ("buffer socket thread mutex queue worker handle stream parser token value result error index table "
         "module record driver config signal").split()


def lines(rng, n):
    return [" ".join(rng.choice(WORDS) for _ in range(rng.randint(4, 12))) for _ in range(n)]


def main(out):
    rng = random.Random(26)
    os.makedirs(os.path.join(out, "gz"), exist_ok=True)
    os.makedirs(os.path.join(out, "pdf"), exist_ok=True)
    for i in range(1000):
        text = lines(rng, 120)
        if i % 10 == 0:
            text[rng.randrange(len(text))] += " zephyrine"
        with open(os.path.join(out, "gz", "f%04d.txt.gz" % i), "wb") as f:
            f.write(gzip.compress(("\n".join(text) + "\n").encode(), mtime=0))
    for i in range(200):
        pages = [[l.encode() for l in lines(rng, 40)] for _ in range(3)]
        if i % 10 == 0:
            pages[2][5] += b" zephyrine"
        with open(os.path.join(out, "pdf", "d%03d.pdf" % i), "wb") as f:
            f.write(pdf_bytes(pages))


if __name__ == "__main__":
    main(sys.argv[1])
