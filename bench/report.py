#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns the benchmark results into docs/benchmarks.md and a chart (gnuplot)."""
import os
import platform
import re
import subprocess
import sys

import frei0r_report
from report_common import benchmark_times, fmt, ratio

SIZES = [(640, 480), (1920, 1080), (3840, 2160)]
JOBS = ["first-half", "second-half", "start", "end"]
NATIVE_JOB = {"first-half": 0, "second-half": 1, "start": 2, "end": 3}
# Ratios to a memcpy of the same frame: in-between frames, and end points.
GOALS = {(640, 480): (1.8, 1.1), (1920, 1080): (1.3, 1.05), (3840, 2160): (1.3, 1.05)}
LAYOUTS = [("staggered", "staggered (A, B, D 0, 1088, 2176 bytes into a page)"),
           ("same-page-offset", "one page offset"),
           ("dest-8-off", "D 8 bytes off the sources' alignment")]
STORE_SIZES = [(640, 480), (960, 540), (1280, 720), (1600, 900), (1920, 1080), (2560, 1440),
               (3840, 2160)]


def load_averages(results):
    """The 1-minute load average at the start of the run and before the report."""
    try:
        with open(os.path.join(results, "load.txt")) as f:
            return [line.split("load average:")[1].split(",")[0].strip()
                    for line in f if "load average:" in line]
    except OSError:
        return []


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
    path = os.path.join(os.path.dirname(__file__), "..", "render", "kernel_tiers.def")
    with open(path) as f:
        tiers = re.findall(r'^DIAMOND_KERNEL_TIER\((\w+), [^,"]+, "([^"]*)"\)$', f.read(), re.M)
    if not tiers:
        sys.exit(f"report: no kernel tiers in {path}")
    return tiers


KERNEL_TIERS = kernel_tiers()
KERNEL_NAMES = [name for name, _ in KERNEL_TIERS]


def stream_threshold_mib():
    """The renderer's kStreamFrameBytes, read from its source."""
    path = os.path.join(os.path.dirname(__file__), "..", "render", "diamond_renderer.cpp")
    with open(path) as f:
        match = re.search(r"kStreamFrameBytes = size_t\{(\d+)\} << 20", f.read())
    return int(match.group(1)) if match else None


def load_dll(path):
    """{(tier, layout, subject, width, height, job): microseconds}, and the
    tiers in the order measured (the fastest, with every layout, first)."""
    times, tiers = {}, []
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            _, tier, layout, subject, width, height, job, micros = line.rstrip("\n").split("\t")
            if tier not in tiers:
                tiers.append(tier)
            times[(tier, layout, subject, int(width), int(height), job)] = float(micros)
    return times, tiers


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
    def __init__(self, times, tiers):
        self.times, self.tiers = times, tiers
        self.fastest = tiers[0] if tiers else None

    def get(self, tier, layout, subject, w, h, job):
        return self.times.get((tier, layout, subject, w, h, job))

    def memcpy(self, tier, w, h, layout="staggered"):
        return self.get(tier, layout, "memcpy", w, h, "region")

    def job(self, tier, w, h, job, layout="staggered"):
        return self.get(tier, layout, "plugin", w, h, job)

    def in_between(self, tier, w, h, layout="staggered"):
        return worst([self.job(tier, w, h, j, layout) for j in JOBS[:2]])

    def ends(self, tier, w, h, layout="staggered"):
        return worst([self.job(tier, w, h, j, layout) for j in JOBS[2:]])


def goals_section(dll):
    lines = [
        "## Goals",
        "",
        f"The DLL with its fastest kernels on this machine ({dll.fastest}), in-between frames "
        "(the slower of a first-half and a second-half frame) and end points (the slower of "
        "progress 0 and 1), each over a memcpy of the same frame in the same run.",
        "",
        "| frame | in-between ÷ memcpy | goal | | end points ÷ memcpy | goal | |",
        "|---|---|---|---|---|---|---|",
    ]
    for w, h in SIZES:
        copy = dll.memcpy(dll.fastest, w, h)
        between, ends = dll.in_between(dll.fastest, w, h), dll.ends(dll.fastest, w, h)
        goal_between, goal_ends = GOALS[(w, h)]

        def verdict(value, goal):
            if value is None or not copy:
                return "–"
            return "met" if value / copy <= goal + 1e-9 else f"{value / copy / goal:.2f} × the goal"

        lines.append(f"| {w} × {h} | {ratio(between, copy)} | ≤ {goal_between}× | "
                     f"{verdict(between, goal_between)} | {ratio(ends, copy)} | ≤ {goal_ends}× | "
                     f"{verdict(ends, goal_ends)} |")
    return lines + [""]


def dll_section(dll):
    lines = [
        "## The DLL, each kernel tier (what the editor runs)",
        "",
        "Each tier through the real DLL, chosen with `DIAMONDFADE_DISABLE` (" +
        ", ".join(f"`{words}`" if words else "nothing" for _, words in reversed(KERNEL_TIERS)) +
        "), one run of the benchmark each.",
        "",
        "| kernels | frame | memcpy | first half | second half | start (A) | end (B) | "
        "in-between ÷ memcpy | ends ÷ memcpy |",
        "|---|---|---|---|---|---|---|---|---|",
    ]
    for tier in dll.tiers:
        for w, h in SIZES:
            copy = dll.memcpy(tier, w, h)
            cells = [fmt(dll.job(tier, w, h, j)) for j in JOBS]
            lines.append(f"| {tier} | {w} × {h} | {fmt(copy)} | " + " | ".join(cells) +
                         f" | {ratio(dll.in_between(tier, w, h), copy)} | "
                         f"{ratio(dll.ends(tier, w, h), copy)} |")
    lines += [
        "",
        f"### Frame layouts ({dll.fastest}, in-between ÷ memcpy)",
        "",
        "| frame | " + " | ".join(title for _, title in LAYOUTS) + " |",
        "|---|" + "---|" * len(LAYOUTS),
    ]
    for w, h in SIZES:
        cells = [ratio(dll.in_between(dll.fastest, w, h, layout),
                       dll.memcpy(dll.fastest, w, h, layout)) for layout, _ in LAYOUTS]
        lines.append(f"| {w} × {h} | " + " | ".join(cells) + " |")
    return lines + [""]


def native_section(native):
    lines = [
        "## The native core (x86-64, the same sources)",
        "",
        "| frame | memcpy | A \\| B, the floor | blend every pixel | first half | second half | "
        "start | end | first half, one page offset | first half, D 8 bytes off | "
        "in-between ÷ memcpy | floor ÷ memcpy |",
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
THREADED_GOAL = ((3840, 2160), 8, 0.5)  # frame, threads, ratio to a one-thread memcpy


def threaded_in_between(medians, w, h, threads):
    return worst([native_time(medians, "BM_ThreadedCore", w, h, threads=threads, job=job)
                  for job in (0, 1)])


def threads_section(medians):
    goal_size, goal_threads, goal_ratio = THREADED_GOAL
    lines = [
        "## The core on several threads, in cold memory",
        "",
        "`TransitionThreads` (`render/transition_threads.h`) splits a frame's rows into one "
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
    gw, gh = goal_size
    reached = threaded_in_between(medians, gw, gh, goal_threads)
    copy = native_time(medians, "BM_ColdMemcpy", gw, gh)
    verdict = "–"
    if reached is not None and copy:
        value = reached / copy
        verdict = "met" if value <= goal_ratio else f"{value / goal_ratio:.2f} × the goal"
    lines += [
        "",
        f"Goal: at {gw} × {gh}, {goal_threads} threads at most {goal_ratio}× the one-thread "
        f"memcpy: {ratio(reached, copy)}, {verdict}. Past a few threads the figure is the "
        "machine's memory bandwidth shared with whatever else runs on it, not the "
        "renderer's.",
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
        model = dll.get(dll.fastest, "staggered", "per-pixel", w, h, "first-half")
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
        "- A memcpy reads one frame and writes one; an in-between frame reads two. *Blend every "
        "pixel* (the blend over whole rows, no diamonds) is what reading both sources in full "
        "costs. At 640 × 480 the frames stay in the caches (2.6 MiB for all three) and the "
        "arithmetic and the run structure count; at 3840 × 2160 everything comes from memory.",
        f"- Frames of {threshold} MiB and more are written with streaming stores, whole cache lines at a "
        "time, without reading the destination first; the first and last lines of a row, which "
        "regular stores of the unaligned first and last blocks touch too, stay regular. A "
        "copying run of a streamed frame also touches the source it does not copy, so that the "
        "hardware prefetcher sees each source as one stream. The table above measures both "
        "kinds of stores at each size.",
        "- The DLL's figures are each subject's steady state: a round runs the memcpy and each "
        "job five times in a row and times the last four, every subject in every round; the "
        "best of all rounds counts. The native figures are the best of five repetitions in random order.",
        "- Figures move by 10–20 % between runs on this shared VM; the ratios are taken within "
        "one run.",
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
            model = dll.get(dll.fastest, "staggered", "per-pixel", w, h, "first-half")

            def ms(micros):
                return micros / 1000 if micros else float("nan")

            f.write(f"{w * h / 1e6:.3f} {ms(dll.memcpy(dll.fastest, w, h)):.4f} {ms(ours):.4f} "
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
    dll = Dll(*load_dll(os.path.join(results, "dll.tsv")))
    ffmpeg = load_ffmpeg(os.path.join(results, "ffmpeg.tsv"))

    lines = ["# Benchmarks", ""]
    lines += [
        f"Machine: {cpu_name()}, {os.cpu_count()} cores as the VM reports them "
        f"({context.get('num_cpus', '?')} seen by Google Benchmark), one thread for everything "
        "but the threaded core's table." + (
            " One-minute load average at the start of the run and before this report: " +
            " and ".join(load_averages(results)) + " (other builds on this shared machine came "
            "and went in between)."
            if len(load_averages(results)) == 2 else ""),
        "",
        "Made by `make bench` (`bench/run.sh`): the native core with Google Benchmark "
        "(`bench/frame_bench.cpp`), the real 32-bit DLL through `vxDLLApplyEffect` under Wine "
        "with a QueryPerformanceCounter loop (`bench/dll_bench.cpp`), and FFmpeg's "
        "`xfade=transition=diagtl` on planar RGB (`gbrp`, 3 bytes a pixel like ours) with "
        "`-threads 1 -filter_threads 1`, minus the same command without the filter. Each side "
        "measures its memcpy of the same region (row by row, the region's bytes of each row) in "
        "the same run; ratios are against that memcpy. The frames are whole-frame regions of "
        "3-byte pixels unless a table says otherwise.",
        "",
    ]
    lines += goals_section(dll)
    lines += dll_section(dll)
    lines += native_section(native)
    lines += threads_section(medians)
    lines += peers_section(dll, native, ffmpeg)
    lines += reading_section(stream_threshold_mib())
    lines += frei0r_report.section(results)
    with open(os.path.join(docs, "benchmarks.md"), "w") as f:
        f.write("\n".join(lines))
    write_chart(results, docs, dll, native, ffmpeg, medians)


if __name__ == "__main__":
    main()
