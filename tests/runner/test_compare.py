#!/usr/bin/python3
"""Output against expected lines: matches, the difference as shown, long
outputs, and how an output line is written."""
import unittest

from transcript_runner import compare, patterns


def expects(*lines):
    """Output lines as a case file writes them, parsed."""
    return [patterns.escaped_line(raw[1:], f"t:{n}") if raw.startswith("@") else
            patterns.expect_line(raw, f"t:{n}") for n, raw in enumerate(lines, 1)]


class Comparing(unittest.TestCase):
    def test_matches(self):
        table = [
            (["a", "b"], b"a\nb\n", True),
            (["a", "b"], b"a\nb", False),            # The last newline is missing.
            (["a", "@b\\c"], b"a\nb", True),
            (["x[0-9]+y (re)"], b"x12y\n", True),
            (["x[0-9]+y (re)"], b"x12yz\n", False),  # The pattern must match the whole line.
            (["a*c?e (glob)"], b"abbbcde\n", True),
            (["a\\*c (glob)"], b"abc\n", False),     # An escaped star is a star.
            (["a\\*c (glob)"], b"a*c\n", True),
            (["a.c (glob)"], b"abc\n", False),       # A dot is a dot.
            ([], b"", True),
            ([], b"\n", False),
        ]
        for want, data, result in table:
            with self.subTest(want=want, data=data):
                self.assertEqual(compare.matches(expects(*want), data), result)

    def test_diff_shows_context_and_gaps(self):
        want = expects(*[f"line {i}" for i in range(1, 11)])
        got = b"".join(f"line {i}\n".encode() for i in range(1, 11))
        got = got.replace(b"line 2\n", b"line two\n").replace(b"line 9\n", b"")
        self.assertEqual(compare.show_diff(want, got), [
            "      line 1",
            "    - line 2",
            "    + line two",
            "      line 3",
            "      line 4",
            "    ...",
            "      line 7",
            "      line 8",
            "    - line 9",
            "      line 10",
        ])

    def test_long_outputs_align_their_ends(self):
        # Past 10^6 comparisons only the leading and trailing lines are paired.
        want = expects(*[f"{i}" for i in range(1200)])
        got = compare.out_lines(b"".join(f"{i}\n".encode() for i in range(1200) if i != 600))
        pairs = compare.align(want, got)
        self.assertEqual(len(pairs), 1199)
        self.assertEqual(pairs[599:601], [(599, 599), (601, 600)])

    def test_render(self):
        table = [
            (b"plain\n", "plain"),
            (b"\n", ""),
            (b"no newline", "@no newline\\c"),
            (b"trailing \n", "@trailing\\x20"),
            (b"tab\t\n", "@tab\\t"),
            (b"$ like a command\n", "@$ like a command"),
            (b"== like a case\n", "@== like a case"),
            (b"like a pattern (re)\n", "@like a pattern (re)"),
            (b"back\\slash \n", "@back\\\\slash\\x20"),
            (b"\xff\x1b[0m\n", "@\\xff\\x1b[0m"),
            ("ünïcode\n".encode(), "ünïcode"),
        ]
        for line, text in table:
            with self.subTest(line=line):
                self.assertEqual(compare.render(line), text)
                want = expects(text)
                self.assertTrue(compare.matches(want, line), "reads back as what it shows")


if __name__ == "__main__":
    unittest.main()
