"""Under `make sanitize` the sanitized extensions are the ones imported."""

import os
from pathlib import Path

import Discretizers
import pytest
from discretizers import _engine

SANITIZER_BUILD = os.environ.get("DISCRETIZERS_SANITIZED", "")


@pytest.mark.skipif(not SANITIZER_BUILD, reason="only under make sanitize")
@pytest.mark.parametrize("module", [_engine, Discretizers], ids=["_engine", "Discretizers"])
def test_extension_comes_from_the_sanitizer_build(module):
    path = Path(module.__file__).resolve()
    assert path.is_relative_to(Path(SANITIZER_BUILD).resolve()), path
    assert b"__asan_init" in path.read_bytes(), f"{path} is not built with AddressSanitizer"
