"""TreeDiscretizer: supervised binning of every column of a table, as a scikit-learn
transformer."""

from __future__ import annotations

import json

import numpy as np
from joblib import effective_n_jobs
from sklearn.base import BaseEstimator, TransformerMixin
from sklearn.utils.validation import check_is_fitted, validate_data

from . import _binning_table, _engine, _json, _plot
from ._columns import Table, categorical_mask, column_label
from ._constraint_params import constrained
from ._constraints import grouped_request, warn_relaxed
from ._cross_fit import TARGET_ENCODINGS, cross_fitted
from ._encode import bin_index_dtype, encode, feature_names_out
from ._fit import engine_errors, engine_fit, fit_request, prepare_target, warn_degenerate
from ._params import check_settings
from ._plain import plain_params
from ._prepare import fit_columns, transform_columns
from ._state import column_record, fill_empty_predictions, fitted_state
from ._target import check_sample_weight


class TreeDiscretizer(TransformerMixin, BaseEstimator):
    """Supervised binning of every column of a table with exact decision trees.

    Each numeric column is cut into intervals by a tree grown on that column alone; each
    categorical column has its categories grouped by a chain of splits. Missing values
    (NaN, +-inf, None, categories not seen in training) always go to a bin of their own,
    the last bin of the column, which the bin limits do not count.

    Parameters
    ----------
    criterion : {"gini", "entropy", "log_loss", "squared_error", "absolute_error"}, \
            default="gini"
        Split quality. The first three make a classification (``y`` holds labels, any
        type), the last two a regression (``y`` numeric). "log_loss" is "entropy".
    max_bins : int >= 2 or None, default=10
        Most value bins per column (the tree's leaves); the missing bin is extra. None
        means no limit. Ten bins is the usual upper end in scorecards: more bins add
        little signal and many rows per bin keep their rates stable.
    min_bin_size : int >= 1 or float in (0, 1), default=0.05
        Fewest rows in a value bin. An int is a row count. A float f means
        ``ceil(f * n_j)`` rows, where ``n_j`` counts the rows of column j that take part
        in its tree (finite values, or rows with a category); f is read as the decimal it
        is written as. Rows are counted, not weighed. The missing bin is exempt. 5% keeps
        every bin's event rate and WoE estimated from enough rows.
    min_gain : float >= 0, default=1e-7
        Smallest improvement of the criterion that a split must bring.
    max_depth : int >= 1 or None, default=None
        Deepest split level of a column's tree; None means no limit (``max_bins``
        already bounds the tree).
    categorical_features : "auto", None, or list of names, indices or booleans, \
            default="auto"
        Which columns are binned by category. "auto": columns of pandas category,
        object, string or bool dtype (polars: Categorical, Enum, String, Boolean; NumPy:
        string and bool arrays, and object columns holding anything but numbers). None:
        no column.
    encode : {"ordinal", "onehot", "onehot-dense", "woe", "rate", "prediction"}, \
            default="ordinal"
        Output of ``transform``: the bin index (the missing bin of column j is
        ``n_bins_[j] - 1``); one indicator column per bin, sparse CSR or dense; the
        bin's weight of evidence (classification); the bin's event rate (binary
        target), class shares or mean target; or the bin's predicted class or target.
        With more than two classes, WoE (each class against the others) and rates give
        one output column per class, named ``<column>_<class>``, as scikit-learn's
        ``TargetEncoder`` does. Bins without training rows predict the overall class or
        target, have WoE 0 and the whole table's rates.
    pos_label : label or None, default=None
        The event class of a binary target for WoE, IV and event rates; None means
        ``classes_[1]``.
    n_jobs : int or None, default=None
        Threads over columns in ``fit`` and ``transform``; None means 1 and -1 all
        cores. Results do not depend on it.
    dtype : {np.float64, np.float32}, default=np.float64
        Dtype of the output (class labels that are not numbers keep their own type).
    method : {"exact", "hist"}, default="exact"
        "exact" sorts every numeric column; "hist" first sums each numeric column's rows
        into at most ``max_hist_bins`` prebins (borders from an exact quantile summary, a
        border at every distinct value when there are that few) and grows the same tree
        on those sums, cutting only between prebins, in one pass over the rows. With
        fewer distinct values than ``max_hist_bins`` the cuts are the exact fit's.
        Categorical columns are fitted exactly either way. Not for "absolute_error".
        With scorecard constraints the prebin tree is the one grown this way.
    max_hist_bins : int >= 2, default=4096
        Most prebins per numeric column of the histogram fit.
    categorical_method : {"auto", "rate", "chain"}, default="auto"
        How a categorical column's categories are grouped. "rate" orders the categories
        by their weighted event rate (binary target) or mean target (squared error),
        rare ones shrunk toward the column's rate (see ``min_category_size``), and grows
        the exact tree over that order as over a numeric column: every bin is a run of
        categories of neighbouring rates, and without size limits each split is the best
        over every subset of its node's categories. "chain" peels one category off per
        split (the bins of the ``Discretizers`` categorical classes on the one-hot
        matrix), the categories no split took forming a leftover bin. "auto" takes
        "rate" for a binary target and for "squared_error", and "chain" for more classes
        (no single rate orders them) and for "absolute_error" (a median order does not
        give the best subsets).
    min_category_size : int >= 0 or float in (0, 1), default=20
        For ``categorical_method="rate"``: a category of fewer rows (an int; a float is a
        share of the column's rows with a category, rounded up) has its rate shrunk
        toward the column's before ordering, ``(events + m * rate) / (weight + m)`` with
        ``m`` this many rows, so that a rare level takes its place by evidence rather
        than by chance. 0 orders by the raw rates.
    monotonic_trend : {"auto_shape", "ascending", "descending", "auto", "peak", \
            "valley"}, dict or None, default="auto_shape"
        Scorecard constraint (see Notes): what the value bins predict, their event rate
        (binary target), mean target (squared error) or median target (absolute error),
        rises strictly from bin to bin, falls strictly, whichever of the two gives the
        greater IV (least impurity), rises then falls, or falls then rises.
        "auto_shape" takes the better monotone binning, unless the better of a peak and
        a valley gains 10% more IV (impurity decrease) over a single bin than it does: a
        turn must earn its place, and noise alone rarely buys that much. It is the
        default because cross-validated scorecards on real tables gain from it (see the
        README's quality table); None grows the plain trees (with no other constraint
        set). With a target of more than two classes "auto_shape" means no trend. A dict gives
        it per column (name or index; absent columns get none). One trend for the whole
        table applies to its numeric columns. Categories have no order of their own: a
        categorical column's entry in a dict says whether its bins are listed by rising
        ("ascending", "auto") or falling ("descending") rate, and "peak" or "valley" is
        refused for it. A classification target of more than two classes takes no
        trend.
    max_bin_size : int >= 1 or float in (0, 1], default=None
        Scorecard constraint: most rows in a value bin; a float is a share of the rows
        that take part in the column's tree, rounded down.
    min_bin_n_event, min_bin_n_nonevent : float >= 0, default=None
        Scorecard constraints (binary target): least event and non-event weight in a
        value bin.
    max_pvalue : float in (0, 1] or None, default=None
        Scorecard constraint: two adjacent value bins must differ at a two-sided p-value
        of at most this: their event rates by a two-proportion z-test with the pooled
        rate (binary target), their mean targets by Welch's t-test (squared error);
        weights count as rows. Not for absolute error or more classes.
    min_event_rate_diff : float in [0, 1] or None, default=None
        Scorecard constraint (binary target): two adjacent value bins' event rates
        differ by at least this.
    user_splits : list of float, dict or None, default=None
        Scorecard constraint: cuts every numeric column (a dict: the columns named) must
        keep, added to the prebin edges. Each is rounded to float32 as the values are, so
        a value equal to a cut falls in the bin the cut closes.
    special_values : list, dict or None, default=None
        Scorecard constraint: codes that get bins of their own, between the value bins
        and the missing bin and outside every value bin's limits. Each item is a code
        (its own bin) or a list of codes (one bin); a dict gives them per column. Codes
        of numeric columns match values equal to them in float32. A categorical column's
        entry in a dict names categories (strings, booleans or numbers); a special
        category absent from the training rows still gets its (empty) bin, and a
        table-wide list applies to the numeric columns only.
    max_prebins : int >= 2, default=20
        With a scorecard constraint set: most leaves of the tree that makes the prebins.
    min_prebin_size : int >= 1 or float in (0, 1), default=0.05
        With a scorecard constraint set: fewest rows in a prebin, in the units of
        ``min_bin_size``.
    cv : int >= 2 or None, default=None
        Out-of-fold ``fit_transform``: with encodings learnt from the target ("woe",
        "rate", "prediction"), each training row is encoded by a model fitted on the
        other ``cv`` folds (stratified for classification, shuffled with a fixed seed),
        as scikit-learn's ``TargetEncoder`` does, so that a row's own target does not
        leak into the features a model downstream learns from. The fitted estimator and
        ``transform`` use the model fitted on all rows. None: ``fit(X, y).transform(X)``.
    split_digits : int in [1, 17] or None, default=None
        Rounds each numeric cut to this many significant decimal digits (0.0744199976
        becomes 0.0744 with 3) where the rounded cut puts every training value (rounded
        to float32) in the bin the exact cut put it in; a cut whose rounding would move
        a training value, or pass a neighbouring cut, stays exact. Values not seen in
        training may fall on the other side of a rounded cut than of the exact one. Not
        available in ``discretizers.dask``, which fits from statistics without the rows.

    Attributes
    ----------
    n_features_in_ : int
    feature_names_in_ : ndarray of str
        Only when ``X`` had string column names.
    feature_kinds_ : list of {"numeric", "categorical"}
    classes_ : ndarray
        Sorted class labels (classification only).
    pos_label_ : label
        The event class (binary target only).
    bin_edges_ : list of ndarray or None
        Per numeric column the ascending float64 cuts: bin b holds the values x (rounded
        to float32) with ``cuts[b-1] < x <= cuts[b]``; None for categorical columns.
    bin_categories_ : list of list or None
        Per categorical column, the categories of each value bin, the leftover bin last;
        None for numeric columns.
    n_bins_ : ndarray of int
        Bins per column, the missing bin included.
    bin_counts_, bin_weights_ : list of ndarray
        Training rows and their total weight per bin, the missing bin last.
    bin_class_weights_ : list of ndarray of shape (n_bins, n_classes)
        Classification: the weight of each class in each bin.
    bin_target_sums_ : list of ndarray of shape (n_bins, 2)
        Regression: the sums of ``w * y`` and ``w * y * y`` in each bin.
    bin_predictions_ : list of ndarray
        The class or target each bin predicts.
    overall_prediction_ : label or float
        What a bin without training weight predicts: the class of largest total weight,
        or the weighted mean (squared error) or median (absolute error) of ``y``.
    bin_woe_ : list of ndarray
        Classification: each bin's weight of evidence, ln(event share / non-event
        share); with more than two classes one column per class, that class against
        the others (shape (n_bins, n_classes)).
    information_value_ : ndarray of float
        Classification: each column's IV (with more than two classes, one per class,
        shape (n_features, n_classes)).

    Notes
    -----
    WoE and IV: see ``binning_table``. A fitted estimator holds only NumPy arrays and
    Python lists; ``to_json`` writes all of it, and pickles carry the same document.

    Scorecard constraints: with none of ``monotonic_trend`` (``"auto_shape"`` by
    default), ``max_bin_size``, ``min_bin_n_event``, ``min_bin_n_nonevent``,
    ``max_pvalue``, ``min_event_rate_diff``, ``user_splits`` and ``special_values`` set,
    every column gets its plain tree. Once one is set, each column's tree grows to at
    most ``max_prebins`` prebins of at least ``min_prebin_size`` rows, and adjacent
    prebins are merged into the bins of greatest IV (binary target; smoothed as in the
    tables) or least weighted impurity of the criterion that meet every constraint,
    ``max_bins`` and ``min_bin_size`` included: an exact dynamic program, optimal for the
    prebins, ties going to fewer bins and then to cuts further left. When no binning
    meets them all, the constraints are dropped one at a time in the order min_bin_size,
    max_bin_size, min_bin_n_event, min_bin_n_nonevent, max_pvalue, min_event_rate_diff,
    max_bins, monotonic_trend (user
    splits always stay), each with a ``DiscretizerWarning`` naming the column and the
    constraint. Categorical columns with a binary or regression target have the bins of
    their tree ordered by event rate (mean target) and merged under an ascending trend
    over that order, so small categories join their neighbours in rate; with more
    classes the chain's order is kept and no trend applies.
    """

    def __init__(
        self,
        *,
        criterion="gini",
        max_bins=10,
        min_bin_size=0.05,
        min_gain=1e-7,
        max_depth=None,
        categorical_features="auto",
        encode="ordinal",
        pos_label=None,
        n_jobs=None,
        dtype=np.float64,
        method="exact",
        max_hist_bins=4096,
        categorical_method="auto",
        min_category_size=20,
        monotonic_trend="auto_shape",
        max_bin_size=None,
        min_bin_n_event=None,
        min_bin_n_nonevent=None,
        max_pvalue=None,
        min_event_rate_diff=None,
        user_splits=None,
        special_values=None,
        max_prebins=20,
        min_prebin_size=0.05,
        cv=None,
        split_digits=None,
    ):
        self.criterion = criterion
        self.max_bins = max_bins
        self.min_bin_size = min_bin_size
        self.min_gain = min_gain
        self.max_depth = max_depth
        self.categorical_features = categorical_features
        self.encode = encode
        self.pos_label = pos_label
        self.n_jobs = n_jobs
        self.dtype = dtype
        self.method = method
        self.max_hist_bins = max_hist_bins
        self.categorical_method = categorical_method
        self.min_category_size = min_category_size
        self.monotonic_trend = monotonic_trend
        self.max_bin_size = max_bin_size
        self.min_bin_n_event = min_bin_n_event
        self.min_bin_n_nonevent = min_bin_n_nonevent
        self.max_pvalue = max_pvalue
        self.min_event_rate_diff = min_event_rate_diff
        self.user_splits = user_splits
        self.special_values = special_values
        self.max_prebins = max_prebins
        self.min_prebin_size = min_prebin_size
        self.cv = cv
        self.split_digits = split_digits

    def fit(self, X, y, sample_weight=None):
        """Grows one tree per column of ``X`` against ``y``.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)
        y : array-like of shape (n_samples,)
            Class labels (classification criteria) or numbers (regression criteria).
        sample_weight : array-like of shape (n_samples,), default=None
            Non-negative finite weights; None gives every row weight 1.

        Returns
        -------
        self : TreeDiscretizer
        """
        params = plain_params(self)
        settings = check_settings(params)
        self._forget_fit()
        table = Table(X)
        validate_data(self, X=X, skip_check_array=True, reset=True)
        labels = self._labels()
        mask = categorical_mask(
            table, getattr(self, "feature_names_in_", None), params.categorical_features
        )
        weights = check_sample_weight(sample_weight, table.n_rows)
        classes, pos_index, target, overall = prepare_target(
            settings, y, table.n_rows, weights, params.pos_label
        )
        columns, leaf_sizes, categories, category_sizes = fit_columns(
            table, mask, labels, params.min_bin_size, params.min_category_size
        )
        if constrained(params):
            kinds = ["categorical" if m else "numeric" for m in mask]
            names = getattr(self, "feature_names_in_", None)
            request = grouped_request(
                params,
                settings,
                columns,
                kinds,
                categories,
                classes,
                names,
                labels,
                pos_index,
                category_sizes,
            )
        else:
            request = fit_request(settings, classes, leaf_sizes, category_sizes=category_sizes)
        models = engine_fit(columns, target, request, weights, settings.n_threads, labels)
        warn_relaxed(models, labels)
        records = [
            fill_empty_predictions(column_record(m, c), overall) for m, c in zip(models, categories)
        ]
        self.__dict__.update(fitted_state(records, classes, pos_index, overall))
        warn_degenerate(records, labels)
        return self

    def fit_transform(self, X, y, sample_weight=None):
        """Fits on ``X`` and returns its encoding; out of fold when ``cv`` is set.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)
        y : array-like of shape (n_samples,)
        sample_weight : array-like of shape (n_samples,), default=None

        Returns
        -------
        Xt : ndarray, or sparse CSR matrix for ``encode="onehot"``
        """
        self.fit(X, y, sample_weight=sample_weight)
        if self.cv is None or self.encode not in TARGET_ENCODINGS:
            return self.transform(X)
        return cross_fitted(self, X, y, sample_weight, hasattr(self, "classes_"))

    def transform(self, X):
        """Bins every column of ``X`` and encodes the bins as ``encode`` says.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)
            The same columns as in ``fit``.

        Returns
        -------
        Xt : ndarray, or sparse CSR matrix for ``encode="onehot"``
        """
        check_is_fitted(self, "_column_models")
        table = Table(X)
        validate_data(self, X=X, skip_check_array=True, reset=False)
        columns = transform_columns(table, self._column_models, self._labels())
        bins = np.empty((table.n_rows, table.n_columns), dtype=bin_index_dtype(self.n_bins_))
        with engine_errors(self._labels()):
            _engine.transform(
                columns, self._column_models, bins, n_threads=effective_n_jobs(self.n_jobs)
            )
        return encode(self, bins)

    def get_feature_names_out(self, input_features=None):
        """Output column names: the input names, or ``<name>_bin<b>`` and
        ``<name>_missing`` per bin for one-hot output.

        Parameters
        ----------
        input_features : array-like of str or None, default=None

        Returns
        -------
        feature_names_out : ndarray of str objects
        """
        check_is_fitted(self, "_column_models")
        names = getattr(self, "feature_names_in_", None)
        if input_features is not None:
            given = np.asarray(input_features, dtype=object)
            if len(given) != self.n_features_in_:
                raise ValueError(
                    f"input_features has {len(given)} names but X had {self.n_features_in_} columns"
                )
            if names is not None and not np.array_equal(given, names):
                raise ValueError("input_features is not equal to feature_names_in_")
            names = given
        if names is None:
            names = np.array([f"x{j}" for j in range(self.n_features_in_)], dtype=object)
        return feature_names_out(self, names)

    def binning_table(self, column):
        """What each bin of one column holds, with a totals row.

        Parameters
        ----------
        column : str or int
            A column name seen in ``fit``, or a column index.

        Returns
        -------
        table : pandas.DataFrame
            One row per bin, the missing bin last, then ``Totals``. Columns: ``bin``
            (interval, categories or "missing"), ``count`` (training rows), ``share``,
            ``weight``, ``prediction``; classification: ``rate[<class>]``; binary target:
            ``event_weight``, ``non_event_weight``, ``event_rate``, ``woe`` and ``iv``;
            more classes: ``woe[<class>]`` and ``iv[<class>]``, each class against the
            others; regression: ``mean`` (weighted mean target). Rates of empty bins are
            NaN.
            WoE = ln(event share / non-event share): positive in bins richer in events
            than the whole table. A bin holding one class only gets 0.5 added to its
            event and non-event weights before its shares are taken; a bin without
            weight has WoE 0. IV of a bin = (event share - non-event share) * WoE.
        """
        check_is_fitted(self, "_column_models")
        return _binning_table.binning_table(self, self._column_index(column))

    def summary(self):
        """One row per column, strongest first, for choosing variables.

        Returns
        -------
        summary : pandas.DataFrame
            ``column``, ``kind``, ``n_bins``, ``missing_share`` (training rows in the
            missing bin) and the column's strength: ``iv`` for a binary target,
            ``gini_decrease`` (relative decrease of the Gini impurity) for more classes,
            ``r2`` (share of the target's weighted variance the bins explain) for
            regression.
        """
        check_is_fitted(self, "_column_models")
        return _binning_table.summary(self)

    def plot(self, column, ax=None):
        """Rows per bin of one column as bars, with the event rate (binary target) or
        the mean target (regression) on a second axis; stacked class shares for more
        classes. Needs matplotlib.

        Parameters
        ----------
        column : str or int
            A column name seen in ``fit``, or a column index.
        ax : matplotlib.axes.Axes, default=None
            Where to draw; None makes a new figure.

        Returns
        -------
        figure : matplotlib.figure.Figure
        """
        check_is_fitted(self, "_column_models")
        return _plot.plot_column(self, self._column_index(column), ax)

    def to_json(self, indent=None):
        """The estimator as a JSON document (schema version 2, see the README).

        Parameters
        ----------
        indent : int or None, default=None
            Passed to ``json.dumps``.

        Returns
        -------
        text : str
        """
        return _json.to_json_text(self, indent)

    @classmethod
    def from_json(cls, text):
        """Reads a document written by ``to_json``; raises ValueError naming the first
        bad field of a document that does not follow the schema.

        Parameters
        ----------
        text : str
            The JSON text.

        Returns
        -------
        estimator : TreeDiscretizer
        """
        try:
            document = json.loads(text)
        except (TypeError, ValueError) as error:
            raise ValueError(f"not a TreeDiscretizer JSON document: {error}") from None
        except RecursionError:
            raise ValueError("not a TreeDiscretizer JSON document: nested too deeply") from None
        estimator = cls.__new__(cls)
        _json.restore(estimator, document, any_scalars=False)
        return estimator

    def __getstate__(self):
        return _json.to_document(self)

    def __setstate__(self, state):
        _json.restore(self, state, any_scalars=True)

    def __sklearn_tags__(self):
        tags = super().__sklearn_tags__()
        tags.input_tags.allow_nan = True
        tags.input_tags.categorical = True
        tags.input_tags.string = True
        tags.target_tags.required = True
        return tags

    def _forget_fit(self):
        for key in [k for k in self.__dict__ if k.endswith("_") and not k.startswith("__")]:
            del self.__dict__[key]
        self.__dict__.pop("_column_models", None)
        self.__dict__.pop("_overall", None)

    def _labels(self) -> list[str]:
        names = getattr(self, "feature_names_in_", None)
        return [column_label(names, j) for j in range(self.n_features_in_)]

    def _column_index(self, column) -> int:
        names = getattr(self, "feature_names_in_", None)
        if isinstance(column, str) and names is not None and column in list(names):
            return list(names).index(column)
        n = self.n_features_in_
        if (
            isinstance(column, (int, np.integer))
            and not isinstance(column, bool)
            and -n <= column < n
        ):
            return int(column) % n
        raise ValueError(f"column {column!r} is neither a fitted column name nor an index")
