"""The caller codes of the library's settings, as enumerations."""
import enum


class MeasureMode(enum.IntEnum):
    """Which channels a measurement reads."""

    NONE = 0
    CH1 = 1
    CH2 = 2
    CHOP = 3  # both channels
    XY = 4  # both channels, one against the other


class Coupling(enum.IntEnum):
    AC = 0
    DC = 1


class TriggerSource(enum.IntEnum):
    CH1 = 0
    CH2 = 1
    EXTERNAL = 2
    AND = 3
    OR = 4
    NO_TRIGGER = 5
    PXI_EXTERNAL = 6
    XOR = 7
    ANALOG_EXTERNAL = 8


class TriggerMode(enum.IntEnum):
    """The kind of trigger (the library calls it the trigger mode)."""

    RISING = 0
    FALLING = 1
    IN_WINDOW = 2
    OUT_WINDOW = 3
    TV_LINE = 4
    TV_FIELD_ODD = 5
    TV_FIELD_EVEN = 6


class Resources(enum.IntEnum):
    """How a virtual card's resources match its base address registers."""

    ALL = 0  # both memory ranges match
    SOME = 1  # only the register range matches
    NONE = 2  # neither range matches


class Signal(enum.IntEnum):
    """The waveforms of a virtual card's signal source."""

    DC = 0
    SINE = 1
    SQUARE = 2
    TRIANGLE = 3


class ExternalTrigger(enum.IntEnum):
    """A virtual card's external trigger input."""

    NONE = 0
    RISING = 1  # one rising edge
    FALLING = 2  # one falling edge
    PERIODIC = 3  # rising every period, falling half a period later


class Violation(enum.IntEnum):
    """The protocol violations a virtual card counts."""

    SETUP = 0  # serial memory data changed with the rising clock, or a misplaced start or stop
    CONTENTION = 1  # serial memory data line driven high against the memory
    FIXED_BITS = 2  # register 0's fixed bits or register 1's always-set bit
    FRAMING = 3  # a front-end DAC word of the wrong length
    READOUT = 4  # a data port read while the ports are closed


class Access(enum.IntEnum):
    READ = 0
    WRITE = 1


def _code(enumeration, value):
    """The enumeration member for a code the library reported, or the plain code if it has none."""
    try:
        return enumeration(value)
    except ValueError:
        return value
