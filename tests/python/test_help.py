"""help(quomc) reads as the package's reference, not as every exception's inherited methods,
and the Robot's docstring says what the package's README says about threads."""

from __future__ import annotations

import pydoc

import quomc
from conftest import SOURCE_DIR


def test_help_of_the_package_is_short_and_names_every_exception() -> None:
    text = pydoc.render_doc(quomc, renderer=pydoc.plaintext)
    assert len(text.splitlines()) < 1000
    for error in quomc._errors.ERRORS:
        assert error.__name__ in quomc.__doc__, error.__name__
        assert getattr(quomc, error.__name__) is error


def test_the_docstring_and_the_readme_agree_on_threads() -> None:
    readme = (SOURCE_DIR / "bindings" / "python" / "README.md").read_text()
    assert "A `Robot` shared by two threads is safe" in readme
    assert "one Robot may be shared by several threads" in quomc.Robot.__doc__
