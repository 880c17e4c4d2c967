"""Suite-wide switches."""

import os

import pytest

# Under `make sanitize` Python runs with the sanitizer runtimes preloaded; a child
# interpreter would inherit them without the build tree that needs them.
SANITIZED = bool(os.environ.get("DISCRETIZERS_SANITIZED"))


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "child_interpreter: starts another Python process; skipped under make sanitize")


def pytest_collection_modifyitems(config, items):
    if not SANITIZED:
        return
    skip = pytest.mark.skip(reason="starts a child interpreter, not run under make sanitize")
    for item in items:
        if "child_interpreter" in item.keywords:
            item.add_marker(skip)
