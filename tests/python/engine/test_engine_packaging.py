"""One distribution installs both modules, typed: the package with its
extension inside, and the low-level module with a stub type checkers find."""

import importlib.metadata
from pathlib import Path

import Discretizers
import discretizers
import pytest
from discretizers import _engine

TYPED_SCRIPT = """
import numpy as np
import Discretizers
from discretizers import _engine

d = Discretizers.UnivariateClassificationDiscretizer("gini")
n: int = d.numLeaves
request = _engine.FitRequest("gini", n_classes=2)
models = _engine.fit([np.zeros(3, np.float32)], np.zeros(3, np.int64), request)
out = np.empty((3, 1), np.uint8)
_engine.transform([np.zeros(3, np.float32)], models, out)
wrong: str = d.numLeaves
"""


def test_version_is_the_distribution_version():
    assert discretizers.__version__ == importlib.metadata.version("Discretizers")


def test_extension_and_marker_live_inside_the_package():
    package = Path(discretizers.__file__).parent
    assert Path(_engine.__file__).parent == package
    assert (package / "py.typed").is_file()
    assert Discretizers.UnivariateClassificationDiscretizer  # the low-level module is unchanged


# mypy asks the interpreter for its site-packages in a child process.
@pytest.mark.child_interpreter
def test_type_checkers_find_both_modules(tmp_path):
    from mypy import api

    script = tmp_path / "typed_use.py"
    script.write_text(TYPED_SCRIPT)
    stdout, _, status = api.run(["--no-incremental", "--strict", "--python-version", "3.12",
                                 "--cache-dir", str(tmp_path / "cache"), str(script)])
    # The one deliberate error, and nothing else: both modules' types are known.
    assert status == 1, stdout
    assert "Found 1 error" in stdout, stdout
    assert 'Incompatible types in assignment (expression has type "int", variable has type "str")' \
        in stdout, stdout
