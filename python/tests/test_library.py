"""The wrapper against the library's headers, and how the library is found, loaded and unloaded."""
import ctypes
import os
import re

import pytest

import mv2840
from mv2840 import _library, _prototypes
from conftest import ROOT

C_TYPES = {
    "void": None,
    "uint8_t": ctypes.c_uint8,
    "uint16_t": ctypes.c_uint16,
    "uint32_t": ctypes.c_uint32,
    "uint64_t": ctypes.c_uint64,
    "int32_t": ctypes.c_int32,
    "int64_t": ctypes.c_int64,
    "double": ctypes.c_double,
    "SimAccess": _prototypes.SimAccess,
    "SimCalibration": _prototypes.SimCalibration,
}


def declarations(header):
    """name: (result, [arguments]) of every function a header declares, as ctypes types."""
    text = open(os.path.join(ROOT, "include", header)).read()
    found = {}
    for result, name, arguments in re.findall(r"MV2840_API\s+(\w+)\s+MV2840_CALL\s+(\w+)\(([^)]*)\)", text):
        types = []
        for argument in filter(None, (a.strip() for a in arguments.split(","))):
            if argument == "void":
                continue
            pointer = "*" in argument
            base = argument.replace("const", "").replace("*", " ").split()[0]
            types.append(ctypes.c_char_p if pointer and base == "char"
                         else ctypes.POINTER(C_TYPES[base]) if pointer else C_TYPES[base])
        found[name] = (C_TYPES[result], types)
    return found


@pytest.mark.parametrize("header, table", [("mv2840.h", _prototypes.INSTRUMENT),
                                           ("mv2840_sim.h", _prototypes.SIMULATION)])
def test_every_function_of_the_headers_is_wrapped_with_its_c_signature(header, table):
    assert declarations(header) == table


def test_the_wrapper_covers_the_export_table():
    table = open(os.path.join(ROOT, "export", "ExportTable.txt")).read()
    assert set(re.findall(r"^\d+\s+(\w+)\s+\d+\s*$", table, re.M)) == set(_prototypes.INSTRUMENT)
    assert len(_prototypes.INSTRUMENT) == 84


def test_the_library_is_found_through_the_environment_and_says_so(library_dir):
    with mv2840.Instrument(simulate=True) as card:
        assert card.library.found_by == f"the environment variable {mv2840.ENVIRONMENT_VARIABLE}"
        assert os.path.samefile(card.library.path, os.path.join(library_dir, "libmv2840sim.so.1"))
        assert str(card.library.path) in repr(card)


def test_an_explicit_path_comes_first(library_dir, monkeypatch):
    monkeypatch.setenv(mv2840.ENVIRONMENT_VARIABLE, "/nonexistent")
    path = os.path.join(library_dir, "libmv2840sim.so")
    with mv2840.Instrument(simulate=True, library=path) as card:
        assert card.library.found_by == "the path given"
        assert card.serial_number == 2840


def test_no_library_names_every_place_tried(monkeypatch, tmp_path):
    monkeypatch.setenv(mv2840.ENVIRONMENT_VARIABLE, str(tmp_path))
    monkeypatch.setattr(_library, "FILE_NAMES", {False: "libmv2840-absent.so.1", True: "libmv2840sim-absent.so.1"})
    with pytest.raises(mv2840.LibraryNotFoundError) as error:
        mv2840.Instrument(simulate=True)
    message = str(error.value)
    assert str(tmp_path / "libmv2840sim-absent.so.1") in message
    assert "the package's folder" in message and "the system's library path" in message
    assert mv2840.ENVIRONMENT_VARIABLE in message


@pytest.mark.parametrize("make", [
    lambda tmp: __import__("_ctypes").__file__,  # a shared object, loaded already, of another kind
    lambda tmp: (tmp / "libmv2840sim.so.1").write_bytes(b"not a library") and str(tmp / "libmv2840sim.so.1"),
])
def test_a_file_that_is_not_the_library_is_refused_with_the_reason(make, tmp_path):
    path = make(tmp_path)
    with pytest.raises(mv2840.LibraryNotFoundError) as error:
        mv2840.Instrument(simulate=True, library=path)
    assert path in str(error.value)
    assert re.search("exports no InitInstrument|invalid ELF header|file too short", str(error.value))


def test_closing_unloads_and_the_next_instrument_has_a_fresh_engine(library_dir):
    path = os.path.join(library_dir, "libmv2840sim.so.1")
    with mv2840.Instrument(simulate=True) as card:
        card.record_length = 1000
        assert _library.is_loaded(path)
    assert not _library.is_loaded(path)
    with mv2840.Instrument(simulate=True) as card:
        assert card.record_length == 512  # the engine's default again
        assert not card.library.private_copy


def test_a_library_held_elsewhere_is_loaded_as_a_private_copy(library_dir):
    path = os.path.join(library_dir, "libmv2840sim.so.1")
    held = ctypes.CDLL(path)
    try:
        held.SetRecordLength.argtypes = [ctypes.c_uint32]
        held.SetRecordLength(1000)
        with mv2840.Instrument(simulate=True) as first, mv2840.Instrument(simulate=True) as second:
            assert first.library.private_copy and second.library.private_copy
            assert os.path.samefile(first.library.source, path)
            first.record_length = 2000
            assert (first.record_length, second.record_length) == (2000, 512)
            copies = first.library.path, second.library.path
        assert not any(os.path.exists(c) for c in copies)  # the copies go with their instruments
        held.GetRecordLength.restype = ctypes.c_int32
        assert held.GetRecordLength() == 1000  # the other holder's engine was never touched
    finally:
        import _ctypes

        _ctypes.dlclose(held._handle)
