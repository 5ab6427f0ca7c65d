"""The package's tests run on the virtual card, with the libraries of a build found through
MV2840_LIBRARY_DIR (scripts/test.sh sets it to the plain build's library folder)."""
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import mv2840  # noqa: E402

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")


@pytest.fixture(scope="session")
def library_dir():
    folder = os.environ.get(mv2840.ENVIRONMENT_VARIABLE)
    if not folder:
        pytest.fail(f"set {mv2840.ENVIRONMENT_VARIABLE} to the build's library folder")
    return folder


@pytest.fixture
def card(library_dir):
    """The virtual card, brought up; it must have seen no protocol violation by the end."""
    with mv2840.Instrument(simulate=True) as instrument:
        yield instrument
        assert instrument.sim.violations() == 0
