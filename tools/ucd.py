"""What the table generators share: reading Debian's Unicode character
database (unicode-data) and writing a generated file."""
import argparse
import sys


def data_lines(path):
    """The fields of every data line of a database file, comments dropped."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def assigned_by(ucd, max_age):
    """The code points assigned by version max_age (a (major, minor) pair)."""
    assigned = set()
    for cps, age in (fields[:2] for fields in data_lines(f"{ucd}/DerivedAge.txt")):
        if tuple(int(x) for x in age.split(".")) > max_age:
            continue
        lo, _, hi = cps.partition("..")
        assigned.update(range(int(lo, 16), int(hi or lo, 16) + 1))
    return assigned


def render_pairs(header, pairs):
    """A C++ table of {a, b} pairs, six to a line, under comment lines."""
    out = [f"// {line}" for line in header]
    for i in range(0, len(pairs), 6):
        out.append(" ".join(f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in pairs[i:i + 6]))
    return "\n".join(out) + "\n"


def main(doc, generate):
    """Command line of a generator: generate(ucd) gives the file's text."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--ucd", default="/usr/share/unicode")
    parser.add_argument("--output")
    args = parser.parse_args()
    text = generate(args.ucd)
    if args.output:
        with open(args.output, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
