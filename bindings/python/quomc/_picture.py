"""What quomc.Picture adds in Python: other file formats, copies, pickling, comparison by
content, a row-major array, and showing itself inline in Jupyter."""

from __future__ import annotations

import os
import tempfile
from pathlib import Path
from typing import TYPE_CHECKING, Any

import numpy

if TYPE_CHECKING:
    from ._quomc import Picture

# The names the library's own JPEG writer takes; anything else goes through Pillow.
JPEG_SUFFIXES = {"", ".jpg", ".jpeg", ".jpe", ".jfif"}


def save(self: Picture, path: str | bytes | os.PathLike[str] | os.PathLike[bytes]) -> None:
    """Saves the picture at path (a str, bytes or os.PathLike), in the format its name says.

    A name ending in .jpg, .jpeg, .jpe or .jfif (or without an extension) is written as a JPEG
    file of quality 100 by the library itself: an existing file is replaced only once the new
    picture is complete. Any other format Pillow knows (.png, .bmp, .tiff...) is written through
    Pillow when it is installed (python3-pil); without it such a name raises ValueError, so
    that no file holds JPEG data under another format's name. Raises quomc.PictureFileError
    when a JPEG file cannot be written."""
    suffix = Path(os.fsdecode(path)).suffix.lower()
    if suffix in JPEG_SUFFIXES:
        self._save_jpeg(path)
        return
    try:
        from PIL import Image
    except ImportError:
        raise ValueError(f"{os.fsdecode(path)} names a {suffix} file, and without Pillow a picture is "
                         "saved as JPEG only: give a name ending in .jpg, or install Pillow "
                         "(python3-pil) to write other formats") from None
    if suffix not in Image.registered_extensions():
        raise ValueError(f"{os.fsdecode(path)}: {suffix} is no picture format Pillow knows; "
                         "give a name ending in .jpg or .png, for example")
    self.to_image().save(os.fsdecode(path))


def to_array(self: Picture) -> numpy.ndarray[Any, numpy.dtype[numpy.uint8]]:
    """A copy of the pixels as a contiguous 192 x 256 x 3 uint8 array, row by row: what
    libraries that want their rows in one piece (Pillow, OpenCV) take fastest. numpy.asarray()
    gives the picture's own pixels instead, without a copy."""
    return numpy.ascontiguousarray(numpy.asarray(self))


def repr_jpeg(self: Picture) -> bytes:
    """The picture as JPEG data, for Jupyter to show inline."""
    with tempfile.TemporaryDirectory(prefix="quomc-picture-") as folder:
        path = Path(folder) / "picture.jpg"
        self._save_jpeg(path)
        return path.read_bytes()


def equal(self: Picture, other: object) -> bool:
    from ._quomc import Picture

    if not isinstance(other, Picture):
        return NotImplemented
    return bool(numpy.array_equal(numpy.asarray(self), numpy.asarray(other)))


def copied(self: Picture) -> Picture:
    return type(self).from_array(numpy.asarray(self))


def deep_copied(self: Picture, memo: dict[int, Any] | None = None) -> Picture:
    return copied(self)


def from_pixels(pixels: numpy.ndarray[Any, numpy.dtype[numpy.uint8]]) -> Picture:
    """The picture of a pickle: Picture.from_array, by a name that pickle can store."""
    from ._quomc import Picture

    return Picture.from_array(pixels)


def reduced(self: Picture, protocol: int = 0) -> tuple[Any, tuple[Any, ...]]:
    return from_pixels, (to_array(self),)
