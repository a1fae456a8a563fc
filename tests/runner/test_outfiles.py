#!/usr/bin/python3
"""Files named from outside: written whole or through, read to a bound."""
import os
import stat
import tempfile
import unittest

from transcript_runner import outfiles


class OutFiles(unittest.TestCase):
    """Files named from outside: written whole or through, read to a bound."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, "r.xml")

    def test_a_regular_file_keeps_its_mode_and_a_link_stays_a_link(self):
        with open(self.path, "wb") as f:
            f.write(b"old")
        os.chmod(self.path, 0o640)
        link = os.path.join(self.dir.name, "link")
        os.symlink("r.xml", link)
        outfiles.write_file(link, b"new")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o640)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), b"new")
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["link", "r.xml"])

    def test_a_write_that_fails_leaves_the_file_and_removes_its_own_only(self):
        with open(self.path, "wb") as f:
            f.write(b"old")
        with self.assertRaises(TypeError):
            outfiles.write_file(self.path, None)
        with open(self.path, "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertEqual(os.listdir(self.dir.name), ["r.xml"])

    def test_a_fifo_is_written_into_or_refused_at_once(self):
        os.mkfifo(self.path)
        with self.assertRaises(OSError) as got:
            outfiles.write_file(self.path, b"report")
        self.assertEqual(got.exception.strerror, "a FIFO that nobody reads")
        reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        outfiles.write_file(self.path, b"report")
        self.assertEqual(os.read(reader, 100), b"report")
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path).st_mode))

    def test_reads_stop_at_the_bound(self):
        with open(self.path, "wb") as f:
            f.write(b"x" * 10)
        self.assertEqual(outfiles.read_bounded(self.path, 10), b"x" * 10)
        with self.assertRaises(OSError) as got:
            outfiles.read_bounded(self.path, 9)
        self.assertEqual(got.exception.strerror, "longer than 9 bytes")
        with self.assertRaises(OSError) as got:
            outfiles.read_bounded(self.dir.name, 9)
        self.assertEqual(got.exception.strerror, "not a regular file")


if __name__ == "__main__":
    unittest.main()
