"""Training time against n, one log-log panel per criterion, from the sections' series."""

from __future__ import annotations

from pathlib import Path

from suite.results import Section

MARKERS = "osv^Dx*+"
# By the label's first word; ours is always blue.
COLOURS = {"ours": "tab:blue", "sklearn": "tab:red", "LightGBM": "tab:green",
           "np.argsort": "tab:gray", "optbinning": "tab:purple"}


def plot(sections: list[Section], path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    panels: dict[str, list] = {}
    for section in sections:
        for series in section.series:
            if series.points:
                panels.setdefault(series.panel, []).append(series)
    if not panels:
        return
    columns = 2
    rows = (len(panels) + columns - 1) // columns
    figure, axes = plt.subplots(rows, columns, figsize=(12, 4.5 * rows), squeeze=False)
    for axis, (panel, lines) in zip(axes.ravel(), panels.items(), strict=False):
        for k, series in enumerate(lines):
            n, seconds = zip(*sorted(series.points), strict=True)
            axis.plot(n, seconds, marker=MARKERS[k % len(MARKERS)],
                      color=COLOURS.get(series.label.split(",")[0].split()[0], "black"),
                      linestyle="-" if series.ours else "--", label=series.label)
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_title(panel)
        axis.set_xlabel("n samples")
        axis.set_ylabel("seconds")
        axis.grid(True, which="both", alpha=0.3)
        axis.legend(fontsize=7, loc="upper left")
    for axis in axes.ravel()[len(panels):]:
        axis.set_visible(False)
    figure.suptitle("Training time: this library (solid) against the tools a user would pick")
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)
