# SPDX-License-Identifier: MIT
"""What the Python tests share: commands run from argument lists, frames
decoded by FFmpeg and compared byte for byte, programs started in process
groups of their own and stopped with everything they started, and the entry
point by which a ctest entry runs one group of cases in a work folder.

A test file puts this folder on sys.path and imports harness."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]


class CommandFailed(AssertionError):
    """A command the test needs failed: the test fails (not errs) with its words."""


def run(args, **kwargs):
    """Runs a command from an argument list, never through a shell; its
    standard output as bytes, or CommandFailed with the end of its stderr."""
    done = subprocess.run(args, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise CommandFailed(f"{args[0]} failed ({done.returncode}):\n"
                            f"{done.stderr.decode(errors='replace')[-2000:]}")
    return done.stdout


def ffmpeg(*arguments):
    run(FFMPEG + list(arguments))


def decode(path, pix_fmt="rgb24", video_filter=None):
    """Every frame of a file as FFmpeg decodes it, raw, one after another."""
    filters = ["-vf", video_filter] if video_filter else []
    return run(FFMPEG + ["-i", path, *filters, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"])


# MLT 7.12's avformat consumer starts its thread before it marks itself
# running (consumer_start in its consumer_avformat.c): on a busy machine the
# thread can look first, take itself for stopped and end before its first
# frame. The output is then an empty file, and melt still exits 0, as it
# does whatever its consumer did. Seen in about 1 run of 30 at a load
# average of 30 on 15 cores, never on a quiet machine. Such a start wrote
# no byte at all: it is started again, said, up to MELT_STARTS times.
MELT_STARTS = 3


def render_with_melt(args, output, **kwargs):
    """Runs melt's command ARGS, whose avformat consumer writes the file
    OUTPUT; CommandFailed, naming the cause, unless OUTPUT then holds
    something. melt reads no key from the terminal (its stdin is /dev/null)."""
    for start in range(1, MELT_STARTS + 1):
        run(args, stdin=subprocess.DEVNULL, **kwargs)
        if not os.path.exists(output):
            raise CommandFailed(f"melt exited 0 and wrote no {output}: it loaded nothing "
                                "to render (it then prints its usage and exits 0)")
        if os.path.getsize(output) > 0:
            return
        print(f"melt exited 0 with {output} empty (start {start} of {MELT_STARTS}): MLT's "
              "avformat consumer ended before its first frame, its start race on a busy machine")
    raise CommandFailed(f"melt exited 0 with {output} empty, {MELT_STARTS} starts in a row: "
                        "MLT's avformat consumer ended before its first frame each time (its "
                        "start race on a busy machine)")


def split_frames(data, frame_size, what="the frames"):
    """Raw bytes as a list of frames of frame_size bytes."""
    if len(data) % frame_size:
        raise CommandFailed(f"{what}: {len(data)} bytes is not a whole number of "
                            f"{frame_size}-byte frames")
    return [data[at:at + frame_size] for at in range(0, len(data), frame_size)]


def first_difference(got, expected, width, pixel_bytes=4):
    """Where two frames of WIDTH pixels first differ, in words."""
    for at, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            pixel = at // pixel_bytes
            return (f"first difference at x={pixel % width}, y={pixel // width}, "
                    f"channel {at % pixel_bytes}: {g} instead of {e}")
    return f"length {len(got)} instead of {len(expected)}"


def fresh_folder(path):
    """An empty folder at PATH: what an earlier run left there is removed."""
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


# --- Processes -------------------------------------------------------------

class ProcessGroup:
    """A program started as the leader of a new session (so of a new process
    group); leaving the block stops the whole group, whatever happened.
    `started` lists every group begun here, for the check that none is left.

    With only_while_running, a leader that has exited leaves its group alone:
    wine leaves its wineserver behind for the other programs that share the
    prefix, and a test must not stop it under them."""

    started = []

    def __init__(self, args, only_while_running=False, **kwargs):
        self.only_while_running = only_while_running
        self.process = subprocess.Popen(args, start_new_session=True, **kwargs)
        ProcessGroup.started.append(self.process.pid)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def signal_group(self, number):
        try:
            os.killpg(self.process.pid, number)
        except (ProcessLookupError, PermissionError):
            pass

    def stop(self):
        if self.only_while_running and self.process.poll() is not None:
            return
        self.signal_group(signal.SIGTERM)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        # The leader may be gone while others of its group still run.
        self.signal_group(signal.SIGKILL)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        # A killed process ends only when it next runs, which on a busy
        # machine can be after the check that none is left.
        deadline = time.monotonic() + 5
        while running_in_groups({self.process.pid}) and time.monotonic() < deadline:
            time.sleep(0.05)


def process_table():
    """{pid: (state, parent, process group, name)} of every process, from /proc."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue  # gone meanwhile
        # pid (name) state ppid pgrp ...: the name may hold spaces and ')'.
        fields = stat[stat.rindex(")") + 2:].split()
        try:
            table[int(entry)] = (fields[0], int(fields[1]), int(fields[2]),
                                 stat[stat.index("(") + 1:stat.rindex(")")])
        except (IndexError, ValueError):
            continue
    return table


def running_in_groups(groups):
    """Processes of these process groups that still run (zombies, which only
    wait for their parent to collect them, do not count), as "pid name"."""
    return [f"{pid} {name}" for pid, (state, _, group, name) in process_table().items()
            if state != "Z" and group in groups]


def descendants(pid):
    """Every process below PID: its children, theirs, and so on."""
    children = {}
    for child, (_, parent, _, _) in process_table().items():
        children.setdefault(parent, []).append(child)
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def alive(pid):
    """PID runs, and is not a zombie."""
    entry = process_table().get(pid)
    return entry is not None and entry[0] != "Z"


# --- Cases and the entry point ------------------------------------------------

class Case(unittest.TestCase):
    """A group of cases run in the work folder a ctest entry gives (`work`)."""

    work = ""

    def expect(self, name, condition, detail=""):
        """One named check among many: a failure is reported and the rest go on."""
        with self.subTest(name):
            self.assertTrue(condition, detail)

    def assertFrameEqual(self, got, expected, width, pixel_bytes=4, msg=""):
        """Byte for byte; a failure says where the first byte differs."""
        if got != expected:
            self.fail(f"{msg}: {first_difference(got, expected, width, pixel_bytes)}"
                      if msg else first_difference(got, expected, width, pixel_bytes))

    def expectFrameEqual(self, name, got, expected, width, pixel_bytes=4):
        with self.subTest(name):
            self.assertFrameEqual(got, expected, width, pixel_bytes)


def run_cases(group, work, fresh_work=False):
    """Runs the cases of GROUP (a Case class) in the folder WORK, emptied first
    when FRESH_WORK; exits 0 when every case passed and at least one ran."""
    Case.work = os.path.abspath(work)
    if fresh_work:
        fresh_folder(Case.work)
    else:
        os.makedirs(Case.work, exist_ok=True)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(group)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and result.testsRun > 0 else 1)


def main(usage, groups, fresh_work=False):
    """Runs one group of cases as `SCRIPT GROUP WORK_DIR`: GROUP names a key of
    GROUPS (a Case class), WORK_DIR the folder it works in."""
    if len(sys.argv) != 3 or sys.argv[1] not in groups:
        sys.exit(usage)
    run_cases(groups[sys.argv[1]], sys.argv[2], fresh_work)
