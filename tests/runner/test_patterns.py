#!/usr/bin/python3
"""(glob) lines: matched as the shell would, in a time linear in the line."""
import unittest

from transcript_runner import patterns
from transcript_runner.timelimit import TimeLimit


class Globs(unittest.TestCase):
    def test_matches_as_the_shell_would(self):
        table = [
            (b"*", b"", True),
            (b"a*", b"a", True),
            (b"*a", b"ba", True),
            (b"*a", b"ab", False),
            (b"a*b*c", b"abbbcbc", True),
            (b"a*b*c", b"acb", False),
            (b"?*?", b"x", False),
            (b"?*?", b"xy", True),
            (b"a*?b", b"ab", False),       # the head and the tail may not overlap
            (b"a\\*b", b"a*b", True),
            (b"a\\?b", b"axb", False),
            (b"a\\\\*", b"a\\zz", True),  # an escaped backslash, then a star
            (b"a\\b", b"a\\b", True),      # a backslash before anything else is itself
            (b"x.y", b"xzy", False),
            (b"[ab]", b"a", False),        # no classes: brackets are themselves
            (b"*\n*", b"a\nb", True),     # * and ? take any byte
        ]
        for pattern, line, result in table:
            with self.subTest(pattern=pattern, line=line):
                self.assertEqual(bool(patterns.Glob(pattern).fullmatch(line)), result)

    def test_time_is_linear_in_the_line(self):
        # As a backtracking match, this one would take about 600^5 steps.
        glob = patterns.Glob(b"* * * * * end")
        with TimeLimit(10):
            self.assertFalse(glob.fullmatch(b"a " * 300))
            self.assertFalse(glob.fullmatch(b"a " * 100_000))


if __name__ == "__main__":
    unittest.main()
