import sys
from pathlib import Path

try:
    import discretizers._tree_discretizer  # noqa: F401
except ImportError:
    # Before the package is installed, read it from the source tree.
    sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "python"))
