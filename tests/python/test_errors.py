"""The exceptions: each failure kind of the library, reproduced, raises its class with the
library's message and code, and the interpreter goes on."""

from __future__ import annotations

import ctypes
import errno
import os
import re
import signal
import socket
import subprocess
import sys
import time
import warnings

import numpy
import pytest

import quomc
from conftest import SOURCE_DIR, signal_after
from quomc import _errors

def status_codes() -> dict[str, int]:
    """The failure codes as the library names them: every number that quomc_status_name()
    knows, from the lowest code the header lists on."""
    library = ctypes.CDLL("libQuomCDev.so")  # loaded already, by the extension
    library.quomc_status_name.restype = ctypes.c_char_p
    header = (SOURCE_DIR / "include" / "quomc" / "robot.h").read_text()
    lowest = min(int(code) for code in re.findall(r"X\(ERR_\w+, \w+, (-\d+)\)", header))
    codes = {}
    for code in range(lowest - 2, 0):
        name = library.quomc_status_name(code).decode()
        if name != "unknown status":
            codes[name.removeprefix("QUOMC_ERR_")] = code
    return codes


CLASS_OF_STATUS = {
    "ARGUMENT": quomc.ArgumentError, "NO_LINK": quomc.NoLinkError, "IO": quomc.LinkIOError,
    "GONE": quomc.GoneError, "TIMEOUT": quomc.NoAnswerError, "TOO_SLOW": quomc.TooSlowError,
    "ECHO": quomc.EchoError, "INTERRUPTED": quomc.InterruptionError, "OPEN": quomc.OpenError,
    "NOT_FOUND": quomc.NotFoundError, "IN_USE": quomc.InUseError,
    "NOT_A_DEVICE": quomc.NotADeviceError, "MEMORY": quomc.OutOfMemoryError,
    "PICTURE_FILE": quomc.PictureFileError, "VIEWER": quomc.ViewerError,
    "INTERNAL": quomc.InternalError,
}


def test_one_class_per_status_of_the_header() -> None:
    codes = status_codes()
    assert set(codes) == set(CLASS_OF_STATUS)
    for name, code in codes.items():
        error = _errors.error_for(code, "the message", 5)
        assert type(error) is CLASS_OF_STATUS[name]
        assert (error.code, error.message, str(error), error.errno) == (code, "the message", "the message", 5)
        assert isinstance(error, quomc.Error)


@pytest.mark.parametrize(("error", "builtin"), [
    (quomc.NoAnswerError, TimeoutError), (quomc.ArgumentError, ValueError),
    (quomc.LinkIOError, OSError), (quomc.OutOfMemoryError, MemoryError),
])
def test_built_in_bases(error, builtin) -> None:
    assert issubclass(error, builtin)


# A refused argument: the call | the exception | its message
REFUSALS = [
    (lambda r: r.light("centre"), quomc.ArgumentError,
     'unknown light sensor "centre": give left, center, middle or right'),
    (lambda r: r.ir("middle"), quomc.ArgumentError, r'unknown infrared sensor "middle"'),
    (lambda r: r.obstacle("up"), quomc.ArgumentError, r'unknown obstacle sensor "up"'),
    (lambda r: r.brightness("middle"), quomc.ArgumentError, r'unknown brightness sensor "middle"'),
    (lambda r: r.light(samples=0), quomc.ArgumentError, r"at least 1"),
    (lambda r: r.stalled(samples=-2), quomc.ArgumentError, r"at least 1"),
    (lambda r: setattr(r, "forwardness", "sideways"), quomc.ArgumentError, r"vimbo-forward"),
    (lambda r: r.beep(0.1, 70000), quomc.ArgumentError, r"give 0 to 65535 Hz"),
    (lambda r: r.beep(70.0, 880), quomc.ArgumentError, r"give 0 to 65.535 seconds"),
    (lambda r: r.beep2(0.1, 440, float("nan")), ValueError, r"a frequency of nan Hz"),
    (lambda r: r.light(3), TypeError, r"light\(\)"),
    (lambda r: r.light("left\0x"), ValueError, "^embedded null byte$"),
    (lambda r: r.obstacle("right\0"), ValueError, "^embedded null byte$"),
    (lambda r: setattr(r, "name", "Robbie\0junk"), ValueError, "^embedded null byte$"),
    (lambda r: setattr(r, "forwardness", "vimbo-forward\0"), ValueError, "^embedded null byte$"),
]


@pytest.mark.parametrize(("call", "error", "message"), REFUSALS)
def test_refused_arguments_send_nothing(logged_robot, call, error, message) -> None:
    robot, sim = logged_robot
    with pytest.raises(error, match=message) as raised:
        call(robot)
    if isinstance(raised.value, quomc.Error):
        assert raised.value.code == status_codes()["ARGUMENT"]
    assert robot.name == "Scribbler Sim"
    assert len(sim.meanings(at_least=2)) == 2


def test_the_refusal_reads_as_the_library_words_it(logged_robot) -> None:
    robot, _ = logged_robot
    with pytest.raises(ValueError) as raised:
        robot.light("centre")
    assert str(raised.value) == 'unknown light sensor "centre": give left, center, middle or right'


def test_a_dead_robot_raises_gone_and_python_goes_on(start_sim) -> None:
    sim = start_sim()
    with quomc.Robot(sim.device) as robot:
        assert robot.name == "Scribbler Sim"
        os.kill(sim.pid, signal.SIGKILL)
        with pytest.raises(quomc.GoneError) as raised:
            for _ in range(100):  # until the robot's end of the line is gone
                robot.light()
                time.sleep(0.01)
        # Out of step from then on: the same failure again, without a new exchange.
        with pytest.raises(quomc.GoneError, match=re.escape(raised.value.message)):
            robot.beep(0.1, 440)
    with quomc.Robot(start_sim().device) as again:
        assert again.name == "Scribbler Sim"


def test_a_peer_that_hangs_up_raises_gone() -> None:
    ours, theirs = socket.socketpair()
    theirs.shutdown(socket.SHUT_WR)
    with quomc.Robot.from_fd(ours.detach()) as robot:
        with pytest.raises(quomc.GoneError):
            robot.name  # noqa: B018
    theirs.close()


def test_silence_raises_no_answer_a_timeout_error(peer) -> None:
    robot = peer(lambda packet: None, timeout=0.2)
    started = time.monotonic()
    with pytest.raises(TimeoutError) as raised:
        robot.name  # noqa: B018
    assert isinstance(raised.value, quomc.NoAnswerError)
    assert time.monotonic() - started >= 0.2
    assert "no answer" in raised.value.message


def test_a_dripping_robot_raises_too_slow(peer) -> None:
    # Every byte comes within the timeout, but the whole answer far too late.
    robot = peer(lambda packet: packet + b"Scribbler Sim" * 4, drip=0.2, timeout=1.0)
    with pytest.raises(quomc.TooSlowError, match="too slowly"):
        robot.name  # noqa: B018


def test_a_wrong_echo_warns_returns_the_reading_and_the_robot_stays_usable(peer) -> None:
    answers = iter([b"\x00" * 9 + b"\x01\x23"])

    def answer(packet: bytes) -> bytes | None:
        return next(answers, packet + b"\x00\x05")  # a light query: echo and two reply bytes

    robot = peer(answer)
    with pytest.warns(quomc.EchoWarning, match="Bluetooth communication error of byte 0 for command 67"):
        assert robot.light("left", samples=1) == 0x0123
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert robot.light("left", samples=1) == 5


def test_a_descriptor_not_open_is_no_link() -> None:
    with pytest.raises(quomc.NoLinkError, match="descriptor 1000: Bad file descriptor"):
        quomc.Robot.from_fd(1000)


def test_a_failed_write_raises_link_io_with_errno() -> None:
    with quomc.Robot.from_fd(os.open("/dev/full", os.O_RDWR)) as robot:
        with pytest.raises(quomc.LinkIOError) as raised:
            robot.beep(0.01, 440)
    assert raised.value.errno == errno.ENOSPC
    assert raised.value.message == ("Error in sending command over Bluetooth: No space left on device"
                                    "; the link is out of step: open the robot again")


OUT_OF_STEP = "; the link is out of step: open the robot again"


def test_no_such_device_raises_open(tmp_path) -> None:
    missing = tmp_path / "robot"
    with pytest.raises(quomc.OpenError) as raised:
        quomc.Robot(missing)
    assert raised.value.message == f"error opening communication channel {missing}: No such file or directory"


@pytest.mark.parametrize("name", ["robot.txt", "{dir}/robot.txt"])
def test_a_regular_file_raises_not_a_device(tmp_path, monkeypatch, name) -> None:
    (tmp_path / "robot.txt").write_text("not a robot\n")
    monkeypatch.chdir(tmp_path)
    name = name.format(dir=tmp_path)
    with pytest.raises(quomc.NotADeviceError) as raised:
        quomc.Robot(name)
    assert raised.value.message == (f"error opening communication channel {name}: is a regular file, "
                                    "not a serial device")


def test_a_device_path_with_a_null_byte_is_refused(start_sim) -> None:
    device = start_sim().device
    with pytest.raises(ValueError, match="^embedded null byte$"):
        quomc.Robot(device + "\0junk")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        quomc.Picture().save("picture\0.jpg")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        quomc.load_picture(b"picture\0.jpg")


def test_a_robot_that_ended_while_idle_is_gone(start_sim) -> None:
    sim = start_sim()
    with quomc.Robot(sim.device) as robot:
        assert robot.name == "Scribbler Sim"
        os.kill(sim.pid, signal.SIGTERM)
        while os.path.exists(f"/proc/{sim.pid}/status") and "Z" not in _state(sim.pid):
            time.sleep(0.01)
        for _ in range(2):  # and again, without a new exchange
            with pytest.raises(quomc.GoneError) as raised:
                robot.beep(0.01, 440)
            assert raised.value.message.endswith(OUT_OF_STEP), raised.value.message


def _state(pid: int) -> str:
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return "Z"


# What leaves the robot out of step says so, the first time and every time after.
def test_a_timeout_says_to_open_the_robot_again(peer) -> None:
    robot = peer(lambda packet: None, timeout=0.2)
    for _ in range(2):
        with pytest.raises(quomc.NoAnswerError) as raised:
            robot.light()
        assert raised.value.message == "Error in receiving from the robot: no answer for 0.2 s" + OUT_OF_STEP


def test_an_interrupted_exchange_says_to_open_the_robot_again(peer) -> None:
    previous = signal.signal(signal.SIGUSR1, lambda number, frame: None)
    try:
        robot = peer(lambda packet: None, timeout=20)
        with signal_after(0.2, signal.SIGUSR1):
            with pytest.raises(quomc.InterruptionError) as raised:
                robot.light()
        assert raised.value.message.endswith(OUT_OF_STEP), raised.value.message
        with pytest.raises(quomc.InterruptionError, match=re.escape(raised.value.message)):
            robot.beep(0.01, 440)
    finally:
        signal.signal(signal.SIGUSR1, previous)


def test_an_interrupted_timed_motion_leaves_the_robot_usable(start_sim) -> None:
    previous = signal.signal(signal.SIGUSR1, lambda number, frame: None)
    try:
        with quomc.Robot(start_sim().device) as robot:
            with signal_after(0.2, signal.SIGUSR1):
                with pytest.raises(quomc.InterruptionError) as raised:
                    robot.forward(0.5, 10)
            assert "open the robot again" not in raised.value.message
            assert robot.name == "Scribbler Sim"
    finally:
        signal.signal(signal.SIGUSR1, previous)


def test_a_wrong_echo_of_two_bytes_is_one_line(peer) -> None:
    state = bytes(11)
    answers = iter([b"\xff" * 9 + state])
    robot = peer(lambda packet: next(answers, packet + state))
    with pytest.warns(quomc.EchoWarning) as warned:
        robot.beep(0.01, 440)
    message = str(warned[0].message)
    assert "\n" not in message
    assert message.startswith("Bluetooth communication error of byte 0 for command 113; "
                              "Bluetooth communication error of byte 1 for command 113")


def test_a_wrong_echo_can_be_made_an_error(peer) -> None:
    state = bytes(11)
    answers = iter([b"\xff" * 9 + state])
    robot = peer(lambda packet: next(answers, packet + state))
    with warnings.catch_warnings():
        warnings.simplefilter("error", quomc.EchoWarning)
        with pytest.raises(quomc.EchoWarning):
            robot.beep(0.01, 440)
    robot.beep(0.01, 440)


def test_a_device_held_by_another_program_raises_in_use(start_sim) -> None:
    device = start_sim().device
    holder = subprocess.Popen(
        [sys.executable, "-c", "import quomc, sys; robot = quomc.Robot(sys.argv[1]); print(flush=True); "
         "sys.stdin.read()", device], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        assert holder.stdout is not None and holder.stdout.readline() == b"\n"
        with pytest.raises(quomc.InUseError, match=f"(?s)^error opening communication channel {device}.*"
                           "is in use by another program"):
            quomc.Robot(device)
    finally:
        holder.communicate(b"")


def test_a_serial_number_nobody_has_raises_not_found() -> None:
    # Bluetooth discovery with the tests' fake adapter, preloaded: a board 0B81 and a phone.
    program = ("import quomc\n"
               "try:\n    quomc.Robot('0C99')\n"
               "except quomc.NotFoundError as error:\n    print(error.code, error)\n")
    result = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True,
                            env=dict(os.environ, LD_PRELOAD=os.environ["QUOMC_FAKE_INQUIRY"]))
    assert result.stdout.strip().endswith("Scribbler serial number 0C99 not available"), result
    assert result.stdout.startswith(str(status_codes()["NOT_FOUND"])), result


def test_a_name_in_no_form_is_refused() -> None:
    with pytest.raises(quomc.ArgumentError, match="cannot find Bluetooth channel for robot"):
        quomc.Robot("robot")


def test_picture_files(tmp_path) -> None:
    with pytest.raises(quomc.PictureFileError, match="can't open"):
        quomc.load_picture(tmp_path / "missing.jpg")
    with pytest.raises(quomc.PictureFileError, match="can't open"):
        quomc.Picture().save(tmp_path / "no folder" / "picture.jpg")
    not_jpeg = tmp_path / "text.jpg"
    not_jpeg.write_text("hello\n")
    with pytest.raises(quomc.PictureFileError, match="Not a JPEG file"):
        quomc.load_picture(not_jpeg)


def test_no_viewer_raises_viewer(tmp_path, monkeypatch) -> None:
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(quomc.ViewerError, match="display"):
        quomc.Picture.from_array(numpy.zeros((192, 256, 3), numpy.uint8)).show(-1, "none")


def test_a_traceback_names_the_class_as_programs_do(logged_robot) -> None:
    robot, _ = logged_robot
    with pytest.raises(ValueError) as raised:
        robot.light("centre")
    assert raised.exconly() == ('quomc.ArgumentError: unknown light sensor "centre": '
                                'give left, center, middle or right')
