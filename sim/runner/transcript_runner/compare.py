"""Output against its expected lines: whether it matches, the alignment of
the two, the difference as a report shows it, and how an output line is
written in a case file."""
import re

from transcript_runner.text import shown

# Output lines that would read back as something else in a case file, or
# that a reader would take for something else: a command line ("$ ", a bare
# "$", one indented as other formats indent it), a continuation (">"), a
# status ("?"), standard error ("!"), an escaped line ("@"), a case's header
# ("=="), and a line that ends in a pattern's word. Such a line is written
# with "@", which always reads back as the literal line.
DIRECTIVE = re.compile(r"[ \t]*\$( |\t|$)|[>?!@]|==|.*( \(re\)| \(glob\))$")


def render(line):
    """One output line as a case file writes it: escaped with "@" when needed."""
    newline = line.endswith(b"\n")
    body = line[:-1] if newline else line
    try:
        text = body.decode("utf-8")
        plain = text.isprintable() or text == ""
    except UnicodeDecodeError:
        text, plain = None, False
    if plain and newline and not text.endswith((" ", "\t")) and not DIRECTIVE.match(text):
        return text
    s = text.replace("\\", "\\\\") if plain else escaped_bytes(body)
    if s.endswith(" "):
        s = s[:-1] + "\\x20"
    return "@" + s + ("" if newline else "\\c")


def escaped_bytes(body):
    """BODY as an "@" line writes bytes that are not printable UTF-8."""
    out = []
    for b in body:
        c = chr(b)
        if c == "\\":
            out.append("\\\\")
        elif c == "\t":
            out.append("\\t")
        elif 0x20 <= b < 0x7f:
            out.append(c)
        else:
            out.append(f"\\x{b:02x}")
    return "".join(out)


def out_lines(data):
    """DATA as lines, each with its newline; a last one may lack it."""
    lines = data.split(b"\n")
    last = lines.pop()
    lines = [ln + b"\n" for ln in lines]
    if last:
        lines.append(last)
    return lines


def want_text(e):
    """An expected line as a report shows it."""
    if e.kind == "lit":
        return render(e.data + (b"\n" if e.newline else b""))
    return shown(e.text)


def align(want, got):
    """Pairs (i, j) of expected and output lines that match, in order, as
    many as can be had (at most 10^6 comparisons; then the leading and
    trailing ones that match)."""
    n, m = len(want), len(got)
    if n * m > 1_000_000:
        return align_ends(want, got)
    length = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n - 1, -1, -1):
        row, below = length[i], length[i + 1]
        for j in range(m - 1, -1, -1):
            row[j] = below[j + 1] + 1 if want[i].matches(got[j]) else max(below[j], row[j + 1])
    pairs, i, j = [], 0, 0
    while i < n and j < m:
        if want[i].matches(got[j]) and length[i][j] == length[i + 1][j + 1] + 1:
            pairs.append((i, j))
            i, j = i + 1, j + 1
        elif length[i + 1][j] >= length[i][j + 1]:
            i += 1
        else:
            j += 1
    return pairs


def align_ends(want, got):
    """The leading and trailing lines that match, paired."""
    n, m = len(want), len(got)
    pairs, i = [], 0
    while i < min(n, m) and want[i].matches(got[i]):
        pairs.append((i, i))
        i += 1
    k = 1
    while k <= min(n, m) - i and want[n - k].matches(got[m - k]):
        pairs.insert(i, (n - k, m - k))
        k += 1
    return pairs


def matches(want, data):
    """Whether the output DATA is what the lines WANT say."""
    if all(e.kind == "lit" for e in want):
        return data == b"".join(e.data + (b"\n" if e.newline else b"") for e in want)
    got = out_lines(data)
    return len(got) == len(want) and all(e.matches(g) for e, g in zip(want, got))


def differing(step, out, err, status):
    """Which of STEP's expectations its run's OUT, ERR and STATUS miss: a
    flag each for standard output, standard error and the exit status.
    Standard error is not compared where it is joined to the output or left
    unchecked, nor the status where the case gives none."""
    return (not matches(step.stdout, out),
            not step.merge_stderr and not step.ignore_stderr and not matches(step.stderr, err),
            step.status is not None and status != step.status)


def opcodes(want, got):
    """The alignment as difflib's opcodes: (tag, i1, i2, j1, j2)."""
    ops, pi, pj = [], 0, 0
    for i, j in align(want, got) + [(len(want), len(got))]:
        if i > pi or j > pj:
            tag = "replace" if i > pi and j > pj else "delete" if i > pi else "insert"
            ops.append((tag, pi, i, pj, j))
        if i < len(want):
            if ops and ops[-1][0] == "equal":
                ops[-1] = ("equal", ops[-1][1], i + 1, ops[-1][3], j + 1)
            else:
                ops.append(("equal", i, i + 1, j, j + 1))
        pi, pj = i + 1, j + 1
    return ops


def grouped(ops, context):
    """difflib's grouping of OPS, with CONTEXT lines around each change."""
    import difflib  # on a difference only

    class Opcodes(difflib.SequenceMatcher):
        """The grouping of difflib over an alignment of its own."""

        def __init__(self):  # pylint: disable=super-init-not-called
            pass

        def get_opcodes(self):
            return ops

    return Opcodes().get_grouped_opcodes(context)


def show_diff(want, data):
    """The difference of the output DATA from the lines WANT, as report lines."""
    got = out_lines(data)
    out = []
    for group in grouped(opcodes(want, got), 2):
        if out:
            out.append("    ...")
        for tag, i1, i2, j1, j2 in group:
            if tag == "equal":
                out += ["      " + want_text(e) for e in want[i1:i2]]
                continue
            out += ["    - " + want_text(e) for e in want[i1:i2]]
            out += ["    + " + render(g) for g in got[j1:j2]]
    return out
