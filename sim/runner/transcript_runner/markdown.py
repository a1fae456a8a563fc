"""The examples of a document (--markdown): indented blocks whose first
line begins with "$ ", each a case whose commands' output and standard
error are one stream and whose status is not checked."""
import os

from transcript_runner.model import Case, Expect, Step
from transcript_runner.parse import read_data, split_lines
from transcript_runner.text import FileError, shown


def parse_markdown(path):
    """The examples of the document PATH as cases."""
    directory = os.path.dirname(os.path.abspath(path))
    lines = split_lines(read_data(path))
    cases = []
    i = 0
    while i < len(lines):
        if not (lines[i].startswith("    $ ") and (i == 0 or not lines[i - 1].strip())):
            i += 1
            continue
        case = Case(path, f"example at line {i + 1}", i + 1, directory)
        i = example(case, lines, i)
        cases.append(case)
    if not cases:
        raise FileError(f"{shown(path)}: no examples (indented blocks that begin with \"$ \")")
    return cases


def example(case, lines, i):
    """Fills CASE from the block that begins at LINES[I]: the index after it."""
    step = None
    while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
        text = lines[i][4:]
        if text.startswith("$ "):
            step = Step(text[2:], i + 1)
            step.status, step.merge_stderr = None, True
            case.steps.append(step)
        else:
            data = text.encode("utf-8", "surrogateescape")
            step.stdout.append(Expect("lit", data, True, text))
        if lines[i].strip():
            case.end = i + 1
        i += 1
    out = case.steps[-1].stdout
    while out and out[-1].data == b"":
        out.pop()
    return i
