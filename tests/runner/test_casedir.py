#!/usr/bin/python3
"""The case's directory: $TESTTMP in what its commands printed, and a
failed case kept."""
import os
import unittest

from transcript_runner import casedir
from transcript_runner.streams import Streams

from runner_fixtures import Files


class ShowingTestTmp(Files):
    """The case's directory, as made or through its links resolved, reads
    $TESTTMP in what its commands printed; another case's does not."""

    def test_both_forms_and_no_other_case(self):
        real = os.path.join(self.dir.name, "real")
        os.makedirs(os.path.join(real, "1"))
        os.symlink(real, os.path.join(self.dir.name, "link"))
        top = os.path.join(self.dir.name, "link", "1")
        streams = Streams(b"MARK")
        streams.out = [bytearray(f"{top}/work\n{real}/1/home\n".encode())]
        streams.err = [bytearray(f"{top}0/work {top}\n".encode()), bytearray(b"none\n")]
        casedir.show_testtmp(streams, top)
        self.assertEqual([bytes(p) for p in streams.out + streams.err],
                         [b"$TESTTMP/work\n$TESTTMP/home\n",
                          f"{top}0/work $TESTTMP\n".encode(), b"none\n"])
        self.assertEqual(casedir.testtmp_text(f"{real}/1/sim: refused", top),
                         "$TESTTMP/sim: refused")


class KeepingACase(Files):
    """A failed case's directory, moved on its file system or copied to another."""

    def make_case(self, name):
        import socket
        src = os.path.join(self.dir.name, name)
        os.makedirs(os.path.join(src, "work", "sub"))
        self.write(f"{name}/work/sub/file", "data\n")
        os.symlink("sub/file", os.path.join(src, "work", "link"))
        os.mkfifo(os.path.join(src, "work", "fifo"))
        sock = socket.socket(socket.AF_UNIX)
        self.addCleanup(sock.close)
        sock.bind(os.path.join(src, "work", "sock"))
        return src

    def test_special_files_are_left_out_and_named(self):
        def move(src, dest):
            os.rename(src, dest)
            return casedir.strip_special(dest)
        for keep in (casedir.copy_tree, move):
            with self.subTest(keep=keep.__name__):
                dest = os.path.join(self.dir.name, "kept-" + keep.__name__)
                left = keep(self.make_case("case-" + keep.__name__), dest)
                self.assertEqual(left, ["work/fifo (a FIFO)", "work/sock (a socket)"])
                with open(os.path.join(dest, "work", "link")) as f:
                    self.assertEqual(f.read(), "data\n")
                self.assertEqual(sorted(os.listdir(os.path.join(dest, "work"))),
                                 ["link", "sub"])


if __name__ == "__main__":
    unittest.main()
