"""The exceptions: each failure kind of the library, reproduced, raises its class with the
library's message and code, and the interpreter goes on."""

from __future__ import annotations

import errno
import os
import re
import signal
import socket
import subprocess
import sys
import time

import numpy
import pytest

import quomc
from conftest import SOURCE_DIR
from quomc import _errors

def status_codes() -> dict[str, int]:
    """The failure codes as <quomc/robot.h> declares them."""
    header = (SOURCE_DIR / "include" / "quomc" / "robot.h").read_text()
    return {name: int(code) for name, code in re.findall(r"QUOMC_ERR_(\w+) = (-\d+)", header)}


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


def test_a_wrong_echo_raises_echo_and_the_robot_stays_usable(peer) -> None:
    state = bytes(11)
    answers = iter([b"\x00" * 9 + state, None])

    def answer(packet: bytes) -> bytes | None:
        reply = next(answers, None)
        return packet + state if reply is None else reply

    robot = peer(answer)
    with pytest.raises(quomc.EchoError, match="Bluetooth communication error of byte 0 for command"):
        robot.beep(0.01, 440)
    robot.beep(0.01, 440)


def test_a_descriptor_not_open_is_no_link() -> None:
    with pytest.raises(quomc.NoLinkError, match="descriptor 1000: Bad file descriptor"):
        quomc.Robot.from_fd(1000)


def test_a_failed_write_raises_link_io_with_errno() -> None:
    with quomc.Robot.from_fd(os.open("/dev/full", os.O_RDWR)) as robot:
        with pytest.raises(quomc.LinkIOError) as raised:
            robot.beep(0.01, 440)
    assert raised.value.errno == errno.ENOSPC
    assert raised.value.message == "Error in sending command over Bluetooth\n: No space left on device"


def test_no_such_device_raises_open(tmp_path) -> None:
    missing = tmp_path / "robot"
    with pytest.raises(quomc.OpenError, match=re.escape(str(missing))):
        quomc.Robot(missing)


def test_a_regular_file_raises_not_a_device(tmp_path) -> None:
    path = tmp_path / "robot.txt"
    path.write_text("not a robot\n")
    with pytest.raises(quomc.NotADeviceError, match="regular file"):
        quomc.Robot(str(path))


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
