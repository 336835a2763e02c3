"""Drive a Scribbler robot with the Vimbo board, real or virtual, from Python.

    import quomc

    with quomc.Robot("/dev/rfcomm0") as robot:
        robot.beep(0.5, 880)
        print(robot.name, robot.obstacle())
        picture = robot.take_picture()

quomc.sim.VirtualRobot starts the virtual robot quomc-sim; with pytest, the fixtures
virtual_robot, virtual_sim and robot come with the package.

Every failure raises a subclass of quomc.Error (help(quomc.Error) tells its fields):
ArgumentError (a ValueError), NoLinkError, LinkIOError (an OSError), GoneError, NoAnswerError
(a TimeoutError), TooSlowError, EchoError, InterruptionError, OpenError, NotFoundError,
InUseError, NotADeviceError, OutOfMemoryError (a MemoryError), PictureFileError, ViewerError
and InternalError; help(quomc.GoneError) and so on says what each means. A wrong echo of
the robot is a warning, quomc.EchoWarning, and the call goes on.
"""

# The exceptions are named here one by one ("X as X": each is part of the package) but kept out
# of __all__, so that help(quomc) shows the robot and not each exception's inherited methods.
from ._errors import (
    ArgumentError as ArgumentError,
    EchoError as EchoError,
    EchoWarning as EchoWarning,
    Error as Error,
    GoneError as GoneError,
    InternalError as InternalError,
    InterruptionError as InterruptionError,
    InUseError as InUseError,
    LinkIOError as LinkIOError,
    NoAnswerError as NoAnswerError,
    NoLinkError as NoLinkError,
    NotADeviceError as NotADeviceError,
    NotFoundError as NotFoundError,
    OpenError as OpenError,
    OutOfMemoryError as OutOfMemoryError,
    PictureFileError as PictureFileError,
    TooSlowError as TooSlowError,
    ViewerError as ViewerError,
)
from ._quomc import Picture, Robot, load_picture
from . import _picture
from ._sensors import Sensors, Three, Two, sensors as _sensors

Robot.sensors = _sensors  # type: ignore[assignment]
Picture.save = _picture.save  # type: ignore[assignment]
Picture.to_array = _picture.to_array  # type: ignore[assignment]
Picture._repr_jpeg_ = _picture.repr_jpeg  # type: ignore[assignment]
Picture.__eq__ = _picture.equal  # type: ignore[assignment]
Picture.__hash__ = None  # type: ignore[assignment]
Picture.__copy__ = _picture.copied  # type: ignore[assignment]
Picture.__deepcopy__ = _picture.deep_copied  # type: ignore[assignment]
Picture.__reduce_ex__ = _picture.reduced  # type: ignore[assignment]

from . import _signatures  # noqa: E402

_stub = _signatures.stub_signatures()
_signatures.install(Robot, _stub["Robot"])
_signatures.install(Picture, _stub["Picture"])
load_picture = _signatures._carrying(load_picture, _stub[""]["load_picture"], False)

from . import sim  # noqa: E402  (quomc.sim needs no import of its own)

__version__ = "@PROJECT_VERSION@"

__all__ = [
    "Error",
    "Picture",
    "Robot",
    "Sensors",
    "Three",
    "Two",
    "load_picture",
]
