# SPDX-License-Identifier: MIT
"""docs/benchmarks-ofx.md: the OpenFX plug-in's render action through the test
host (ofx.json, bench/ofx_bench.cpp) against a one-thread memcpy of the same
bytes, measured in the same run, with the goals beside them.
Usage: ofx_report.py RESULTS_DIR OUTPUT.md"""
import sys

from report_common import benchmark_times, fmt

SIZES = [(1920, 1080), (3840, 2160)]
# (threads, goal as a ratio to the one-thread memcpy, sizes the goal covers)
GOALS = {1: (1.3, SIZES), 8: (0.5, [(3840, 2160)])}


def main():
    results, output = sys.argv[1], sys.argv[2]
    times = benchmark_times(f"{results}/ofx.json", "median")[0]
    lines = [
        "# The OpenFX plug-in: benchmarks",
        "",
        "`diamondfade.ofx` (the Linux-x86-64 binary of the bundle) loaded by the test host "
        "(`tests/ofx/test_host.cpp`), one 8-bit RGBA render action of the whole frame per "
        "iteration, Transition context (`bench/ofx_bench.cpp`, Google Benchmark, median of 5 "
        "in random order, wall-clock time). The host's multithread suite keeps its worker "
        "threads from one render to the next, as hosts keep a pool, and its images are separate "
        "allocations, as a host's are. The ratios "
        "divide by a one-thread memcpy of the same width × height × 4 bytes in the same run.",
        "",
        "| frame | threads | memcpy | first half | second half | in-between ÷ memcpy | goal |",
        "|---|---|---|---|---|---|---|",
    ]
    for w, h in SIZES:
        memcpy = times.get(f"BM_OfxMemcpy/w:{w}/h:{h}")
        for threads in (1, 8):
            halves = [times.get(f"BM_OfxRender/w:{w}/h:{h}/threads:{threads}/half:{half}")
                      for half in (0, 1)]
            worst = max((t for t in halves if t is not None), default=None)
            ratio = f"{worst / memcpy:.2f}×" if worst and memcpy else "–"
            goal, sizes = GOALS[threads]
            goal_text = f"≤ {goal}×" if (w, h) in sizes else "–"
            if (w, h) in sizes and worst and memcpy:
                goal_text += " (met)" if worst / memcpy <= goal else " (not met)"
            lines.append(f"| {w} × {h} | {threads} | {fmt(memcpy)} | {fmt(halves[0])} | "
                         f"{fmt(halves[1])} | {ratio} | {goal_text} |")
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
