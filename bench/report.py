#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the benchmark results into docs/benchmarks.md and a chart (gnuplot)."""
import os
import platform
import re
import subprocess
import sys

import frei0r_report
from report_common import (END_POINTS, GOAL_SIZES, HANDOFF_NOTE, IN_BETWEEN, benchmark_times,
                           floor_header, floor_rows, fmt, goals_header, goals_rows, handoff_header,
                           handoff_rows, load_paired, load_summary, missed_floor_cause, ratio,
                           rounds_range, seeds_sentence, slowest, stream_threshold_mib)

SIZES = [(640, 480), (1920, 1080), (3840, 2160)]
# The frames of the paired rounds (bench/paired_rounds.h, PairedSizes).
PAIRED_SIZES = [(640, 480), (1280, 720), (1920, 1080), (2560, 1440), (3840, 2160), (7680, 4320)]
PAIRED_THREADS = [2, 4, 8]
JOBS = ["first-half", "second-half", "start", "end"]
NATIVE_JOB = {"first-half": 0, "second-half": 1, "start": 2, "end": 3}
LAYOUTS = [("staggered", "staggered (A, B, D 0, 1088, 2176 bytes into a page)"),
           ("same-page-offset", "one page offset"),
           ("dest-8-off", "D 8 bytes off the sources' alignment")]
STORE_SIZES = [(640, 480), (960, 540), (1280, 720), (1600, 900), (1920, 1080), (2560, 1440),
               (3840, 2160)]


def cpu_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def kernel_tiers():
    """The kernel tiers, slowest first, as (name, DIAMONDFADE_DISABLE words), read from the
    renderer's list."""
    path = os.path.join(os.path.dirname(__file__), "..", "render", "include", "diamond", "kernel_tiers.def")
    with open(path) as f:
        tiers = re.findall(r'^DIAMOND_KERNEL_TIER\((\w+), [^,"]+, "([^"]*)"\)$', f.read(), re.M)
    if not tiers:
        sys.exit(f"report: no kernel tiers in {path}")
    return tiers


KERNEL_TIERS = kernel_tiers()
KERNEL_NAMES = [name for name, _ in KERNEL_TIERS]


def load_ffmpeg(path):
    times = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 7:
                continue
            frames = int(parts[4].split("=")[1])
            with_filter, without = float(parts[5]), float(parts[6])
            times[(int(parts[2]), int(parts[3]))] = (with_filter - without) / frames * 1e6
    return times


def native_time(times, name, w, h, **args):
    key = f"{name}/w:{w}/h:{h}" + "".join(f"/{k}:{v}" for k, v in args.items())
    return times.get(key)


def worst(times):
    present = [t for t in times if t is not None]
    return max(present) if present else None


class Dll:
    """The DLL's paired rounds, each tier (the fastest, with every layout,
    measured first)."""

    def __init__(self, records):
        self.records = records
        self.tiers = []
        for key in records:
            if key[0] == "dll" and key[1] not in self.tiers:
                self.tiers.append(key[1])
        self.fastest = self.tiers[0] if self.tiers else None

    def get(self, tier, w, h, subject, layout="staggered"):
        return self.records.get(("dll", tier, layout, w, h, 1, subject))

    def micros(self, tier, w, h, subject, layout="staggered"):
        record = self.get(tier, w, h, subject, layout)
        return record.micros if record else None

    def slowest(self, tier, w, h, subjects, by, layout="staggered"):
        return slowest(self.records, ("dll", tier, layout, w, h, 1), subjects, by)[1]

    def in_between(self, tier, w, h, layout="staggered"):
        return worst([self.micros(tier, w, h, j, layout) for j in IN_BETWEEN])


def threshold_note(threshold):
    return (f"The floor streams frames of {threshold} MiB and more, as the renderer does "
            "(`kStreamFrameBytes` in `render/diamond_renderer.cpp`), and uses ordinary stores "
            "below.")


def goals_section(records):
    """Every path and choice against its own floor, with its goal: the
    figures the renderer's goals are judged by, from this run."""
    sizes = f"{GOAL_SIZES[0][0]} × {GOAL_SIZES[0][1]} to {GOAL_SIZES[-1][0]} × {GOAL_SIZES[-1][1]}"
    lines = [
        "## The goals: every path and choice against its own floor",
        "",
        f"One thread, {sizes}, in paired rounds (below); each cell is the slower of a "
        "first-half (0.3) and a second-half (0.8) frame over its floor in the same rounds, "
        "the median and in brackets the quartiles of the per-round ratios; a row meets its "
        "goal when every size does. The choices are set as each host's user sets them: "
        "through `f0r_update2` with the parameters set for frei0r, through the render action "
        "with the parameters set for OpenFX (8-bit RGBA), through `RenderTransitionWindow` "
        "for the core (`bench/choice_cases.h` names them; centre 0.2, 0.8 is a fraction of "
        "the picture from its top left corner, softness in 256ths of a ring). Against: the "
        "*floor* blends every byte of A and B with one weight (`bench/blend_floor.cpp`); the "
        "*soft floor* weighs every byte by its own pixel's weight, 0 to 256, with the same "
        "exact arithmetic as the weighted kernel, streamed as the renderer streams "
        "(`SoftBlendFloor` in `bench/blend_floor.cpp`); the "
        "16-bit and float floors are those of their depth. A row that is missing was not "
        "measured in this run. The WebAssembly module's figures, each against its own floor, "
        "and the page's scrub rate are in its section at the end.",
        "",
    ]
    lines += goals_header()
    lines += goals_rows(records)
    return lines + [""]


def seeds_line(results):
    return seeds_sentence(*(os.path.join(results, name)
                            for name in ("paired.tsv", "dll.tsv", "ofx-paired.tsv")))


def handoff_section(records):
    lines = [
        "### 8 threads: the hand-off apart from the work",
        "",
        HANDOFF_NOTE,
        "",
    ]
    for path, label in (("core", "The core (`TransitionThreads`)"),
                        ("ofx", "OpenFX (the host's multithread suite)")):
        rows = handoff_rows(records, path, PAIRED_SIZES[2:], 8)
        if not rows:
            continue
        lines += [f"{label}:", ""] + handoff_header() + rows + [""]
    return lines


def floors_section(records, dll, threshold):
    lines = [
        "## Each path against its floor",
        "",
        "The floor (`bench/blend_floor.cpp`) blends every byte of A and B into a third frame in "
        "one AVX2 pass, with the row kernel's own arithmetic (`render/lanes_256.h`); an "
        "in-between frame reads both sources whole and writes the destination with that "
        "blend, so no path can draw one faster. " + threshold_note(threshold) + " Each path is "
        "measured in the same process as its floor and a memcpy of the frame, in paired "
        "rounds (`bench/paired_rounds.h`): every round runs each subject in a fresh random "
        "order, one untimed run and the best of four timed, and a ratio is the median over "
        "the rounds of the ratio within each round, so a slow spell of this shared machine "
        "lands on both halves of a ratio alike; the quartiles of the per-round ratios are "
        "beside it. In-between is the slower of a first-half (0.3) and a second-half (0.8) "
        "frame, end points the slower of progress 0 and 1.",
        "",
        "Goals: an in-between frame at most 1.10× its streamed floor from 1080p to 8K, one "
        "thread, for the DLL, frei0r, OpenFX and the core; at most 1.15× the ordinary-store "
        "floor below 4 MiB; on several threads at most 1.10× the floor run on as many threads; "
        "end points at most 1.10× a memcpy.",
        "",
        f"### The DLL under Wine ({dll.fastest} kernels, 3-byte pixels, one thread)",
        "",
    ]
    lines += floor_header(True)
    lines += floor_rows(records, "dll", dll.fastest, "staggered", PAIRED_SIZES, 1, 3, threshold,
                        missed_floor_cause(records, "dll", dll.fastest, "staggered"))
    core_tier = next((key[1] for key in records if key[0] == "core"), None)
    lines += ["", f"### The core, one thread (RGBA through `RenderTransition`, {core_tier})", ""]
    lines += floor_header(True)
    lines += floor_rows(records, "core", core_tier, "packed", PAIRED_SIZES, 1, 4, threshold,
                        missed_floor_cause(records, "core", core_tier, "packed"))
    lines += ["", "### The frei0r plug-in (RGBA through `f0r_update2`)", ""]
    lines += floor_header(True)
    lines += floor_rows(records, "frei0r", core_tier, "packed", PAIRED_SIZES, 1, 4, threshold,
                        missed_floor_cause(records, "frei0r", core_tier, "packed"))
    lines += ["", "### The core on several threads (`TransitionThreads`, RGBA), against the floor "
              "on as many threads", ""]
    lines += floor_header(False)
    for threads in PAIRED_THREADS:
        rows = floor_rows(records, "core", core_tier, "packed", PAIRED_SIZES[2:], threads, 4,
                          threshold, missed_floor_cause(records, "core", core_tier, "packed"))
        lines += [row.replace("| ", f"| {threads} threads, ", 1) for row in rows]
    lines += [""] + handoff_section(records)
    fewest = min(rounds_range(records, p)[0] for p in ("dll", "core", "frei0r"))
    most = max(rounds_range(records, p)[1] for p in ("dll", "core", "frei0r"))
    lines += [
        "",
        "The OpenFX plug-in's figures are in [benchmarks-ofx.md](benchmarks-ofx.md). "
        f"Each measurement took {fewest} to {most} rounds (fewer for the larger frames).",
        "",
    ]
    return lines


def dll_section(dll):
    lines = [
        "## The DLL, each kernel tier (what the editor runs)",
        "",
        "Each tier through the real DLL, chosen with `DIAMONDFADE_DISABLE` (" +
        ", ".join(f"`{words}`" if words else "nothing" for _, words in reversed(KERNEL_TIERS)) +
        "), one run of the benchmark each, in paired rounds with the floor (AVX2 whatever the "
        "tier) and the memcpy; times are medians of the rounds.",
        "",
        "| kernels | frame | memcpy | floor | first half | second half | start (A) | end (B) | "
        "in-between ÷ floor | ends ÷ memcpy |",
        "|---|---|---|---|---|---|---|---|---|---|",
    ]
    for tier in dll.tiers:
        for w, h in SIZES:
            if dll.get(tier, w, h, "floor") is None:
                continue
            cells = [fmt(dll.micros(tier, w, h, j)) for j in ["memcpy", "floor"] + JOBS]
            between = dll.slowest(tier, w, h, IN_BETWEEN, "floor")
            ends = dll.slowest(tier, w, h, END_POINTS, "memcpy")
            lines.append(f"| {tier} | {w} × {h} | " + " | ".join(cells) +
                         f" | {between.floor:.2f}× | {ends.memcpy:.2f}× |")
    lines += [
        "",
        f"### Frame layouts ({dll.fastest}, in-between ÷ floor)",
        "",
        "| frame | " + " | ".join(title for _, title in LAYOUTS) + " |",
        "|---|" + "---|" * len(LAYOUTS),
    ]
    for w, h in SIZES:
        cells = []
        for layout, _ in LAYOUTS:
            between = dll.slowest(dll.fastest, w, h, IN_BETWEEN, "floor", layout)
            cells.append("–" if between is None else f"{between.floor:.2f}×")
        lines.append(f"| {w} × {h} | " + " | ".join(cells) + " |")
    return lines + [""]


def native_section(native):
    lines = [
        "## The native core (x86-64, the same sources)",
        "",
        "| frame | memcpy | A \\| B (no arithmetic) | blend every pixel | first half | second half | "
        "start | end | first half, one page offset | first half, D 8 bytes off | "
        "in-between ÷ memcpy | A \\| B ÷ memcpy |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for w, h in SIZES:
        copy = native_time(native, "BM_Memcpy", w, h, px=3)
        jobs = [native_time(native, "BM_ApplyFrameJob", w, h, job=NATIVE_JOB[j]) for j in JOBS]
        floor = native_time(native, "BM_ReadTwoWriteOne", w, h)
        cells = [fmt(floor), fmt(native_time(native, "BM_BlendEveryPixel", w, h))]
        cells += [fmt(t) for t in jobs]
        cells += [fmt(native_time(native, "BM_ApplyFrameJobSamePageOffset", w, h)),
                  fmt(native_time(native, "BM_ApplyFrameJobDestinationOff", w, h))]
        lines.append(f"| {w} × {h} | {fmt(copy)} | " + " | ".join(cells) +
                     f" | {ratio(worst(jobs[:2]), copy)} | {ratio(floor, copy)} |")
    lines += [
        "",
        "First-half frames with each tier of kernels, over the memcpy:",
        "",
        "| frame | " + " | ".join(KERNEL_NAMES) + " |",
        "|---|" + "---|" * len(KERNEL_NAMES),
    ]
    for w, h in SIZES:
        copy = native_time(native, "BM_Memcpy", w, h, px=3)
        cells = [ratio(native_time(native, "BM_RenderWithKernel", w, h, kernel=k), copy)
                 for k in range(len(KERNEL_NAMES))]
        lines.append(f"| {w} × {h} | " + " | ".join(cells) + " |")
    lines += [
        "",
        "### 4-byte pixels (RenderTransition, as the frei0r plug-in draws RGBA)",
        "",
        "| frame | memcpy | first half | second half | start | end | in-between ÷ memcpy | "
        "ends ÷ memcpy |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for w, h in SIZES[1:]:
        copy = native_time(native, "BM_Memcpy", w, h, px=4)
        jobs = [native_time(native, "BM_RenderTransitionRgba", w, h, px=4, job=NATIVE_JOB[j])
                for j in JOBS]
        lines.append(f"| {w} × {h} | {fmt(copy)} | " + " | ".join(fmt(t) for t in jobs) +
                     f" | {ratio(worst(jobs[:2]), copy)} | {ratio(worst(jobs[2:]), copy)} |")
    threshold = stream_threshold_mib()
    lines += [
        "",
        "### Streaming stores: where they start to pay",
        "",
        "First-half frames written with regular and with streaming (non-temporal) stores. "
        f"The renderer streams frames of {threshold} MiB and more (`kStreamFrameBytes` in "
        "`render/diamond_renderer.cpp`).",
        "",
        "| frame | pixel | MiB | memcpy | regular | streaming | streaming ÷ regular | "
        "the renderer |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for w, h in STORE_SIZES:
        for pixel in (3, 4):
            regular = native_time(native, "BM_StoreKinds", w, h, px=pixel, stream=0)
            streaming = native_time(native, "BM_StoreKinds", w, h, px=pixel, stream=1)
            mib = w * h * pixel / 2**20
            chosen = "–" if threshold is None else ("streams" if mib >= threshold else "regular")
            lines.append(f"| {w} × {h} | {pixel} B | {mib:.1f} | "
                         f"{fmt(native_time(native, 'BM_Memcpy', w, h, px=pixel))} | "
                         f"{fmt(regular)} | {fmt(streaming)} | {ratio(streaming, regular)} | "
                         f"{chosen} |")
    return lines + [""]


THREADED_SIZES = [(1920, 1080), (2560, 1440), (3840, 2160), (7680, 4320)]
THREAD_COUNTS = [1, 2, 4, 8]


TOUCH_SIZES = [(640, 480), (960, 540), (1280, 720)]


def touch_section(records, threshold):
    lines = [
        f"### Below {threshold} MiB: touching the source a copying run skips",
        "",
        "A streamed frame's copying runs touch the source they do not copy, so that the "
        "hardware prefetcher sees each source as one stream. These are first-half frames "
        "with ordinary stores, without and with that touch (`RowStores` in "
        "`render/diamond_renderer.h`), in paired rounds with the floor: on frames in the "
        "caches (the same three frames every time) and on frames that are not (each run "
        "takes the next of enough sets of A, B and destination, at least 256 MiB, that none "
        "is in the caches). Ratios are medians of per-round ratios, quartiles in brackets. "
        "The renderer touches at every size below the threshold (`StoresForRegion`).",
        "",
        "| frame | pixel | MiB | in the caches: without | with | with ÷ without | "
        "from memory: without | with | with ÷ without |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    tier = next((key[1] for key in records if key[0] == "stores"), None)
    for w, h in TOUCH_SIZES:
        for pixel in (3, 4):
            cells = [f"{w} × {h}", f"{pixel} B", f"{w * h * pixel / 2**20:.1f}"]
            for where in ("warm", "cold"):
                key = ("stores", tier, f"{where}-{pixel}B", w, h, 1)
                without = records.get(key + ("ordinary",))
                touching = records.get(key + ("ordinary-touching",))
                if without is None or touching is None:
                    cells += ["–"] * 3
                    continue
                cells += [fmt(without.micros), fmt(touching.micros),
                          f"{touching.floor:.2f}× ({touching.floor_q1:.2f}–{touching.floor_q3:.2f})"]
            lines.append("| " + " | ".join(cells) + " |")
    slower = [f"{w} × {h} ({where}, {pixel} B)" for w, h in TOUCH_SIZES for pixel in (3, 4)
              for where in ("warm", "cold")
              if (r := records.get(("stores", tier, f"{where}-{pixel}B", w, h, 1,
                                    "ordinary-touching"))) is not None and r.floor > 1.01]
    lines += ["", "With the touch no frame here was more than 1 % slower." if not slower else
              "With the touch these were more than 1 % slower in this run: " + ", ".join(slower) +
              " (warm: in the caches; cold: from memory)."]
    return lines + [""]


def threaded_in_between(medians, w, h, threads):
    return worst([native_time(medians, "BM_ThreadedCore", w, h, threads=threads, job=job)
                  for job in (0, 1)])


def threads_section(medians):
    lines = [
        "## The core on several threads, in cold memory",
        "",
        "`TransitionThreads` (`bench/transition_threads.h`) splits a frame's rows into one "
        "band a thread, each band a window of the whole pattern, so the bytes are those of one "
        "call at any thread count (the tests hold 1, 2, 3, 5, 8 and 13 threads to the model). "
        "RGBA frames (`BM_ThreadedCore` in `bench/frame_bench.cpp`), each timed frame taking "
        "the next of enough sets of A, B and destination that none is in the caches (at least "
        "256 MiB a round), against a one-thread memcpy of the same bytes over the same sets; "
        "in-between is the slower of a first-half and a second-half frame; medians of five "
        "repetitions in random order, wall-clock time. Each cell is the time and its ratio to "
        "the memcpy.",
        "",
        "| frame | memcpy, one thread | " +
        " | ".join(f"{n} thread{'s' if n > 1 else ''}" for n in THREAD_COUNTS) + " |",
        "|---|---|" + "---|" * len(THREAD_COUNTS),
    ]
    for w, h in THREADED_SIZES:
        copy = native_time(medians, "BM_ColdMemcpy", w, h)
        cells = []
        for n in THREAD_COUNTS:
            t = threaded_in_between(medians, w, h, n)
            cells.append(f"{fmt(t)} ({ratio(t, copy)})")
        lines.append(f"| {w} × {h} | {fmt(copy)} | " + " | ".join(cells) + " |")
    lines += [
        "",
        "These frames come from memory every time, so past a few threads the figure is the "
        "machine's memory bandwidth shared with whatever else runs on it; the goal for threads "
        "is against the floor on as many threads, in the floor tables above.",
        "",
    ]
    return lines


def peers_section(dll, native, ffmpeg):
    lines = [
        "## Against the peers (one in-between frame)",
        "",
        "| frame | ours (DLL) | per-pixel model of the tests | FFmpeg xfade diagtl | "
        "model ÷ ours | FFmpeg ÷ ours |",
        "|---|---|---|---|---|---|",
    ]
    for w, h in SIZES:
        ours = dll.in_between(dll.fastest, w, h)
        model = dll.micros(dll.fastest, w, h, "per-pixel-first-half")
        peer = ffmpeg.get((w, h))
        lines.append(f"| {w} × {h} | {fmt(ours)} | {fmt(model)} | {fmt(peer)} | "
                     f"{ratio(model, ours)} | {ratio(peer, ours)} |")
    return lines + ["", "![Time per frame against frame size](benchmarks.png)", ""]


def reading_section(threshold):
    return [
        "## Reading the figures",
        "",
        "- Every region row is one pass from left to right that reads A and B and writes the "
        "destination once, in blocks of the kernel's vector width aligned on the destination; "
        "the nine runs of a row (alternately a blend and a copy of the source that side shows) "
        "are stretches of that pass, and a block where the side changes takes each byte from "
        "its side through a lane mask.",
        "- A memcpy reads one frame and writes one; an in-between frame reads two, which is "
        "why the floor, not the memcpy, is what an in-between frame is held to: at 1080p a "
        "memcpy's two frames can run from the L3 cache where the floor's three cannot. *Blend every pixel* (the row kernel over whole rows, no "
        "diamonds) and *A \\| B* (no arithmetic at all) are two more ways of reading both "
        "sources in full. At 640 × 480 the frames stay in the caches (2.6 MiB for all three) and the "
        "arithmetic and the run structure count; at 3840 × 2160 everything comes from memory.",
        f"- Frames of {threshold} MiB and more are written with streaming stores, whole cache lines at a "
        "time, without reading the destination first; the first and last lines of a row, which "
        "regular stores of the unaligned first and last blocks touch too, stay regular. A "
        "copying run, streamed or not, also touches the source it does not copy, so that the "
        "hardware prefetcher sees each source as one stream. The tables above measure both "
        "kinds of stores at each size, and the touch below the threshold.",
        "- The floor tables and the DLL's are paired rounds (above). The native core's "
        "Google Benchmark tables are the best of five repetitions in random order, and the "
        "threaded table the median; their ratios are of times that were not taken side by "
        "side, so a busy spell can move them by 10–20 %.",
        "- Every figure here is of x86-64. The arm64 build's NEON kernel is not measured: "
        "this machine runs arm64 code only under qemu-aarch64, whose times say nothing of an "
        "arm64 CPU's; its tests there hold it byte for byte to the C reference and the model "
        "([building](building.md#arm64)).",
        "",
    ]


def write_chart(results, docs, dll, native, ffmpeg, medians):
    rgba_path = os.path.join(results, "chart-rgba.dat")
    frei0r = benchmark_times(os.path.join(results, "frei0r.json"), "median")[0]
    with open(rgba_path, "w") as f:
        f.write("# megapixels frei0r_memcpy frei0r_in_between cold_memcpy threads_8\n")
        for w, h in THREADED_SIZES:
            entry = worst([frei0r.get(f"BM_Frei0rUpdate2/w:{w}/h:{h}/job:{k}") for k in (0, 1)])
            values = [frei0r.get(f"BM_Frei0rMemcpy/w:{w}/h:{h}"), entry,
                      native_time(medians, "BM_ColdMemcpy", w, h),
                      threaded_in_between(medians, w, h, 8)]
            f.write(f"{w * h / 1e6:.3f} " +
                    " ".join(f"{v / 1000 if v else float('nan'):.4f}" for v in values) + "\n")
    data_path = os.path.join(results, "chart.dat")
    with open(data_path, "w") as f:
        f.write("# megapixels memcpy ours_dll ours_native per_pixel ffmpeg\n")
        for w, h in SIZES:
            ours = dll.in_between(dll.fastest, w, h)
            nat = worst([native_time(native, "BM_ApplyFrameJob", w, h, job=k) for k in (0, 1)])
            model = dll.micros(dll.fastest, w, h, "per-pixel-first-half")

            def ms(micros):
                return micros / 1000 if micros else float("nan")

            f.write(f"{w * h / 1e6:.3f} {ms(dll.micros(dll.fastest, w, h, 'memcpy')):.4f} {ms(ours):.4f} "
                    f"{ms(nat):.4f} {ms(model):.4f} {ms(ffmpeg.get((w, h))):.4f}\n")
    script = f"""
set terminal pngcairo size 960,640 font "sans,11"
set output "{os.path.join(docs, 'benchmarks.png')}"
set title "One frame: 24-bit (the DLL, one thread) and RGBA (frei0r, threads)"
set xlabel "frame size (megapixels)"
set ylabel "time per frame (ms)"
set logscale xy
set grid
set key bottom right font "sans,10"
set xtics ("640×480" 0.307, "1080p" 2.074, "1440p" 3.686, "4K" 8.294, "8K" 33.178)
plot "{data_path}" using 1:2 with linespoints lw 2 title "memcpy of the region (24-bit)", \\
     "" using 1:3 with linespoints lw 2 title "diamond, the DLL under Wine ({dll.fastest})", \\
     "" using 1:4 with linespoints lw 2 title "diamond, native core", \\
     "" using 1:5 with linespoints lw 2 title "per-pixel model", \\
     "" using 1:6 with linespoints lw 2 title "FFmpeg xfade diagtl", \\
     "{rgba_path}" using 1:2 with linespoints lw 2 dt 2 title "memcpy, RGBA", \\
     "" using 1:3 with linespoints lw 2 dt 2 title "diamond, frei0r entry point (RGBA)", \\
     "" using 1:4 with linespoints lw 2 dt 3 title "memcpy, RGBA in cold memory", \\
     "" using 1:5 with linespoints lw 2 dt 3 title "diamond, the core on 8 threads (RGBA, cold)"
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


def main():
    results, docs = sys.argv[1], sys.argv[2]
    native, context = benchmark_times(os.path.join(results, "native.json"), "min")
    medians = benchmark_times(os.path.join(results, "native.json"), "median")[0]
    records = load_paired(os.path.join(results, "dll.tsv"), os.path.join(results, "paired.tsv"),
                          os.path.join(results, "ofx-paired.tsv"))
    dll = Dll(records)
    ffmpeg = load_ffmpeg(os.path.join(results, "ffmpeg.tsv"))
    threshold = stream_threshold_mib()

    lines = ["# Benchmarks", ""]
    lines += [
        f"Machine: {cpu_name()}, {os.cpu_count()} cores as the VM reports them "
        f"({context.get('num_cpus', '?')} seen by Google Benchmark), one thread for everything "
        "but the threaded tables. " + load_summary(results, os.cpu_count()),
        "",
        "Made by `make bench` (`bench/run.sh`): the native core with Google Benchmark "
        "(`bench/frame_bench.cpp`), the real 32-bit DLL through `vxDLLApplyEffect` under Wine "
        "(`bench/dll_bench.cpp`), and FFmpeg's `xfade=transition=diagtl` on planar RGB "
        "(`gbrp`, 3 bytes a pixel like ours) with `-threads 1 -filter_threads 1`, minus the "
        "same command without the filter. Every benchmark measures its floor and a memcpy of "
        "the same frame in the same process. The frames are whole-frame regions of 3-byte "
        "pixels unless a table says otherwise.",
        "",
    ]
    lines += [seeds_line(results), ""]
    lines += goals_section(records)
    lines += floors_section(records, dll, threshold)
    lines += dll_section(dll)
    lines += native_section(native)
    lines += touch_section(records, threshold)
    lines += threads_section(medians)
    lines += peers_section(dll, native, ffmpeg)
    lines += reading_section(threshold)
    lines += frei0r_report.section(results)
    write_keeping_web_section(os.path.join(docs, "benchmarks.md"), lines)
    write_chart(results, docs, dll, native, ffmpeg, medians)


WEB_BEGIN = "<!-- web benchmarks: begin"
WEB_END = "<!-- web benchmarks: end -->"


def write_keeping_web_section(path, lines):
    """Writes the page anew, but for the WebAssembly section between its
    markers, which `make bench-web` (bench/web_bench.js) writes and which
    stays as it was."""
    text = "\n".join(lines)
    try:
        with open(path) as f:
            old = f.read()
    except OSError:
        old = ""
    begin, end = old.find(WEB_BEGIN), old.find(WEB_END)
    if 0 <= begin < end:
        text += "\n" + old[begin:end + len(WEB_END)] + "\n"
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
