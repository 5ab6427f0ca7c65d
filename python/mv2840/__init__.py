"""The MV2840 digitizer from Python: a pure-Python package over the library's C interface.

    import mv2840

    with mv2840.Instrument(simulate=True) as card:     # the virtual card; False for the card
        card.sample_frequency = 10e6                    # hertz
        card.ch1.sensitivity = 2.0                      # full scale, volts
        card.ch1.coupling = mv2840.Coupling.DC
        t, ch1, ch2 = card.measure()                    # numpy arrays: seconds, volts, volts

The library is looked for where mv2840._library says (the MV2840_LIBRARY_DIR environment
variable, the package's folder, the system's library path); card.library tells which file was
loaded and why.
"""
from ._library import ENVIRONMENT_VARIABLE, Library
from .enums import (Access, Coupling, ExternalTrigger, MeasureMode, Resources, Signal, TriggerMode,
                    TriggerSource, Violation)
from .errors import (
    InitFailedError,
    InstrumentClosedError,
    InvalidChannelError,
    InvalidValueError,
    LibraryNotFoundError,
    MissingFunctionError,
    MV2840Error,
    NoGeneratorError,
    NotAvailableError,
    NotInitialisedError,
    Status,
    StatusError,
)
from .instrument import NO_TIMEOUT, Channel, FunctionGenerator, Instrument, Measurement
from .sim import Calibration, ExitState, TraceEntry, VirtualCard

__version__ = "1.0.0"
