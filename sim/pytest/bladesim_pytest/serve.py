"""The processes that run what the plugin starts, started by it as

    python3 -I -S serve.py RUNNER_DIR cases [tied]
    python3 -I -S serve.py RUNNER_DIR programs [tied]

with the runner's package in RUNNER_DIR. Each becomes the subreaper of the
processes it starts and ends every one they leave behind, which it could
not do inside pytest's own process without ending the children of other
plugins and fixtures too; a tied one ends, with what it started, when
pytest's process does. Frames of the runner's pool (pool.send and pool.receive) go
each way; the end of the input ends the process.

- cases: the session's cases, each run as bladesim test runs it, by the
  runner's Runner: first the settings of runner.settings(), then a case at
  a time, answered by its Result.
- programs: the programs of one Blade (Blade.run), each a request (argv,
  cwd, env, input, timeout) answered when the program ends, as a case's
  command ends: what it left running goes on until the end of the input,
  and is ended then, as a case's is at the case's end."""
import os
import signal
import sys
import tempfile


def die_with_parent():
    """Asks for SIGTERM when the process that started this one ends (pytest
    ended by a signal, or by pytest-timeout's os._exit)."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM, 0, 0, 0)  # PR_SET_PDEATHSIG
    except (ImportError, OSError, AttributeError):
        pass


def serve_cases(inp, out):
    """The loop of cases: its status."""
    from transcript_runner.pool import receive, send
    from transcript_runner.runner import Runner, settings
    from transcript_runner.text import FileError, Interrupted

    given = receive(inp)
    if given is None:
        return 0
    try:
        if given.get("keep_failed"):
            os.makedirs(given["keep_failed"], exist_ok=True)
        runner = Runner(settings(given.pop("bindir"), **given))
    except (FileError, OSError) as e:
        send(out, ("error", str(e).rstrip("\n")))
        return 2
    try:
        send(out, ("ready", None))
        while True:
            case = receive(inp)
            if case is None:
                return 0
            send(out, ("result", runner.run(case)))
    except Interrupted as e:
        return 128 + e.signum
    except OSError as e:  # the plugin has gone, or a case's directory cannot be made
        print(f"bladesim_pytest: cannot run a case: {e.strerror or e}", file=sys.stderr)
        return 2
    finally:
        runner.close()


class Output:
    """A program's standard output and error, all of them (supervise.Reader's
    streams)."""

    def __init__(self):
        self.data = {1: bytearray(), 2: bytearray()}

    def feed(self, which, chunk):
        self.data[which] += chunk
        return True


def end_group(pid):
    """Ends the process group of the program PID, not reaped yet: SIGTERM,
    and SIGKILL when it is still there after the runner's grace."""
    import time

    from transcript_runner import supervise
    supervise.signal_quietly(os.killpg, pid, signal.SIGTERM)
    deadline = time.monotonic() + supervise.GRACE
    while not supervise.shell_ended(pid) and time.monotonic() < deadline:
        time.sleep(0.01)
    supervise.signal_quietly(os.killpg, pid, signal.SIGKILL)


def run_program(argv, cwd, env, input, timeout):
    """Runs one program to its end, or to TIMEOUT seconds (then its process
    group is ended): ("done", status, stdout, stderr), ("timeout", None,
    stdout, stderr), or ("oserror", errno, strerror, path) when it cannot be
    started. What it leaves running is left to the end of the input."""
    import shutil
    import time

    from transcript_runner import spawn, supervise
    program = argv[0]
    if "/" not in program:
        program = shutil.which(program, path=env.get("PATH", os.defpath)) or program
    with tempfile.TemporaryFile() as given:
        given.write(input or b"")
        given.seek(0)
        try:
            proc = spawn.start(program, argv, cwd, env, stdin=given.fileno())
        except OSError as e:
            return ("oserror", e.errno, e.strerror, argv[0] if e.filename == program else cwd)
    output = Output()
    reader = supervise.Reader(proc, output)
    timed_out = False
    try:
        timed_out = reader.until_exit(time.monotonic() + timeout)
        if timed_out:  # its group ended as a case's is at its timeout
            end_group(proc.pid)
        # What is there already; what it left running may hold the pipes open.
        while reader.pipes_open() and reader.poll.poll(0):
            reader.read(0)
    except BaseException:
        supervise.signal_quietly(os.killpg, proc.pid, signal.SIGKILL)
        raise
    finally:
        reader.close()
        status = proc.wait()
        proc.close()
    return ("timeout" if timed_out else "done", None if timed_out else status,
            bytes(output.data[1]), bytes(output.data[2]))


def serve_programs(inp, out):
    """The loop of a Blade's programs: its status."""
    from transcript_runner import supervise
    from transcript_runner.pool import receive, send
    from transcript_runner.text import Interrupted

    supervise.become_subreaper()
    try:
        while True:
            asked = receive(inp)
            if asked is None:
                return 0
            send(out, run_program(**asked))
    except Interrupted as e:
        return 128 + e.signum
    except OSError:  # the plugin has gone
        return 2
    finally:
        # What the programs left running, as a case's at its end: SIGTERM,
        # then SIGKILL after the runner's grace.
        supervise.terminate(None, True)
        supervise.end_orphans(None)


def main():
    sys.path.insert(0, sys.argv[1])
    from transcript_runner import supervise
    if "tied" in sys.argv[3:]:
        die_with_parent()
    supervise.take_signals()
    inp, out = sys.stdin.buffer, sys.stdout.buffer
    # The frames are all that goes to the plugin.
    sys.stdout = sys.stderr
    return (serve_programs if sys.argv[2] == "programs" else serve_cases)(inp, out)


if __name__ == "__main__":
    sys.exit(main())
