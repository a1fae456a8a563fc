"""The process that runs a session's cases, started by the plugin as

    python3 -I -S serve.py RUNNER_DIR

with the runner's package in RUNNER_DIR. Each case runs here as bladesim
test runs it, by the runner's Runner: this process becomes the subreaper of
the cases' processes and ends every one they leave behind, which it could
not do inside pytest's own process without ending the children of other
plugins and fixtures too. Frames of the runner's pool (pool.send and
pool.receive) go each way: first the settings of runner.settings(), then
a case at a time, answered by its Result; the end of the input ends it."""
import os
import sys


def serve(inp, out):
    """The loop of cases: its status."""
    from transcript_runner import supervise
    from transcript_runner.pool import receive, send
    from transcript_runner.runner import Runner, settings
    from transcript_runner.text import FileError, Interrupted

    given = receive(inp)
    if given is None:
        return 0
    supervise.take_signals()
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


def main():
    sys.path.insert(0, sys.argv[1])
    inp, out = sys.stdin.buffer, sys.stdout.buffer
    # The frames are all that goes to the plugin.
    sys.stdout = sys.stderr
    return serve(inp, out)


if __name__ == "__main__":
    sys.exit(main())
