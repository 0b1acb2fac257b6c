# SPDX-License-Identifier: MIT
"""docs/benchmarks-ofx.md: the OpenFX plug-in's render action through the test
host (ofx-paired.tsv, `diamond_ofx_bench --paired`) against its floor and a
memcpy of the same bytes, in paired rounds, with the goals beside them;
paired.tsv, the core's rounds, for the causes of missed goals.
Usage: ofx_report.py RESULTS_DIR OUTPUT.md"""
import os
import sys

from report_common import (HANDOFF_NOTE, floor_header, floor_rows, goals_header, goals_rows,
                           handoff_header, handoff_rows, load_paired, load_summary,
                           missed_floor_cause, rounds_range, seeds_sentence, stream_threshold_mib)

SIZES = [(640, 480), (1280, 720), (1920, 1080), (2560, 1440), (3840, 2160), (7680, 4320)]
THREADS = 8


def main():
    results, output = sys.argv[1], sys.argv[2]
    threshold = stream_threshold_mib()
    # The core's rounds too, which say why where the plug-in misses a goal.
    records = load_paired(f"{results}/ofx-paired.tsv", f"{results}/paired.tsv")
    tier = next((key[1] for key in records if key[0] == "ofx"), None)
    cause = missed_floor_cause(records, "ofx", tier, "packed")
    fewest, most = rounds_range(records, "ofx")
    lines = [
        "# The OpenFX plug-in: benchmarks",
        "",
        "`diamondfade.ofx` (the Linux-x86-64 binary of the bundle) loaded by the test host "
        "(`tests/ofx/test_host.cpp`), one 8-bit RGBA render action of the whole frame at a "
        f"time, Transition context, {tier} kernels (`diamond_ofx_bench --paired`, "
        "`bench/ofx_bench.cpp`). Each render is measured beside its floor and a memcpy of the "
        "same width × height × 4 bytes, in the same process and in paired rounds, as "
        "[benchmarks.md](benchmarks.md) (*Each path against its floor*) describes, with the "
        f"same goals; each measurement took {fewest} to {most} rounds. " +
        load_summary(results, os.cpu_count()),
        "",
        "## One thread",
        "",
    ]
    lines += floor_header(True)
    lines += floor_rows(records, "ofx", tier, "packed", SIZES, 1, 4, threshold, cause)
    lines += [
        "",
        f"## {THREADS} threads, against the floor on {THREADS} threads",
        "",
        "The host's multithread suite keeps its worker threads from one render to the next, "
        "as hosts keep a pool, and its images are separate allocations, as a host's are; the "
        "floor's threads too are started once and woken for each frame, as the core's "
        "`TransitionThreads` are.",
        "",
    ]
    lines += floor_header(False)
    lines += floor_rows(records, "ofx", tier, "packed", SIZES[2:], THREADS, 4, threshold, cause)
    lines += ["", HANDOFF_NOTE, ""] + handoff_header()
    lines += handoff_rows(records, "ofx", SIZES[2:], THREADS)
    lines += [
        "",
        "## The choices and the depths, one thread, each against its own floor",
        "",
        "As in [benchmarks.md](benchmarks.md#the-goals-every-path-and-choice-against-its-own-floor), "
        "with the parameters set as a host's user sets them.",
        "",
    ]
    lines += goals_header()
    lines += goals_rows(records, paths=[("ofx", "OpenFX")])
    lines += ["", seeds_sentence(f"{results}/ofx-paired.tsv")]
    with open(output, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
