"""Retries (--retries N, or a retries line): a case that fails is tried
again, each try on a fresh blade, up to N more times. One that passes on a
later try is flaky: its Result is the passing try's, the failed tries
before it in other_tries. One that fails every try keeps its first try's
Result, the later tries in other_tries, and a line more in its report that
says how many tries it had. A skipped try ends the tries as a pass does;
its failed tries before it are kept as a flaky case's are."""


def retried(try_case, case, index, retries):
    """The Result of CASE (numbered INDEX) tried by TRY_CASE(case, index,
    keep) up to 1 + RETRIES times; only the first try is kept under
    --keep-failed, so that the report's directory is the report's try's."""
    failed = []
    while True:
        result = try_case(case, index, not failed)
        result.tries = len(failed) + 1
        if not result.report:
            result.other_tries = failed
            if failed:
                result.start, result.started = failed[0].start, failed[0].started
                result.time += sum(r.time for r in failed)
            return result
        failed.append(result)
        if len(failed) > retries:
            break
    first = failed[0]
    first.tries, first.other_tries = len(failed), failed[1:]
    if first.other_tries:
        first.time = sum(r.time for r in failed)
        first.report.append(f"{case.title()}: failed all {len(failed)} tries")
    return first


def tries_line(case, result):
    """The line that says a flaky case passed on a later try."""
    failed = len(result.other_tries)
    return (f"{case.title()}: flaky: passed on try {result.tries} after {failed} "
            f"failed {'try' if failed == 1 else 'tries'}")
