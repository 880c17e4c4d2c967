"""Supervised binning of every column of a table, on all cores.

:class:`TreeDiscretizer` is the scikit-learn transformer; the compiled engine lives in
:mod:`discretizers._engine`; the low-level single-column module is ``Discretizers``.
"""

from ._bin_edits import rebin, split_cut
from ._prepare import DiscretizerWarning
from ._scorecard import Scorecard
from ._stability import StabilityReport, stability
from ._tree_discretizer import TreeDiscretizer

__version__ = "0.1.0"

__all__ = [
    "DiscretizerWarning",
    "Scorecard",
    "StabilityReport",
    "TreeDiscretizer",
    "__version__",
    "rebin",
    "split_cut",
    "stability",
]
