"""Marks of cases (a markers line of a case file or of a case) and the
expressions of -m that choose by them, in pytest's grammar:

    expression: [expr]      expr: and_expr ("or" and_expr)*
    and_expr: not_expr ("and" not_expr)*
    not_expr: "not" not_expr | "(" expr ")" | NAME

A NAME is true of a case that has that mark; the empty expression is true
of every case."""
import re

# A mark's name, as a markers line gives it.
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# The words of an expression: parentheses, and runs of what else a name of
# -m may hold, as pytest reads them.
TOKEN = re.compile(r"\s*(?:([()])|([\w:+\-.\[\]\\/]+)|(\S))")
KEYWORDS = ("and", "or", "not")


def check_names(names):
    """The first of NAMES that cannot be a mark, or None."""
    return next((n for n in names if not NAME.fullmatch(n) or n in KEYWORDS), None)


class BadExpression(Exception):
    """An expression that does not parse: what is wrong and where."""


def tokens(text):
    """The words of TEXT, each (kind, word, column from 1), then the end."""
    found, pos = [], 0
    text = text.rstrip()
    while pos < len(text):
        m = TOKEN.match(text, pos)
        paren, word, other = m.groups()
        column = m.start(m.lastindex) + 1
        if other is not None:
            raise BadExpression(f"at column {column}: unexpected character {other!r}")
        kind = "paren" if paren else word if word in KEYWORDS else "name"
        found.append((kind, paren or word, column))
        pos = m.end()
    found.append(("end", "", len(text) + 1))
    return found


class Parser:
    """A recursive descent over the words of an expression: each rule
    gives a function of a case's set of marks."""

    def __init__(self, text):
        self.words, self.at = tokens(text), 0

    def peek(self, kind):
        return self.words[self.at][0] == kind

    def take(self, kind, value=None):
        k, v, column = self.words[self.at]
        if k != kind or value is not None and v != value:
            wanted = value or "a name, not or (" if kind == "name" else value or kind
            got = "end of input" if k == "end" else repr(v)
            raise BadExpression(f"at column {column}: expected {wanted}; got {got}")
        self.at += 1
        return v

    def expression(self):
        if self.peek("end"):
            return lambda marks: True
        test = self.any_of()
        self.take("end")
        return test

    def any_of(self):
        parts = [self.all_of()]
        while self.peek("or"):
            self.take("or")
            parts.append(self.all_of())
        return parts[0] if len(parts) == 1 else lambda marks: any(p(marks) for p in parts)

    def all_of(self):
        parts = [self.negated()]
        while self.peek("and"):
            self.take("and")
            parts.append(self.negated())
        return parts[0] if len(parts) == 1 else lambda marks: all(p(marks) for p in parts)

    def negated(self):
        if self.peek("not"):
            self.take("not")
            inner = self.negated()
            return lambda marks: not inner(marks)
        if self.peek("paren") and self.words[self.at][1] == "(":
            self.take("paren", "(")
            inner = self.any_of()
            self.take("paren", ")")
            return inner
        name = self.take("name")
        return lambda marks: name in marks


def compile_expression(text):
    """The test of the -m expression TEXT: a function of a case's marks
    (BadExpression when it does not parse)."""
    return Parser(text).expression()


def chosen(cases, test):
    """The cases of CASES whose marks TEST is true of, in order."""
    return [c for c in cases if test(set(c.marks))]
