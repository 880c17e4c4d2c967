"""Every output of a set of seeded models equals what a known-good build gave (see
saved_outputs.py; regenerate the digests only for a change meant to alter results)."""

import json

import pytest
from saved_outputs import CASES, SAVED, outputs

SAVED_DIGESTS = json.loads(SAVED.read_text())


@pytest.mark.parametrize("case", sorted(CASES))
def test_outputs_equal_the_saved_ones(case):
    current = outputs(case)
    differ = sorted(part for part in current if current[part] != SAVED_DIGESTS[case].get(part))
    assert not differ, f"{case}: {differ} differ from the saved outputs"
