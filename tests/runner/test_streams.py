#!/usr/bin/python3
"""A case's output split at the marks after each command, and the shell
function that prints the marks."""
import unittest

from transcript_runner import session, streams


SALT = b"SALT-1234"


def split(chunks):
    """The Streams of a shell whose standard output gives CHUNKS."""
    s = streams.Streams(SALT)
    for chunk in chunks:
        s.feed(1, chunk)
    s.finish()
    return [bytes(p) for p in s.out], s.status


class Marks(unittest.TestCase):
    def test_marks_split_the_output_wherever_the_chunks_end(self):
        data = b"src" + SALT + b" o 0 0\none\n" + SALT + b" o 1 3\ntwo" + SALT + b" o 2 0\n"
        for at in range(len(data) + 1):
            with self.subTest(at=at):
                self.assertEqual(split([data[:at], data[at:]]), (
                    [b"src", b"one\n", b"two", b""], [0, 3, 0]))

    def test_what_is_not_a_mark_is_output(self):
        table = [
            SALT + b" o %s %s\n",            # a trace of the function's format
            SALT + b" x 1\n",
            SALT[:-1] + b" o 0 0\n",
            SALT + b" o 0 0 and more\n",
            SALT + b" o 0 " + b"9" * 40,      # no newline near it
        ]
        for text in table:
            with self.subTest(text=text):
                self.assertEqual(split([b"a" + text + b"b"]), ([b"a" + text + b"b"], []))

    def test_both_marks_of_a_command_on_one_stream(self):
        # Standard error joined to standard output: its mark ends nothing more.
        data = SALT + b" o 0 0\n" + SALT + b" e 0\nout\n" + SALT + b" o 1 1\n" + \
            SALT + b" e 1\n"
        self.assertEqual(split([data]), ([b"", b"out\n", b""], [0, 1]))

    def test_the_function_shows_no_token(self):
        salt = b"BLADESIM-MARK-00ff"
        text = session.mark_function(salt, False)
        self.assertNotIn(salt.decode(), text)
        self.assertIn("\\102LADESIM-MARK-00ff o %s %s", text)


if __name__ == "__main__":
    unittest.main()
