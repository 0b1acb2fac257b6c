# SPDX-License-Identifier: MIT
"""The command: the checks before any work, then a saved job or a render."""

import os
import shlex
import signal
import stat

from . import children
from .common import MLT_LIST_WORDS, PROGRAM, Stopped, UserError, fail, plain_for_mlt, printable
from .job import check_memory, job_document, plan_job, rate_text
from .melt import (Progress, check_replaceable, find_program, melt_environment,
                   output_folder, render)
from .messages import open_standard_files, say
from .choices import parse_choices
from .options import output_format, parse_duration, parse_options, parse_rate, parse_size
from .probe import check_readable, probe_clip
from .work_folder import WorkFolder


def same_file(first, second):
    try:
        return os.path.samefile(first, second)
    except OSError:
        return os.path.realpath(first) == os.path.realpath(second)


def check_not_an_input(options):
    """OUT and the saved job are written over; neither may be a clip."""
    writes = [("-o", options.output)]
    if options.save_job is not None:
        writes.append(("--save-job", options.save_job))
    for option, path in writes:
        for name, clip in (("A", options.clip_a), ("B", options.clip_b)):
            if same_file(path, clip):
                fail("{}: {} is clip {}; name another file".format(option, path, name))
    if options.save_job is not None and same_file(options.save_job, options.output):
        fail("--save-job: {} is also OUT; name another file".format(options.save_job))


def check_savable(options):
    """A saved job holds the real names, which XML and MLT must take as they are."""
    for path in (options.clip_a, options.clip_b, options.output):
        if not plain_for_mlt(os.path.abspath(path)):
            fail("{}: a saved job cannot hold this name (it has a control character, a byte "
                 "that is not UTF-8, or one of MLT's words {}); render without --save-job, "
                 "or rename it".format(path, ", ".join(MLT_LIST_WORDS)))


def save_job(options, job, clip_a, clip_b):
    text = job_document(job, clip_a, clip_b, os.path.abspath(options.output),
                        (os.path.abspath(clip_a.path), os.path.abspath(clip_b.path)))
    label = "--save-job: " + options.save_job
    try:
        # Should the name turn into a FIFO meanwhile, this open does not wait for a reader.
        handle = os.open(options.save_job, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NONBLOCK
                         | os.O_CLOEXEC, 0o666)
        with os.fdopen(handle, "w", encoding="utf-8") as job_file:
            if not stat.S_ISREG(os.fstat(handle).st_mode):
                fail("{}: is not a file; name a file".format(label))
            job_file.write(text)
    except OSError as error:
        fail("{}: cannot be written ({})".format(label, error.strerror))


def main(argv):
    options = parse_options(argv)
    options.seconds = parse_duration(options.duration)
    options.size = parse_size(options.size) if options.size is not None else None
    options.rate = parse_rate(options.fps) if options.fps is not None else None
    options.choices = parse_choices(options)
    output_format(options.output, options.lossless)  # refuse before any work
    output_folder(options.output)
    check_replaceable(options.output, options.output)
    for path in (options.clip_a, options.clip_b):
        check_readable(path)
    check_not_an_input(options)
    if options.save_job is not None:
        check_replaceable(options.save_job, "--save-job: " + options.save_job)
        check_savable(options)
    melt = find_program("melt", "melt")
    ffprobe = find_program("ffprobe", "ffmpeg")
    env = melt_environment(melt)
    work = WorkFolder()
    try:
        clip_a = probe_clip(ffprobe, options.clip_a, work.link("clip-a", options.clip_a))
        clip_b = probe_clip(ffprobe, options.clip_b, work.link("clip-b", options.clip_b))
        job = plan_job(options, clip_a, clip_b)
        if options.save_job is not None:
            save_job(options, job, clip_a, clip_b)
            plugin_path = env.get("FREI0R_PATH")
            say(printable("{}: wrote {}; render it with: {}melt -progress {}".format(
                PROGRAM, options.save_job,
                "FREI0R_PATH={} ".format(shlex.quote(plugin_path)) if plugin_path else "",
                shlex.quote(options.save_job))) + "\n")
            return 0
        check_memory(job, options, clip_a, clip_b)
        written = render(options, melt, ffprobe, env, job, clip_a, clip_b, work)
    finally:
        work.close()
    say(printable("{}: wrote {} ({} frames of {}x{} at {} fps, a transition of {} frames)".format(
        PROGRAM, options.output, written, job.width, job.height, rate_text(job.rate), job.mix))
        + "\n")
    return 0


def run(argv):
    """The command: exit 0 when done, 2 after a one-line error, 128 + the
    signal's number when a signal stopped it, even while a message waited for
    a reader."""
    open_standard_files()
    for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop, children.on_stop_signal)
    try:
        try:
            return main(argv)
        except UserError as error:
            # One line, even for a file name with a line break in it, on a line
            # of its own after a progress line.
            say("\n" * Progress.line_open + printable("{}: {}".format(PROGRAM, error)) + "\n")
            return 2
    except Stopped as stopped:
        say("\n{}: stopped by {}\n".format(PROGRAM, signal.Signals(stopped.signum).name),
            courtesy=True)
        return 128 + stopped.signum
