"""The exceptions of quomc: Error, and one subclass for each way a robot call can fail."""

from __future__ import annotations

from ._status_codes import CODES


class Error(Exception):
    """A failure of the robot library.

    str(error) and error.message are the library's message, error.code its status code (a
    negative number, the same as in <quomc/robot.h>), error.errno the system's error number
    where a system call failed (0 otherwise).
    """

    code = CODES["QUOMC_ERR_INTERNAL"]

    def __init__(self, message: str, code: int | None = None, errno: int = 0) -> None:
        super().__init__(message)
        self.message = message
        if code is not None:
            self.code = code
        self.errno = errno


class ArgumentError(Error, ValueError):
    """An argument was refused (an unknown sensor name, samples below 1); nothing was sent."""

    code = CODES["QUOMC_ERR_ARGUMENT"]


class NoLinkError(Error):
    """The robot has no link: its descriptor is not open, or close() was called."""

    code = CODES["QUOMC_ERR_NO_LINK"]


class LinkIOError(Error, OSError):
    """A read from or a write to the robot failed; errno tells why."""

    code = CODES["QUOMC_ERR_IO"]


class GoneError(Error):
    """The robot has gone: its end of the link is closed (switched off, out of range, or the
    virtual robot ended)."""

    code = CODES["QUOMC_ERR_GONE"]


class NoAnswerError(Error, TimeoutError):
    """The robot gave no answer within the timeout."""

    code = CODES["QUOMC_ERR_TIMEOUT"]


class TooSlowError(Error):
    """The robot answers, but too slowly to finish the exchange in time."""

    code = CODES["QUOMC_ERR_TOO_SLOW"]


class EchoError(Error):
    """The robot's echo differed from the command. Not raised: such a call goes on, and warns
    with EchoWarning."""

    code = CODES["QUOMC_ERR_ECHO"]


class InterruptionError(Error):
    """A signal whose handler did not raise ended a wait (Ctrl-C raises KeyboardInterrupt)."""

    code = CODES["QUOMC_ERR_INTERRUPTED"]


class OpenError(Error):
    """The link could not be made: no such device, no Bluetooth adapter, connection refused."""

    code = CODES["QUOMC_ERR_OPEN"]


class NotFoundError(Error):
    """Bluetooth discovery found no board with that serial number."""

    code = CODES["QUOMC_ERR_NOT_FOUND"]


class InUseError(Error):
    """Another program holds the device through this library."""

    code = CODES["QUOMC_ERR_IN_USE"]


class NotADeviceError(Error):
    """The path is not a serial device the link can use (a regular file, a folder)."""

    code = CODES["QUOMC_ERR_NOT_A_DEVICE"]


class OutOfMemoryError(Error, MemoryError):
    """Memory ran out."""

    code = CODES["QUOMC_ERR_MEMORY"]


class PictureFileError(Error):
    """A picture file cannot be opened, written or decoded."""

    code = CODES["QUOMC_ERR_PICTURE_FILE"]


class ViewerError(Error):
    """The picture viewer cannot be started, or showed nothing."""

    code = CODES["QUOMC_ERR_VIEWER"]


class InternalError(Error):
    """An unexpected failure inside the library."""

    code = CODES["QUOMC_ERR_INTERNAL"]


ERRORS: tuple[type[Error], ...] = (
    ArgumentError, NoLinkError, LinkIOError, GoneError, NoAnswerError, TooSlowError, EchoError,
    InterruptionError, OpenError, NotFoundError, InUseError, NotADeviceError, OutOfMemoryError,
    PictureFileError, ViewerError, InternalError,
)
_BY_CODE = {error.code: error for error in ERRORS}
if sorted(_BY_CODE) != sorted(CODES.values()):
    raise ImportError(f"quomc's exceptions do not match the library's failure codes {CODES}")

# Tracebacks then name them as programs do: quomc.NoAnswerError.
for _error in (Error, *ERRORS):
    _error.__module__ = "quomc"


def error_for(code: int, message: str, errno: int = 0) -> Error:
    """The exception for a failure the library reported with code."""
    return _BY_CODE.get(code, InternalError)(message, code, errno)


class EchoWarning(UserWarning):
    """The robot's echo of a command differed from it; the call was completed and returned its
    result. str(warning) is the library's words for it. Now and then: noise on the radio; every
    time: the device is not the robot, or not raw."""


EchoWarning.__module__ = "quomc"

