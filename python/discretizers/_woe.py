"""Weight of evidence and information value of a binary target's bins.

Sign convention: WoE of bin b = ln(share of the events in b / share of the non-events
in b), where the shares are the bin's event weight over all event weight and its
non-event weight over all non-event weight. A bin richer in events than the whole table
has a positive WoE; WoE rises with the event rate.

Smoothing: a bin that holds weight of one class only would have a WoE of +-infinity.
For such a bin (and only such a bin) 0.5 is added to both its event and its non-event
weight before the shares are taken; the totals are left as they are. A bin with no
weight at all (for example the missing bin when training had no missing value) has
WoE 0 and IV 0. IV of bin b = (event share - non-event share) x WoE, with the same
(smoothed) shares, so every term is >= 0; the column's IV is their sum.
"""

from __future__ import annotations

import numpy as np

SMOOTHING = 0.5


def woe_iv(events: np.ndarray, non_events: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Per-bin WoE and IV terms from per-bin event and non-event weights."""
    events = np.asarray(events, dtype=np.float64)
    non_events = np.asarray(non_events, dtype=np.float64)
    total_events, total_non_events = events.sum(), non_events.sum()
    woe = np.zeros(len(events))
    iv = np.zeros(len(events))
    if not (total_events > 0 and total_non_events > 0):
        # One class carries no weight: no bin can be told apart from the whole.
        return woe, iv
    present = (events + non_events) > 0
    one_class = present & ((events == 0) | (non_events == 0))
    e = np.where(one_class, events + SMOOTHING, events)
    ne = np.where(one_class, non_events + SMOOTHING, non_events)
    # A fit's weights keep these finite; a loaded document's are checked after.
    with np.errstate(all="ignore"):
        event_share = e[present] / total_events
        non_event_share = ne[present] / total_non_events
        woe[present] = np.log(event_share / non_event_share)
        iv[present] = (event_share - non_event_share) * woe[present]
    return woe, iv


def one_vs_rest(class_weights: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """Per-bin WoE and IV terms of every class against the others, shape (bins, classes):
    column k takes class k as the event."""
    class_weights = np.asarray(class_weights, dtype=np.float64)
    rest = class_weights.sum(axis=1, keepdims=True) - class_weights
    pairs = [woe_iv(class_weights[:, k], rest[:, k]) for k in range(class_weights.shape[1])]
    return np.stack([w for w, _ in pairs], axis=1), np.stack([iv for _, iv in pairs], axis=1)
