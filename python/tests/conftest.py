"""Fixtures of the Python tests: the worksheets written by wg2-make-python-fixtures (the fixture
writer), the wg2 program and the samples of examples/. CTest passes their places in
WG2_FIXTURE_TOOL, WG2_PROGRAM and WG2_EXAMPLES."""

import os
import pathlib
import subprocess

import pytest


def _tool(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set (the tests run from ctest)")
    return value


@pytest.fixture(scope="session")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("files")
    subprocess.run([_tool("WG2_FIXTURE_TOOL"), str(folder)], check=True)
    return folder


@pytest.fixture(scope="session")
def batch(tmp_path_factory):
    folder = tmp_path_factory.mktemp("batch")
    subprocess.run([_tool("WG2_FIXTURE_TOOL"), str(folder), "--batch", "300"], check=True)
    return folder


@pytest.fixture(scope="session")
def program():
    return _tool("WG2_PROGRAM")


@pytest.fixture(scope="session")
def examples():
    return pathlib.Path(_tool("WG2_EXAMPLES"))
