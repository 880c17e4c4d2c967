"""Supervised binning of every column of a table, on all cores.

The compiled engine lives in :mod:`discretizers._engine`; the low-level
single-column module is ``Discretizers``.
"""

__version__ = "0.1.0"

__all__ = ["__version__"]
