"""The commands a case calls and the environment it gets: hwx_cmd, its
links and bladesim of the build's or installation's bin/, started directly
or, in a cross build, through scripts that start each under the emulator."""
import os
import shlex


def find_commands(bindir):
    """The commands of BINDIR, by name: hwx_cmd, the links to it, bladesim."""
    hwx = os.path.join(bindir, "hwx_cmd")
    commands = {"hwx_cmd": hwx, "bladesim": os.path.join(bindir, "bladesim")}
    real = os.path.realpath(hwx)
    for entry in os.listdir(bindir):
        full = os.path.join(bindir, entry)
        if os.path.islink(full) and os.path.realpath(full) == real:
            commands[entry] = hwx
    return commands


def make_wrappers(base, bindir, commands, wrapper):
    """Cross builds: the commands as scripts that start each through the
    WRAPPER with argv[0] as the shell gave it, in a directory under BASE laid
    out like the installation (bin/ beside links to the rest). The
    directory of the scripts."""
    top = os.path.join(base, "prefix")
    cmddir = os.path.join(top, os.path.basename(bindir))
    os.makedirs(cmddir)
    parent = os.path.dirname(bindir)
    for entry in os.listdir(parent):
        if entry != os.path.basename(bindir):
            os.symlink(os.path.join(parent, entry), os.path.join(top, entry))
    # bash where there is one: dash sets an ignored SIGCHLD back to its
    # default, and a command is to see the caller's signal actions.
    shell = "/bin/bash" if os.access("/bin/bash", os.X_OK) else "/bin/sh"
    for name, target in commands.items():
        script = os.path.join(cmddir, name)
        with open(script, "w", encoding="utf-8") as f:
            f.write(f'#!{shell}\nexec {wrapper} -0 "$0" {shlex.quote(target)} "$@"\n')
        os.chmod(script, 0o755)
    return cmddir


# The variables this run reads, which a bladesim test inside a case is not to
# take as its own (write the caller's report, run one shard of its cases),
# and the simulator's directory of state outside the run.
RUN_VARIABLES = frozenset((
    "XDG_STATE_HOME", "XML_OUTPUT_FILE", "TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX",
    "TEST_SHARD_STATUS_FILE", "TESTBRIDGE_TEST_ONLY", "TEST_UNDECLARED_OUTPUTS_DIR",
    "TEST_PREMATURE_EXIT_FILE", "BLADESIM_TEST_CACHE_DIR"))


def run_env(cmddir, libexec, wrapper):
    """The environment every case starts from: the caller's without the
    simulator's own settings, the commands first on PATH, the stand-ins."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("KORVA_") and k not in RUN_VARIABLES}
    env.update({
        "PATH": cmddir + ":" + os.environ.get("PATH", os.defpath),
        "KORVA_SIM_LIBEXEC": libexec,
        "LC_ALL": "C",
    })
    # A bladesim test inside a case starts its commands the same way.
    if wrapper:
        env["BLADESIM_TEST_WRAPPER"] = wrapper
    return env


def case_env(env, case, top):
    """The environment of CASE, run in the directory TOP."""
    env = dict(env)
    env.update({"KORVA_SIM_DIR": os.path.join(top, "sim"), "HOME": os.path.join(top, "home"),
                "PWD": os.path.join(top, "work"), "TESTDIR": case.directory, "TESTTMP": top})
    return env
