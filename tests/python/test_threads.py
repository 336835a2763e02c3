"""Exchanges run without the GIL: other threads go on while a picture arrives, and two robots
in two threads work at once."""

from __future__ import annotations

import threading
import time

import numpy

import quomc

PICTURE_BAUD = 115200  # a picture then takes about 4 s


def test_other_threads_run_while_a_picture_arrives(start_sim) -> None:
    sim = start_sim(baud=PICTURE_BAUD)
    ticks: list[float] = []  # when the counting thread counted
    done = threading.Event()

    def count() -> None:
        while not done.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.001)

    with quomc.Robot(sim.device) as robot:
        thread = threading.Thread(target=count)
        thread.start()
        try:
            started = time.monotonic()
            picture = robot.take_picture()
            ended = time.monotonic()
        finally:
            done.set()
            thread.join()
    assert numpy.asarray(picture).any()
    # A thread that holds the GIL for the whole picture leaves no tick inside it, away from its
    # two ends (where the threads take turns with the GIL as usual).
    middle = [tick for tick in ticks if started + 0.5 < tick < ended - 0.5]
    assert len(middle) > 100, f"{len(middle)} ticks in {ended - started:.1f} s"


def test_two_robots_in_two_threads_at_once(start_sim) -> None:
    devices = [start_sim(baud=PICTURE_BAUD).device for _ in range(2)]
    spans: dict[int, tuple[float, float, str]] = {}

    def use(index: int) -> None:
        with quomc.Robot(devices[index]) as robot:
            started = time.monotonic()
            robot.take_picture()
            spans[index] = (started, time.monotonic(), robot.name)

    threads = [threading.Thread(target=use, args=(index,)) for index in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    (start_a, end_a, name_a), (start_b, end_b, name_b) = spans[0], spans[1]
    assert name_a == name_b == "Scribbler Sim"
    assert start_a < end_b and start_b < end_a, "the two pictures did not overlap"


def test_one_robot_shared_by_two_threads_stays_in_step(logged_robot) -> None:
    robot, _ = logged_robot
    names: list[str] = []

    def read_names() -> None:
        for _ in range(50):
            names.append(robot.name)

    threads = [threading.Thread(target=read_names) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert names == ["Scribbler Sim"] * 100
