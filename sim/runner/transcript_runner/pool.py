"""The workers of -j: copies of this process (fork), each fed case numbers
through a pipe and answering each with its Result, two cases held by each
so that none waits for its next. This module, and pickle with it, is
imported by the runs that use workers only (docs/startup.md, the
transcript runner), and before the workers are forked, which each import
it again otherwise."""
import collections
import os
import pickle
import selectors
import signal
import struct

from transcript_runner import supervise
from transcript_runner.runner import Runner
from transcript_runner.text import Interrupted, WorkerEnded


def send(f, obj):
    data = pickle.dumps(obj)
    f.write(struct.pack(">Q", len(data)) + data)
    f.flush()


def receive(f):
    head = f.read(8)
    if len(head) < 8:
        return None
    (n,) = struct.unpack(">Q", head)
    return pickle.loads(f.read(n))


def frames(buf):
    """The objects whole in BUF, taken out of it in turn."""
    while len(buf) >= 8:
        (n,) = struct.unpack(">Q", buf[:8])
        if len(buf) < 8 + n:
            return
        obj = pickle.loads(bytes(buf[8:8 + n]))
        del buf[:8 + n]
        yield obj


def serve(args, shared, cases, inp, out):
    """A worker: case numbers on INP, each answered with its Result on OUT;
    ends at the end of INP or a signal. Its status."""
    supervise.SUBREAPER = None  # the parent's is not inherited
    runner = None
    try:
        runner = Runner(args, shared)
        while True:
            index = receive(inp)
            if index is None:
                return 0
            send(out, runner.run(cases[index], index))
    except Interrupted as e:
        return 128 + e.signum
    except OSError:  # the run ended without it
        return 2
    finally:
        if runner:
            runner.close(remove_base=False)


class Worker:
    """A copy of this process (fork) that runs cases: its STDIN takes case
    numbers, its STDOUT gives Results. Forked before any thread is started:
    a worker started as a new program takes longer to begin (docs/startup.md,
    the transcript runner)."""

    def __init__(self, args, shared, cases, others):
        to_child, from_child = os.pipe(), os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            status = 2
            try:
                os.close(to_child[1])
                os.close(from_child[0])
                for w in others:
                    w.stdin.close()
                    w.stdout.close()
                status = serve(args, shared, cases, os.fdopen(to_child[0], "rb"),
                               os.fdopen(from_child[1], "wb"))
            finally:
                os._exit(status)
        supervise.KEPT.add(self.pid)
        os.close(to_child[0])
        os.close(from_child[1])
        self.stdin = os.fdopen(to_child[1], "wb")
        self.stdout = os.fdopen(from_child[0], "rb")
        self.status = None
        self.held = collections.deque()  # the cases sent and not answered, in order

    def send_signal(self, signum):
        supervise.signal_quietly(os.kill, self.pid, signum)

    def wait(self):
        """Its status (waited for once), as subprocess gives one: -N for signal N."""
        if self.status is None:
            self.status = os.waitstatus_to_exitcode(os.waitpid(self.pid, 0)[1])
            supervise.KEPT.discard(self.pid)
        return self.status


class Pool:
    """N workers, each running one case at a time; results come back in
    any order, as (index, Result)."""

    def __init__(self, runner, args, cases, n):
        self.procs = []
        for k in range(n):
            self.procs.append(Worker(args, runner.shared(f"w{k}-"), cases, self.procs))

    def results(self, count):
        """The Results of cases 0 to COUNT - 1, as they come. Each worker
        holds two cases, so that it never waits for the next one."""
        todo = list(range(count))
        todo.reverse()
        busy, bufs = {}, {}
        with selectors.DefaultSelector() as sel:
            for p in self.procs:
                fd = p.stdout.fileno()
                os.set_blocking(fd, False)
                sel.register(fd, selectors.EVENT_READ, p)
                bufs[fd], busy[fd] = bytearray(), 0
            for _ in range(2):
                for p in self.procs:
                    if todo:
                        busy[p.stdout.fileno()] += 1
                        self.give(p, todo.pop())
            busy = {fd: n for fd, n in busy.items() if n}
            while busy:
                for key, _ in sel.select():
                    chunk = os.read(key.fd, 1 << 20)
                    if not chunk:
                        if key.data.held:
                            raise WorkerEnded(key.data.held[0], key.data.wait())
                        sel.unregister(key.fd)  # one with nothing left to run
                        continue
                    bufs[key.fd] += chunk
                    for result in frames(bufs[key.fd]):
                        key.data.held.popleft()
                        busy[key.fd] -= 1
                        if todo:
                            busy[key.fd] += 1
                            self.give(key.data, todo.pop())
                        if not busy[key.fd]:
                            del busy[key.fd]
                        yield result

    def running(self):
        """The cases that the workers run now (the first that each holds), in order."""
        return sorted(p.held[0] for p in self.procs if p.held)

    @staticmethod
    def give(worker, index):
        """Sends case INDEX to WORKER. One that ended has ended the case
        it was running: the pipe's end is the news of it, read after."""
        worker.held.append(index)
        try:
            send(worker.stdin, index)
        except BrokenPipeError:
            pass

    def close(self, signum=None):
        """Ends the workers: each when its case is done, or at once (SIGTERM)
        with SIGNUM."""
        for p in self.procs:
            try:
                if signum and p.status is None:
                    p.send_signal(signal.SIGTERM)
                p.stdin.close()
            except OSError:
                pass
        for p in self.procs:
            p.wait()
            p.stdout.close()
