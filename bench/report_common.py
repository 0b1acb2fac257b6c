# SPDX-License-Identifier: MIT
"""What the benchmark reports share: Google Benchmark's JSON read into
microseconds, and the way times and ratios are written in the tables."""
import json
import os
import re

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


class Paired:
    """One subject of a measurement in paired rounds (bench/paired_rounds.h):
    its median time in microseconds, the medians and quartiles over rounds of
    its ratio to the floor and to the memcpy of the same rounds."""

    def __init__(self, fields):
        self.micros = float(fields[0])
        (self.floor, self.floor_q1, self.floor_q3, self.memcpy, self.memcpy_q1,
         self.memcpy_q3) = (None if value == "-" else float(value) for value in fields[1:7])
        self.rounds = int(fields[7])


def load_paired(*paths):
    """{(path, tier, layout, width, height, threads, subject): Paired} from
    the lines of the benchmarks' --paired runs; a missing file adds nothing."""
    records = {}
    for path in paths:
        try:
            with open(path) as f:
                lines = f.read().splitlines()
        except OSError:
            continue
        for line in lines:
            fields = line.split("\t")
            if line.startswith("#") or len(fields) != 15:
                continue
            key = (fields[0], fields[1], fields[2], int(fields[3]), int(fields[4]), int(fields[5]),
                   fields[6])
            records[key] = Paired(fields[7:])
    return records


# The goals, as ratios of paired rounds: an in-between frame (the slower
# half) over the floor, streamed from the renderer's threshold and with
# ordinary stores below it; an end point over a memcpy.
STREAMED_FLOOR_GOAL = 1.10
ORDINARY_FLOOR_GOAL = 1.15
END_POINT_GOAL = 1.10
IN_BETWEEN = ("first-half", "second-half")
END_POINTS = ("start", "end")


def slowest(records, key, subjects, by):
    """The subject of `subjects` whose ratio `by` ("floor", "memcpy") is the
    highest, as (subject, Paired), or (None, None)."""
    present = [(s, records.get(key + (s,))) for s in subjects]
    present = [(s, r) for s, r in present if r is not None and getattr(r, by) is not None]
    return max(present, key=lambda item: getattr(item[1], by), default=(None, None))


def verdict(value, goal, cause=""):
    if value is None:
        return "–"
    if value <= goal + 1e-9:
        return "met"
    return f"**missed** ({value / goal:.2f} × the goal{'; ' + cause if cause else ''})"


def floor_goal(width, height, pixel_bytes, threshold_mib):
    streamed = width * height * pixel_bytes >= threshold_mib * 2**20
    return (STREAMED_FLOOR_GOAL if streamed else ORDINARY_FLOOR_GOAL), streamed


def floor_rows(records, path, tier, layout, sizes, threads, pixel_bytes, threshold_mib,
               cause=lambda w, h, threads, between: ""):
    """Table rows, one a frame size: the floor, the memcpy, the slower
    in-between frame over the floor (median, quartiles), its goal and verdict,
    the same frame over the memcpy, and the slower end point over the memcpy
    with its goal. `cause(w, h, threads, between)` explains a missed floor
    goal, `between` being the slower in-between frame's Paired."""
    rows = []
    for w, h in sizes:
        key = (path, tier, layout, w, h, threads)
        floor, copy = records.get(key + ("floor",)), records.get(key + ("memcpy",))
        if floor is None:
            continue
        _, between = slowest(records, key, IN_BETWEEN, "floor")
        _, ends = slowest(records, key, END_POINTS, "memcpy")
        goal, streamed = floor_goal(w, h, pixel_bytes, threshold_mib)
        kind = "streamed" if streamed else "ordinary stores"
        value = between.floor if between else None
        spread = f" ({between.floor_q1:.2f}–{between.floor_q3:.2f})" if between else ""
        cells = [f"{w} × {h}", f"{fmt(floor.micros)} ({kind})", fmt(copy.micros if copy else None),
                 ("–" if value is None else f"{value:.2f}×{spread}"), f"≤ {goal:.2f}×",
                 verdict(value, goal, cause(w, h, threads, between) if value and value > goal else ""),
                 "–" if between is None else f"{between.memcpy:.2f}×"]
        if threads == 1:
            end_value = ends.memcpy if ends else None
            cells += ["–" if end_value is None else f"{end_value:.2f}×", f"≤ {END_POINT_GOAL:.2f}×",
                      verdict(end_value, END_POINT_GOAL, end_point_cause(ends, copy, w, h))]
        rows.append("| " + " | ".join(cells) + " |")
    return rows


FLOOR_HEADER = ("| frame | floor | memcpy | in-between ÷ floor (quartiles) | goal | | "
                "in-between ÷ memcpy |")
FLOOR_HEADER_ENDS = FLOOR_HEADER + " end points ÷ memcpy | goal | |"


def floor_header(with_ends):
    header = FLOOR_HEADER_ENDS if with_ends else FLOOR_HEADER
    return [header, "|" + "---|" * (header.count("|") - 1)]


def end_point_cause(ends, copy, w, h):
    """Why an end point misses its goal: the spread of the rounds, or on a
    small frame the call's own work beside the copy."""
    if ends is None or copy is None:
        return ""
    spread = spread_cause(ends.memcpy_q1, ends.memcpy_q3, END_POINT_GOAL)
    if spread or w * h * 4 >= 4 * 2**20:
        return spread
    return (f"{ends.micros - copy.micros:.0f} µs more than the copy: the call's own work (for "
            "the OpenFX plug-in, fetching and releasing the images through the host's suites) "
            "weighs most on a small frame")


def spread_cause(q1, q3, goal):
    """The cause when the goal lies within the quartiles of the rounds."""
    if q1 <= goal:
        return (f"the goal lies within the quartiles of the rounds ({q1:.2f}–{q3:.2f}): the "
                "median moves with the machine's load")
    return ""


def rounds_range(records, path):
    """The fewest and the most rounds of the measurements of one path."""
    rounds = [r.rounds for key, r in records.items() if key[0] == path and key[6] == "floor"]
    return (min(rounds), max(rounds)) if rounds else (0, 0)


def load_summary(results, cores):
    """How busy the machine was: the one-minute load averages that
    bench/run.sh noted before each stage and at the end (load.txt)."""
    try:
        with open(f"{results}/load.txt") as f:
            loads = [float(line.split("load average:")[1].split(",")[0])
                     for line in f if "load average:" in line]
    except (OSError, ValueError, IndexError):
        loads = []
    if not loads:
        return "The machine's load was not recorded."
    return (f"The machine is shared: its one-minute load average, noted {len(loads)} times "
            f"during the run, went from {min(loads):.1f} to {max(loads):.1f} on {cores} cores "
            "(other engineers' builds and tests came and went).")


def stream_threshold_mib():
    """The renderer's kStreamFrameBytes, read from its source."""
    path = os.path.join(os.path.dirname(__file__), "..", "render", "diamond_renderer.cpp")
    with open(path) as f:
        match = re.search(r"kStreamFrameBytes = size_t\{(\d+)\} << 20", f.read())
    return int(match.group(1)) if match else None


def missed_floor_cause(records, path, tier, layout):
    """Why a path misses its floor goal, from what was measured beside it:
    the row kernel over whole rows with no side change, the core alone, and
    for the DLL the same renderer compiled into the benchmark."""
    def cause(w, h, threads, between):
        pixel = 4 if layout == "packed" else 3
        goal, streamed = floor_goal(w, h, pixel, stream_threshold_mib())
        spread = spread_cause(between.floor_q1, between.floor_q3, goal)
        if threads > 1:
            key = (path, tier, layout, w, h, threads)
            one = slowest(records, (path, tier, layout, w, h, 1), IN_BETWEEN, "floor")[1]
            floor = records.get(key + ("floor",))
            if spread or one is None or floor is None:
                return spread
            if one.floor > goal:
                return f"on one thread this frame takes {one.floor:.2f}× its floor too (above)"
            more = between.micros - floor.micros
            noop, floor_noop = records.get(key + ("noop",)), records.get(key + ("floor-noop",))
            text = f"on one thread this frame is at {one.floor:.2f}× its floor"
            if noop is None or floor_noop is None:
                return text
            handoff = noop.micros - floor_noop.micros
            text += (f"; a frame that does nothing takes {noop.micros:.0f} µs through this "
                     f"path's pool and {floor_noop.micros:.0f} µs through the floor's")
            if handoff >= 0.5 * more:
                return text + (f", so the path's pool accounts for {handoff:.0f} µs of the "
                               f"{more:.0f} µs more")
            return text + (f": the pools differ by {handoff:.0f} µs, so most of the {more:.0f} µs "
                           "more is the bands' own work on threads, not the hand-off")
        if streamed:
            return spread
        group = ("dll", tier, layout, w, h, 1) if path == "dll" else ("core", tier, "packed", w, h, 1)
        whole = records.get(group + ("whole-rows",))
        if whole is None:
            return spread
        if whole.floor > goal:
            text = (f"the row kernel itself, over whole rows with no side change, takes "
                    f"{whole.floor:.2f}× the floor: with the frames in the caches its row walk "
                    "(the unaligned first and last blocks, the set-up of each row) shows")
        else:
            text = (f"the row kernel over whole rows with no side change takes {whole.floor:.2f}× "
                    "the floor, so the rest is the work at each row's eight side changes (the "
                    "runs, the blocks where the side changes inside one), which frames in the "
                    "caches do not hide")
        if path == "dll":
            alone = records.get(group + ("renderer-first-half",))
            if alone is not None:
                text += (f"; the same renderer compiled into the benchmark takes "
                         f"{alone.floor:.2f}×, so the DLL's export adds little")
        elif path != "core":
            alone = records.get(group + ("first-half",))
            if alone is not None:
                text += f"; the core alone takes {alone.floor:.2f}× at this size"
        return text
    return cause


# The goals of the choices and the depths, one thread, from 1080p to 8K,
# each against its own floor (the subject the measurement's ratios divide
# by): the layouts and subjects that bench/choice_cases.h and the other
# benchmarks write (paired rounds, one measurement a layout).
GOAL_SIZES = [(1920, 1080), (2560, 1440), (3840, 2160), (7680, 4320)]
CHOICE_GOAL = 1.10
SOFT_GOAL = 1.50
DEPTH_GOAL = 1.20
# (layout, subject prefix or None for the defaults, label, goal, floor's name)
GOAL_ROWS = [
    ("packed", None, "the defaults", STREAMED_FLOOR_GOAL, "floor"),
    ("choices", "easing-in-out", "easing in-out", CHOICE_GOAL, "floor"),
    ("choices", "outer-first", "outer ring first", CHOICE_GOAL, "floor"),
    ("choices", "centre-0.2-0.8", "centre 0.2, 0.8", CHOICE_GOAL, "floor"),
    ("choices", "rings-16", "rings 16", CHOICE_GOAL, "floor"),
    ("choices", "rings-32", "rings 32", CHOICE_GOAL, "floor"),
    ("choices", "rings-64", "rings 64", CHOICE_GOAL, "floor"),
    ("soft", "softness-1", "softness 1", SOFT_GOAL, "soft floor"),
    ("soft", "softness-64", "softness 64", SOFT_GOAL, "soft floor"),
    ("soft", "softness-128", "softness 128", SOFT_GOAL, "soft floor"),
    ("soft", "softness-256", "softness 256", SOFT_GOAL, "soft floor"),
    ("rgba16", None, "16-bit, the defaults", DEPTH_GOAL, "16-bit floor"),
    ("rgba-float", None, "float, the defaults", DEPTH_GOAL, "float floor"),
]
GOAL_PATHS = [("dll", "the DLL"), ("core", "the core"), ("frei0r", "frei0r"),
              ("ofx", "OpenFX")]


def slower_half(records, key, prefix):
    """The slower in-between frame of a choice (`prefix`/first-half and
    /second-half) or of the defaults (prefix None), over its floor."""
    subjects = IN_BETWEEN if prefix is None else tuple(f"{prefix}/{job}" for job in IN_BETWEEN)
    return slowest(records, key, subjects, "floor")[1]


def tier_of(records, path):
    return next((key[1] for key in records if key[0] == path), None)


def goals_rows(records, paths=GOAL_PATHS):
    """The table of every path and choice measured against its own floor:
    one row a path and choice, the slower half over its floor at each size
    (median, quartiles), the goal, met or missed over all the sizes."""
    rows = []
    for layout, prefix, label, goal, floor_name in GOAL_ROWS:
        for path, path_label in paths:
            tier = tier_of(records, path)
            group = "staggered" if path == "dll" and layout == "packed" else layout
            cells, values = [], []
            for w, h in GOAL_SIZES:
                between = slower_half(records, (path, tier, group, w, h, 1), prefix)
                if between is None or between.floor is None:
                    cells.append("–")
                    continue
                values.append(between.floor)
                cells.append(f"{between.floor:.2f}× ({between.floor_q1:.2f}–{between.floor_q3:.2f})")
            if not values:
                continue
            worst = max(values)
            verdict_text = verdict(worst, goal) if len(values) == len(GOAL_SIZES) else (
                verdict(worst, goal) + f" ({len(values)} of {len(GOAL_SIZES)} sizes measured)")
            rows.append(f"| {label} | {path_label} | {floor_name} | " + " | ".join(cells) +
                        f" | ≤ {goal:.2f}× | {verdict_text} |")
    return rows


def goals_header():
    header = ("| choice | path | against | " + " | ".join(f"{w} × {h}" for w, h in GOAL_SIZES) +
              " | goal | |")
    return [header, "|" + "---|" * (header.count("|") - 1)]


def handoff_rows(records, path, sizes, threads):
    """Threaded frames beside a frame that does nothing through the same
    pools: the path's in-between frame and its floor, each pool's no-op
    frame, and what is left of each once its no-op is taken off."""
    tier = tier_of(records, path)
    rows = []
    for w, h in sizes:
        key = (path, tier, "packed", w, h, threads)
        floor, noop, floor_noop = (records.get(key + (s,)) for s in ("floor", "noop", "floor-noop"))
        between = slowest(records, key, IN_BETWEEN, "floor")[1]
        if None in (floor, noop, floor_noop, between):
            continue
        work = between.micros - noop.micros
        floor_work = floor.micros - floor_noop.micros
        rows.append(
            f"| {w} × {h} | {fmt(between.micros)} | {fmt(floor.micros)} | "
            f"{between.floor:.2f}× ({between.floor_q1:.2f}–{between.floor_q3:.2f}) | "
            f"{fmt(noop.micros)} | {fmt(floor_noop.micros)} | "
            f"{fmt(work)} | {fmt(floor_work)} | {ratio(work, floor_work)} |")
    return rows


def handoff_header():
    header = ("| frame | in-between | floor | in-between ÷ floor (quartiles) | no-op frame, "
              "path's pool | no-op frame, floor's pool | in-between − its no-op | "
              "floor − its no-op | work ÷ floor's work |")
    return [header, "|" + "---|" * (header.count("|") - 1)]


HANDOFF_NOTE = (
    "Each pool also takes a frame that does nothing, in the same rounds: the path's own (the "
    "core's `TransitionThreads`, the host's multithread suite for OpenFX) and the floor's "
    "(`FloorThreads`). A threaded frame's time is that hand-off and the work; the last "
    "three columns take each pool's no-op frame off its own frame (medians of the rounds, "
    "so a rough split).")


def round_seeds(*paths):
    """The seeds the paired rounds' order was shuffled from, one a benchmark
    run ("# round order seed N" lines), by file, in order."""
    seeds = []
    for path in paths:
        try:
            with open(path) as f:
                found = re.findall(r"^# round order seed (\d+)$", f.read(), re.M)
        except OSError:
            continue
        if found:
            seeds.append(f"{', '.join(found)} (`{os.path.basename(path)}`)")
    return seeds


def seeds_sentence(*paths):
    seeds = round_seeds(*paths)
    if not seeds:
        return "The rounds' order seeds were not recorded."
    return ("Each benchmark program draws the seed of its rounds' order from the clock once a "
            "run and prints it; this run's seeds were " + "; ".join(seeds) + ".")
