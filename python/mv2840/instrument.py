"""The MV2840 as a Python instrument object."""
import ctypes
import datetime
import threading
import weakref
from dataclasses import dataclass
from ctypes import byref, c_double, c_uint8, c_uint16, c_uint32

import numpy as np

from ._library import Library
from .enums import Coupling, MeasureMode, TriggerMode, TriggerSource, _code
from .errors import InstrumentClosedError, MV2840Error, NotAvailableError, NoGeneratorError
from .sim import VirtualCard

NO_TIMEOUT = 0xFFFFFFFF  # the library's "no trigger time-out", in milliseconds
_U32_MAX = 0xFFFFFFFF
_hardware_lock = threading.Lock()
_hardware_open = [None]  # the open hardware instrument, if any (weak reference)


@dataclass(frozen=True)
class Measurement:
    """One record of both channels with its time axis.

    time: seconds, 0 at the trigger (the first post-trigger sample); ch1, ch2: volts (float64),
    or the raw samples (uint16, the 8-bit code in the high byte, 0x8000 mid-scale) when raw.
    Unpacks as (time, ch1, ch2).
    """

    time: np.ndarray
    ch1: np.ndarray
    ch2: np.ndarray
    sample_frequency: int
    raw: bool = False

    def __iter__(self):
        return iter((self.time, self.ch1, self.ch2))

    def __len__(self):
        return len(self.time)


def _u32(name, value):
    value = int(round(value))
    if not 0 <= value <= _U32_MAX:
        raise ValueError(f"{name} {value} does not fit the library's 32-bit unsigned argument")
    return value


def _flag(value):
    """A Boolean setting as its code: True 1, False 0; any other number is passed on unchanged,
    for the library to refuse."""
    return int(value)


class Instrument:
    """The MV2840 digitizer, or its virtual card with simulate=True.

        with mv2840.Instrument(simulate=True) as card:
            card.sample_frequency = 10e6
            card.ch1.sensitivity = 2.0
            t, ch1, ch2 = card.measure()

    Opening loads a fresh copy of the library (found as mv2840._library describes, see `library`)
    and brings the card up; closing (the end of the with block, close(), or the object's end)
    calls ExitInstrument, which releases the card, and unloads that copy. A bring-up that fails
    closes at once and raises InitFailedError.

    Arguments: simulate, the virtual card instead of the card; library, the path of the library
    file to load; address, passed to InitInstrument; setup, called with the virtual card (the
    `sim` attribute) before the bring-up; initialise=False leaves the bring-up to initialise().

    Every non-zero status is raised as a StatusError naming the status and the call (see
    mv2840.errors). Units are SI: volts, hertz, seconds, samples. Calls are expected one at a time
    from the thread that opened the instrument.
    """

    def __init__(self, simulate=False, *, library=None, address=0, setup=None, initialise=True):
        self.simulate = bool(simulate)
        self._lib = None
        if not self.simulate:
            with _hardware_lock:
                other = _hardware_open[0] and _hardware_open[0]()
                if other is not None and not other.closed:
                    raise MV2840Error("the library drives one card per process: close the open "
                                      "instrument first")
                self._lib = Library(False, library)
                _hardware_open[0] = weakref.ref(self)
        else:
            self._lib = Library(True, library)
        self.library = self._lib
        self.sim = VirtualCard(self._lib) if self.simulate else None
        self.exit_status = None
        self._finalizer = weakref.finalize(self, _release, self._lib, self.sim)
        self.ch1 = Channel(self, 1)
        self.ch2 = Channel(self, 2)
        self.generator = FunctionGenerator(self)
        try:
            if setup is not None:
                setup(self.sim)
            if initialise:
                self.initialise(address)
        except BaseException:
            self.close()
            raise

    # ---- life ---------------------------------------------------------------------------------

    def initialise(self, address=0):
        """Finds the card, identifies it and loads its calibration (InitInstrument)."""
        self._call("InitInstrument", int(address) & 0xFFFF)

    def close(self):
        """ExitInstrument, then unloads the library. Further calls raise InstrumentClosedError."""
        if self._lib is not None and self._finalizer.alive:
            self.exit_status = self._finalizer()

    @property
    def closed(self):
        return self._lib is None or not self._finalizer.alive

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        kind = "virtual MV2840" if self.simulate else "MV2840"
        state = "closed" if self.closed else f"library {self._lib.path}"
        return f"<{kind}, {state}>"

    @property
    def lib(self):
        """The loaded library, for calls by name (lib.GetRecordLength())."""
        if self.closed:
            raise InstrumentClosedError("the instrument is closed")
        return self._lib

    def _call(self, name, *arguments):
        return self.lib.call(name, *arguments)

    def _value(self, name, *arguments):
        return getattr(self.lib, name)(*arguments)

    def _get(self, name, ctype, *arguments):
        out = ctype()
        self._call(name, *arguments, byref(out))
        return out.value

    # ---- identification and limits -------------------------------------------------------------

    @property
    def serial_number(self):
        return self._get("GetSerialNumber", c_uint32)

    @property
    def calibration_date(self):
        """The date of the card's last calibration (1980-01-01 when the card holds none)."""
        packed = self._get("GetCalibrationDate", c_uint32)
        try:
            return datetime.date(packed & 0xFFFF, (packed >> 16) & 0xFF, packed >> 24)
        except ValueError:
            raise MV2840Error(f"GetCalibrationDate delivered no date: {packed:#010x}") from None

    @property
    def max_sample_frequency(self):
        return self._value("GetMaxSampleFrequency")

    @property
    def max_record_length(self):
        return self._value("GetMaxRecordLength")

    @property
    def available_resolutions(self):
        """The resolutions offered, in bits."""
        return [int(r) for r in self._list("GetAvailableResolutions")]

    @property
    def available_sensitivities(self):
        """The input ranges offered (full scale, volts), largest first."""
        return self._list("GetAvailableSensitivities")

    def _list(self, name):
        values = (c_double * 20)()
        self._call(name, values)
        return [v for v in values if v != 0.0]

    # ---- acquisition ---------------------------------------------------------------------------

    @property
    def measure_mode(self):
        return _code(MeasureMode, self._get("GetMeasureMode", c_uint8))

    @measure_mode.setter
    def measure_mode(self, mode):
        self._call("SetMeasureMode", int(mode))

    @property
    def resolution(self):
        """Bits per sample."""
        return self._get("GetResolution", c_uint8)

    @resolution.setter
    def resolution(self, bits):
        self._call("SetResolution", int(bits))

    @property
    def record_length(self):
        """Samples per record."""
        return self._value("GetRecordLength")

    @record_length.setter
    def record_length(self, samples):
        self._call("SetRecordLength", _u32("record length", samples))

    @property
    def post_samples(self):
        """Samples after the trigger."""
        return self._value("GetPostSamples")

    @post_samples.setter
    def post_samples(self, samples):
        self._call("SetPostSamples", _u32("post-trigger samples", samples))

    @property
    def pre_samples(self):
        """Samples before the trigger: the record length less the post-trigger samples."""
        return self.record_length - self.post_samples

    @property
    def sample_frequency(self):
        """Hertz. Setting picks the frequency the card can make; read it back to learn which."""
        return self._value("GetSampleFrequency")

    @sample_frequency.setter
    def sample_frequency(self, hertz):
        self.set_sample_frequency(hertz)

    def set_sample_frequency(self, hertz):
        """Sets the sample frequency and returns the one the card makes."""
        value = c_uint32(_u32("sample frequency", hertz))
        self._call("SetSampleFrequency", byref(value))
        return value.value

    @property
    def external_clock(self):
        return bool(self._get("GetExternalClock", c_uint16))

    @external_clock.setter
    def external_clock(self, on):
        self._call("SetExternalClock", _flag(on) & 0xFFFF)

    @property
    def dc_level_available(self):
        return self._value("GetDCLevelStatus") == 0

    # ---- trigger -------------------------------------------------------------------------------

    @property
    def trigger_source(self):
        return _code(TriggerSource, self._get("GetTriggerSource", c_uint8))

    @trigger_source.setter
    def trigger_source(self, source):
        self._call("SetTriggerSource", int(source))

    @property
    def trigger_mode(self):
        return _code(TriggerMode, self._get("GetTriggerMode", c_uint8))

    @trigger_mode.setter
    def trigger_mode(self, mode):
        self._call("SetTriggerMode", int(mode))

    @property
    def trigger_timeout(self):
        """Seconds after which a trigger is forced; None for no time-out."""
        ms = self._value("GetTriggerTimeOut")
        return None if ms == NO_TIMEOUT else ms / 1000

    @trigger_timeout.setter
    def trigger_timeout(self, seconds):
        if seconds is None:
            ms = NO_TIMEOUT
        else:
            ms = _u32("trigger time-out", seconds * 1000)
            if ms == NO_TIMEOUT:
                raise ValueError("a time-out of 4294967.295 s means none: pass None")
        self._call("SetTriggerTimeOut", ms)

    @property
    def pxi_trigger_slopes(self):
        return self._get("GetPXITriggerSlopes", c_uint8)

    @pxi_trigger_slopes.setter
    def pxi_trigger_slopes(self, bits):
        self._call("SetPXITriggerSlopes", int(bits) & 0xFF)

    @property
    def pxi_trigger_enables(self):
        return self._get("GetPXITriggerEnables", c_uint8)

    @pxi_trigger_enables.setter
    def pxi_trigger_enables(self, bits):
        self._call("SetPXITriggerEnables", int(bits) & 0xFF)

    # ---- measuring -----------------------------------------------------------------------------

    def channel(self, number):
        """A channel by number (1 or 2; any other number is refused by the library)."""
        return {1: self.ch1, 2: self.ch2}.get(number) or Channel(self, number)

    def measure(self, raw=False):
        """Runs one measurement (StartMeasurement) and returns its record of both channels."""
        self._call("StartMeasurement")
        return self.last_record(raw)

    def last_record(self, raw=False):
        """The record the last measurement left, in volts or raw, without measuring."""
        return self._record("GetMeasurementRaw" if raw else "GetMeasurement", raw)

    def sample(self, index, raw=False):
        """One position of the last record: (ch1, ch2), in volts or raw."""
        kind = c_uint16 if raw else c_double
        ch1, ch2 = kind(), kind()
        self._call("GetOneMeasurementRaw" if raw else "GetOneMeasurement", int(index), byref(ch1), byref(ch2))
        return ch1.value, ch2.value

    def _record(self, name, raw):
        n = max(self.record_length, 0)
        dtype, ctype = (np.uint16, c_uint16) if raw else (np.float64, c_double)
        ch1 = np.zeros(n, dtype)
        ch2 = np.zeros(n, dtype)
        pointer = ctypes.POINTER(ctype)
        self._call(name, ch1.ctypes.data_as(pointer), ch2.ctypes.data_as(pointer))
        frequency = self.sample_frequency
        index = np.arange(n, dtype=np.float64) - (n - self.post_samples)
        time = index / frequency if frequency > 0 else index
        return Measurement(time, ch1, ch2, frequency, raw)

    # The polled interface: start(), then poll ready (or running and triggered), then read().

    def start(self):
        """Starts an acquisition and returns at once (ADC_Start)."""
        self._call("ADC_Start")

    def abort(self):
        """Gives the acquisition up (ADC_Abort): lowers the running flag only."""
        self._call("ADC_Abort")

    @property
    def running(self):
        return bool(self._value("ADC_Running"))

    @property
    def ready(self):
        return bool(self._value("ADC_Ready"))

    @property
    def triggered(self):
        """The card's trigger status: 0 when no trigger was seen, else 2, 4 or 6."""
        return self._value("ADC_Triggered")

    def wait(self, polls=10_000_000):
        """Polls ready up to `polls` times; True once the acquisition has finished."""
        ready = self.lib.ADC_Ready
        for _ in range(int(polls)):
            if ready():
                return True
        return False

    def read(self, raw=False):
        """Transfers the record from the card (ADC_GetData / ADC_GetDataVolt) and returns it."""
        return self._record("ADC_GetData" if raw else "ADC_GetDataVolt", raw)

    # ---- square-wave generator -----------------------------------------------------------------

    @property
    def square_wave_available(self):
        return self._value("GetSquareWaveGenStatus") == 0

    @property
    def square_wave_frequency(self):
        """Hertz, as last set (0 before)."""
        return self._value("GetSquareWaveGenFrequency")

    @square_wave_frequency.setter
    def square_wave_frequency(self, hertz):
        value = c_uint32(_u32("square-wave frequency", hertz))
        self._call("SetSquareWaveGenFrequency", byref(value))

    # ---- processor ports and the functions this card lacks -------------------------------------

    def in_port(self, port):
        """A byte from a processor I/O port (the process needs port access)."""
        return self._value("InPort", int(port) & 0xFFFF)

    def out_port(self, port, value):
        """A byte to a processor I/O port (the process needs port access)."""
        self._value("OutPort", int(port) & 0xFFFF, int(value) & 0xFF)

    def set_digital_outputs(self, value=0):
        self._call("SetDigitalOutputs", value)

    def get_digital_outputs(self, value=0):
        self._call("GetDigitalOutputs", value)

    def get_digital_input_values(self, value=0):
        self._call("GetDigitalInputValues", value)

    def get_one_digital_value(self, a=0, b=0):
        self._call("GetOneDigitalValue", a, b)

    def get_active_kiv(self, value=0):
        self._call("GetActiveKiv", value)

    def set_active_kiv(self, value=0):
        self._call("SetActiveKiv", value)

    def set_dac_tarn(self, a=0, b=0, c=0, d=0):
        self._call("SetDACTarn", a, b, c, d)

    def set_motor_on(self, a=0, b=0):
        self._call("SetMotorOn", a, b)


def _release(library, sim):
    """ExitInstrument and unloading; runs once, from close() or at the instrument's end."""
    status = None
    try:
        if library.loaded:
            status = library.ExitInstrument()
            if sim is not None:
                sim._remember_exit()
    finally:
        library.unload()
    return status


class Channel:
    """One input channel: its range, coupling, DC level and its part of the trigger."""

    def __init__(self, instrument, number):
        self._instrument = weakref.proxy(instrument)  # no cycle: a dropped instrument closes at once
        self.number = number

    def __repr__(self):
        return f"<MV2840 channel {self.number}>"

    def _get(self, name, ctype):
        return self._instrument._get(name, ctype, self.number & 0xFF)

    def _set(self, name, value):
        self._instrument._call(name, self.number & 0xFF, value)

    @property
    def sensitivity(self):
        """The input range, as its full-scale value in volts. Setting picks the nearest range."""
        return self._get("GetSensitivity", c_double)

    @sensitivity.setter
    def sensitivity(self, volts):
        self.set_sensitivity(volts)

    def set_sensitivity(self, volts):
        """Sets the nearest range and returns its full-scale value in volts."""
        value = c_double(volts)
        self._instrument._call("SetSensitivity", self.number & 0xFF, byref(value))
        return value.value

    @property
    def auto_ranging(self):
        return bool(self._get("GetAutoRanging", c_uint8))

    @auto_ranging.setter
    def auto_ranging(self, on):
        self._set("SetAutoRanging", _flag(on) & 0xFF)

    @property
    def coupling(self):
        return _code(Coupling, self._get("GetCoupling", c_uint8))

    @coupling.setter
    def coupling(self, coupling):
        self._set("SetCoupling", int(coupling) & 0xFF)

    @property
    def dc_level(self):
        """The DC offset in volts."""
        return self._get("GetDcLevel", c_double)

    @dc_level.setter
    def dc_level(self, volts):
        self._set("SetDcLevel", float(volts))

    @property
    def trigger_level(self):
        """Volts, within ± the sensitivity; kept as a code that scales with the range."""
        return self._get("GetTriggerLevel", c_double)

    @trigger_level.setter
    def trigger_level(self, volts):
        self._set("SetTriggerLevel", float(volts))

    @property
    def trigger_hysteresis(self):
        """Volts."""
        return self._get("GetTriggerHys", c_double)

    @trigger_hysteresis.setter
    def trigger_hysteresis(self, volts):
        self._set("SetTriggerHys", float(volts))


class FunctionGenerator:
    """The function-generator settings the library keeps (an instrument without the generator
    raises NoGeneratorError on each)."""

    def __init__(self, instrument):
        self._instrument = weakref.proxy(instrument)

    def _get(self, name, ctype):
        return self._instrument._get(name, ctype)

    def _call(self, name, *arguments):
        self._instrument._call(name, *arguments)

    @property
    def available(self):
        return self._instrument._value("GetFunctionGenStatus") == 0

    @property
    def max_amplitude(self):
        return self._get("GetFuncGenMaxAmplitude", c_double)

    @property
    def frequency(self):
        """Hertz."""
        return self._get("GetFuncGenFrequency", c_double)

    @frequency.setter
    def frequency(self, hertz):
        self._call("SetFuncGenFrequency", byref(c_double(hertz)))

    @property
    def amplitude(self):
        """Volts."""
        return self._get("GetFuncGenAmplitude", c_double)

    @amplitude.setter
    def amplitude(self, volts):
        self._call("SetFuncGenAmplitude", float(volts))

    @property
    def signal_type(self):
        return self._get("GetFuncGenSignalType", c_uint16)

    @signal_type.setter
    def signal_type(self, code):
        self._call("SetFuncGenSignalType", int(code) & 0xFFFF)

    @property
    def dc_offset(self):
        """Volts."""
        return self._get("GetFuncGenDCOffset", c_double)

    @dc_offset.setter
    def dc_offset(self, volts):
        self._call("SetFuncGenDCOffset", float(volts))

    @property
    def symmetry(self):
        """A fraction from 0 to 1 (the library speaks percent)."""
        return self._get("GetFuncGenSymmetry", c_double) / 100

    @symmetry.setter
    def symmetry(self, fraction):
        self._call("SetFuncGenSymmetry", float(fraction) * 100)

    @property
    def output_on(self):
        return bool(self._get("GetFuncGenOutputOn", c_uint16))

    @output_on.setter
    def output_on(self, on):
        self._call("SetFuncGenOutputOn", _flag(on) & 0xFFFF)

    def load(self, waveform):
        """Fills the waveform memory with 16-bit samples (FillFuncGenMemory)."""
        data = np.ascontiguousarray(waveform, dtype=np.uint16)
        self._call("FillFuncGenMemory", len(data), data.ctypes.data_as(ctypes.POINTER(c_uint16)))

    def burst(self, value=0):
        self._call("FuncGenBurst", value)


__all__ = ["Instrument", "Channel", "FunctionGenerator", "Measurement", "NO_TIMEOUT",
           "NotAvailableError", "NoGeneratorError"]
