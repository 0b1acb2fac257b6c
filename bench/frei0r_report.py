# SPDX-License-Identifier: MIT
"""The frei0r plug-in's section of docs/benchmarks.md: its entry point against
a memcpy (frei0r.json, bench/frei0r_bench.cpp) and the transitions side by
side in melt (melt.tsv, bench/melt_bench.sh)."""
import os

from report_common import benchmark_times, fmt, ratio

SIZES = [(1920, 1080), (2560, 1440), (3840, 2160), (7680, 4320)]
MELT_SIZES = [(1920, 1080), (3840, 2160)]
JOBS = {"first half": 0, "second half": 1, "start (A)": 2, "end (B)": 3}
STOCK = [("frei0r.xfade0r", "xfade0r (cross-fade)"), ("frei0r.blend", "blend"),
         ("frei0r.cairoblend", "cairoblend"), ("frei0r.composition", "composition")]
OURS = "frei0r.diamondfade"


def load_melt(path):
    """Microseconds a frame over the mix without a transition."""
    seconds, frames = {}, {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) == 6 and parts[0] == "melt":
                size = (int(parts[2]), int(parts[3]))
                seconds[(parts[1], size)] = float(parts[5])
                frames[size] = int(parts[4])
    per_frame = {}
    for (name, size), took in seconds.items():
        base = seconds.get(("none", size))
        if name != "none" and base is not None:
            per_frame[(name, size)] = (took - base) / frames[size] * 1e6
    return per_frame


def entry_share(times, melt):
    """The entry point's in-between frame as a share of ours in melt, per size."""
    shares = []
    for w, h in MELT_SIZES:
        entry = max(times.get(f"BM_Frei0rUpdate2/w:{w}/h:{h}/job:{j}") or 0 for j in (0, 1))
        in_melt = melt.get((OURS, (w, h)))
        if entry and in_melt:
            shares.append(f"{entry / in_melt * 100:.0f} % at {w} × {h}")
    return " and ".join(shares) or "–"


def section(results):
    times = benchmark_times(os.path.join(results, "frei0r.json"), "median")[0]
    melt = load_melt(os.path.join(results, "melt.tsv"))
    lines = [
        "## The frei0r plug-in (MLT, GStreamer)",
        "",
        "`diamondfade.so` through its entry point `f0r_update2` on one RGBA frame "
        "(`bench/frei0r_bench.cpp`, Google Benchmark, median of 5 in random order), against a memcpy of the same "
        "width × height × 4 bytes in the same run. The entry point draws the host's top-down "
        "frames as the DLL draws bottom-up ones (the picture's last row is the pattern's "
        "first) and still walks memory from its lowest address up; *top row first* draws the "
        "same first-half frame through the renderer with a positive stride, for comparison. "
        "In-between is the slower of the two halves, end points the slower of the two ends. "
        "The entry point's goals are against its floor, in paired rounds: see *Each path "
        "against its floor* above.",
        "",
        "| frame | memcpy | " + " | ".join(JOBS) +
        " | in-between ÷ memcpy | end points ÷ memcpy | top row first |",
        "|---|---|" + "---|" * len(JOBS) + "---|---|---|",
    ]
    for w, h in SIZES:
        copy = times.get(f"BM_Frei0rMemcpy/w:{w}/h:{h}")
        jobs = [times.get(f"BM_Frei0rUpdate2/w:{w}/h:{h}/job:{j}") for j in JOBS.values()]
        worst = max(t or 0 for t in jobs[:2])
        worst_end = max(t or 0 for t in jobs[2:])
        top_first = times.get(f"BM_RenderTransitionTopRowFirst/w:{w}/h:{h}/job:0")
        lines.append(f"| {w} × {h} | {fmt(copy)} | " + " | ".join(fmt(t) for t in jobs) +
                     f" | {ratio(worst, copy)} | {ratio(worst_end, copy)} | {fmt(top_first)} |")
    lines += [
        "",
        "In the same host: `melt` mixes two colour clips through each transition "
        "(`bench/melt_bench.sh`: 100 frames at 1080p, 40 at 4K, the transition's parameter "
        "animated from 0 to 1, a null consumer asking for RGBA so that no colour conversion is "
        "timed, one rendering thread, best of 3 runs). Each figure is the time a frame over "
        "the same mix without a transition, so it includes MLT's own work around a frei0r "
        "transition (fetching the second clip's frame, its frei0r wrapper) for every "
        "transition alike.",
        "",
        "| frame | ours | " + " | ".join(label for _, label in STOCK) +
        " | fastest stock ÷ ours |",
        "|---|---|" + "---|" * len(STOCK) + "---|",
    ]
    for w, h in MELT_SIZES:
        ours = melt.get((OURS, (w, h)))
        stock = [melt.get((name, (w, h))) for name, _ in STOCK]
        fastest = min((t for t in stock if t is not None), default=None)
        lines.append(f"| {w} × {h} | {fmt(ours)} | " + " | ".join(fmt(t) for t in stock) +
                     f" | {ratio(fastest, ours)} |")
    lines += [
        "",
        "- The stock transitions are those of Debian 12's `frei0r-plugins` (1.8) that take "
        "one clip over to the other: the cross-fade `xfade0r`, `blend` (a cross-fade by its "
        "factor), `cairoblend` (its opacity animated) and `composition` (B over A by B's alpha, "
        "no parameter). That release has no wipe; its other mixers are blend modes "
        "(addition, multiply, screen …) without a progress.",
        "- An in-between frame reads both clips and writes the result; a memcpy reads one and "
        "writes one. At 1920 × 1080 the memcpy's two frames (16.6 MB) can stay in a large L3 "
        "cache from one run to the next, the in-between frame's three (24.9 MB) much less so, "
        "which makes that ratio the higher one; at 3840 × 2160 everything runs from memory.",
        "- Before this report's run the entry point handed the renderer the host's last row "
        "and a negative stride and the rows were drawn in that order, from the frame's "
        "highest address down; the last report measured 2.10× at 1920 × 1080 and 1.27× at "
        "3840 × 2160 that way. The renderer now visits the rows of any frame in ascending "
        "address order, stepping the cells' split columns backwards when the stride is "
        "negative, with the same bytes.",
        "- MLT's own work around a frei0r transition is the larger part of our figure in melt: "
        "the entry point's share of it is " + entry_share(times, melt) + ".",
        "",
    ]
    return lines
