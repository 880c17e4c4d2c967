"""Benchmarks of Discretizers against the tools a user would pick instead.

Modules: `data` makes the inputs, `timing` measures calls, `memory` measures peak resident
memory in fresh interpreters, `ours` and `peers` wrap the tools compared, `results` holds what
a benchmark reports, `report` and `plot` turn that into `latest.md` and the plot, and
`cases` lists the benchmarks themselves, one module each.
"""
