"""The sweep's points as the library selects answers: its tables of
operations against the list of platform operations, a call-log line of each
kind to its point, and the answer lines that fail one of them."""
import os
import re
import sys
import unittest

from transcript_runner import sweep_points as sp

OPS_DEF = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "platform",
                       "platform_ops.def")


def listed():
    """The operations of the list, by kind: (name, selecting kinds) and the
    trace's steps."""
    with open(OPS_DEF, encoding="utf-8") as f:
        text = f.read()
    ops, steps = {}, set()
    # A function's row names its parameters by role: a SELECTOR is a number
    # that selects its answers, a SELECTOR_TEXT a text, the TRIGGER's request
    # two numbers (platform_rows.h).
    kind = {"SELECTOR": "n", "SELECTOR_TEXT": "t", "TRIGGER": "nn"}
    for m in re.finditer(r"^PLATFORM_FUNCTION\((\w+),(.*)$", text, re.M):
        roles = re.findall(r"\b(SELECTOR_TEXT|SELECTOR|TRIGGER)\(", m.group(2))
        ops[m.group(1)] = "".join(kind[r] for r in roles)
    for m in re.finditer(r"^DEVICE_STEP\(\"([\w.]+)\"", text, re.M):
        ops[m.group(1)] = ""
    for m in re.finditer(r"^STANDIN_RUN\(\"(\w+)\", \"(\w*)\"", text, re.M):
        ops[m.group(1)] = m.group(2)
    for m in re.finditer(r"^TRACE_STEP\(\"([\w.]+)\"", text, re.M):
        steps.add(m.group(1))
    return ops, steps


class Tables(unittest.TestCase):
    def test_every_operation_of_the_list_is_a_point_selected_as_its_answers_are(self):
        ops, steps = listed()
        self.assertGreater(len(ops), 20)
        self.assertEqual(sp.OPERATIONS, set(ops))
        for op, kinds in ops.items():
            want = {"nn": sp.BY_NUMBERS, "t": sp.BY_TEXT, "": sp.ANY_CALL}[kinds]
            self.assertIn(op, want, op)
            self.assertIn(op, sp.FAILURES)
            self.assertNotEqual(sp.FAILURES[op], 0)
        self.assertFalse(steps & sp.OPERATIONS)  # dev.close and system take no fault


class Points(unittest.TestCase):
    LOG = b"\n".join([
        b"sysModInit_v1",
        b"hilGetPLLSync 1 3 0",
        b"hilGetMMIData 8 17 1 0",
        b"hilGetPLLSync 1 4 0",
        b"hilGetPLLSync 1 3 3",
        b'diagSendparamToTmethod "-ports 3/0\\n" oscillatortest',
        b"oscillatortest -ports 3/0 KORVA_SLOTNO=3",
        b"dev.close",
        b"spinfab -nmegs 10 -ports \"2\"",
        b"sysModClose",
    ]) + b"\n"

    def test_each_call_is_its_operation_arguments_and_place(self):
        got = [(p.name, p.at) for p in sp.points_of(self.LOG)]
        self.assertEqual(got, [
            ("sysModInit_v1 #1", 0), ("hilGetPLLSync(1,3) #1", 1), ("hilGetMMIData(8,17) #1", 2),
            ("hilGetPLLSync(1,4) #1", 3), ("hilGetPLLSync(1,3) #2", 4),
            ('diagSendparamToTmethod("-ports 3/0\\n") #1', 5),
            ('oscillatortest("-ports 3/0\\n") #1', 6),
            ('spinfab("-nmegs 10 -ports \\"2\\"") #1', 8), ("sysModClose #1", 9)])

    def test_the_answers_that_fail_one_point(self):
        second = sp.points_of(self.LOG)[4]
        self.assertEqual(sp.scenario_text(second, 5),
                         "answer hilGetPLLSync(1,3) 0 5\nanswer hilGetPLLSync *\n")
        first = sp.points_of(self.LOG)[0]
        self.assertEqual(sp.scenario_text(first, 5),
                         "answer sysModInit_v1 5\nanswer sysModInit_v1 *\n")

    def test_texts_are_escaped_as_the_call_log_escapes_them(self):
        self.assertEqual(sp.escape(b'a"b\\c\nd\x01\x7f\0'), 'a\\"b\\\\c\\nd\\x01\\x7f\\0')

    def test_the_command_that_made_a_call_from_a_trace(self):
        trace = b"\n".join([
            b"10 trace 1 2027-01-04T00:00:00Z /x/bin/getpllstatus --slot 3",
            b"10 sysModInit_v1 -> 0 handle 7",
            b"10 hilGetPLLSync 1 3 0 -> 0 state 3",
            b"10 exit 0",
            b"11 trace 1 2027-01-04T00:00:00Z getpllstatus --slot 3",
            b"11 hilGetPLLSync 1 3 0 -> 5",
            b"11 exit 1",
        ]) + b"\n"
        second = sp.points_of(self.LOG)[4]
        self.assertEqual(sp.command_of(trace, second), ("getpllstatus --slot 3", 1))
        self.assertIsNone(sp.command_of(trace, sp.points_of(self.LOG)[3]))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
