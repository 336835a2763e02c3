"""quomc.Picture as numpy sees it: rows of columns of (red, green, blue), over the library's
own column-by-column storage without a copy."""

from __future__ import annotations

import os
import subprocess

import numpy
import pytest

import quomc

SHAPE = (192, 256, 3)


def gradient() -> numpy.ndarray:
    """A picture whose every pixel differs from its neighbours in a known way."""
    rows, columns = numpy.mgrid[0:192, 0:256]
    return numpy.stack([columns, rows, (rows + columns) % 256], axis=-1).astype(numpy.uint8)


def c_pixels(path) -> numpy.ndarray:
    """The picture file's pixels as a C program reads them through the library, in rows."""
    raw = subprocess.run([os.environ["QUOMC_PICTURE_BYTES"], str(path)], check=True,
                         capture_output=True).stdout
    by_column = numpy.frombuffer(raw, numpy.uint8).reshape(256, 192, 3)  # pixels[x][y]
    return by_column.transpose(1, 0, 2)


def test_the_camera_picture_agrees_with_c_pixel_for_pixel(robot, tmp_path) -> None:
    path = tmp_path / "camera.jpg"
    robot.take_picture().save(path)
    pixels = numpy.asarray(quomc.load_picture(path))
    assert pixels.shape == SHAPE and pixels.dtype == numpy.uint8
    assert numpy.array_equal(pixels, c_pixels(path))
    assert pixels.std() > 10, "the camera saw a plain picture"


def test_rows_come_first(tmp_path) -> None:
    path = tmp_path / "gradient.jpg"
    quomc.Picture.from_array(gradient()).save(path)
    pixels = numpy.asarray(quomc.load_picture(path)).astype(int)
    # Red grows along a row (the column number), green down the picture (the row number).
    assert abs(pixels[10, 200, 0] - 200) <= 3 and abs(pixels[10, 200, 1] - 10) <= 3
    assert numpy.array_equal(numpy.asarray(quomc.load_picture(path)), c_pixels(path))


def test_the_array_shares_the_pictures_memory() -> None:
    picture = quomc.Picture()
    first = numpy.asarray(picture)
    first[5, 7] = (1, 2, 3)
    assert tuple(numpy.asarray(picture)[5, 7]) == (1, 2, 3)
    assert numpy.shares_memory(first, numpy.asarray(picture))
    assert not first.flags.c_contiguous  # strides over the columns, not a copy in rows


def test_the_array_keeps_the_picture_alive() -> None:
    pixels = numpy.asarray(quomc.Picture.from_array(gradient()))
    assert numpy.array_equal(pixels, gradient())


def test_from_array_copies() -> None:
    source = gradient()
    picture = quomc.Picture.from_array(source)
    source[:] = 0
    assert numpy.array_equal(numpy.asarray(picture), gradient())
    assert numpy.array_equal(numpy.array(picture, dtype=numpy.int32), gradient().astype(numpy.int32))


@pytest.mark.parametrize(("array", "error", "message"), [
    (numpy.zeros((256, 192, 3), numpy.uint8), ValueError, "this one is 256 x 192 x 3"),
    (numpy.zeros((192, 256), numpy.uint8), ValueError, "this one is 192 x 256$"),
    (numpy.zeros(SHAPE, numpy.float64), TypeError, "dtype uint8.*float64"),
    ([[1, 2, 3]], TypeError, "dtype uint8"),
])
def test_from_array_refuses_other_shapes_and_types(array, error, message) -> None:
    with pytest.raises(error, match=message):
        quomc.Picture.from_array(array)


def test_to_image_gives_a_pil_image() -> None:
    pytest.importorskip("PIL")
    image = quomc.Picture.from_array(gradient()).to_image()
    assert (image.mode, image.size) == ("RGB", (256, 192))
    assert image.getpixel((200, 10)) == tuple(gradient()[10, 200])


# name | what is written there
FORMATS = [("picture.jpg", b"\xff\xd8"), ("PICTURE.JPEG", b"\xff\xd8"), ("picture", b"\xff\xd8"),
           ("picture.png", b"\x89PNG"), ("picture.bmp", b"BM")]


@pytest.mark.parametrize(("name", "magic"), FORMATS, ids=[name for name, _ in FORMATS])
def test_save_writes_the_format_the_name_says(tmp_path, name, magic) -> None:
    path = tmp_path / name
    quomc.Picture.from_array(gradient()).save(path)
    assert path.read_bytes().startswith(magic)


def test_without_pillow_another_format_is_refused(tmp_path) -> None:
    program = ("import sys, quomc\n"
               "sys.modules['PIL'] = None\n"
               "try:\n    quomc.Picture().save(sys.argv[1])\n"
               "except ValueError as error:\n    print(error)\n")
    path = tmp_path / "picture.png"
    result = subprocess.run([os.sys.executable, "-c", program, str(path)], capture_output=True,
                            text=True, timeout=60)
    assert "without Pillow a picture is saved as JPEG only" in result.stdout, result
    assert not path.exists()


def test_copies_pickles_and_equality_by_content() -> None:
    import copy
    import pickle

    picture = quomc.Picture.from_array(gradient())
    for twin in (copy.copy(picture), copy.deepcopy(picture), pickle.loads(pickle.dumps(picture))):
        assert twin == picture and twin is not picture
        numpy.asarray(twin)[0, 0] = (1, 2, 3)
        assert twin != picture, "a copy shares the pixels"
    assert picture != quomc.Picture() and picture != "a picture"


def test_to_array_is_a_row_major_copy() -> None:
    picture = quomc.Picture.from_array(gradient())
    array = picture.to_array()
    assert array.flags.c_contiguous and array.shape == SHAPE and array.dtype == numpy.uint8
    assert numpy.array_equal(array, gradient())
    array[0, 0] = 0
    assert numpy.asarray(picture)[0, 0].tolist() == gradient()[0, 0].tolist()


def test_jupyter_shows_it_as_jpeg(tmp_path) -> None:
    picture = quomc.Picture.from_array(gradient())
    data = picture._repr_jpeg_()
    (tmp_path / "shown.jpg").write_bytes(data)
    assert data.startswith(b"\xff\xd8")
    difference = numpy.abs(numpy.asarray(quomc.load_picture(tmp_path / "shown.jpg")).astype(int) - gradient())
    assert difference.mean() < 3
