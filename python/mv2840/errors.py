"""Exceptions of the MV2840 package.

Every non-zero status that a function of the library returns is raised as a StatusError that
names the status and the call. Each status has its own subclass (InvalidValueError, ...); a
status that is the sum of two (SetAutoRanging's 48) is an instance of both subclasses.
"""
import enum


class Status(enum.IntFlag):
    """The library's status codes; the non-zero ones are single bits."""

    OK = 0
    INIT_FAILED = 1
    NOT_INITIALISED = 2
    NOT_AVAILABLE = 4
    NO_GENERATOR = 8
    INVALID_CHANNEL = 16
    INVALID_VALUE = 32


_MEANING = {
    Status.INIT_FAILED: "the bring-up failed: no driver, no card, or a card that does not identify",
    Status.NOT_INITIALISED: "the instrument has not been brought up",
    Status.NOT_AVAILABLE: "not available on this instrument",
    Status.NO_GENERATOR: "the instrument has no such generator",
    Status.INVALID_CHANNEL: "the channel is neither 1 nor 2",
    Status.INVALID_VALUE: "a value outside its accepted set or range",
}


class MV2840Error(Exception):
    """Base of every error this package raises."""


class LibraryNotFoundError(MV2840Error):
    """No library could be loaded; the message lists every place that was tried."""


class MissingFunctionError(MV2840Error):
    """The loaded library does not export a function that the package calls."""


class InstrumentClosedError(MV2840Error):
    """The instrument was closed; its library has been unloaded."""


class StatusError(MV2840Error):
    """A library call returned a non-zero status.

    Attributes: status (a Status), function (the name of the C function), arguments (what it was
    called with).
    """

    def __init__(self, function, status, arguments=()):
        self.function = function
        self.status = Status(status)
        self.arguments = tuple(arguments)
        names = " + ".join(bit.name for bit in _bits(self.status)) or str(int(status))
        meanings = "; ".join(_MEANING.get(bit, "unknown status") for bit in _bits(self.status))
        args = ", ".join(repr(a) for a in self.arguments)
        super().__init__(f"{function}({args}) returned {int(status)} ({names}): {meanings}")


class InitFailedError(StatusError):
    pass


class NotInitialisedError(StatusError):
    pass


class NotAvailableError(StatusError):
    pass


class NoGeneratorError(StatusError):
    pass


class InvalidChannelError(StatusError):
    pass


class InvalidValueError(StatusError):
    pass


_BY_BIT = {
    Status.INIT_FAILED: InitFailedError,
    Status.NOT_INITIALISED: NotInitialisedError,
    Status.NOT_AVAILABLE: NotAvailableError,
    Status.NO_GENERATOR: NoGeneratorError,
    Status.INVALID_CHANNEL: InvalidChannelError,
    Status.INVALID_VALUE: InvalidValueError,
}
_COMBINED = {}


def _bits(status):
    return [bit for bit in _BY_BIT if int(status) & int(bit)]


def error_class(status):
    """The exception class for a non-zero status: one subclass per bit, combined for sums."""
    classes = tuple(_BY_BIT[bit] for bit in _bits(status))
    if int(status) & ~sum(int(b) for b in _BY_BIT) or not classes:
        return StatusError
    if len(classes) == 1:
        return classes[0]
    if classes not in _COMBINED:
        name = "And".join(c.__name__.replace("Error", "") for c in classes) + "Error"
        _COMBINED[classes] = type(name, classes, {"__module__": __name__})
    return _COMBINED[classes]


def check(function, status, arguments=()):
    """Raises the StatusError for a non-zero status of `function`."""
    if status:
        raise error_class(status)(function, status, arguments)
