# SPDX-License-Identifier: MIT
"""What the benchmark reports share: Google Benchmark's JSON read into
microseconds, and the way times and ratios are written in the tables."""
import json

UNIT_IN_MICROSECONDS = {"us": 1.0, "ms": 1000.0, "ns": 0.001}


def benchmark_times(path, aggregate):
    """Each benchmark's `aggregate` repetition ("min", "median") in
    microseconds, by run name, and the run's context. Benchmarks timed by the
    wall clock carry "/real_time" in their names; it is left out."""
    with open(path) as f:
        data = json.load(f)
    times = {}
    for bench in data["benchmarks"]:
        if bench.get("aggregate_name") != aggregate:
            continue
        scale = UNIT_IN_MICROSECONDS[bench["time_unit"]]
        times[bench["run_name"].replace("/real_time", "")] = bench["real_time"] * scale
    return times, data.get("context", {})


def fmt(micros):
    if micros is None:
        return "–"
    return f"{micros / 1000:.2f} ms" if micros >= 1000 else f"{micros:.0f} µs"


def ratio(value, base):
    return "–" if value is None or not base else f"{value / base:.2f}×"
