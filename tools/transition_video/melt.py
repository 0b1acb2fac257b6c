# SPDX-License-Identifier: MIT
"""melt: found with the plug-in, run on a job with a progress line, its failures named."""

import os
import re
import shutil
import signal
import stat
import tempfile
import time

from .children import check_stop, finish_child, run_child, start_child
from .common import PLUGIN_FILE, PROGRAM, SOURCES, TRANSITION, fail, special_file_kind
from .job import job_document
from .messages import STDERR, say
from .probe import count_packets
from .work_folder import JOB_NAME, PARTIAL_PREFIX

# The sources' own native build of the plug-in, tried before MLT's path.
REPO_PLUGIN_DIR = os.path.join(SOURCES, "build", "linux", "frei0r-1")


def find_program(name, package):
    path = shutil.which(name)
    if path is None:
        fail("{}: not found; install it (Debian: sudo apt-get install {})".format(name, package))
    return path


def melt_environment(melt):
    """The environment in which melt finds frei0r.diamondfade, or a refusal."""
    env = dict(os.environ)
    if os.path.isfile(os.path.join(REPO_PLUGIN_DIR, PLUGIN_FILE)):
        env["FREI0R_PATH"] = REPO_PLUGIN_DIR
    status, out, _ = run_child([melt, "-query", "transition=" + TRANSITION], env=env)
    if status != 0 or "identifier: " + TRANSITION not in out:
        fail("{}: MLT cannot find the plug-in; build it with `make linux` in the Diamond Fade "
             "sources, or put {} in a folder on FREI0R_PATH (for example "
             "/usr/local/lib/frei0r-1)".format(TRANSITION, PLUGIN_FILE))
    return env


class Progress:
    """One status line on stderr, rewritten in place a few times a second."""

    def __init__(self, total):
        self.total = total
        self.started = time.monotonic()
        self.shown_at = 0.0
        self.done = 0

    def update(self, done, final=False):
        self.done = max(self.done, min(done, self.total))
        now = time.monotonic()
        if not final and now - self.shown_at < 0.25:
            return
        self.shown_at = now
        elapsed = now - self.started
        rate = self.done / elapsed if elapsed > 0 and self.done else 0.0
        if final:
            left = "done in {:.1f} s".format(elapsed)
        elif rate:
            left = "{} left".format(clock((self.total - self.done) / rate))
        else:
            left = "starting"
        line = "{}: {}/{} frames, {:.1f} fps, {}".format(PROGRAM, self.done, self.total, rate,
                                                         left)
        # Skipped while stderr cannot take it, so that a reader who stops
        # reading never holds up the render.
        if say("\r" + line + "\033[K" * os.isatty(STDERR) + ("\n" if final else ""),
               courtesy=True):
            Progress.line_open = not final

    line_open = False  # a progress line is on the screen, not yet ended


def clock(seconds):
    seconds = int(seconds + 0.5)
    return "{}:{:02d}".format(seconds // 60, seconds % 60)


FRAME_REPORT = re.compile(rb"Current Frame:\s*(\d+)")
# The frames-done part of our own progress line, for whoever reads it back.
PROGRESS_LINE = re.compile(rb"\b(\d+)/(\d+) frames")


def frames_done_in(text):
    """The most frames done that the progress lines in `text` (bytes) report."""
    return max((int(done) for done, _ in PROGRESS_LINE.findall(text)), default=0)
MELT_NOISE = re.compile(r"LADSPA|^\s*$|Current Frame:")


LOAD_FAILURE = re.compile(r'failed to load (\w+) "(.*)"')
DISK_FULL = re.compile(r"No space left on device|errno 28\b|error -?28\b|ENOSPC")
# Below this much room left, a short output is taken for a full disk.
NEARLY_FULL_BYTES = 1 << 20
# MLT 7.12's avformat consumer starts its thread before it marks itself
# running: on a busy machine the thread may look first, take itself for
# stopped and end before its first frame, leaving the output empty while
# melt exits 0 with nothing said. A start that wrote no byte at all is made
# again, up to this many starts.
MELT_STARTS = 3


def run_melt(melt, env, job_path, total):
    """Runs melt on the job, turning its position reports into the progress line;
    returns melt's own messages for an error report."""
    child = start_child([melt, "-progress", job_path], env=env)
    progress = Progress(total)
    progress.update(0)
    messages = bytearray()
    notable = []  # kept however much melt printed before them
    try:
        pending = b""
        while True:
            chunk = os.read(child.stderr.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            *pieces, pending = re.split(rb"[\r\n]", pending)
            for piece in pieces:
                report = FRAME_REPORT.search(piece)
                if report:
                    progress.update(int(report.group(1)))
                    continue
                if len(messages) < 65536:
                    messages += piece + b"\n"
                line = piece.decode("utf-8", "replace")
                if LOAD_FAILURE.search(line) or DISK_FULL.search(line):
                    notable.append(line)
    finally:
        child.stderr.close()
        finish_child(child)
    check_stop()
    text = [line for line in messages.decode("utf-8", "replace").splitlines()
            if not MELT_NOISE.search(line)]
    return child.returncode, progress, text + notable


def output_folder(path):
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        fail("{}: the folder {} does not exist".format(path, folder))
    if os.path.isdir(path):
        fail("{}: is a folder".format(path))
    return folder


def check_replaceable(path, label):
    """An existing OUT (or saved job) is written over only when it is a file
    that may be written: a write-protected one is refused, as the shell's `>`
    refuses it, and by its mode for root too, whom the kernel lets write any
    file. label names it in the message."""
    try:
        status = os.stat(path)
    except OSError:
        return  # a new name, or one that writing it will report
    if stat.S_ISDIR(status.st_mode):
        fail("{}: is a folder".format(label))
    if not stat.S_ISREG(status.st_mode):
        fail("{}: is {}, not a file; name a file".format(label,
                                                         special_file_kind(status.st_mode)))
    writable = os.access(path, os.W_OK, effective_ids=os.access in os.supports_effective_ids)
    if not status.st_mode & 0o222 or not writable:
        fail("{}: is write-protected (mode {:04o}); make it writable or name another "
             "file".format(label, stat.S_IMODE(status.st_mode)))


def output_mode(path):
    """An existing OUT's permissions, so that a private file stays private;
    else a new file's under the umask."""
    try:
        return stat.S_IMODE(os.stat(path).st_mode) & 0o777
    except OSError:
        umask = os.umask(0)
        os.umask(umask)
        return 0o666 & ~umask


def check_loaded(messages, clips, job_path):
    """melt puts a placeholder where its XML reader could not load a part of the
    job and goes on; the frame count is then right and the picture wrong."""
    for line in messages:
        failure = LOAD_FAILURE.search(line)
        if not failure:
            continue
        kind, name = failure.groups()
        for clip in clips:
            if os.path.normpath(name) == clip.link:
                fail("{}: MLT could not load the clip that FFmpeg read".format(clip.path))
        if kind == "transition":
            fail("{}: MLT could not load the plug-in".format(TRANSITION))
        fail("{}: MLT could not load part of the job ({} {})".format(job_path, kind, name))


def disk_is_full(folder):
    try:
        status = os.statvfs(folder)
    except OSError:
        return False
    return status.f_bavail * status.f_frsize < NEARLY_FULL_BYTES


def failure_reason(status, messages, written, total, folder):
    """Why melt did not write the whole output, in the words that name the cause."""
    if status < 0:
        name = signal.Signals(-status).name
        if -status == signal.SIGKILL:
            return ("melt was killed by {}, as the kernel does when memory runs out"
                    .format(name))
        return "melt was stopped by {}".format(name)
    if any(DISK_FULL.search(line) for line in messages) or disk_is_full(folder):
        return "no space left on the disk holding {}".format(folder)
    if status != 0:
        return messages[-1].strip() if messages else "exit status {}".format(status)
    return "{} frames written of {}".format(max(written, 0), total)


def ended_before_its_first_frame(status, partial):
    try:
        return status == 0 and os.path.getsize(partial) == 0
    except OSError:
        return False


def render(options, melt, ffprobe, env, job, clip_a, clip_b, work):
    folder = output_folder(options.output)
    extension = os.path.splitext(options.output)[1]
    partial = None  # removed unless renamed into place
    try:
        try:
            handle, partial = tempfile.mkstemp(prefix=PARTIAL_PREFIX, suffix=extension,
                                               dir=folder)
        except OSError as error:
            fail("{}: cannot write in {} ({})".format(options.output, folder, error.strerror))
        os.close(handle)
        os.chmod(partial, output_mode(options.output))  # mkstemp makes it private
        work.record_partial(partial)
        job_path = work.join(JOB_NAME)
        text = job_document(job, clip_a, clip_b, work.link("output", partial),
                            (clip_a.link, clip_b.link))
        try:
            with open(job_path, "w", encoding="utf-8") as job_file:
                job_file.write(text)
        except OSError as error:
            fail("TMPDIR {}: cannot write the job in it ({})".format(
                os.path.dirname(work.path), error.strerror))
        check_stop()
        for _ in range(MELT_STARTS):
            status, progress, messages = run_melt(melt, env, job_path, job.frames)
            check_loaded(messages, (clip_a, clip_b), job_path)
            if not ended_before_its_first_frame(status, partial):
                break
        written = count_packets(ffprobe, partial) if status == 0 else -1
        if ended_before_its_first_frame(status, partial):
            fail("{}: MLT failed to render it (melt ended before its first frame, {} starts "
                 "in a row, as MLT's avformat consumer may on a very busy machine; run it "
                 "again)".format(options.output, MELT_STARTS))
        if status != 0 or written != job.frames:
            fail("{}: MLT failed to render it ({})".format(
                options.output, failure_reason(status, messages, written, job.frames, folder)))
        progress.update(job.frames, final=True)
        check_stop()
        check_replaceable(options.output, options.output)  # protected meanwhile?
        try:
            os.replace(partial, options.output)
        except OSError as error:
            fail("{}: cannot be replaced ({})".format(options.output, error.strerror))
        partial = None
    finally:
        if partial is not None:
            try:
                os.unlink(partial)
            except OSError:
                pass
    return written
