"""The launcher's services to a Python server component.

notify(summary, body="") shows a desktop notification when the launcher was started
without a terminal, and does nothing otherwise; it returns at once and any thread may
call it.
"""

# The part of brackenvolde_host written in Python, run in the module's namespace once
# host_module.cpp has put notify and _write there: the standard streams every run gets,
# and what the host does in Python before and after a run.
import _ast  # the syntax tree's classes, without ast.py's import on every start
import builtins
import importlib.machinery
import io
import os
import sys
import threading  # first imported here, so Python's main thread is the one that started it
import types

__all__ = ["notify"]

# The top-level name by which a component declares that it serves on the launcher's
# sockets (--listen-fd), as a native module does by exporting
# brackenvolde_server_takes_listen_fd.
_TAKES_LISTEN_FD_NAME = "BRACKENVOLDE_TAKES_LISTEN_FD"


class _LineBuffer(io.RawIOBase):
    """sys.stdout.buffer: bytes, in the same lines as the text."""

    def __init__(self, fd):
        super().__init__()
        self._fd = fd

    def writable(self):
        return True

    def fileno(self):
        return self._fd

    def write(self, data):
        _write(self._fd, data)
        return memoryview(data).nbytes

    def close(self):
        pass  # the launcher's stream: it outlives the run


class _LineStream(io.TextIOBase):
    """sys.stdout and sys.stderr of a run: each line reaches the log whole, in one write;
    a line not ended yet waits for its end, its thread's, its run's or the launcher's.
    flush() has nothing to write out, so a line written in parts stays one line."""

    encoding = "utf-8"
    errors = "backslashreplace"
    line_buffering = True

    def __init__(self, fd, name):
        super().__init__()
        self._fd = fd
        self._name = name
        self.buffer = _LineBuffer(fd)

    @property
    def name(self):
        return self._name

    def writable(self):
        return True

    def fileno(self):
        return self._fd

    def isatty(self):
        return os.isatty(self._fd)

    def write(self, text):
        if not isinstance(text, str):
            raise TypeError(f"write() argument must be str, not {type(text).__name__}")
        _write(self._fd, text)
        return len(text)

    def close(self):
        pass  # the launcher's stream: it outlives the run


_STDOUT = _LineStream(1, "<stdout>")
_STDERR = _LineStream(2, "<stderr>")
_BASE_DIR = ""
_FIRST_MAIN = sys.modules["__main__"]


def _start(base_dir):
    """Once, as the interpreter starts: base_dir is BASE_DIR, where the host lies."""
    global _BASE_DIR
    _BASE_DIR = base_dir
    sys.stdout = sys.__stdout__ = _STDOUT
    sys.stderr = sys.__stderr__ = _STDERR


def _prepare_run(path, argv):
    """A fresh __main__ for the run of the component at path, made the main module; the
    run's sys.argv, BASE_DIR first on sys.path (then the component's own folder), and the
    host's streams. Returns the module, whose namespace the run executes in."""
    main = types.ModuleType("__main__")
    main.__file__ = path
    main.__cached__ = None
    main.__builtins__ = builtins
    main.__loader__ = importlib.machinery.SourceFileLoader("__main__", path)
    sys.modules["__main__"] = main
    sys.argv = list(argv)
    first = [_BASE_DIR]
    own_folder = os.path.dirname(path)
    if own_folder != _BASE_DIR:
        first.append(own_folder)
    sys.path[:] = first + [entry for entry in sys.path if entry not in first]
    sys.stdout = sys.__stdout__ = _STDOUT
    sys.stderr = sys.__stderr__ = _STDERR
    return main


def _end_run(main):
    """After the run of main: writes out the streams the run may have put in place of the
    host's, and gives __main__ back unless a later run has taken it meanwhile."""
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.flush()
        except Exception:  # a stream of the run's own that it closed: nothing to write
            pass
    if sys.modules.get("__main__") is main:
        sys.modules["__main__"] = _FIRST_MAIN


def _print_exception(error):
    """The exception that ended a run, on sys.stderr as Python prints it: through the run's
    own excepthook where it set one, otherwise its traceback written at once, so that no
    other thread's line lands inside it."""
    if sys.excepthook is not sys.__excepthook__:
        sys.excepthook(type(error), error, error.__traceback__)
        return
    import traceback

    sys.stderr.write("".join(traceback.format_exception(error)))


def _takes_listen_fd(path):
    """True when the component at path says BRACKENVOLDE_TAKES_LISTEN_FD = True at its top
    level. Read from its syntax tree, without running it; a file that cannot be read or
    parsed says False, and its run reports why."""
    try:
        with open(path, "rb") as source:
            tree = compile(source.read(), path, "exec", _ast.PyCF_ONLY_AST, dont_inherit=True)
    except (OSError, SyntaxError, ValueError):
        return False
    for node in tree.body:
        if isinstance(node, _ast.Assign):
            targets = node.targets
        elif isinstance(node, _ast.AnnAssign) and node.value is not None:
            targets = [node.target]
        else:
            continue
        if any(isinstance(target, _ast.Name) and target.id == _TAKES_LISTEN_FD_NAME for target in targets):
            return isinstance(node.value, _ast.Constant) and node.value.value is True
    return False
