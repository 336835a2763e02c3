"""Drive a Scribbler robot with the Vimbo board, real or virtual, from Python.

    import quomc

    with quomc.Robot("/dev/rfcomm0") as robot:
        robot.beep(0.5, 880)
        print(robot.name, robot.obstacle())
        picture = robot.take_picture()

quomc.sim.VirtualRobot starts the virtual robot quomc-sim; with pytest, the fixtures
virtual_robot and robot come with the package.
"""

from ._errors import (
    ArgumentError,
    EchoError,
    EchoWarning,
    Error,
    GoneError,
    InternalError,
    InterruptionError,
    InUseError,
    LinkIOError,
    NoAnswerError,
    NoLinkError,
    NotADeviceError,
    NotFoundError,
    OpenError,
    OutOfMemoryError,
    PictureFileError,
    TooSlowError,
    ViewerError,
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

from . import sim  # noqa: E402  (quomc.sim needs no import of its own)

__version__ = "@PROJECT_VERSION@"

__all__ = [
    "ArgumentError",
    "EchoError",
    "EchoWarning",
    "Error",
    "GoneError",
    "InternalError",
    "InterruptionError",
    "InUseError",
    "LinkIOError",
    "NoAnswerError",
    "NoLinkError",
    "NotADeviceError",
    "NotFoundError",
    "OpenError",
    "OutOfMemoryError",
    "Picture",
    "PictureFileError",
    "Robot",
    "Sensors",
    "Three",
    "TooSlowError",
    "Two",
    "ViewerError",
    "load_picture",
]
