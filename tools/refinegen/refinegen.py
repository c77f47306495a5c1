#!/usr/bin/env python3
"""Table generator for the search-expression scanner and parser.

Builds the scanner automaton from the six token rules (position automaton,
subset construction, two start states: middle and beginning of a line) and
the LALR(1) automaton from the grammar (LR(0) item sets, lookaheads by
propagation, conflicts settled by precedence and associativity where both
sides have one and by shifting otherwise), then writes them as constant C++
tables into refine/.

    refinegen.py [--out DIR]      write the tables (default: refine/ of this tree)
    refinegen.py --check [--out DIR]
                                  exit 1 when the files in DIR differ from what
                                  would be written

The generated files are checked in; a test runs --check.
"""

import argparse
import os
import sys

# ---------------------------------------------------------------- scanner rules

ALL = frozenset(range(256))


def chars(text):
    return frozenset(ord(c) for c in text)


def span(lo, hi):
    return frozenset(range(ord(lo) if isinstance(lo, str) else lo,
                           (ord(hi) if isinstance(hi, str) else hi) + 1))


WORD_CHARS = (chars("*.?_") | span("0", "9") | span("A", "Z") | span("a", "z")
              | span(192, 255))
NOT_APOS = ALL - chars("'\0")

# Patterns are small trees: ("set", chars), ("cat", a, b, ...), ("star", a).
# The word rule is written as a starred set: the start state then marks it at
# length 0, an empty match that the scanner's rule selection discards, so a
# word still needs one character.
SCAN_RULES = [
    ("word", ("star", ("set", WORD_CHARS))),
    ("double-quoted phrase", ("cat", ("set", chars('"')), ("star", ("set", NOT_APOS)), ("set", chars('"')))),
    ("single-quoted phrase", ("cat", ("set", chars("'")), ("star", ("set", NOT_APOS)), ("set", chars("'")))),
    ("space", ("set", chars(" "))),
    ("blank", ("set", chars(" \t\n\f\r"))),
    ("other character", ("set", ALL - chars("\n\0"))),
]

KEYWORDS = {"AND": 257, "OR": 258, "NOT": 259, "NEAR": 260}


class Positions:
    """Position automaton of the rule patterns (followpos construction)."""

    def __init__(self):
        self.sets = []      # leaf position -> character set, or None for a rule end
        self.rule_of = []   # rule end position -> rule number (1-based), else 0
        self.follow = []

    def new(self, charset, rule=0):
        self.sets.append(charset)
        self.rule_of.append(rule)
        self.follow.append(set())
        return len(self.sets) - 1

    def build(self, node):
        """Answers (nullable, firstpos, lastpos) of node, adding follow links."""
        kind = node[0]
        if kind == "set":
            p = self.new(node[1])
            return False, {p}, {p}
        if kind == "star":
            _, first, last = self.build(node[1])
            for p in last:
                self.follow[p] |= first
            return True, first, last
        if kind == "cat":
            nullable, first, last = True, set(), set()
            for part in node[1:]:
                n2, f2, l2 = self.build(part)
                for p in last:
                    self.follow[p] |= f2
                if nullable:
                    first = first | f2
                last = (last | l2) if n2 else l2
                nullable = nullable and n2
            return nullable, first, last
        raise ValueError(kind)


def build_scanner():
    pos = Positions()
    start = set()
    for number, (_, pattern) in enumerate(SCAN_RULES, 1):
        nullable, first, last = pos.build(pattern)
        end = pos.new(None, number)
        for p in last:
            pos.follow[p].add(end)
        start |= first
        if nullable:
            start.add(end)
    start = frozenset(start)
    # Two start states (middle and beginning of a line); no rule depends on
    # the line start, so they hold the same positions but stay separate.
    states = [start, start]
    index = {start: 0}
    transitions = []
    i = 0
    while i < len(states):
        state = states[i]
        targets = {}   # target state -> set of characters, in order of first character
        order = []
        for c in range(256):
            nxt = set()
            for p in state:
                cs = pos.sets[p]
                if cs is not None and c in cs:
                    nxt |= pos.follow[p]
            if not nxt:
                continue
            nxt = frozenset(nxt)
            if nxt not in index:
                index[nxt] = len(states)
                states.append(nxt)
            t = index[nxt]
            if t not in targets:
                targets[t] = set()
                order.append(t)
            targets[t].add(c)
        transitions.append([(frozenset(targets[t]), t) for t in order])
        i += 1
    marks = [sorted(pos.rule_of[p] for p in s if pos.rule_of[p]) for s in states]
    return states, marks, transitions


# ---------------------------------------------------------------- grammar

END, ERROR = 0, 256
TOKENS = {"AND": 257, "OR": 258, "NOT": 259, "NEAR": 260, "WORD": 261, "PHRASE": 262}
LITERALS = {"'('": 40, "')'": 41, "'+'": 43, "'-'": 45, "'|'": 124}
# Nonterminals, numbered below zero in declaration order; -1 is the augmented start.
NONTERMINALS = {"$accept": -1, "expr": -2, "term": -3, "input": -4}
START = "input"

# Precedence, lowest first. The symbol operators + - | have none.
PRECEDENCE = [("left", ["OR"]), ("left", ["AND"]), ("left", ["NOT"])]

GRAMMAR = [
    ("input", []),
    ("input", ["expr"]),
    ("expr", ["expr", "AND", "expr"]),
    ("expr", ["expr", "'+'", "expr"]),
    ("expr", ["expr", "OR", "expr"]),
    ("expr", ["expr", "'|'", "expr"]),
    ("expr", ["term", "NEAR", "term"]),
    ("expr", ["NOT", "expr"]),
    ("expr", ["expr", "'-'", "expr"]),
    ("expr", ["'('", "expr", "')'"]),
    ("expr", ["term"]),
    ("term", ["PHRASE"]),
    ("term", ["WORD"]),
]


def symbol(name):
    if name in TOKENS:
        return TOKENS[name]
    if name in LITERALS:
        return LITERALS[name]
    if name in NONTERMINALS:
        return NONTERMINALS[name]
    raise KeyError(name)


def is_terminal(sym):
    return sym >= 0


class Grammar:
    def __init__(self):
        self.rules = [(NONTERMINALS["$accept"], [symbol(START), END])]
        for lhs, rhs in GRAMMAR:
            self.rules.append((symbol(lhs), [symbol(s) for s in rhs]))
        self.prec = {}
        for level, (assoc, names) in enumerate(PRECEDENCE, 1):
            for n in names:
                self.prec[symbol(n)] = (level, assoc)
        # A rule takes the precedence of its last terminal, when it has one.
        self.rule_prec = []
        for _, rhs in self.rules:
            last = [s for s in rhs if is_terminal(s)]
            self.rule_prec.append(self.prec.get(last[-1]) if last else None)
        self.nullable = set()
        self.first = {n: set() for n in NONTERMINALS.values()}
        changed = True
        while changed:
            changed = False
            for lhs, rhs in self.rules:
                f = self.first_of(rhs)
                if not f <= self.first[lhs]:
                    self.first[lhs] |= f
                    changed = True
                if lhs not in self.nullable and self.nullable_seq(rhs):
                    self.nullable.add(lhs)
                    changed = True

    def nullable_seq(self, seq):
        return all((not is_terminal(s)) and s in self.nullable for s in seq)

    def first_of(self, seq):
        out = set()
        for s in seq:
            if is_terminal(s):
                out.add(s)
                return out
            out |= self.first[s]
            if s not in self.nullable:
                return out
        return out


def build_parser():
    g = Grammar()

    def closure(items):
        result = list(items)
        seen = set(items)
        i = 0
        while i < len(result):
            r, d = result[i]
            rhs = g.rules[r][1]
            if d < len(rhs) and not is_terminal(rhs[d]):
                for r2, (lhs2, _) in enumerate(g.rules):
                    if lhs2 == rhs[d] and (r2, 0) not in seen:
                        seen.add((r2, 0))
                        result.append((r2, 0))
            i += 1
        return result

    # LR(0) kernels, numbered in order of discovery.
    kernels = [((0, 0),)]
    index = {kernels[0]: 0}
    goto = []
    i = 0
    while i < len(kernels):
        moves = {}
        order = []
        for r, d in closure(kernels[i]):
            rhs = g.rules[r][1]
            if d < len(rhs):
                x = rhs[d]
                if x == END:
                    continue  # accept, no state
                if x not in moves:
                    moves[x] = []
                    order.append(x)
                moves[x].append((r, d + 1))
        row = {}
        for x in order:
            k = tuple(sorted(moves[x]))
            if k not in index:
                index[k] = len(kernels)
                kernels.append(k)
            row[x] = index[k]
        goto.append(row)
        i += 1

    # LALR(1) lookaheads of the kernel items: spontaneous ones and propagation.
    HASH = "#"
    look = {(s, it): set() for s, k in enumerate(kernels) for it in k}
    propagate = {key: [] for key in look}

    def lr1_closure(items):
        result = dict()
        work = list(items)
        while work:
            (r, d), a = work.pop()
            key = (r, d)
            if a in result.get(key, set()):
                continue
            result.setdefault(key, set()).add(a)
            rhs = g.rules[r][1]
            if d < len(rhs) and not is_terminal(rhs[d]):
                rest = rhs[d + 1:]
                firsts = g.first_of(rest)
                las = set(firsts)
                if g.nullable_seq(rest):
                    las.add(a)
                for r2, (lhs2, _) in enumerate(g.rules):
                    if lhs2 == rhs[d]:
                        for b in las:
                            work.append(((r2, 0), b))
        return result

    for s, k in enumerate(kernels):
        for it in k:
            for (r, d), las in lr1_closure([(it, HASH)]).items():
                rhs = g.rules[r][1]
                if d >= len(rhs) or rhs[d] == END:
                    continue
                t = goto[s][rhs[d]]
                target = (t, (r, d + 1))
                for a in las:
                    if a == HASH:
                        propagate[(s, it)].append(target)
                    else:
                        look[target].add(a)
    changed = True
    while changed:
        changed = False
        for src, targets in propagate.items():
            for t in targets:
                if not look[src] <= look[t]:
                    look[t] |= look[src]
                    changed = True

    # Actions per state.
    actions, defaults, gotos = [], [], []
    conflicts = []
    for s, k in enumerate(kernels):
        items = lr1_closure([(it, a) for it in k for a in (look[(s, it)] or {HASH})])
        shifts = {}
        accept = False
        reduces = {}
        for (r, d), las in items.items():
            rhs = g.rules[r][1]
            if d < len(rhs):
                if rhs[d] == END:
                    accept = True
                elif is_terminal(rhs[d]):
                    shifts[rhs[d]] = goto[s][rhs[d]]
            elif r != 0:
                for a in las:
                    if a == HASH:
                        continue
                    if a in reduces and reduces[a] != r:
                        conflicts.append((s, a, "reduce/reduce", min(r, reduces[a])))
                        reduces[a] = min(r, reduces[a])
                    else:
                        reduces[a] = r
        for a in sorted(reduces):
            if a not in shifts:
                continue
            r = reduces[a]
            rp, tp = g.rule_prec[r], g.prec.get(a)
            if rp and tp:
                if rp[0] > tp[0] or (rp[0] == tp[0] and tp[1] == "left"):
                    del shifts[a]
                elif rp[0] == tp[0] and tp[1] == "nonassoc":
                    del shifts[a]
                    del reduces[a]
                else:
                    del reduces[a]
            else:
                del reduces[a]
                conflicts.append((s, a, "shift/reduce", r))
        row = [(a, t) for a, t in shifts.items()]
        if accept:
            row.append((END, 0))
        rules = set(reduces.values())
        if not shifts and not accept and len(rules) == 1:
            defaults.append(-rules.pop())
            row = []
        else:
            defaults.append(0)
            row += [(a, -reduces[a]) for a in sorted(reduces)]
        actions.append(row)
        gotos.append([(x, t) for x, t in goto[s].items() if not is_terminal(x)])
    return g, kernels, actions, defaults, gotos, conflicts


# ---------------------------------------------------------------- output

HEADER = ("// Generated by tools/refinegen/refinegen.py from its rules and grammar.\n"
          "// Do not edit: change the generator and run it again.\n")


def charset_words(cs):
    words = [0, 0, 0, 0]
    for c in cs:
        words[c >> 6] |= 1 << (c & 63)
    return "{{" + ", ".join("0x%016xULL" % w for w in words) + "}}"


def describe_charset(cs):
    def show(c):
        if 33 <= c < 127 and c not in (92,):
            return chr(c)
        return "\\%d" % c
    runs = []
    lo = None
    for c in range(257):
        if c in cs and lo is None:
            lo = c
        elif c not in cs and lo is not None:
            runs.append(show(lo) if lo == c - 1 else "%s-%s" % (show(lo), show(c - 1)))
            lo = None
    text = " ".join(runs)
    return text if len(text) < 60 else text[:57] + "..."


def scanner_source():
    states, marks, transitions = build_scanner()
    out = [HEADER]
    out.append("// Scanner automaton of the search-expression language: %d states, %d marks,\n"
               "// %d matches, %d transitions, %d keywords.\n"
               % (len(states), sum(map(len, marks)), sum(map(len, marks)),
                  sum(map(len, transitions)), len(KEYWORDS)))
    out.append("#pragma once\n\n#include \"refine/QelYLex.h\"\n\nnamespace qel::refinelex {\n\n")
    out.append("// Rules: " + "; ".join("%d %s" % (i, n) for i, (n, _) in enumerate(SCAN_RULES, 1)) + ".\n")
    out.append("inline constexpr int kRuleCount = %d;\n\n" % len(SCAN_RULES))
    out.append("inline constexpr YYKeyword kKeywords[%d] = {\n" % len(KEYWORDS))
    for word in sorted(KEYWORDS):
        out.append("    {u\"%s\", %d},\n" % (word, KEYWORDS[word]))
    out.append("};\n\n")
    flat_marks, ranges = [], []
    flat_trans = []
    for s in range(len(states)):
        k0 = len(flat_marks)
        flat_marks += marks[s]
        t0 = len(flat_trans)
        flat_trans += transitions[s]
        ranges.append((k0, len(flat_marks), t0, len(flat_trans)))
    # Marks and matches are the same lists here: no rule has a trailing context.
    for name in ("kMarks", "kMatches"):
        out.append("inline constexpr std::uint16_t %s[%d] = {\n" % (name, len(flat_marks)))
        for s in range(len(states)):
            k0, k1 = ranges[s][0], ranges[s][1]
            if k1 > k0:
                out.append("    /* %2d */ %s,\n" % (s, ", ".join(str(r) for r in flat_marks[k0:k1])))
        out.append("};\n\n")
    out.append("inline constexpr YYTransition kTransitions[%d] = {\n" % len(flat_trans))
    for s in range(len(states)):
        t0, t1 = ranges[s][2], ranges[s][3]
        for cs, t in flat_trans[t0:t1]:
            out.append("    /* %2d */ {%s, %d},  // %s\n" % (s, charset_words(cs), t, describe_charset(cs)))
    out.append("};\n\n")
    out.append("// Per state: marks, matches and transitions as [first, last) index pairs.\n")
    out.append("inline constexpr YYLexState kStates[%d] = {\n" % len(states))
    for s, (k0, k1, t0, t1) in enumerate(ranges):
        out.append("    /* %2d */ {%d, %d, %d, %d, %d, %d},\n" % (s, k0, k1, k0, k1, t0, t1))
    out.append("};\n\n}  // namespace qel::refinelex\n")
    return "".join(out)


def parser_source():
    g, kernels, actions, defaults, gotos, conflicts = build_parser()
    names = {v: k for k, v in list(TOKENS.items()) + list(LITERALS.items()) + list(NONTERMINALS.items())}
    names[END] = "$end"

    def show_rule(r):
        lhs, rhs = g.rules[r]
        return "%s : %s" % (names[lhs], " ".join(names[s] for s in rhs) or "(empty)")

    out = [HEADER]
    out.append("// LALR(1) automaton of the search-expression grammar: %d states, %d actions,\n"
               "// %d gotos; %d shift/reduce conflicts settled by shifting.\n"
               % (len(kernels), sum(map(len, actions)), sum(map(len, gotos)),
                  sum(1 for c in conflicts if c[2] == "shift/reduce")))
    out.append("#pragma once\n\n#include \"refine/QelYParser.h\"\n\nnamespace qel::refineparser {\n\n")
    for name, value in TOKENS.items():
        out.append("inline constexpr int %s = %d;\n" % (name, value))
    out.append("inline constexpr int ERROR_TOKEN = %d;\n\n" % ERROR)
    for name, value in NONTERMINALS.items():
        if value != -1:
            out.append("inline constexpr int nt_%s = %d;\n" % (name, value))
    out.append("\n// Rules 1..%d: (length of the right side, left side).\n" % (len(g.rules) - 1))
    out.append("inline constexpr YYRule kRules[%d] = {\n" % (len(g.rules) - 1))
    for r in range(1, len(g.rules)):
        out.append("    /* %2d */ {%d, %d},  // %s\n" % (r, len(g.rules[r][1]), g.rules[r][0], show_rule(r)))
    out.append("};\n\n")
    flat_a, flat_g, ranges = [], [], []
    for s in range(len(kernels)):
        a0, g0 = len(flat_a), len(flat_g)
        flat_a += actions[s]
        flat_g += gotos[s]
        ranges.append((a0, len(flat_a), g0, len(flat_g)))
    def pairs_table(decl, rows, total):
        out.append("inline constexpr %s[%d] = {\n" % (decl, total))
        for s, row in enumerate(rows):
            if row:
                out.append("    /* %2d */ %s,\n" % (s, ", ".join("{%d, %d}" % e for e in row)))
        out.append("};\n\n")

    out.append("// (symbol, action): > 0 shift to that state, < 0 reduce by that rule, 0 accept.\n")
    pairs_table("YYAction kActions", actions, len(flat_a))
    pairs_table("YYGoto kGotos", gotos, len(flat_g))
    out.append("// Per state: default reduction (0 or -rule), then actions and gotos as\n"
               "// [first, last) index pairs. Kernel items in the comments.\n")
    out.append("inline constexpr YYParseState kStates[%d] = {\n" % len(kernels))
    for s, (a0, a1, g0, g1) in enumerate(ranges):
        kernel = "; ".join(
            "%s : %s" % (names[g.rules[r][0]],
                         " ".join([names[x] for x in g.rules[r][1][:d]] + ["."] +
                                  [names[x] for x in g.rules[r][1][d:]]))
            for r, d in kernels[s])
        out.append("    /* %2d */ {%d, %d, %d, %d, %d},  // %s\n" % (s, defaults[s], a0, a1, g0, g1, kernel))
    out.append("};\n\n}  // namespace qel::refineparser\n")
    return "".join(out)


OUTPUTS = {
    "QelREFINELEXTables.h": scanner_source,
    "QelREFINEParserTables.h": parser_source,
}


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "refine"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args(argv)
    stale = []
    for name, make in OUTPUTS.items():
        text = make()
        path = os.path.join(args.out, name)
        if args.check:
            try:
                with open(path, encoding="utf-8") as f:
                    current = f.read()
            except OSError:
                current = None
            if current != text:
                stale.append(path)
        else:
            with open(path, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
    if stale:
        for p in stale:
            print("out of date: %s (cmake --build build --target regenerate-tables)" % p, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
