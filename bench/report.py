#!/usr/bin/env python3
"""Turns the benchmark results into docs/benchmarks.md and a chart (gnuplot)."""
import json
import os
import platform
import subprocess
import sys

import frei0r_report

SIZES = [(640, 480), (1920, 1080), (3840, 2160)]
JOBS = ["first-half", "second-half", "start", "end"]
NATIVE_JOB = {"first-half": 0, "second-half": 1, "start": 2, "end": 3}
GOALS = {(640, 480): 3.0, (1920, 1080): 1.5, (3840, 2160): 1.5}


def cpu_name():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def load_native(path):
    with open(path) as f:
        data = json.load(f)
    times = {}
    for bench in data["benchmarks"]:
        if bench.get("aggregate_name") != "median":
            continue
        name = bench["run_name"]
        scale = {"us": 1.0, "ms": 1000.0, "ns": 0.001}[bench["time_unit"]]
        times[name] = bench["real_time"] * scale
    return times, data.get("context", {})


def load_dll(path):
    times = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            _, subject, width, height, job, micros = line.rstrip("\n").split("\t")
            times[(subject, int(width), int(height), job)] = float(micros)
    return times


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


def native_time(times, name, w, h, job=None, kernel=None):
    key = f"{name}/w:{w}/h:{h}"
    if job is not None:
        key += f"/job:{job}"
    if kernel is not None:
        key += f"/kernel:{kernel}"
    return times.get(key)


def fmt(micros):
    if micros is None:
        return "–"
    return f"{micros / 1000:.2f} ms" if micros >= 1000 else f"{micros:.0f} µs"


def ratio(value, base):
    return "–" if value is None or not base else f"{value / base:.2f}×"


def main():
    results, docs = sys.argv[1], sys.argv[2]
    native, context = load_native(os.path.join(results, "native.json"))
    dll = load_dll(os.path.join(results, "dll.tsv"))
    ffmpeg = load_ffmpeg(os.path.join(results, "ffmpeg.tsv"))

    lines = ["# Benchmarks", ""]
    lines += [
        f"Machine: {cpu_name()}, {os.cpu_count()} cores as the VM reports them "
        f"({context.get('num_cpus', '?')} seen by Google Benchmark), one thread for everything.",
        "",
        "Made by `make bench` (`bench/run.sh`): the native core with Google Benchmark "
        "(`bench/frame_bench.cpp`, median of 3), the real 32-bit DLL through `vxDLLApplyEffect` "
        "under Wine with a QueryPerformanceCounter loop (`bench/dll_bench.cpp`, best of many), "
        "and FFmpeg's `xfade=transition=diagtl` on planar RGB (`gbrp`, 3 bytes a pixel like ours) "
        "with `-threads 1 -filter_threads 1`, minus the same command without the filter. Each "
        "side measures its memcpy of the same region (row by row, 3 × width bytes a row) in the "
        "same run; ratios are against that memcpy. The frames are 24-bit, whole-frame regions.",
        "",
        "## The DLL (what the editor runs)",
        "",
        "| frame | memcpy | first half | second half | start (A) | end (B) | in-between ÷ memcpy | goal |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for w, h in SIZES:
        copy = dll.get(("memcpy", w, h, "region"))
        cells = [fmt(dll.get(("plugin", w, h, job))) for job in JOBS]
        worst = max(dll.get(("plugin", w, h, j), 0) for j in JOBS[:2])
        ends = max(dll.get(("plugin", w, h, j), 0) for j in JOBS[2:])
        lines.append(
            f"| {w} × {h} | {fmt(copy)} | " + " | ".join(cells) +
            f" | {ratio(worst, copy)} (ends {ratio(ends, copy)}) | ≤ {GOALS[(w, h)]}× (ends ≤ 1.1×) |")
    lines += [
        "",
        "## The native core (x86-64, the same sources)",
        "",
        "| frame | memcpy | blend every pixel | first half | first half, frames at one page offset | second half | start | end | C kernels | SSE2 kernels | AVX2 kernels | in-between ÷ memcpy |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for w, h in SIZES:
        copy = native_time(native, "BM_Memcpy", w, h)
        jobs = [native_time(native, "BM_ApplyFrameJob", w, h, NATIVE_JOB[j]) for j in JOBS]
        kernels = [native_time(native, "BM_RenderWithKernel", w, h, 0, k) for k in range(3)]
        worst = max(t or 0 for t in jobs[:2])
        every = native_time(native, "BM_BlendEveryPixel", w, h)
        same = native_time(native, "BM_ApplyFrameJobSamePageOffset", w, h)
        cells = [fmt(jobs[0]), fmt(same)] + [fmt(t) for t in jobs[1:]]
        lines.append(f"| {w} × {h} | {fmt(copy)} | {fmt(every)} | " + " | ".join(cells) + " | " +
                     " | ".join(fmt(t) for t in kernels) + f" | {ratio(worst, copy)} |")
    lines += [
        "",
        "## Against the peers (one in-between frame)",
        "",
        "| frame | ours (DLL) | per-pixel model of the tests | FFmpeg xfade diagtl | model ÷ ours | FFmpeg ÷ ours |",
        "|---|---|---|---|---|---|",
    ]
    for w, h in SIZES:
        ours = max(dll.get(("plugin", w, h, j), 0) for j in JOBS[:2])
        model = dll.get(("per-pixel", w, h, "first-half"))
        peer = ffmpeg.get((w, h))
        lines.append(f"| {w} × {h} | {fmt(ours)} | {fmt(model)} | {fmt(peer)} | "
                     f"{ratio(model, ours)} | {ratio(peer, ours)} |")
    lines += [
        "",
        "![Time per frame against frame size](benchmarks.png)",
        "",
        "## Reading the figures",
        "",
        "- An in-between frame reads all of one source, about half of the other and writes the "
        "destination once; a memcpy reads one and writes one. The blend itself is two "
        "multiplications a byte in 16-bit lanes (one with AVX2). Anything that reads both "
        "sources whole costs at least *blend every pixel*; at the two large sizes that alone "
        "is 1.3–1.9 × the memcpy on this machine.",
        "- *Blend every pixel* is the blend kernel over whole rows with no diamonds: the cost of "
        "reading both sources in full. An in-between frame blends about half the pixels and "
        "copies the rest, in nine runs a row that alternate between the two.",
        "- At 640 × 480 everything stays in the caches and the cost is the blend arithmetic and "
        "the nine runs a row, which one row-kernel call executes with its blend and copy "
        "inlined. In the native table the memcpy runs on its own, so at "
        "1920 × 1080 its two frames (12.4 MB) stay in the cache while the in-between frame's "
        "three (18.7 MB) do not; the DLL's memcpy takes turns with the jobs and sees the cache "
        "as they leave it. At 3840 × 2160 everything runs from memory.",
        "- The benchmark frames start at different offsets within a page. Frames that all start "
        "at the same offset (as page-aligned allocations do) make the in-between frame slower at "
        "the large sizes on this CPU: see the column *frames at one page offset*.",
        "- Non-temporal (streaming) stores for the destination were tried and were several times "
        "slower: the runs are a few hundred bytes, too short for write-combining.",
        "- The DLL's figures take turns: each round times the memcpy and every job once, and the "
        "best of all rounds is kept, so a slow spell of this shared machine hits both alike.",
        "- Figures move by 10–20 % between runs on this shared VM; the ratios are taken within "
        "one run.",
        "",
    ]
    lines += frei0r_report.section(results)
    with open(os.path.join(docs, "benchmarks.md"), "w") as f:
        f.write("\n".join(lines))

    data_path = os.path.join(results, "chart.dat")
    with open(data_path, "w") as f:
        f.write("# megapixels memcpy ours_dll ours_native per_pixel ffmpeg\n")
        for w, h in SIZES:
            ours = max(dll.get(("plugin", w, h, j), 0) for j in JOBS[:2])
            nat = max(native_time(native, "BM_ApplyFrameJob", w, h, k) or 0 for k in (0, 1))
            model = dll.get(("per-pixel", w, h, "first-half"))
            f.write(f"{w * h / 1e6:.3f} {dll.get(('memcpy', w, h, 'region')) / 1000:.4f} "
                    f"{ours / 1000:.4f} {nat / 1000:.4f} "
                    f"{(model / 1000) if model else float('nan'):.4f} "
                    f"{ffmpeg.get((w, h), float('nan')) / 1000:.4f}\n")
    script = f"""
set terminal pngcairo size 900,560 font "sans,11"
set output "{os.path.join(docs, 'benchmarks.png')}"
set title "One 24-bit frame, one thread"
set xlabel "frame size (megapixels)"
set ylabel "time per frame (ms)"
set logscale xy
set grid
set key top left
set xtics ("640×480" 0.307, "1920×1080" 2.074, "3840×2160" 8.294)
plot "{data_path}" using 1:2 with linespoints lw 2 title "memcpy of the region", \\
     "" using 1:3 with linespoints lw 2 title "diamond, the DLL under Wine", \\
     "" using 1:4 with linespoints lw 2 title "diamond, native core", \\
     "" using 1:5 with linespoints lw 2 title "per-pixel model", \\
     "" using 1:6 with linespoints lw 2 title "FFmpeg xfade diagtl"
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)


if __name__ == "__main__":
    main()
