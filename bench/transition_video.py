#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The cost of tools/transition-video on a long clip: a 2-minute 720p A and a
10 s B, against one plain FFmpeg re-encode of the same output with the same
codec settings, each the best of a few turns taken alternately, so that both
see the same machine. Also when the first progress with frames done appears.

Usage: bench/transition_video.py WORK_DIR REPORT.md
Goal: at most 1.3 times the re-encode, the first progress within 5 s."""

import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from transition_video.melt import frames_done_in  # noqa: E402
TOOL = os.path.join(ROOT, "tools", "transition-video")
TURNS = 3
GOAL_RATIO = 1.3
GOAL_FIRST_PROGRESS = 5.0
# The tool's default encode, spelled for FFmpeg.
REENCODE = ["-c:v", "libx264", "-crf", "16", "-preset", "medium", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart"]
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]


def make_clips(work):
    clip_a, clip_b = os.path.join(work, "long-a.mp4"), os.path.join(work, "b.mp4")
    sources = ((clip_a, "testsrc2=s=1280x720:r=25:d=120", "sine=f=330:d=120"),
               (clip_b, "mandelbrot=s=1280x720:r=25,trim=duration=10", "sine=f=550:d=10"))
    for path, video, audio in sources:
        if not os.path.exists(path):
            print("== Making", path, flush=True)
            subprocess.run(FFMPEG + ["-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio,
                                     "-c:v", "libx264", "-preset", "veryfast", "-crf", "20",
                                     "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                                     path + ".part.mp4"], check=True)
            os.replace(path + ".part.mp4", path)
    return clip_a, clip_b


def run_tool(clip_a, clip_b, out):
    """Wall time of one run, and when its first progress with frames done came."""
    started = time.monotonic()
    child = subprocess.Popen([TOOL, clip_a, clip_b, "-o", out], stdin=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
    first_progress = None
    text = b""
    while True:
        chunk = os.read(child.stderr.fileno(), 4096)
        if not chunk:
            break
        text += chunk
        if first_progress is None and frames_done_in(text) > 0:
            first_progress = time.monotonic() - started
    child.wait()
    took = time.monotonic() - started
    if child.returncode != 0:
        sys.exit("transition-video failed: " + text.decode(errors="replace")[-500:])
    return took, first_progress


def run_reencode(source, out):
    started = time.monotonic()
    subprocess.run(FFMPEG + ["-i", source] + REENCODE + [out], check=True)
    return time.monotonic() - started


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: transition_video.py WORK_DIR REPORT.md")
    work, report = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    clip_a, clip_b = make_clips(work)
    out, again = os.path.join(work, "out.mp4"), os.path.join(work, "reencoded.mp4")
    tool_times, reencode_times, first_progress = [], [], []
    for turn in range(TURNS):
        took, first = run_tool(clip_a, clip_b, out)
        tool_times.append(took)
        first_progress.append(first if first is not None else float("inf"))
        reencode_times.append(run_reencode(out, again))
        print("turn {}: transition-video {:.2f} s (first progress {:.2f} s), "
              "FFmpeg re-encode {:.2f} s".format(turn + 1, took, first_progress[-1],
                                                 reencode_times[-1]), flush=True)
    ratio = min(tool_times) / min(reencode_times)
    latest_first = max(first_progress)
    met = ratio <= GOAL_RATIO and latest_first <= GOAL_FIRST_PROGRESS
    lines = [
        "# transition-video on a long clip",
        "",
        "A: 2 minutes of 1280 × 720 at 25 fps, H.264 and AAC; B: 10 s of the same. "
        "`tools/transition-video A B -o out.mp4` (a 1 s transition, H.264 CRF 16 medium, "
        "AAC 192k) against `ffmpeg -i out.mp4` re-encoded with the same settings; "
        "best of {} turns each, taken alternately.".format(TURNS),
        "",
        "| | seconds |",
        "|---|---|",
        "| transition-video | {:.2f} |".format(min(tool_times)),
        "| FFmpeg re-encode of its output | {:.2f} |".format(min(reencode_times)),
        "| ratio (goal at most {}) | {:.2f} |".format(GOAL_RATIO, ratio),
        "| first progress, latest of the turns (goal within {:g} s) | {:.2f} |".format(
            GOAL_FIRST_PROGRESS, latest_first),
        "",
        "Goal {}.".format("met" if met else "missed"),
        "",
    ]
    with open(report, "w", encoding="utf-8") as report_file:
        report_file.write("\n".join(lines))
    print("ratio {:.2f} (goal {}), first progress within {:.2f} s (goal {:g}): goal {}".format(
        ratio, GOAL_RATIO, latest_first, GOAL_FIRST_PROGRESS, "met" if met else "missed"))


if __name__ == "__main__":
    main()
