"""What a benchmark reports: tables, targets with their measured figures, plot series."""

from __future__ import annotations

from dataclasses import dataclass, field


def ms(seconds: float | None) -> str:
    """Milliseconds with three significant digits or so; a dash when not measured."""
    if seconds is None:
        return "—"
    value = seconds * 1e3
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def ratio(numerator: float | None, denominator: float | None) -> float | None:
    if numerator is None or denominator is None or denominator <= 0:
        return None
    return numerator / denominator


def times(value: float | None) -> str:
    if value is None:
        return "—"
    return f"{value:.1f}x" if value >= 10 else f"{value:.2f}x"


def power_of_ten(n: int) -> str:
    """10^k when n is a power of ten, else n with thousands separators."""
    k = len(str(n)) - 1
    return f"10^{k}" if n == 10**k else f"{n:,}"


@dataclass
class Target:
    """One figure against its bound. `bound` None: reported only, no bound set."""

    figure: str  # what was measured, e.g. "Gini, 8 leaves, 10^7 rows: ours / argsort"
    value: float | None  # the measured ratio; None when the case could not be measured
    bound: float | None = None
    at_most: bool = True  # the figure must be <= bound (else >= bound)
    note: str = ""
    # The 1-minute load average at the start of the figure's case; None: the section's highest.
    load: float | None = None
    # "x" for a ratio; "" for a difference, written with its sign.
    unit: str = "x"

    @property
    def value_text(self) -> str:
        if self.unit == "x" or self.value is None:
            return times(self.value)
        return f"{self.value:+.4f}{self.unit}"

    @property
    def verdict(self) -> str:
        if self.value is None:
            return "not measured"
        if self.bound is None:
            return "reported"
        met = self.value <= self.bound if self.at_most else self.value >= self.bound
        return "met" if met else "MISSED"

    @property
    def target_text(self) -> str:
        if self.bound is None:
            return "report"
        return f"{'<=' if self.at_most else '>='} {self.bound:g}{self.unit}"


@dataclass
class Table:
    header: list[str]
    rows: list[list[str]]
    note: str = ""

    def markdown(self) -> str:
        lines = ["| " + " | ".join(self.header) + " |", "|" + "---|" * len(self.header)]
        lines += ["| " + " | ".join(row) + " |" for row in self.rows]
        text = "\n".join(lines)
        return f"{text}\n\n{self.note}" if self.note else text


@dataclass
class Series:
    """One line of the plot: seconds against n, on the panel of its name."""

    panel: str
    label: str
    points: list[tuple[int, float]]
    ours: bool = False


@dataclass
class Section:
    """What one benchmark module returns; the runner adds the load it ran under."""

    title: str
    intro: str = ""
    tables: list[Table] = field(default_factory=list)
    targets: list[Target] = field(default_factory=list)
    series: list[Series] = field(default_factory=list)
    seconds: float = 0.0
    load: tuple[float, float] = (0.0, 0.0)  # 1-minute load average at start, highest seen
