# examples/python/test_avoid.py: a student's tests, run with plain pytest. The fixture robot
# is a quomc.Robot on a fresh virtual robot, which comes with the package.
import numpy

import quomc


def test_the_obstacle_sensors_see_the_box(robot: quomc.Robot) -> None:
    assert max(robot.obstacle()) > 0
    robot.set_ir_power(0)  # without infrared light they see nothing
    assert robot.obstacle() == (0, 0, 0)


def test_the_camera_gives_an_array(robot: quomc.Robot) -> None:
    pixels = numpy.asarray(robot.take_picture())
    assert pixels.shape == (192, 256, 3)


def test_a_stopped_robot_is_not_stalled(robot: quomc.Robot) -> None:
    robot.stop()
    assert not robot.stalled()
