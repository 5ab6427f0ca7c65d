"""The virtual card's control interface (the simulated library only): its inputs, set-up,
faults, protocol violations, trace, time and the message box's texts. Cards are numbered from 0
in the order of the PCI scan; the functions of the bus and driver set-up take the card first, those
of a card's inputs and faults take it as the keyword card (0 by default). Set the bus up before
the instrument's bring-up (Instrument(setup=...) or initialise=False); inputs take effect at the
next start of an acquisition.
"""
import ctypes
from dataclasses import dataclass

from .enums import Access, ExternalTrigger, Resources, Signal, Violation, _code


@dataclass(frozen=True)
class TraceEntry:
    """One access to a card's address spaces: space 0 holds the registers (offset is the
    register number), space 4 the data ports."""

    card: int
    kind: Access
    space: int
    offset: int
    value: int


@dataclass(frozen=True)
class Calibration:
    """A range's calibration record as stored: step in hundredths, span in fiftieths."""

    gain_own: int
    gain_cross: int
    zero: int
    zero_path1: int
    zero_path2: int
    step: int
    span: int


@dataclass(frozen=True)
class ExitState:
    """What the virtual driver held right after ExitInstrument."""

    registered_cards: int
    open_handles: int


class VirtualCard:
    def __init__(self, library):
        self._lib = library
        self.state_at_exit = None  # an ExitState once the instrument has been closed

    def _remember_exit(self):
        self.state_at_exit = ExitState(self._lib.SimRegisteredCards(), self._lib.SimOpenHandles())

    def reset(self):
        """Back to the defaults: one valid card, driver present, trace on and empty."""
        self._lib.SimReset()

    # The driver and the bus.
    def set_driver_present(self, present):
        self._lib.SimSetDriverPresent(int(bool(present)))

    def set_driver_version(self, version):
        self._lib.SimSetDriverVersion(int(version))

    def set_card_count(self, count):
        """0 to 8 matching cards; new ones have the default set-up."""
        self._lib.SimSetCardCount(int(count))

    # Card faults.
    def set_registration_fails(self, card, fails=True):
        self._lib.SimSetRegistrationFails(int(card), int(bool(fails)))

    def set_resources(self, card, mode):
        """How the card's resources match its base address registers (a Resources value)."""
        self._lib.SimSetResources(int(card), int(Resources(mode)))

    def set_interrupt_resource(self, card, present=True):
        self._lib.SimSetInterruptResource(int(card), int(bool(present)))

    def set_memory_answers(self, card, answers):
        """False: the serial memory does not answer (its data line floats high)."""
        self._lib.SimSetMemoryAnswers(int(card), int(bool(answers)))

    # The inputs.
    def set_signal(self, channel, kind=Signal.DC, amplitude=0.0, frequency=0.0, offset=0.0, phase=0.0, *, card=0):
        """A channel's (1 or 2) source: a Signal of amplitude (volts, peak), frequency (hertz),
        offset (volts; the value of DC) and phase (degrees at card time 0). Ends a replay."""
        self._lib.SimSetSignal(int(card), int(channel), int(Signal(kind)), float(amplitude),
                               float(frequency), float(offset), float(phase))

    def set_noise(self, channel, rms, seed=0, *, card=0):
        """Gaussian noise of that RMS (volts, 0 for none) on the channel, the same for a seed."""
        self._lib.SimSetNoise(int(card), int(channel), float(rms), int(seed))

    def replay(self, channel, volts, rate, loop=False, *, card=0):
        """Plays the voltages at `rate` samples per second from now on, once or looped."""
        import numpy as np

        data = np.ascontiguousarray(volts, dtype=np.float64)
        self._lib.SimSetReplay(int(card), int(channel), data.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
                               len(data), float(rate), int(bool(loop)))

    def set_external_trigger(self, kind, time=0.0, period=0.0, *, card=0):
        """The external trigger input: an ExternalTrigger at a card time and with a period, both
        in seconds."""
        self._lib.SimSetExternalTrigger(int(card), int(ExternalTrigger(kind)), round(time * 1e9), round(period * 1e9))

    def true_calibration(self, block, range_index, *, card=0):
        """What the card's analog path really does in calibration block 1 or 2, range 1 to 12."""
        from ._prototypes import SimCalibration

        record = SimCalibration()
        if not self._lib.SimGetTrueCalibration(int(card), int(block), int(range_index), ctypes.byref(record)):
            raise IndexError(f"no calibration block {block}, range {range_index} on card {card}")
        return Calibration(*(getattr(record, name) for name, _ in record._fields_))

    def set_true_calibration(self, block, range_index, calibration, *, card=0):
        from ._prototypes import SimCalibration

        record = SimCalibration(*(getattr(calibration, name) for name, _ in SimCalibration._fields_))
        self._lib.SimSetTrueCalibration(int(card), int(block), int(range_index), ctypes.byref(record))

    # Card faults of an acquiring card.
    def set_stuck_busy(self, stuck=True, *, card=0):
        self._lib.SimSetStuckBusy(int(card), int(bool(stuck)))

    def set_vanished(self, vanished=True, *, card=0):
        """A card gone from the bus: every read returns 0xFF, writes are lost."""
        self._lib.SimSetVanished(int(card), int(bool(vanished)))

    def set_vanish_after(self, accesses, *, card=0):
        """The card vanishes after that many further accesses (-1: never)."""
        self._lib.SimSetVanishAfter(int(card), int(accesses))

    # Protocol violations.
    def violations(self, kind=None, *, card=0):
        """Violations counted since the reset or the last clear: all, or those of a Violation."""
        if kind is None:
            return self._lib.SimViolationCount(int(card))
        return self._lib.SimViolationCountOf(int(card), int(Violation(kind)))

    def clear_violations(self, *, card=0):
        self._lib.SimClearViolations(int(card))

    # The serial memory image (8192 bytes).
    def write_memory(self, card, address, data):
        data = bytes(data)
        buffer = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
        self._lib.SimWriteMemory(int(card), int(address), buffer, len(data))

    def read_memory(self, card, address, length):
        buffer = (ctypes.c_uint8 * max(int(length), 1))()
        self._lib.SimReadMemory(int(card), int(address), buffer, int(length))
        return bytes(buffer)[: int(length)]

    # What the driver holds.
    @property
    def registered_cards(self):
        return self._lib.SimRegisteredCards()

    @property
    def open_handles(self):
        return self._lib.SimOpenHandles()

    def interrupt_handle(self, card):
        return self._lib.SimInterruptHandle(int(card))

    # The access trace.
    def set_trace(self, on):
        self._lib.SimTraceEnable(int(bool(on)))

    def clear_trace(self):
        self._lib.SimTraceClear()

    def trace(self):
        """Every access recorded since the last clear, in order."""
        from ._prototypes import SimAccess

        entry = SimAccess()
        found = []
        for index in range(self._lib.SimTraceCount()):
            if not self._lib.SimTraceGet(index, ctypes.byref(entry)):
                break
            found.append(TraceEntry(entry.card, _code(Access, entry.kind), entry.space, entry.offset, entry.value))
        return found

    # The card's own time.
    @property
    def time(self):
        """Seconds of card time since the reset (every bus access advances it)."""
        return self._lib.SimTimeNanoseconds() / 1e9

    @property
    def time_ns(self):
        return self._lib.SimTimeNanoseconds()

    def set_access_time(self, nanoseconds):
        self._lib.SimSetAccessTime(int(nanoseconds))

    # The message box.
    def messages(self):
        """The texts the message box showed, in order, since loading or the last clear."""
        texts = []
        for index in range(self._lib.SimMessageCount()):
            size = 256
            while True:
                buffer = ctypes.create_string_buffer(size)
                length = self._lib.SimGetMessage(index, buffer, size)
                if length < size:
                    break
                size = length + 1
            texts.append(buffer.value.decode("latin-1"))
        return texts

    def clear_messages(self):
        self._lib.SimClearMessages()

    # The I/O port space that in_port and out_port reach in this variant (0xFF until written).
    def set_port(self, port, value):
        self._lib.SimSetPort(int(port) & 0xFFFF, int(value) & 0xFF)

    def port(self, port):
        return self._lib.SimGetPort(int(port) & 0xFFFF)
