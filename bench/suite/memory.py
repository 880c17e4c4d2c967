"""Peak memory of one call, measured in a fresh interpreter.

A probe is a function `probe(n) -> (inputs, call)` named as "module:function": it builds the
inputs (a dict of the arrays the call reads) and returns the call. The child builds them, lowers
the kernel's resident-set high-water mark (VmHWM) to the current resident set by writing 5 to
/proc/self/clear_refs, runs the call, and reports VmHWM minus the resident set before it.
"""

from __future__ import annotations

import gc
import importlib
import json
import os
import subprocess
import sys
import time
from pathlib import Path

BENCH_DIR = Path(__file__).resolve().parent.parent


def _status_kib(key: str) -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


def _reset_peak() -> bool:
    try:
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
        return True
    except OSError:
        return False


def measure_here(probe: str, n: int) -> dict:
    module, function = probe.split(":")
    inputs, call = getattr(importlib.import_module(module), function)(n)
    gc.collect()
    reset = _reset_peak()
    before = _status_kib("VmRSS" if reset else "VmHWM")
    start = time.perf_counter()
    result = call()
    seconds = time.perf_counter() - start
    peak = _status_kib("VmHWM")
    del result
    input_bytes = sum(array.nbytes for array in inputs.values())
    growth = (peak - before) * 1024
    return {
        "n": n, "seconds": seconds, "input_bytes": input_bytes, "growth_bytes": growth,
        "multiple": growth / input_bytes, "peak_reset": reset,
        "inputs": ", ".join(f"{name} {array.dtype}" for name, array in inputs.items()),
    }


def peak_growth(probe: str, n: int) -> dict:
    """Peak memory of one call, in a fresh interpreter.

    Parameters
    ----------
    probe : str
        "module:function" of a function `f(n) -> (inputs, call)`: `inputs` maps names to the
        arrays the call reads, `call` takes no argument.
    n : int
        Passed to the probe.

    Returns
    -------
    dict
        `input_bytes`, `growth_bytes` (peak resident set during the call minus the resident set
        before it), their ratio `multiple`, wall `seconds`, `inputs` (names and dtypes) and
        `peak_reset` (False when the kernel refused to reset the peak: growth overstated).
    """
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(BENCH_DIR), env.get("PYTHONPATH")]))
    child = subprocess.run(
        [sys.executable, "-m", "suite.memory", probe, str(n)],
        capture_output=True, text=True, check=True, env=env,
    )
    return json.loads(child.stdout.strip().splitlines()[-1])


if __name__ == "__main__":
    print(json.dumps(measure_here(sys.argv[1], int(sys.argv[2]))))
