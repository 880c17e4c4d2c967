from collections.abc import Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

type Column = npt.NDArray[np.floating[Any]] | tuple[npt.NDArray[np.integer[Any]], int]
# A model dict as fit returns it; transform reads "kind" and "cuts" and "specials" or "groups".
type Model = dict[str, Any]
type Stats = list[dict[str, Any]]

# Each accepted criterion name: its canonical name and whether it classifies.
CRITERIA: dict[str, tuple[str, bool]]

class FitRequest:
    def __init__(
        self,
        criterion: str,
        *,
        n_classes: int = 0,
        min_leaf_size: int | Sequence[int] = 1,
        min_gain: float = 1e-07,
        max_depth: int = 0,
        max_leaf_nodes: int = 0,
        max_hist_bins: int = 0,
        constraints: Sequence[dict[str, Any]] | None = None,
        event_class: int = 1,
        categorical_method: str = "chain",
        min_category_size: int | Sequence[int] = 0,
        split_digits: int = 0,
    ) -> None: ...
    @property
    def criterion(self) -> str: ...
    @property
    def classifies(self) -> bool: ...
    @property
    def max_hist_bins(self) -> int: ...
    @property
    def grouped(self) -> bool: ...
    def arguments(self) -> dict[str, Any]: ...

def fit(
    columns: Sequence[Column],
    y: npt.NDArray[Any],
    request: FitRequest,
    *,
    sample_weight: npt.NDArray[np.floating[Any]] | None = None,
    n_threads: int = 1,
) -> list[Model]: ...
def transform(
    columns: Sequence[Column],
    models: Sequence[Model],
    out: npt.NDArray[np.unsignedinteger[Any]] | npt.NDArray[np.int64],
    *,
    n_threads: int = 1,
) -> None: ...
def summarize(
    columns: Sequence[npt.NDArray[np.floating[Any]]], *, max_hist_bins: int, n_threads: int = 1
) -> Stats: ...
def merge_summaries(a: Stats, b: Stats) -> Stats: ...
def borders(summaries: Stats, *, max_hist_bins: int) -> list[npt.NDArray[np.float32]]: ...
def prebin_stats(
    columns: Sequence[npt.NDArray[np.floating[Any]]],
    y: npt.NDArray[Any],
    borders: Sequence[npt.NDArray[np.floating[Any]]],
    request: FitRequest,
    *,
    sample_weight: npt.NDArray[np.floating[Any]] | None = None,
    n_threads: int = 1,
) -> Stats: ...
def merge_prebin_stats(a: Stats, b: Stats) -> Stats: ...
def fit_prebins(
    stats: Stats,
    request: FitRequest,
    *,
    fine: list[dict[str, Any] | None] | None = None,
    specials: list[dict[str, Any] | None] | None = None,
) -> list[Model]: ...
def bin_tables(
    bins: np.ndarray,
    y: Any,
    request: FitRequest,
    n_bins: list[int],
    *,
    sample_weight: Any = None,
) -> list[dict[str, Any]]: ...
def fit_category_stats(stats: Stats, request: FitRequest) -> list[Model]: ...
