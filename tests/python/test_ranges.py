"""What the speaker takes: beeps the robot cannot play raise quomc.ArgumentError (a ValueError)
with the library's message, and nothing is sent; the limits are the library's."""

from __future__ import annotations

import math
from collections.abc import Callable

import pytest

import quomc

# name | call | the refusal's message, or None where the beep is sent
ROWS = [
    ("the longest", lambda r: r.beep(65.535, 880), None),
    ("a millisecond more", lambda r: r.beep(65.536, 880), "a beep of 65.536 s: give 0 to 65.535 seconds"),
    ("seventy seconds", lambda r: r.beep(70.0, 880), "a beep of 70 s: give 0 to 65.535 seconds"),
    ("minus one second", lambda r: r.beep(-1.0, 880), "a beep of -1 s: give 0 to 65.535 seconds"),
    ("not a number of seconds", lambda r: r.beep(math.nan, 880), "a beep of nan s: give 0 to 65.535 seconds"),
    ("the highest tone", lambda r: r.beep(0.5, 65535), None),
    ("rounded to the highest tone", lambda r: r.beep(0.5, 65535.4), None),
    ("one hertz higher", lambda r: r.beep(0.5, 65536), "a frequency of 65536 Hz: give 0 to 65535 Hz"),
    ("a negative tone", lambda r: r.beep(0.5, -1), "a frequency of -1 Hz: give 0 to 65535 Hz"),
    ("a tone no int holds", lambda r: r.beep(0.5, 1e30),
     "a frequency of 2147483647 Hz: give 0 to 65535 Hz"),
    ("two tones", lambda r: r.beep2(1.0, 440, 660), None),
    ("a second tone too high", lambda r: r.beep2(1.0, 440, 70000),
     "a frequency of 70000 Hz: give 0 to 65535 Hz"),
    ("two tones too long", lambda r: r.beep2(-0.001, 440, 660),
     "a beep of -0.001 s: give 0 to 65.535 seconds"),
]


@pytest.mark.parametrize("call, refusal", [row[1:] for row in ROWS], ids=[row[0] for row in ROWS])
def test_a_beep_out_of_range_is_refused_and_nothing_sent(
        peer: Callable[..., quomc.Robot], call: Callable[[quomc.Robot], None],
        refusal: str | None) -> None:
    received: list[bytes] = []

    def answer(packet: bytes) -> bytes:
        received.append(packet)
        return packet + bytes(11)  # the echo and the state block

    robot = peer(answer)
    if refusal is None:
        call(robot)
        assert len(received) == 1
        return
    with pytest.raises(quomc.ArgumentError) as raised:
        call(robot)
    assert isinstance(raised.value, ValueError)
    assert raised.value.message == refusal
    robot.beep(0.01, 440)  # answered only after anything sent before it
    assert received == [bytes([0x71, 0, 10, 1, 184, 0xFF, 0, 0, 0])]


def test_a_frequency_that_is_not_a_number_is_a_value_error(peer: Callable[..., quomc.Robot]) -> None:
    robot = peer(lambda packet: packet + bytes(11))
    with pytest.raises(ValueError):
        robot.beep(0.5, math.nan)
