from collections.abc import Sequence
from typing import Any

import numpy as np
import numpy.typing as npt

type Column = npt.NDArray[np.floating[Any]] | tuple[npt.NDArray[np.integer[Any]], int]
type Model = npt.NDArray[np.float64] | tuple[npt.NDArray[np.int64], int]

# Each accepted criterion name: its canonical name and whether it classifies.
CRITERIA: dict[str, tuple[str, bool]]

def fit(
    columns: Sequence[Column],
    y: npt.NDArray[Any],
    *,
    criterion: str,
    n_classes: int = 0,
    sample_weight: npt.NDArray[np.floating[Any]] | None = None,
    min_leaf_size: int | Sequence[int] = 1,
    min_gain: float = 1e-07,
    max_depth: int = 0,
    max_leaf_nodes: int = 0,
    n_threads: int = 1,
) -> list[dict[str, Any]]: ...
def transform(
    columns: Sequence[Column],
    models: Sequence[Model],
    out: npt.NDArray[np.unsignedinteger[Any]] | npt.NDArray[np.int64],
    n_threads: int = 1,
) -> None: ...
def fit_hist(
    columns: Sequence[Column],
    y: npt.NDArray[Any],
    *,
    criterion: str,
    n_classes: int = 0,
    sample_weight: npt.NDArray[np.floating[Any]] | None = None,
    min_leaf_size: int | Sequence[int] = 1,
    min_gain: float = 1e-07,
    max_depth: int = 0,
    max_leaf_nodes: int = 0,
    max_hist_bins: int = 4096,
    n_threads: int = 1,
) -> list[dict[str, Any]]: ...
def summarize(
    columns: Sequence[npt.NDArray[np.floating[Any]]], *, max_hist_bins: int, n_threads: int = 1
) -> list[dict[str, Any]]: ...
def merge_summaries(a: list[dict[str, Any]], b: list[dict[str, Any]]) -> list[dict[str, Any]]: ...
def borders(
    summaries: list[dict[str, Any]], *, max_hist_bins: int
) -> list[npt.NDArray[np.float32]]: ...
def prebin_stats(
    columns: Sequence[npt.NDArray[np.floating[Any]]],
    y: npt.NDArray[Any],
    borders: Sequence[npt.NDArray[np.floating[Any]]],
    *,
    criterion: str,
    n_classes: int = 0,
    sample_weight: npt.NDArray[np.floating[Any]] | None = None,
    n_threads: int = 1,
) -> list[dict[str, Any]]: ...
def merge_prebin_stats(
    a: list[dict[str, Any]], b: list[dict[str, Any]]
) -> list[dict[str, Any]]: ...
def fit_prebins(
    stats: list[dict[str, Any]],
    *,
    criterion: str,
    n_classes: int = 0,
    min_leaf_size: int | Sequence[int] = 1,
    min_gain: float = 1e-07,
    max_depth: int = 0,
    max_leaf_nodes: int = 0,
) -> list[dict[str, Any]]: ...
def fit_grouped(
    columns: Sequence[Column],
    y: npt.NDArray[Any],
    *,
    criterion: str,
    n_classes: int = 0,
    sample_weight: npt.NDArray[np.floating[Any]] | None = None,
    min_leaf_size: int | Sequence[int] = 1,
    min_gain: float = 1e-07,
    max_depth: int = 0,
    max_leaf_nodes: int = 0,
    n_threads: int = 1,
    event_class: int = 1,
    constraints: Sequence[dict[str, Any]],
    max_hist_bins: int = 0,
) -> list[dict[str, Any]]: ...
