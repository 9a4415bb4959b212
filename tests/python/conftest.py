"""Shared setup of the Python modules' tests: HOME is a fresh folder for the whole run, set
before anything asks for DEFAULT_CONFIG_PATH, which is worked out from HOME when first used."""
import os
import pathlib
import shutil
import tempfile

import pytest

_HOME = tempfile.mkdtemp(prefix="bv-python-home-")
os.environ["HOME"] = _HOME


def pytest_unconfigure(config):
    shutil.rmtree(_HOME, ignore_errors=True)


@pytest.fixture
def home():
    return pathlib.Path(_HOME)
