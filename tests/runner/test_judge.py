#!/usr/bin/python3
"""A case's verdict: the first mismatch of a difference, as a report names it."""
import unittest

from transcript_runner import judge


class Verdicts(unittest.TestCase):
    def test_first_mismatch(self):
        table = [
            (["      same", "    - a", "    + b"], 'wanted "a", got "b"'),
            (["    - a", "    - b", "    + c"], 'wanted "a", got "c"'),
            (["    - a", "      same"], 'wanted "a", got no line'),
            (["  standard error (- wanted, + got):", "    + warning"],
             'wanted no line, got "warning"'),
            ([], ""),
        ]
        for diffs, text in table:
            with self.subTest(diffs=diffs):
                self.assertEqual(judge.first_mismatch(diffs), text)


if __name__ == "__main__":
    unittest.main()
