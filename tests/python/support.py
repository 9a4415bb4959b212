"""What the Python modules' tests share: the build's programs and the sources, which ctest
names (BV_BUILD_BIN_DIR is also the folder the modules are imported from)."""
import os
import pathlib
import subprocess

BIN_DIR = pathlib.Path(os.environ["BV_BUILD_BIN_DIR"])
SOURCE_DIR = pathlib.Path(os.environ["BV_SOURCE_DIR"])


def run_program(name, *args, stdin=None, timeout=60):
    """A program of the build, run as a user runs it, with the tests' HOME; bounded in time."""
    return subprocess.run([str(BIN_DIR / name), *args], input=stdin, capture_output=True,
                          timeout=timeout, env=dict(os.environ))


def run_python(code, timeout=60):
    """Code in a fresh interpreter, Debian's as the tests', with the modules importable."""
    return subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True,
                          timeout=timeout, env=dict(os.environ))


def write_json(path, data):
    import json
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(data), encoding="utf-8")
    return path
