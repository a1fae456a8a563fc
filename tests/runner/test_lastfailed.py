#!/usr/bin/python3
"""The record of failures: merged, read back, refused when damaged."""
import os
import tempfile
import unittest
from unittest import mock

from transcript_runner import lastfailed
from transcript_runner.model import Case

from runner_fixtures import failed


class LastFailed(unittest.TestCase):
    """The record of failures: what a run keeps, forgets and adds."""

    def cases(self, *names):
        return [Case("/t/a.t", name, line, "/t") for name, line in names]

    def test_merging_a_run_into_the_record(self):
        every = self.cases(("one", 1), ("two", 4), ("two", 7), ("three", 9))
        old = {"/t/a.t": [("one", 1), ("two", 7), ("gone", 12)], "/t/b.t": [("x", 1)]}
        table = [
            # (the cases that ran by index, which of them failed, the record of a.t)
            ((0, 1, 2, 3), (1,), [("two", 4)]),                # run whole: old entries go
            ((1,), (1,), [("one", 1), ("two", 4), ("two", 7)]),  # the rest is kept
            ((0, 2), (), None),                                # both fixed: a.t is forgotten
            ((3,), (), [("one", 1), ("two", 7)]),              # a case no longer there goes
            ((2, 2), (2,), [("one", 1), ("two", 7)]),          # a.t given twice
        ]
        for ran, bad, want in table:
            with self.subTest(ran=ran, bad=bad):
                cases = [every[i] for i in ran]
                results = [failed(["x"] if i in bad else [], case=c) for i, c in zip(ran, cases)]
                new = lastfailed.merged(old, results, {"/t/a.t": every})
                self.assertEqual(new.get("/t/a.t"), want)
                self.assertEqual(new["/t/b.t"], [("x", 1)])

    def test_a_record_it_cannot_take_is_no_record(self):
        bad = [b"junk", b"\xff", b"[]", b'{"version": 2, "failed": {}}',
               b'{"version": 1, "failed": []}', b'{"version": 1, "failed": {"/a.t": 3}}',
               b'{"version": 1, "failed": {"/a.t": [{"name": "x"}]}}',
               b'{"version": 1, "failed": {"/a.t": ["x"]}}',
               b'{"version": 1, "failed": {"/a.t": [{"name": "x", "line": "4"}]}}']
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "lastfailed")
            for data in bad:
                with self.subTest(data=data):
                    with open(path, "wb") as f:
                        f.write(data)
                    record, problem = lastfailed.read_record(path)
                    self.assertEqual(record, {})
                    self.assertRegex(problem, r"^bladesim test: cannot read .*lastfailed: ")
            os.unlink(path)
            self.assertEqual(lastfailed.read_record(path), ({}, None))

    def test_names_with_brackets_and_quotes_are_read_back(self):
        names = ['[[[[[ {{{{{', 'a \\"[[[[[" b', "]]]]] }}}}}", '\\', '"']
        with tempfile.TemporaryDirectory() as d, \
                mock.patch.dict(os.environ, {"BLADESIM_TEST_CACHE_DIR": d}):
            cases = [Case("/t/a.t", n, k + 1, "/t") for k, n in enumerate(names)]
            lastfailed.record([failed(["x"], case=c) for c in cases], {"/t/a.t": cases})
            record, problem = lastfailed.read_record(os.path.join(d, "lastfailed"))
        self.assertIsNone(problem)
        self.assertEqual(record["/t/a.t"], [(n, k + 1) for k, n in enumerate(names)])

    def test_a_case_is_found_by_name_when_its_line_moved(self):
        every = self.cases(("one", 3), ("two", 6), ("two", 9))
        failures = lastfailed.Failures([("one", 1), ("two", 9)], every)
        # Two cases of one name: the line tells them apart.
        self.assertEqual([failures.holds(c) for c in every], [True, False, True])


if __name__ == "__main__":
    unittest.main()
