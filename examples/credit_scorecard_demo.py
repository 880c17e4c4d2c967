"""A credit scorecard end to end on the German credit data (1,000 loans, shipped with the
examples under CC BY 4.0, see data/german_credit.LICENSE.txt): bins, points, three applicants'
scores with their reason codes, and a stability report against a shifted sample."""

from pathlib import Path

import duckdb
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
from discretizers import Scorecard, TreeDiscretizer, stability
from sklearn.linear_model import LogisticRegression

DATA = Path(__file__).resolve().parent / "data" / "german_credit.csv.gz"
COLUMNS = [
    "status_of_existing_checking_account",
    "duration_in_month",
    "credit_history",
    "credit_amount",
    "savings_account_and_bonds",
    "age_in_years",
    "purpose",
]
SHORT = {
    "status_of_existing_checking_account": "checking",
    "duration_in_month": "duration",
    "credit_history": "history",
    "credit_amount": "amount",
    "savings_account_and_bonds": "savings",
    "age_in_years": "age",
    "purpose": "purpose",
}


def german_credit() -> tuple[pd.DataFrame, pd.Series]:
    frame = pd.read_csv(DATA)
    y = frame.pop("creditability")  # "good" or "bad"
    X = frame[COLUMNS].rename(columns=SHORT)
    for column in X.columns:
        if X[column].dtype == object or pd.api.types.is_string_dtype(X[column]):
            X[column] = X[column].astype("category")
    return X, y


def shifted(X: pd.DataFrame, seed: int = 1) -> pd.DataFrame:
    """A later month's applicants: drawn again from the same loans, twice as likely when
    young and three times as likely for long loans."""
    rng = np.random.default_rng(seed)
    weight = np.where(X["age"] < 30, 2.0, 1.0) * np.where(X["duration"] > 24, 3.0, 1.0)
    rows = rng.choice(len(X), size=len(X), p=weight / weight.sum())
    return X.iloc[rows].reset_index(drop=True)


def credit_scorecard(output: Path) -> Path:
    X, y = german_credit()
    binner = TreeDiscretizer(encode="woe", pos_label="bad", monotonic_trend="auto", max_bins=5)
    card = Scorecard(binner, LogisticRegression(max_iter=1000), rounding=True).fit(X, y)
    print(
        f"{len(X)} loans, {np.mean(y == 'bad'):.0%} bad; Scorecard(TreeDiscretizer(encode='woe', "
        "monotonic_trend='auto', max_bins=5), LogisticRegression(), rounding=True): 600 points "
        "at odds 50:1 good:bad, 20 points to double them"
    )
    table = card.points_table()
    table["bin"] = table["bin"].str.slice(0, 46)
    print("\nPoints table:")
    print(table.to_string(index=False, float_format=lambda v: f"{v:.3f}"))
    print("\nSummary:")
    print(card.summary().to_string(index=False, float_format=lambda v: f"{v:.3f}"))

    applicants = X.iloc[[0, 1, 2]]
    reasons = card.reason_codes(applicants, k=3)
    scores = card.points(applicants)
    risk = card.predict_proba(applicants)[:, list(card.classes_).index("bad")]
    print("\nThree applicants, their scores and the columns that cost them most points:")
    for i in range(3):
        why = [
            f"{reasons.loc[i, f'reason_{r}']} (-{reasons.loc[i, f'shortfall_{r}']:.0f})"
            for r in (1, 2, 3)
            if pd.notna(reasons.loc[i, f"reason_{r}"])
        ]
        print(f"  loan {i}: {scores[i]:.0f} points, P(bad) {risk[i]:.2f}; {', '.join(why) or '-'}")

    # The score where the data lives: one CASE per column, summed; DuckDB on the loans table.
    sql = card.to_sql("loans", reason_codes=1)
    loans = X  # noqa: F841  (DuckDB reads the frame by its name)
    in_sql = duckdb.sql(sql).df()
    print(f"\nScorecard.to_sql('loans', reason_codes=1): {len(sql):,} characters of SQL; its "
          "first column:\n  " + card.to_sql()["score"][:160] + " ...")  # fmt: skip
    same = np.array_equal(in_sql["score"].to_numpy(), card.points(X)) and list(
        in_sql["reason_1"].fillna("-")
    ) == list(card.reason_codes(X, k=1)["reason_1"].astype(object).fillna("-"))
    print(f"  run in DuckDB on the {len(X)} loans: scores and first reasons equal Python's: {same}")

    report = stability(card, shifted(X))
    print("\nStability against a shifted sample (younger applicants, longer loans):")
    print(report.columns.to_string(index=False, float_format=lambda v: f"{v:.4f}"))
    print(
        f"  score PSI over {len(report.scores)} bands: {report.score_psi:.4f} ({report.score_verdict})"
    )
    duration = report.bins[report.bins["column"] == "duration"]
    print(
        duration[["bin", "expected_share", "actual_share", "psi"]].to_string(
            index=False, float_format=lambda v: f"{v:.4f}"
        )
    )
    figure = report.plot("duration")
    output.mkdir(exist_ok=True)
    path = output / "stability_duration.png"
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return path


if __name__ == "__main__":
    import matplotlib

    matplotlib.use("Agg")
    credit_scorecard(Path(__file__).resolve().parent / "output")
