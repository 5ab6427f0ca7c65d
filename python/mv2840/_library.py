"""Finding, loading and unloading the MV2840 library.

The library owns one instrument per loaded copy: loading it creates the engine, ExitInstrument
destroys it, and only unloading and loading again gives a new one. A Library object is one
loaded copy; unload() really unloads it (dlclose on Linux, FreeLibrary on Windows). When the file
is already loaded in the process (by another instrument, or by other code that holds it), a
private copy of it is loaded from a temporary folder instead, so that the copy's engine is fresh.

Where the library is looked for, in this order:
1. the path given by the caller;
2. the folder named by the environment variable MV2840_LIBRARY_DIR;
3. the package's own folder (a library installed beside the package);
4. the system's library path (the dynamic loader's own search, by the library's SONAME).
"""
import ctypes
import logging
import os
import shutil
import sys
import tempfile

from . import _prototypes
from .errors import LibraryNotFoundError, MissingFunctionError, check

log = logging.getLogger("mv2840")

ENVIRONMENT_VARIABLE = "MV2840_LIBRARY_DIR"
_WINDOWS = sys.platform.startswith("win")
_STDCALL = _WINDOWS and ctypes.sizeof(ctypes.c_void_p) == 4

if _WINDOWS:
    FILE_NAMES = {False: "DLL.dll", True: "DLLsim.dll"}
else:
    FILE_NAMES = {False: "libmv2840.so.1", True: "libmv2840sim.so.1"}


def candidates(simulate, path=None):
    """The places to try, in order: (what to load, why it is tried there)."""
    name = FILE_NAMES[bool(simulate)]
    if path is not None:
        return [(os.fspath(path), "the path given")]
    found = []
    for folder in filter(None, os.environ.get(ENVIRONMENT_VARIABLE, "").split(os.pathsep)):
        found.append((os.path.join(folder, name), f"the environment variable {ENVIRONMENT_VARIABLE}"))
    found.append((os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "the package's folder"))
    found.append((name, "the system's library path"))
    return found


def _open(target):
    loader = ctypes.WinDLL if _STDCALL else ctypes.CDLL
    return loader(target, mode=getattr(os, "RTLD_LOCAL", 0) | getattr(os, "RTLD_NOW", 0))


def _close(cdll):
    import _ctypes

    if _WINDOWS:
        _ctypes.FreeLibrary(cdll._handle)
    else:
        _ctypes.dlclose(cdll._handle)


def is_loaded(target):
    """Whether the library file (a path, or a name for the loader's search) is loaded now."""
    if _WINDOWS:
        kernel32 = ctypes.WinDLL("kernel32")
        kernel32.GetModuleHandleW.restype = ctypes.c_void_p
        return bool(kernel32.GetModuleHandleW(os.path.basename(target)))
    try:
        held = ctypes.CDLL(target, mode=os.RTLD_NOLOAD | os.RTLD_LAZY)
    except OSError:
        return False
    _close(held)  # RTLD_NOLOAD took a reference of its own
    return True


class _DlInfo(ctypes.Structure):
    _fields_ = [
        ("dli_fname", ctypes.c_char_p),
        ("dli_fbase", ctypes.c_void_p),
        ("dli_sname", ctypes.c_char_p),
        ("dli_saddr", ctypes.c_void_p),
    ]


def _file_of(cdll, symbol):
    """The file a loaded library came from, found through one of its symbols."""
    if _WINDOWS:
        buffer = ctypes.create_unicode_buffer(32768)
        kernel32 = ctypes.WinDLL("kernel32")
        kernel32.GetModuleFileNameW(ctypes.c_void_p(cdll._handle), buffer, len(buffer))
        return buffer.value
    try:
        dladdr = ctypes.CDLL(None).dladdr
    except AttributeError:
        return None
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
    info = _DlInfo()
    address = ctypes.cast(getattr(cdll, symbol), ctypes.c_void_p)
    if dladdr(address, ctypes.byref(info)) and info.dli_fname:
        return os.path.realpath(os.fsdecode(info.dli_fname))
    return None


class Library:
    """One loaded copy of the library, with every exported function bound to its C signature.

    Functions are attributes: lib.GetRecordLength(). call(name, *args) raises the StatusError of
    a non-zero status. Attributes: path (the file loaded), found_by (why it was found there),
    simulate, private_copy (the file was already loaded, so a copy of it was loaded instead) and
    source (the file found, which is path unless a private copy was loaded).
    """

    def __init__(self, simulate=False, path=None):
        self.simulate = bool(simulate)
        self.private_copy = False
        self._copy_dir = None
        self._cdll = None
        tried = []
        for target, reason in candidates(simulate, path):
            local = os.sep in target or (os.altsep or os.sep) in target
            if local and not os.path.exists(target):
                tried.append(f"  {target} ({reason}): no such file")
                continue
            try:
                self._load(target)
            except OSError as error:
                tried.append(f"  {target} ({reason}): {error}")
                continue
            self.found_by = reason
            break
        else:
            variant = "simulated library" if simulate else "library"
            raise LibraryNotFoundError(
                f"the MV2840 {variant} ({FILE_NAMES[bool(simulate)]}) was not found; tried:\n"
                + "\n".join(tried)
                + f"\nset {ENVIRONMENT_VARIABLE} to the folder that holds it, or install it"
            )
        self.path = _file_of(self._cdll, "InitInstrument") or self._loaded_as
        self.source = self._source or self.path
        how = f" (a private copy of {self.source}, which was loaded already)" if self.private_copy else ""
        log.info("loaded %s, found through %s%s", self.path, self.found_by, how)
        self._bound = {}

    def _load(self, target):
        self._source = None
        if is_loaded(target):
            # Its engine belongs to whoever loaded it: take a copy with an engine of its own.
            held = _open(target)
            ours = hasattr(held, "InitInstrument")
            source = ours and _file_of(held, "InitInstrument") or target
            _close(held)
            if not ours:
                raise OSError("not the MV2840 library: it exports no InitInstrument")
            self._copy_dir = tempfile.mkdtemp(prefix="mv2840-")
            copy = os.path.join(self._copy_dir, os.path.basename(source))
            shutil.copyfile(source, copy)
            target = copy
            self.private_copy = True
            self._source = source
        self._cdll = _open(target)
        self._loaded_as = target
        if not hasattr(self._cdll, "InitInstrument"):
            self.unload()
            raise OSError("not the MV2840 library: it exports no InitInstrument")

    @property
    def loaded(self):
        return self._cdll is not None

    def exports(self, name):
        """Whether the loaded library exports the function."""
        return self._cdll is not None and hasattr(self._cdll, name)

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        prototype = _prototypes.INSTRUMENT.get(name) or _prototypes.SIMULATION.get(name)
        if prototype is None:
            raise AttributeError(f"the MV2840 library has no function {name}")
        bound = self.__dict__.get("_bound", {}).get(name)
        if bound is None:
            if self._cdll is None:
                raise MissingFunctionError(f"{name}: the library has been unloaded")
            try:
                bound = getattr(self._cdll, name)
            except AttributeError:
                raise MissingFunctionError(f"{self.path} does not export {name}") from None
            bound.restype, bound.argtypes = prototype[0], prototype[1]
            self._bound[name] = bound
        return bound

    def call(self, name, *arguments):
        """Calls a function whose result is a status; raises the StatusError of a non-zero one."""
        function = getattr(self, name)
        shown = [_plain(a) for a in arguments]
        status = function(*arguments)
        check(name, status, shown)
        return status

    def unload(self):
        """Unloads this copy. Its functions must not be called afterwards; they are forgotten."""
        if self._cdll is not None:
            self._bound = {}
            _close(self._cdll)
            self._cdll = None
        if self._copy_dir is not None:
            shutil.rmtree(self._copy_dir, ignore_errors=True)
            self._copy_dir = None

    def __repr__(self):
        state = "" if self.loaded else ", unloaded"
        return f"<mv2840 library {self.__dict__.get('path')!r} found through {self.__dict__.get('found_by')}{state}>"


class _Shown:
    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


def _plain(argument):
    """An argument as an error message shows it, taken before the call: a number as itself, a
    pointer to one value as & and the value it pointed to, an array as an array."""
    if hasattr(argument, "_obj"):  # byref()
        return _Shown("&" + repr(getattr(argument._obj, "value", argument._obj)))
    if isinstance(argument, (ctypes._Pointer, ctypes.Array)):
        return _Shown("<array>")
    return getattr(argument, "value", argument)
