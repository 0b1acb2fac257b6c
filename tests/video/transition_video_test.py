#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tools/transition-video end to end, on clips generated here, with MLT and the
frei0r plug-in of this build.

Usage: transition_video_test.py GROUP WORK_DIR
  GROUP is one of the test classes below. MODEL_FRAMES names the program that
  applies the test model to raw frames (tests/video/model_frames.cpp)."""

import array
import contextlib
import json
import math
import os
import re
import resource
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
from xml.etree import ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
from harness import ProcessGroup, alive, descendants, ffmpeg  # noqa: E402
import harness  # noqa: E402

TOOL = os.path.join(ROOT, "tools", "transition-video")
RATE = 48000


# --- Clips and what is in them -----------------------------------------------

def make_clip(path, video_seconds, audio_seconds=None, size="97x61", picture="testsrc2",
              tone=440, codec=("-c:v", "ffv1", "-pix_fmt", "bgr0"), video_filter=None):
    """A clip of the given lengths; an RGB lossless picture of an odd size by default."""
    width, height = (int(side) for side in size.split("x"))
    # testsrc2 makes only even sizes: make it larger and cut out the odd size.
    source = "{}=s={}x{}:r=25,trim=duration={},format=rgb24,crop={}:{}:0:0".format(
        picture, width + width % 2, height + height % 2, video_seconds, width, height)
    if video_filter:
        source += "," + video_filter
    arguments = ["-f", "lavfi", "-i", source]
    if audio_seconds is not None:
        arguments += ["-f", "lavfi", "-i", "sine=f={}:d={}".format(tone, audio_seconds)]
    # Stereo, as the output is: MLT spreads a mono sound at -3 dB on each side.
    audio_codec = ["-ac", "2", "-c:a", "flac" if "ffv1" in codec else "aac"]
    ffmpeg(*arguments, *codec, *(audio_codec if audio_seconds is not None else []), path)
    return path


def probe(path, entries, stream="v:0"):
    out = harness.run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                       entries, "-of", "default=noprint_wrappers=1", path]).decode()
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def frame_count(path):
    """Frames as a decoder counts them, not as the container says."""
    out = harness.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                       "-show_entries", "stream=nb_read_frames", "-of", "json", path])
    return int(json.loads(out)["streams"][0]["nb_read_frames"])


def raw_frames(path, video_filter=None):
    return harness.decode(path, "rgb24", video_filter)


def audio_samples(path):
    """The first channel's samples at RATE."""
    raw = harness.run(harness.FFMPEG + ["-i", path, "-af", "pan=mono|c0=c0", "-f", "s16le",
                                        "-ar", str(RATE), "-"])
    samples = array.array("h")
    samples.frombytes(raw)
    return samples


def tone_level(samples, frequency, start, end):
    """Amplitude of one frequency between two times (Goertzel), full scale 1."""
    first, last = int(start * RATE), min(len(samples), int(end * RATE))
    count = last - first
    if count <= 0:
        return 0.0
    weight = 2 * math.cos(2 * math.pi * frequency / RATE)
    previous = before = 0.0
    for index in range(first, last):
        previous, before = samples[index] / 32768 + weight * previous - before, previous
    power = previous * previous + before * before - weight * previous * before
    return 2 * math.sqrt(max(power, 0.0)) / count


def mean_difference(frame_a, frame_b):
    return sum(abs(x - y) for x, y in zip(frame_a, frame_b)) / max(1, len(frame_a))


def run_tool(*arguments, env=None, cwd=None, tool=TOOL, address_space=None, prefix=(),
             timeout=240):
    """Runs the tool; its output as text, the carriage returns of the progress line kept.
    address_space limits it and its children as `ulimit -v` does, in bytes; prefix
    comes before the command (another user's); a run that takes longer than
    timeout seconds is killed, and fails the test."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))

    result = subprocess.run([*prefix, tool, *arguments], capture_output=True, env=env, cwd=cwd,
                            stdin=subprocess.DEVNULL, timeout=timeout,
                            preexec_fn=limit if address_space else None)
    result.stdout, result.stderr = (stream.decode("utf-8", "replace")
                                    for stream in (result.stdout, result.stderr))
    return result


def unmount_under(folder):
    """Unmounts what a run of the full-disk test that was itself killed left
    mounted in the test's folders, so that they can be removed."""
    try:
        with open("/proc/self/mounts", encoding="utf-8", errors="replace") as mounts:
            points = [line.split()[1].replace("\\040", " ") for line in mounts]
    except (OSError, IndexError):
        return
    for point in points:
        if point.startswith(folder + os.sep):
            subprocess.run(["umount", "-l", point], check=False, capture_output=True)


def full_pipe():
    """A pipe whose buffer is full: (read end, write end). A write to it waits
    until someone reads the read end."""
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    for size in (4096, 1):
        try:
            while True:
                os.write(write_end, b"x" * size)
        except BlockingIOError:
            pass
    os.set_blocking(write_end, True)
    return read_end, write_end


def read_to_the_end(handle):
    data = b""
    while True:
        chunk = os.read(handle, 65536)
        if not chunk:
            return data
        data += chunk


def kernel_shows_waits():
    """/proc/PID/wchan names where a process sleeps (it shows 0 where the
    kernel hides its symbols): seen on a sleep of our own."""
    with ProcessGroup(["sleep", "30"], stdin=subprocess.DEVNULL) as sleeper:
        return wait_until_blocked(sleeper.process.pid, r"[a-z]", seconds=5)


def wait_until_blocked(pid, waits, seconds=60):
    """Waits until PID sleeps in the kernel in one of the functions WAITS (a
    pattern for /proc/PID/wchan); False when it does not."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open("/proc/{}/wchan".format(pid)) as wchan:
                if re.search(waits, wchan.read()):
                    return True
        except OSError:
            return False
        time.sleep(0.05)
    return False


def ordinary_user_command():
    """The command prefix that runs a program as nobody, with a Python that
    nobody can run; None where this cannot be done (not root, no setpriv)."""
    if os.geteuid() != 0 or not shutil.which("setpriv"):
        return None
    prefix = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
    for python in (sys.executable, "/usr/bin/python3"):
        if subprocess.run(prefix + [python, "-c", "pass"], capture_output=True).returncode == 0:
            return prefix + [python]
    return None


class ToolCase(harness.Case):
    folder = ""

    @classmethod
    def setUpClass(cls):
        cls.folder = os.path.join(cls.work, cls.__name__)
        unmount_under(cls.folder)
        shutil.rmtree(cls.folder, ignore_errors=True)
        os.makedirs(cls.folder)

    def path(self, name):
        return os.path.join(self.folder, name)

    def render(self, *arguments, **keywords):
        result = run_tool(*arguments, **keywords)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def assertWroteFrames(self, result, output, frames):
        """The file has the frames, and the tool says so."""
        self.assertEqual(frame_count(output), frames)
        said = re.search(r"wrote .* \((\d+) frames", result.stderr)
        self.assertIsNotNone(said, result.stderr)
        self.assertEqual(int(said.group(1)), frames)


# --- The picture against the model -------------------------------------------

class LosslessModel(ToolCase):
    """50 + 50 frames at 97 x 61 with a transition of 13 frames: 87 frames."""
    WIDTH, HEIGHT, MIX = 97, 61, 13
    # The picture's choices on the command line, and the same as the plug-in's
    # property texts for the model; none here.
    CHOICES, MODEL_CHOICES = (), ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        join = lambda name: os.path.join(cls.folder, name)
        make_clip(join("a.mkv"), 2, 2, tone=440)
        make_clip(join("b.mkv"), 2, 2, picture="mandelbrot", tone=660)
        cls.result = run_tool(join("a.mkv"), join("b.mkv"), "-o", join("out.mkv"),
                              "--duration", "0.52", "--lossless", *cls.CHOICES)
        if cls.result.returncode != 0:
            raise AssertionError(cls.result.stderr)
        cls.frame_size = cls.WIDTH * cls.HEIGHT * 3
        cls.a, cls.b, cls.out = (raw_frames(join(name)) for name in ("a.mkv", "b.mkv", "out.mkv"))

    def frames(self, data, first, count):
        return data[first * self.frame_size:(first + count) * self.frame_size]

    def assertFramesEqual(self, actual, expected, first_output_frame):
        for index in range(len(expected) // self.frame_size):
            with self.subTest(output_frame=first_output_frame + index):
                self.assertFrameEqual(self.frames(actual, index, 1),
                                      self.frames(expected, index, 1), self.WIDTH, 3)

    def test_length_of_picture_and_sound(self):
        self.assertWroteFrames(self.result, self.path("out.mkv"), 87)
        self.assertEqual(len(self.out), 87 * self.frame_size)
        video = float(probe(self.path("out.mkv"), "stream_tags=DURATION")["TAG:DURATION"]
                      .split(":")[-1])
        self.assertAlmostEqual(video, 87 / 25, places=3)
        # The last packet of sound may be padded to the codec's block.
        self.assertAlmostEqual(len(audio_samples(self.path("out.mkv"))) / RATE, 87 / 25, delta=0.1)

    def test_frames_before_the_transition_are_a(self):
        self.assertFramesEqual(self.frames(self.out, 0, 37), self.frames(self.a, 0, 37), 0)

    def test_transition_frames_equal_the_model(self):
        # The transition takes A's last 13 frames and B's first 13.
        a_tail, b_head = self.path("a-tail.rgb"), self.path("b-head.rgb")
        with open(a_tail, "wb") as file:
            file.write(self.frames(self.a, 37, self.MIX))
        with open(b_head, "wb") as file:
            file.write(self.frames(self.b, 0, self.MIX))
        expected = self.path("expected.rgb")
        harness.run([os.environ["MODEL_FRAMES"], a_tail, b_head, str(self.WIDTH),
                     str(self.HEIGHT), str(self.MIX), expected, *self.MODEL_CHOICES])
        with open(expected, "rb") as file:
            self.assertFramesEqual(self.frames(self.out, 37, self.MIX), file.read(), 37)

    def test_frames_after_the_transition_are_b(self):
        self.assertFramesEqual(self.frames(self.out, 50, 37), self.frames(self.b, 13, 37), 50)

    def test_progress_line(self):
        lines = self.result.stderr.replace("\r", "\n").splitlines()
        progress = [line for line in lines if re.search(r"\d+/87 frames, [0-9.]+ fps, ", line)]
        self.assertTrue(progress, self.result.stderr)
        self.assertIn("87/87 frames", progress[-1])
        self.assertEqual(len(self.result.stderr.strip().split("\n")), 2,
                         "one updating line and the summary")


class FarmChunks(ToolCase):
    """A saved lossless job as a render farm splits it: three chunks of
    frames rendered by `melt JOB.mlt in=A out=B`, picture alone, the sound in
    one pass of its own, joined by FFmpeg's concat demuxer without
    re-encoding, give the tool's own render frame for frame, with its sound."""
    # 87 frames; the transition is frames 37 to 49, so the second chunk starts
    # in the middle of it and must take the progress up where the first left it.
    CHUNKS = ((0, 40), (41, 60), (61, 86))
    CONSUMER = ("f=matroska", "real_time=-1", "terminate_on_pause=1")

    def melt(self, job, output, *properties, cut=()):
        harness.run(["melt", "-silent", job, *cut, "-consumer", "avformat:" + output,
                     *self.CONSUMER, *properties], stdin=subprocess.DEVNULL, timeout=240)
        return output

    def test_chunks_joined_equal_the_whole(self):
        a = make_clip(self.path("a.mkv"), 2, 2, tone=440)
        b = make_clip(self.path("b.mkv"), 2, 2, picture="mandelbrot", tone=660)
        arguments = (a, b, "--duration", "0.52", "--lossless")
        whole = self.path("whole.mkv")
        self.render(*arguments, "-o", whole)
        job = self.path("job.mlt")
        self.render(*arguments, "-o", self.path("farm.mkv"), "--save-job", job)
        chunks = [self.melt(job, self.path("chunk{}.mkv".format(index)), "vcodec=ffv1",
                            "pix_fmt=bgr0", "an=1", cut=("in={}".format(first),
                                                         "out={}".format(last)))
                  for index, (first, last) in enumerate(self.CHUNKS)]
        sound = self.melt(job, self.path("sound.mka"), "vn=1", "acodec=flac",
                          "frequency={}".format(RATE), "channels=2")
        listing = self.path("chunks.txt")
        with open(listing, "w", encoding="utf-8") as file:
            file.writelines("file '{}'\n".format(os.path.basename(chunk)) for chunk in chunks)
        joined = self.path("joined.mkv")
        ffmpeg("-f", "concat", "-safe", "0", "-i", listing, "-i", sound, "-map", "0:v",
               "-map", "1:a", "-c", "copy", joined)

        size = LosslessModel.WIDTH * LosslessModel.HEIGHT * 3
        expected = harness.split_frames(raw_frames(whole), size, "the whole render")
        got = harness.split_frames(raw_frames(joined), size, "the joined chunks")
        self.assertEqual(len(got), len(expected))
        self.assertEqual(len(expected), 87)
        for index, (frame, reference) in enumerate(zip(got, expected)):
            with self.subTest(frame=index):
                self.assertFrameEqual(frame, reference, LosslessModel.WIDTH, 3)
        stereo = ["-vn", "-f", "s16le", "-ac", "2", "-ar", str(RATE), "-"]
        whole_sound, joined_sound = (harness.run(harness.FFMPEG + ["-i", path] + stereo)
                                     for path in (whole, joined))
        self.assertGreater(len(whole_sound), 0)
        self.assertTrue(whole_sound == joined_sound,
                        "the joined sound ({} bytes) is not the whole render's ({} bytes)".format(
                            len(joined_sound), len(whole_sound)))


class ChoicesSheet(ToolCase):
    """tools/choices_sheet.py, the demo's picture of the presets: drawn from
    the two pictures it is given, with each row's preset and each column's
    progress written into the picture, in margins of their own."""

    def test_labels_and_pictures(self):
        sys.path.insert(0, os.path.join(ROOT, "tools"))
        import choices_sheet  # noqa: E402
        # A pure red and a pure blue: every pixel of a cell mixes those two
        # alone, which no generated picture does.
        a, b = self.path("a.png"), self.path("b.png")
        for path, colour in ((a, "red"), (b, "blue")):
            ffmpeg("-f", "lavfi", "-i", "color=c={}:s=640x360".format(colour), "-frames:v", "1",
                   path)
        sheet = self.path("choices.png")
        harness.run([sys.executable, os.path.join(ROOT, "tools", "choices_sheet.py"), sheet, a, b],
                    stdin=subprocess.DEVNULL, timeout=240)
        rows = [label for label, _ in choices_sheet.rows()]
        cell_width = choices_sheet.WIDTH + 2 * choices_sheet.GAP
        cell_height = choices_sheet.HEIGHT + 2 * choices_sheet.GAP
        width = choices_sheet.LABEL_WIDTH + len(choices_sheet.SHOWN) * cell_width
        height = choices_sheet.LABEL_HEIGHT + len(rows) * cell_height
        self.assertEqual(probe(sheet, "stream=width,height"),
                         {"width": str(width), "height": str(height)})
        pixels = harness.decode(sheet)

        def pixel(x, y):
            at = (y * width + x) * 3
            return pixels[at], pixels[at + 1], pixels[at + 2]

        def ink(xs, ys):
            """Dark pixels in the area: the letters of a label."""
            return sum(1 for y in ys for x in xs if max(pixel(x, y)) < 128)

        for row, label in enumerate(rows):
            top = choices_sheet.LABEL_HEIGHT + row * cell_height
            self.expect("the row of {} is named".format(label),
                        ink(range(choices_sheet.LABEL_WIDTH), range(top, top + cell_height)) > 20)
        for column in range(len(choices_sheet.SHOWN)):
            left = choices_sheet.LABEL_WIDTH + column * cell_width
            self.expect("column {} names its progress".format(column),
                        ink(range(left, left + cell_width), range(choices_sheet.LABEL_HEIGHT)) > 20)
        for row in range(len(rows)):
            for column in range(len(choices_sheet.SHOWN)):
                left = choices_sheet.LABEL_WIDTH + column * cell_width + choices_sheet.GAP
                top = choices_sheet.LABEL_HEIGHT + row * cell_height + choices_sheet.GAP
                strays = [(x, y) for y in range(top, top + choices_sheet.HEIGHT, 7)
                          for x in range(left, left + choices_sheet.WIDTH, 7)
                          if pixel(x, y)[1] > 1 or abs(pixel(x, y)[0] + pixel(x, y)[2] - 255) > 2]
                self.expect("cell {} of row {} mixes the two pictures given".format(column, row),
                            not strays, "pixels of another picture at {}".format(strays[:5]))


# --- Clips as people have them --------------------------------------------------


class LosslessChosenModel(LosslessModel):
    """The same with a preset and choices beside it: the frames are the model's
    with those choices, so each option reaches the plug-in as it should."""
    CHOICES = ("--preset", "fine", "--outer-first", "--centre", "0.25,0.75", "--easing",
               "ease-out")
    MODEL_CHOICES = ("0.25", "1", "32", "0.25", "0.75", "ease-out")

    def test_a_job_saved_with_rings_as_a_fraction_renders_the_same(self):
        # The job holds rings as the count (32); one saved by an earlier
        # release holds the count over 64 (0.5), and melt renders it to the
        # frames the tool renders now.
        job = self.path("job.mlt")
        self.render(self.path("a.mkv"), self.path("b.mkv"), "-o", self.path("saved.mkv"),
                    "--duration", "0.52", "--lossless", *self.CHOICES, "--save-job", job)
        document = ElementTree.parse(job)
        (rings,) = [element for element in document.iter("property")
                    if element.get("name") == "rings"]
        self.assertEqual(rings.text, "32")
        rings.text = "0.5"
        old_job = self.path("old-job.mlt")
        document.write(old_job, encoding="utf-8", xml_declaration=True)
        output = self.path("old-job.mkv")
        harness.run(["melt", "-silent", old_job, "-consumer", "avformat:" + output,
                     *FarmChunks.CONSUMER, "vcodec=ffv1", "pix_fmt=bgr0", "an=1"],
                    stdin=subprocess.DEVNULL, timeout=240)
        self.assertFramesEqual(raw_frames(output), self.out, 0)

class Streams(ToolCase):
    """Sound that is shorter or longer than the picture, or missing, follows the
    picture: the output's sound lasts as long as its video and the cross-fade
    happens on the transition's frames. A plays 440 Hz, B 660 Hz."""

    # name: (A video s, A audio s, B video s, B audio s, output frames,
    #        [(frequency, from s, to s, expected share of the full level)])
    CASES = {
        "A's audio shorter than its video": (4, 2, 2, 2, 125, [
            (440, 0.1, 1.9, 1), (440, 2.1, 4.9, 0), (660, 0.0, 2.95, 0),
            (660, 3.45, 3.55, 0.5), (660, 4.05, 4.95, 1)]),
        "A's audio longer than its video": (2, 4, 2, 2, 75, [
            (440, 0.0, 0.95, 1), (440, 1.45, 1.55, 0.5), (440, 2.05, 2.95, 0),
            (660, 0.0, 0.95, 0), (660, 2.05, 2.95, 1)]),
        "B's audio longer than its video": (2, 2, 2, 4, 75, [
            (440, 0.0, 0.95, 1), (660, 0.0, 0.95, 0), (660, 2.05, 2.95, 1)]),
        "B's audio shorter than its video": (2, 2, 4, 1.5, 125, [
            (440, 0.0, 0.95, 1), (660, 0.0, 0.95, 0), (660, 1.05, 2.45, None),
            (660, 2.6, 4.95, 0)]),
        "A without audio": (2, None, 2, 2, 75, [
            (440, 0.0, 2.95, 0), (660, 0.0, 0.95, 0), (660, 1.45, 1.55, 0.5),
            (660, 2.05, 2.95, 1)]),
    }

    def test_sound_follows_the_picture(self):
        for number, (name, case) in enumerate(self.CASES.items()):
            a_video, a_audio, b_video, b_audio, frames, levels = case
            with self.subTest(name):
                clip_a = make_clip(self.path("a{}.mkv".format(number)), a_video, a_audio, tone=440)
                clip_b = make_clip(self.path("b{}.mkv".format(number)), b_video, b_audio, tone=660,
                                   picture="mandelbrot")
                output = self.path("out{}.mkv".format(number))
                result = self.render(clip_a, clip_b, "-o", output, "--lossless")
                self.assertWroteFrames(result, output, frames)
                samples = audio_samples(output)
                self.assertAlmostEqual(len(samples) / RATE, frames / 25, delta=0.1)
                # Levels are shares of each tone's level in its own clip.
                full = {440: tone_level(audio_samples(clip_a), 440, 0, 1) if a_audio else 1,
                        660: tone_level(audio_samples(clip_b), 660, 0, 1)}
                for frequency, start, end, share in levels:
                    if share is None:
                        continue
                    level = tone_level(samples, frequency, start, end) / full[frequency]
                    with self.subTest(name, frequency=frequency, start=start):
                        self.assertAlmostEqual(level, share, delta=0.15)

    def test_video_shorter_than_its_container(self):
        # 2 s of video in 4 s of container: the clip is 2 s long, as A and as B.
        clip_long_audio = make_clip(self.path("short-video.mkv"), 2, 4)
        clip = make_clip(self.path("plain.mkv"), 2, 2, picture="mandelbrot")
        for name, pair in (("as A", (clip_long_audio, clip)), ("as B", (clip, clip_long_audio))):
            with self.subTest(name):
                output = self.path("short-video-{}.mkv".format(name[-1]))
                result = self.render(*pair, "-o", output, "--lossless")
                self.assertWroteFrames(result, output, 75)


    def test_packets_without_durations(self):
        """An FLV's packets give no duration: its last frame counts all the
        same. 50 frames of A and 75 of B with a transition of 10 are 115, the
        same frames as the same stream in Matroska gives, as A and as B."""
        flv = make_clip(self.path("fifty.flv"), 2, size="96x64", codec=("-c:v", "flv", "-q:v", "2"))
        remuxed = self.path("fifty.mkv")
        ffmpeg("-i", flv, "-c", "copy", remuxed)
        other = make_clip(self.path("seventy-five.mkv"), 3, size="96x64", picture="mandelbrot")
        for name, (pair, same) in {"as A": ((flv, other), (remuxed, other)),
                                   "as B": ((other, flv), (other, remuxed))}.items():
            with self.subTest(name):
                outputs = [self.path("flv-{}-{}.mkv".format(name[-1], kind))
                           for kind in ("flv", "mkv")]
                for clips, output in zip((pair, same), outputs):
                    result = self.render(*clips, "-o", output, "--lossless", "--duration", "0.4")
                    self.assertWroteFrames(result, output, 115)
                self.assertTrue(raw_frames(outputs[0]) == raw_frames(outputs[1]))


class Pictures(ToolCase):
    """The output's size follows A's display size: sample aspect and rotation are
    honoured, and --size and --fps set a size and rate of one's own."""

    def test_display_size(self):
        h264 = ("-c:v", "libx264", "-pix_fmt", "yuv420p", "-crf", "12")
        anamorphic = make_clip(self.path("anamorphic.mp4"), 2, 2, size="720x576", codec=h264,
                               video_filter="setsar=64/45")
        landscape = make_clip(self.path("landscape.mp4"), 2, 2, size="320x180", codec=h264)
        rotated = self.path("rotated.mp4")  # a phone's portrait clip, stored landscape
        ffmpeg("-i", landscape, "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated)
        odd = make_clip(self.path("odd.mkv"), 2, 2)
        other = make_clip(self.path("b.mkv"), 2, 2, picture="mandelbrot", size="160x90")
        # name: (clip A, options, output size, output frames, how FFmpeg shows A's frame 5
        #        in the output's size, where the picture is compared)
        cases = {
            "anamorphic 16:9": (anamorphic, [], (1024, 576), 75, "scale=1024:576"),
            "rotated to portrait": (rotated, [], (180, 320), 75, ""),
            "odd size, made even for H.264": (odd, [], (96, 60), 75, None),
            "--size and --fps": (odd, ["--size", "160x120", "--fps", "10", "--duration", "0.4"],
                                 (160, 120), 36, None),
            "--fps as a fraction": (odd, ["--fps", "30000/1001"], (96, 60), 90, None),
        }
        for number, (name, (clip, options, size, frames, a_view)) in enumerate(cases.items()):
            with self.subTest(name):
                output = self.path("out{}.mp4".format(number))
                result = self.render(clip, other, "-o", output, *options)
                self.assertWroteFrames(result, output, frames)
                stream = probe(output, "stream=codec_name,width,height,sample_aspect_ratio")
                self.assertEqual(stream["codec_name"], "h264")
                self.assertEqual((int(stream["width"]), int(stream["height"])), size)
                self.assertIn(stream.get("sample_aspect_ratio"), ("1:1", "N/A", "0:1"))
                self.assertEqual(probe(output, "stream=codec_name", "a:0")["codec_name"], "aac")
                # The picture itself, not only its frame: A's frame 5 as FFmpeg shows it
                # (FFmpeg turns a rotated clip upright too), with room for the two
                # engines' YUV conversions and the encoder.
                shown = raw_frames(output, "select=eq(n\\,5)")
                expected = raw_frames(clip, ",".join(filter(None, ["select=eq(n\\,5)", a_view])))
                if a_view is not None:
                    self.assertEqual(len(shown), len(expected))
                    self.assertLess(mean_difference(shown, expected), 6)


# --- Mistakes ------------------------------------------------------------------

class Refusals(ToolCase):
    """Every mistake: exit 2, one line naming the option or file, no output
    written and an existing output kept, nothing run from a value."""

    CODE = ['system("touch pwned")', "$(touch pwned)", "`touch pwned`", "1; touch pwned",
            '__import__("os").system("touch pwned")', "1' ; touch pwned #"]

    def setUp(self):
        self.clip_a = self.path("a.mkv")
        if not os.path.exists(self.clip_a):
            make_clip(self.clip_a, 2, 2)
            make_clip(self.path("b.mkv"), 2, 2, picture="mandelbrot")
            ffmpeg("-f", "lavfi", "-i", "sine=d=2", self.path("tone.flac"))
            ffmpeg("-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", self.path("still.png"))
            ffmpeg("-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1", self.path("still.jpg"))
            with open(self.path("notes.mkv"), "w") as file:
                file.write("not a video\n")
            make_clip(self.path("seven.mkv"), 2, 2, size="7x7")
            for name in ("cr\rname.mkv", "f-list/a.mkv", os.fsdecode(b"byte\xff.mkv")):
                os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
                shutil.copy(self.clip_a, self.path(name))
            os.makedirs(self.path("folder.mkv"), exist_ok=True)
            os.mkfifo(self.path("pipe.mkv"))
            # Raw streams: the packets of a clip without a container, so without times.
            for codec, extension in (("libx264", "h264"), ("libx265", "hevc")):
                contained = make_clip(self.path("raw-{}.mkv".format(extension)), 2, size="96x64",
                                      codec=("-c:v", codec, "-pix_fmt", "yuv420p")
                                      + (("-x265-params", "log-level=error") if codec == "libx265"
                                         else ()))
                ffmpeg("-i", contained, "-c", "copy", "-f", extension, self.path("raw." + extension))
                os.remove(contained)

    def assertRefused(self, arguments, message, output=None, env=None, tool=TOOL,
                      after_progress=False):
        """after_progress: melt ran, and its progress line came before the error."""
        output = output or self.path("out.mp4")
        old = b"an older output\n"
        if os.path.isdir(os.path.dirname(output)):
            with open(output, "wb") as file:
                file.write(old)
        before = sorted(os.listdir(self.folder))
        result = run_tool(*arguments, "-o", output, env=env, cwd=self.folder, tool=tool)
        self.assertEqual(result.returncode, 2, result.stderr)
        if after_progress:
            progress, result.stderr = result.stderr.rstrip("\n").rsplit("\n", 1)
            self.assertRegex(progress, r"^\rtransition-video: 0/\d+ frames")
        self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
        self.assertIn(message, result.stderr)
        self.assertTrue(result.stderr.startswith("transition-video: "), result.stderr)
        self.assertEqual(sorted(os.listdir(self.folder)), before, "nothing new, nothing removed")
        if os.path.exists(output):
            with open(output, "rb") as file:
                self.assertEqual(file.read(), old)
        self.assertFalse(os.path.exists(self.path("pwned")))

    def test_hostile_and_wrong_option_values(self):
        clips = [self.clip_a, self.path("b.mkv")]
        cases = [("--duration", value) for value in
                 self.CODE + ["0", "-1", "nan", "inf", "-inf", "1e999", "", "0x10", "1/2", " ",
                              "1_0", "１", "١", "1.0 ", "+1", "1e"]]
        cases += [("--size", value) for value in
                  self.CODE + ["big", "0x0", "-8x8", "7x8", "8x", "100000x100000", "１２８x７２",
                               "64x64 ", "64X64", "$(touch pwned)x8"]]
        cases += [("--fps", value) for value in
                  self.CODE + ["30/0", "0", "-25", "abc", "nan", "inf", "1e3", "25/-1", "5000",
                               "0/1", "", "1/1000000000", "0.5", "２５"]]
        for option, value in cases:
            with self.subTest(option=option, value=value):
                self.assertRefused(clips + [option, value], option)

    def test_wrong_clips_and_outputs(self):
        a, b = self.clip_a, self.path("b.mkv")
        cases = [
            ([self.path("missing.mkv"), b], "missing.mkv: no such clip", None),
            ([self.path("two\nlines.mkv"), b], "two\\nlines.mkv: no such clip", None),
            ([a, self.path("folder.mkv")], "folder.mkv: is a folder", None),
            ([a, self.path("tone.flac")], "tone.flac: has no video stream", None),
            ([self.path("still.png"), b], "still.png: is a still picture", None),
            ([a, self.path("still.jpg")], "still.jpg: is a still picture", None),
            ([self.path("notes.mkv"), b], "notes.mkv: not a video file", None),
            # A clip is read more than once; open() of a FIFO would wait for a writer.
            ([self.path("pipe.mkv"), b], "pipe.mkv: is a pipe (FIFO), not a file; a clip is read "
             "more than once, so save it to a file first", None),
            ([a, "/dev/zero"], "/dev/zero: is a device, not a file", None),
            # MLT would show the first frame of a stream without times throughout.
            ([self.path("raw.h264"), b], "raw.h264: its video has no timestamps (a raw .h264 or "
             ".hevc stream), by which MLT finds its frames; put it in a container first", None),
            ([a, self.path("raw.hevc")], "raw.hevc: its video has no timestamps", None),
            ([a, b, "--duration", "5"], "a.mkv: its video (2.00 s) is shorter than the transition",
             None),
            ([a, b, "--duration", "0.01"], "--duration: 0.01 s is less than two frames", None),
            ([a, b, "--duration", "1e308"],
             "a.mkv: its video (2.00 s) is shorter than the transition (1e+308 s)", None),
            ([a, b, "--fps", "1/1000000000"],
             "--fps: '1/1000000000' is not a frame rate from 1 to 1000", None),
            ([self.path("seven.mkv"), b],
             "seven.mkv: its display size 7x7 (with even sides 6x6) is outside 8 to", None),
            ([self.path("seven.mkv"), b, "--lossless"], "seven.mkv: its display size 7x7 is outside",
             self.path("out.mkv")),
            # melt would need far more memory than the machine has.
            ([a, b, "--size", "16384x16384"], "--size 16384x16384: melt needs about 118.4 GB of "
             "memory", None),
            # A saved job holds the real names, which XML or MLT would misread.
            ([self.path("cr\rname.mkv"), b, "--save-job", self.path("job.mlt")],
             "cr\\rname.mkv: a saved job cannot hold this name", None),
            ([self.path("f-list/a.mkv"), b, "--save-job", self.path("job.mlt")],
             "f-list/a.mkv: a saved job cannot hold this name", None),
            ([self.path(os.fsdecode(b"byte\xff.mkv")), b, "--save-job", self.path("job.mlt")],
             "byte\\xff.mkv: a saved job cannot hold this name", None),
            ([a, b, "--save-job", self.path("job.mlt")], "esc\\x1b[7m.mkv: a saved job cannot",
             self.path("esc\x1b[7m.mkv")),
            ([a, b], "out.xyz: a .xyz file cannot hold H.264", self.path("out.xyz")),
            ([a, b], "out.webm: a .webm file cannot hold H.264", self.path("out.webm")),
            ([a, b], "out: no extension", self.path("out")),
            ([a, b, "--lossless"], "out.mp4: --lossless writes FFV1 and FLAC, which need a .mkv",
             None),
            ([a, b], "does not exist", os.path.join(self.folder, "no-such-folder", "out.mp4")),
            ([a, b, "--bogus"], "unrecognized arguments: --bogus", None),
            ([a, b, b], "unrecognized arguments", None),
        ]
        for arguments, message, output in cases:
            with self.subTest(message):
                self.assertRefused(arguments, message, output)

    def test_unreadable_clip(self):
        if os.geteuid() == 0:
            self.skipTest("root reads every file")
        locked = self.path("locked.mkv")
        shutil.copy(self.clip_a, locked)
        os.chmod(locked, 0)
        try:
            self.assertRefused([locked, self.path("b.mkv")], "locked.mkv: cannot be read")
        finally:
            os.remove(locked)

    def test_outputs_that_are_not_to_be_replaced(self):
        """An OUT or saved job that is write-protected, or is not a file, is
        refused and left as it is: root is held to the write bits, which the
        kernel would let it ignore, and an ordinary user is refused too."""
        a, b = self.clip_a, self.path("b.mkv")
        user = ordinary_user_command()
        protected = self.path("protected")
        os.makedirs(protected, exist_ok=True)
        if user:  # nobody's own folder and files, as for any user
            os.chown(protected, 65534, 65534)
        fifo = os.path.join(protected, "pipe.mp4")
        if not os.path.exists(fifo):
            os.mkfifo(fifo)
        out, job = os.path.join(protected, "out.mp4"), os.path.join(protected, "job.mlt")
        # name: (arguments, the file not to replace, the message, runs as nobody)
        cases = {
            "OUT, mode 0444": ([a, b, "-o", out], out, "out.mp4: is write-protected (mode 0444); "
                               "make it writable or name another file", False),
            "the saved job, mode 0444": (
                [a, b, "-o", self.path("new.mp4"), "--save-job", job], job,
                "--save-job: {}: is write-protected (mode 0444)".format(job), False),
            "OUT a FIFO": ([a, b, "-o", fifo], fifo, "pipe.mp4: is a pipe (FIFO), not a file; "
                           "name a file", False),
            "the saved job a FIFO": ([a, b, "-o", self.path("new.mp4"), "--save-job", fifo], fifo,
                                     "--save-job: {}: is a pipe (FIFO), not a file".format(fifo),
                                     False),
            "OUT, mode 0444, as an ordinary user": ([a, b, "-o", out], out,
                                                     "out.mp4: is write-protected (mode 0444)",
                                                     True),
        }
        old = b"an older output\n"
        for name, (arguments, kept, message, as_nobody) in cases.items():
            with self.subTest(name):
                if as_nobody and not user:
                    self.skipTest("running as another user needs root and setpriv")
                if kept != fifo:
                    if os.path.exists(kept):
                        os.chmod(kept, 0o644)
                    with open(kept, "wb") as file:
                        file.write(old)
                    os.chmod(kept, 0o444)
                    if user:
                        os.chown(kept, 65534, 65534)
                before = sorted(os.listdir(protected)), sorted(os.listdir(self.folder))
                result = run_tool(*arguments, prefix=user if as_nobody else (), timeout=60)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual((sorted(os.listdir(protected)), sorted(os.listdir(self.folder))),
                                 before, "nothing new, nothing removed")
                if kept == fifo:
                    self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
                    continue
                self.assertEqual(stat.S_IMODE(os.stat(kept).st_mode), 0o444)
                with open(kept, "rb") as file:
                    self.assertEqual(file.read(), old)

    def test_missing_engine_or_plug_in(self):
        # A copy of the tool (the command and its package) outside the sources
        # finds no plug-in of theirs.
        elsewhere = tempfile.mkdtemp(dir=self.work)
        os.makedirs(os.path.join(elsewhere, "tools"))
        tool_copy = os.path.join(elsewhere, "tools", "transition-video")
        shutil.copy(TOOL, tool_copy)
        shutil.copytree(os.path.join(ROOT, "tools", "transition_video"),
                        os.path.join(elsewhere, "tools", "transition_video"))
        empty = os.path.join(elsewhere, "empty")
        os.makedirs(empty)
        no_melt = os.path.join(elsewhere, "bin")
        os.makedirs(no_melt)
        for program in ("python3", "ffprobe", "ffmpeg"):
            os.symlink(shutil.which(program), os.path.join(no_melt, program))
        cases = {
            "melt: not found; install it (Debian: sudo apt-get install melt)":
                (TOOL, dict(os.environ, PATH=no_melt)),
            "frei0r.diamondfade: MLT cannot find the plug-in; build it with `make linux`":
                (tool_copy, dict(os.environ, FREI0R_PATH=empty)),
            # The working folder's name reaches melt, so it must be plain.
            "f-list: MLT cannot take this folder's name (it holds f-list or acodec-list or "
            "vcodec-list or a control character); set TMPDIR to another folder":
                (TOOL, dict(os.environ, TMPDIR=self.path("f-list"))),
        }
        for message, (tool, env) in cases.items():
            with self.subTest(message):
                self.assertRefused([self.clip_a, self.path("b.mkv")], message, env=env, tool=tool)

    def test_an_input_is_never_the_output(self):
        """Each clip, reached as itself, through a link or another name, is
        refused as OUT or as the saved job, and is left as it was."""
        inputs = self.path("inputs")
        os.makedirs(inputs, exist_ok=True)
        a, b = os.path.join(inputs, "a.mkv"), os.path.join(inputs, "b.mkv")
        shutil.copy(self.clip_a, a)
        shutil.copy(self.path("b.mkv"), b)
        link, hard = os.path.join(inputs, "link.mkv"), os.path.join(inputs, "hard.mkv")
        for path, make in ((link, os.symlink), (hard, os.link)):
            if not os.path.lexists(path):
                make(b if path == link else a, path)
        contents = {}
        for clip in (a, b):
            with open(clip, "rb") as file:
                contents[clip] = file.read()
        cases = [
            (["-o", a], "-o: {} is clip A; name another file".format(a)),
            (["-o", os.path.join(inputs, ".", "b.mkv")], "is clip B"),
            (["-o", link], "-o: {} is clip B".format(link)),
            (["-o", hard], "-o: {} is clip A".format(hard)),
            (["-o", self.path("out.mkv"), "--save-job", a], "--save-job: {} is clip A".format(a)),
            (["-o", self.path("out.mkv"), "--save-job", link], "--save-job: {} is clip B".format(link)),
            (["-o", self.path("same.mkv"), "--save-job", self.path("same.mkv")],
             "is also OUT"),
        ]
        for arguments, message in cases:
            with self.subTest(message):
                before = sorted(os.listdir(inputs))
                result = run_tool(a, b, "--lossless", *arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(sorted(os.listdir(inputs)), before)
                for clip, content in contents.items():
                    with open(clip, "rb") as file:
                        self.assertTrue(file.read() == content, clip)
                self.assertFalse(os.path.exists(self.path("same.mkv")))

    def test_memory_melt_cannot_have(self):
        """Under `ulimit -v` a frame too large for the address space melt may
        take is refused with the figures before melt starts, and a small one
        still renders."""
        limit = 4 << 30
        clips = [self.clip_a, self.path("b.mkv")]
        # Estimated at 7 GB and more of address space, whatever the number of CPUs.
        for arguments in (["--size", "3840x2160"], ["--size", "3000x3000", "--lossless"]):
            with self.subTest(arguments):
                output = self.path("out.mkv")
                old = b"an older output\n"
                with open(output, "wb") as file:
                    file.write(old)
                before = sorted(os.listdir(self.folder))
                result = run_tool(*clips, *arguments, "-o", output, address_space=limit)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
                self.assertRegex(result.stderr, r"--size \d+x\d+: melt needs about \d+\.\d GB of "
                                 r"address space for this job, and `ulimit -v` allows 4\.3 GB")
                self.assertEqual(sorted(os.listdir(self.folder)), before)
                with open(output, "rb") as file:
                    self.assertEqual(file.read(), old)
        output = self.path("small.mkv")
        result = run_tool(*clips, "--lossless", "-o", output, address_space=limit)
        self.assertEqual(result.returncode, 0, result.stderr)
        os.remove(output)

    def test_a_part_melt_could_not_load_is_an_error(self):
        """melt puts a placeholder where it cannot load a clip and still writes
        every frame: its own report of the failure fails the run."""
        fake = self.path("misled-melt")
        os.makedirs(fake, exist_ok=True)
        melt = os.path.join(fake, "melt")
        # The real melt, on a copy of the job whose clip A is reached through
        # a folder named f-list, which MLT's video producer will not load.
        with open(melt, "w") as file:
            file.write('#!/bin/sh\nreal={}\ncase "$1" in -query) exec "$real" "$@";; esac\n'
                       'job=$(mktemp {}/job-XXXXXX.mlt)\n'
                       'sed "s#/clip-a#/f-list/../clip-a#" "$2" > "$job"\n'
                       '"$real" "$1" "$job"; status=$?\nrm -f "$job"\nexit $status\n'.format(
                           shlex.quote(shutil.which("melt")), shlex.quote(fake)))
        os.chmod(melt, 0o755)
        self.assertRefused([self.clip_a, self.path("b.mkv")],
                           "a.mkv: MLT could not load the clip that FFmpeg read",
                           env=dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"]),
                           after_progress=True)
        self.assertEqual(os.listdir(fake), ["melt"])

    def test_melt_that_ends_before_its_first_frame_is_started_again(self):
        """On a busy machine MLT's avformat consumer may end before its first
        frame and melt exit 0 with the output empty: the render starts melt
        again; a melt that does so every time is named."""
        fake = self.path("empty-melt")
        os.makedirs(fake, exist_ok=True)
        melt = os.path.join(fake, "melt")
        starts = os.path.join(fake, "starts")
        for empty_starts, says in ((2, None),
                                   (3, "out.mkv: MLT failed to render it (melt ended before its "
                                       "first frame, 3 starts in a row")):
            with open(melt, "w") as file:
                # The real melt answers queries; the first renders write nothing.
                file.write('#!/bin/sh\ncase "$1" in -query) exec {real} "$@";; esac\n'
                           'echo x >> {starts}\n'
                           '[ "$(wc -l < {starts})" -gt {empty} ] && exec {real} "$@"\n'
                           'exit 0\n'.format(real=shlex.quote(shutil.which("melt")),
                                              starts=shlex.quote(starts), empty=empty_starts))
            os.chmod(melt, 0o755)
            if os.path.exists(starts):
                os.remove(starts)
            env = dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"])
            output = self.path("out.mkv")
            with self.subTest(empty_starts=empty_starts):
                if says is None:
                    result = run_tool(self.clip_a, self.path("b.mkv"), "--lossless", "-o", output,
                                      env=env)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertGreater(frame_count(output), 0)
                    os.remove(output)
                else:
                    self.assertRefused([self.clip_a, self.path("b.mkv"), "--lossless"], says,
                                       output=output, env=env, after_progress=True)
                with open(starts) as file:
                    self.assertEqual(len(file.readlines()), 3)

    def test_melt_stopped_by_a_signal_is_named(self):
        """A melt the kernel kills (as it does when memory runs out) is reported
        as killed, not by quoting the last line it printed."""
        fake = self.path("killed-melt")
        os.makedirs(fake, exist_ok=True)
        melt = os.path.join(fake, "melt")
        cases = {"KILL": "melt was killed by SIGKILL, as the kernel does when memory runs out",
                 "SEGV": "melt was stopped by SIGSEGV"}
        for stop, message in cases.items():
            with open(melt, "w") as file:
                # The real melt answers queries; a render prints a warning and is killed.
                file.write('#!/bin/sh\ncase "$1" in -query) exec {} "$@";; esac\n'
                           'echo "[libx264 @ 0x1] frame MB size (512x512) > level limit" >&2\n'
                           'kill -s {} $$\n'.format(shlex.quote(shutil.which("melt")), stop))
            os.chmod(melt, 0o755)
            with self.subTest(stop):
                self.assertRefused([self.clip_a, self.path("b.mkv")],
                                   "out.mp4: MLT failed to render it (" + message + ")",
                                   env=dict(os.environ, PATH=fake + os.pathsep + os.environ["PATH"]),
                                   after_progress=True)


# --- The output file, runs at once, signals -----------------------------------------

class Output(ToolCase):
    """OUT is written under a temporary name of its own and renamed: another run,
    a signal or a foreign file never leaves a broken or empty OUT."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.clips = os.path.join(cls.folder, "clips")
        os.makedirs(cls.clips)
        make_clip(os.path.join(cls.clips, "a.mkv"), 2, 2)
        make_clip(os.path.join(cls.clips, "b.mkv"), 2, 2, picture="mandelbrot")
        h264 = ("-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p")
        make_clip(os.path.join(cls.clips, "long-a.mp4"), 20, 20, size="320x180", codec=h264)
        make_clip(os.path.join(cls.clips, "long-b.mp4"), 20, 20, size="320x180", codec=h264,
                  picture="mandelbrot")

    def read_until_melt_draws(self, run):
        """Reads the run's messages until its progress line counts a frame."""
        seen = b""
        while not re.search(rb"[1-9][0-9]*/[0-9]+ frames", seen):
            chunk = os.read(run.stderr.fileno(), 4096)
            self.assertTrue(chunk, seen.decode(errors="replace"))
            seen += chunk

    def clip(self, name):
        return os.path.join(self.clips, name)

    def test_two_runs_at_once_and_foreign_files(self):
        folder = self.path("together")
        os.makedirs(folder)
        # Files that only look like temporary outputs belong to someone else.
        foreign = {"out.partial.mkv": b"foreign", ".transition-video-x.mkv": b"foreign too"}
        for name, content in foreign.items():
            with open(os.path.join(folder, name), "wb") as file:
                file.write(content)
        output = os.path.join(folder, "out.mkv")
        home = self.path("home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home)
        with contextlib.ExitStack() as groups:
            runs = [groups.enter_context(ProcessGroup(
                [TOOL, self.clip("a.mkv"), self.clip("b.mkv"), "-o", output, "--lossless",
                 "--duration", duration], env=env, stderr=subprocess.PIPE,
                stdin=subprocess.DEVNULL, text=True)).process for duration in ("0.4", "0.8")]
            for run in runs:
                errors = run.communicate(timeout=60)[1]
                self.assertEqual(run.returncode, 0, errors)
        self.assertIn(frame_count(output), (90, 80))
        self.assertEqual(sorted(os.listdir(folder)), sorted(list(foreign) + ["out.mkv"]))
        for name, content in foreign.items():
            with open(os.path.join(folder, name), "rb") as file:
                self.assertEqual(file.read(), content)
        self.assertEqual(os.listdir(home), [], "no Wine prefix or anything else in HOME")

    def test_signals_stop_everything_and_keep_the_old_output(self):
        for stop in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop.name):
                folder = self.path(stop.name)
                temporary = os.path.join(folder, "tmp")
                os.makedirs(temporary)
                output = os.path.join(folder, "out.mp4")
                with open(output, "wb") as file:
                    file.write(b"the old output")
                with ProcessGroup([TOOL, self.clip("long-a.mp4"), self.clip("long-b.mp4"),
                                   "-o", output, "--size", "1920x1080"],
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                  env=dict(os.environ, TMPDIR=temporary)) as group:
                    run = group.process
                    self.read_until_melt_draws(run)
                    started = descendants(run.pid)
                    self.assertTrue(started, "melt runs")
                    run.send_signal(stop)
                    status = run.wait(30)
                    run.stderr.close()
                self.assertEqual(status, 128 + stop)
                time.sleep(0.2)
                self.assertEqual([pid for pid in started if alive(pid)], [])
                with open(output, "rb") as file:
                    self.assertEqual(file.read(), b"the old output")
                self.assertEqual(sorted(os.listdir(folder)), ["out.mp4", "tmp"])
                self.assertEqual(os.listdir(temporary), [], "no job file left")

    def test_stderr_closed_full_or_unread(self):
        """Messages are a courtesy: with stderr closed, full, a pipe whose
        reader leaves after 10 bytes, or a full pipe no one reads until OUT is
        there, the render goes on and OUT is written whole."""
        folder = self.path("stderr")
        os.makedirs(folder)
        clips = [self.clip("a.mkv"), self.clip("b.mkv"), "--lossless"]

        def closed(output):
            # Python itself, not a wrapper of it that would open a file as 2.
            command = ["sh", "-c", 'exec "$0" "$@" 2>&-', sys.executable, TOOL, *clips, "-o",
                       output]
            with ProcessGroup(command, stdin=subprocess.DEVNULL) as group:
                return group.process.wait(120)

        def full(output):
            with open("/dev/full", "wb") as device, \
                    ProcessGroup([TOOL, *clips, "-o", output], stdin=subprocess.DEVNULL,
                                 stderr=device) as group:
                return group.process.wait(120)

        def reader_leaves(output):
            with ProcessGroup([TOOL, *clips, "-o", output], stdin=subprocess.DEVNULL,
                              stderr=subprocess.PIPE) as group:
                self.assertEqual(len(group.process.stderr.read(10)), 10)
                group.process.stderr.close()
                return group.process.wait(120)

        def unread_until_done(output):
            read_end, write_end = full_pipe()
            try:
                with ProcessGroup([TOOL, *clips, "-o", output], stdin=subprocess.DEVNULL,
                                  stderr=write_end) as group:
                    os.close(write_end)
                    write_end = None
                    deadline = time.monotonic() + 120
                    while not os.path.exists(output) and time.monotonic() < deadline:
                        time.sleep(0.1)
                    self.assertTrue(os.path.exists(output), "the render went on")
                    said = read_to_the_end(read_end).lstrip(b"x")
                    self.assertIn(b"wrote " + os.fsencode(output), said)
                    return group.process.wait(120)
            finally:
                os.close(read_end)
                if write_end is not None:
                    os.close(write_end)

        for run in (closed, full, reader_leaves, unread_until_done):
            with self.subTest(run.__name__):
                output = os.path.join(folder, run.__name__ + ".mkv")
                self.assertEqual(run(output), 0)
                self.assertEqual(frame_count(output), 75)
                self.assertEqual(sorted(os.listdir(folder)), sorted(
                    name for name in os.listdir(folder) if not name.startswith(".")),
                    "no temporary output left")

    def test_a_signal_ends_a_step_that_waits(self):
        """A FIFO as a clip is refused at once, without waiting for a writer;
        its message waits for a reader of a full stderr, and SIGTERM, SIGINT
        or SIGHUP ends the wait with 128 + the signal's number."""
        if not kernel_shows_waits():
            self.skipTest("/proc/PID/wchan does not show where a process waits")
        folder = self.path("waits")
        os.makedirs(folder)
        fifo = os.path.join(folder, "pipe.mkv")
        os.mkfifo(fifo)
        for stop in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=stop.name):
                read_end, write_end = full_pipe()
                try:
                    with ProcessGroup([TOOL, fifo, self.clip("b.mkv"), "-o",
                                       os.path.join(folder, "out.mkv")],
                                      stdin=subprocess.DEVNULL, stderr=write_end) as group:
                        # Blocked writing its message, or (before) opening the FIFO.
                        self.assertTrue(wait_until_blocked(
                            group.process.pid, r"pipe_write|wait_for_partner|fifo_open"))
                        group.process.send_signal(stop)
                        self.assertEqual(group.process.wait(30), 128 + stop)
                finally:
                    os.close(read_end)
                    os.close(write_end)
                self.assertEqual(os.listdir(folder), ["pipe.mkv"])

    def test_a_replaced_output_keeps_its_mode(self):
        """A private OUT stays private, and a new one takes the umask."""
        folder = self.path("modes")
        os.makedirs(folder)
        for mode in (0o600, 0o640, None):
            with self.subTest(mode=mode):
                output = os.path.join(folder, "out-{}.mkv".format(mode))
                if mode is not None:
                    with open(output, "wb") as file:
                        file.write(b"the old output")
                    os.chmod(output, mode)
                self.render(self.clip("a.mkv"), self.clip("b.mkv"), "-o", output, "--lossless")
                umask = os.umask(0)
                os.umask(umask)
                self.assertEqual(stat.S_IMODE(os.stat(output).st_mode),
                                 0o666 & ~umask if mode is None else mode)
                self.assertEqual(frame_count(output), 75)

    def test_unusual_file_names_are_only_names(self):
        folder = self.path("names")
        os.makedirs(folder)
        names = ["it's \"a\" $(touch pwned) `touch pwned` <&> ; x=y?z:w %d.mkv",
                 "-dash.mkv", "ünïcødé 片.mkv"]
        for number, name in enumerate(names):
            with self.subTest(name):
                clip = os.path.join(folder, name)
                shutil.copy(self.clip("a.mkv"), clip)
                output = os.path.join(folder, "out {} {}".format(number, name))
                result = self.render("--lossless", "-o", output, "--", clip, self.clip("b.mkv"),
                                     cwd=folder)
                self.assertWroteFrames(result, output, 75)
                self.assertFalse(os.path.exists(os.path.join(folder, "pwned")))

    def test_names_melt_or_ffprobe_would_misread(self):
        """Names that MLT reads as a request to list formats, that its XML
        reader changes, that ffprobe reads as a protocol, or that are not
        UTF-8: each renders the very clip it names, frame for frame as the
        same clip under a plain name, and the message shows it escaped."""
        folder = self.path("misread")
        os.makedirs(folder)
        reference = os.path.join(folder, "reference.mkv")
        self.render(self.clip("a.mkv"), self.clip("b.mkv"), "-o", reference, "--lossless")
        expected = raw_frames(reference)
        names = [("f-list", "a.mkv"), ("clips", "acodec-list.mkv"), ("vcodec-list x", "a.mkv"),
                 ("clips", "cr\rname.mkv"), ("clips", "take1:final.mkv"), ("clips", "12:30.mkv"),
                 ("clips", "tab\tand\x1b[31mescape.mkv"), ("clips", "\x7f.mkv"),
                 (os.fsdecode(b"folder \xfe"), os.fsdecode(b"byte \xff.mkv"))]
        for number, (subfolder, name) in enumerate(names):
            with self.subTest(subfolder=subfolder, name=name):
                os.makedirs(os.path.join(folder, subfolder), exist_ok=True)
                clip = os.path.join(subfolder, name)
                shutil.copy(self.clip("a.mkv"), os.path.join(folder, clip))
                # The output goes into the same folder, under a name as hostile.
                output = os.path.join(subfolder, "out {} {}".format(number, name))
                result = self.render("--lossless", "-o", output, "--", clip, self.clip("b.mkv"),
                                     cwd=folder)
                self.assertWroteFrames(result, os.path.join(folder, output), 75)
                self.assertTrue(raw_frames(os.path.join(folder, output)) == expected,
                                "the frames of the clip named, not MLT's placeholder")
                wrote = result.stderr.rsplit("\n", 2)[-2]
                self.assertIsNone(re.search(r"[\x00-\x1f\x7f\ufffd]", wrote), repr(wrote))
                self.assertEqual([entry for entry in os.listdir(os.path.join(folder, subfolder))
                                  if entry.startswith(".")], [], "no temporary output left")

    def test_clips_as_long_as_the_transition(self):
        """A clip no longer than the transition is all transition: no frame of
        it is shown before or after, and the output has every frame."""
        folder = self.path("exact")
        os.makedirs(folder)
        two_a, two_b = self.clip("a.mkv"), self.clip("b.mkv")
        three_a, three_b = (os.path.join(folder, name) for name in ("three-a.mkv", "three-b.mkv"))
        make_clip(three_a, 3, 3)
        make_clip(three_b, 3, 3, picture="mandelbrot")
        cases = [((two_a, two_b), "2", 50), ((two_a, three_b), "2", 75),
                 ((three_a, two_b), "2", 75), ((three_a, three_b), "3", 75),
                 ((two_a, three_b), "1.96", 76)]
        size = 97 * 61 * 3
        for (clip_a, clip_b), duration, frames in cases:
            with self.subTest(a=os.path.basename(clip_a), b=os.path.basename(clip_b),
                              duration=duration):
                output = os.path.join(folder, "out.mkv")
                result = self.render(clip_a, clip_b, "-o", output, "--lossless", "--duration",
                                     duration)
                self.assertWroteFrames(result, output, frames)
                # The first frame is A's first (progress 0), the last B's last.
                out, a, b = raw_frames(output), raw_frames(clip_a), raw_frames(clip_b)
                self.assertTrue(out[:size] == a[:size])
                self.assertTrue(out[-size:] == b[-size:])

    def test_a_killed_run_is_cleaned_up_by_the_next(self):
        """SIGKILL leaves no chance to clean up: the next run removes the
        killed one's working folder and its temporary output, and never a file
        that only looks like one of them."""
        folder = self.path("killed")
        temporary = os.path.join(folder, "tmp")
        os.makedirs(temporary)
        output = os.path.join(folder, "out.mp4")
        foreign = {os.path.join(folder, ".transition-video-x.mp4"): b"foreign",
                   os.path.join(temporary, "transition-video-x"): b"foreign too"}
        for path, content in {output: b"the old output", **foreign}.items():
            with open(path, "wb") as file:
                file.write(content)

        env = dict(os.environ, TMPDIR=temporary)
        run = subprocess.Popen([TOOL, self.clip("long-a.mp4"), self.clip("long-b.mp4"), "-o",
                                output, "--size", "1280x720"], stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, env=env, start_new_session=True)
        started, survivors = [], []
        try:
            self.read_until_melt_draws(run)
            started = descendants(run.pid)
            run.kill()
            run.wait(30)
            for _ in range(100):  # melt dies with the tool, a moment later
                survivors = [pid for pid in started if alive(pid)]
                if not survivors:
                    break
                time.sleep(0.05)
        finally:
            run.stderr.close()
            for pid in started + [run.pid]:  # each child leads a process group of its own
                try:
                    os.killpg(pid, signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass
            run.wait(30)
        self.assertTrue(started, "melt ran")
        self.assertEqual(survivors, [], "melt died with the tool")
        left = sorted(os.listdir(folder))
        self.assertEqual(len(left), 4, left)  # out.mp4, the foreign file, tmp and the partial
        self.assertEqual(len(os.listdir(temporary)), 2)
        # A run killed before it named its lock leaves a folder without one:
        # removed once it is old, left while a run may still be naming it.
        unlocked = {name: os.path.join(temporary, name)
                    for name in ("transition-video-oldoldol", "transition-video-newnewne")}
        for path in unlocked.values():
            os.mkdir(path, 0o700)
        os.utime(unlocked["transition-video-oldoldol"], (time.time() - 3600,) * 2)
        self.render(self.clip("a.mkv"), self.clip("b.mkv"), "-o", os.path.join(folder, "next.mkv"),
                    "--lossless", env=env)
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted([".transition-video-x.mp4", "next.mkv", "out.mp4", "tmp"]))
        self.assertEqual(sorted(os.listdir(temporary)),
                         ["transition-video-newnewne", "transition-video-x"])
        for path, content in {output: b"the old output", **foreign}.items():
            with open(path, "rb") as file:
                self.assertEqual(file.read(), content)

    def test_a_full_disk_is_named(self):
        """OUT on a full disk: the message says so (not the encoder's last
        warning), the old OUT is kept and nothing is left on the disk."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs for a full disk needs root")
        disk = self.path("full")
        os.makedirs(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0755", "tmpfs",
                                  disk], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr.strip())
        try:
            for extension in (".mp4", ".mkv"):
                with self.subTest(extension):
                    output = os.path.join(disk, "out" + extension)
                    with open(output, "wb") as file:
                        file.write(b"the old output")
                    result = run_tool(self.clip("a.mkv"), self.clip("b.mkv"), "-o", output,
                                      "--size", "640x360")
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn("out{}: MLT failed to render it (no space left on the disk "
                                  "holding {})".format(extension, disk), result.stderr)
                    self.assertEqual(os.listdir(disk), ["out" + extension])
                    with open(output, "rb") as file:
                        self.assertEqual(file.read(), b"the old output")
                    os.remove(output)
        finally:
            subprocess.run(["umount", disk], check=False)
            if os.path.ismount(disk):
                subprocess.run(["umount", "-l", disk], check=False)
            os.rmdir(disk)

    def test_saved_job_renders_the_same_with_melt(self):
        output, job = self.path("saved.mkv"), self.path("job.mlt")
        result = self.render(self.clip("a.mkv"), self.clip("b.mkv"), "-o", output, "--lossless",
                             "--save-job", job)
        self.assertFalse(os.path.exists(output))
        command = re.search(r"render it with: (?:FREI0R_PATH=(\S+) )?melt -progress", result.stderr)
        self.assertIsNotNone(command, result.stderr)
        env = dict(os.environ)
        if command.group(1):
            env["FREI0R_PATH"] = command.group(1)
        harness.render_with_melt(["melt", "-quiet", job], output, env=env)
        direct = self.path("direct.mkv")
        self.render(self.clip("a.mkv"), self.clip("b.mkv"), "-o", direct, "--lossless")
        self.assertEqual(frame_count(output), 75)
        self.assertTrue(raw_frames(output) == raw_frames(direct))

    def test_every_extension_it_takes_holds_h264_and_aac(self):
        containers = {".mp4": "mp4", ".m4v": "mp4", ".mov": "mov", ".mkv": "matroska",
                      ".ts": "mpegts", ".m2ts": "mpegts", ".MTS": "mpegts"}
        for extension, container in containers.items():
            with self.subTest(extension):
                output = self.path("container" + extension)
                result = self.render(self.clip("a.mkv"), self.clip("b.mkv"), "-o", output)
                self.assertWroteFrames(result, output, 75)
                self.assertIn(container, probe(output, "format=format_name")["format_name"])
                self.assertEqual(probe(output, "stream=codec_name")["codec_name"], "h264")
                self.assertEqual(probe(output, "stream=codec_name", "a:0")["codec_name"], "aac")

    def test_saved_job_command_runs_as_printed(self):
        """The printed command is quoted for a shell: pasted as it is, it renders
        the job, whatever the job's name."""
        folder = self.path("quoted")
        os.makedirs(folder)
        job = os.path.join(folder, "it's a $(touch pwned) `touch pwned` job.mlt")
        output = os.path.join(folder, "out.mkv")
        result = self.render(self.clip("a.mkv"), self.clip("b.mkv"), "-o", output, "--lossless",
                             "--save-job", job, cwd=folder)
        command = result.stderr.strip().split("render it with: ", 1)[1]
        with ProcessGroup(["sh", "-c", command.replace("melt -progress", "melt -quiet")],
                          cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL) as shell:
            self.assertEqual(shell.process.wait(120), 0, command)
        self.assertEqual(frame_count(output), 75)
        self.assertFalse(os.path.exists(os.path.join(folder, "pwned")))

    def test_version(self):
        # --help is checked against the parser itself in transition_video_units_test.py.
        self.assertEqual(self.render("--version").stdout,
                         "transition-video {}\n".format(os.environ["DIAMOND_VERSION"]))


if __name__ == "__main__":
    harness.main(__doc__, {group.__name__: group for group in
                           (LosslessModel, LosslessChosenModel, FarmChunks, ChoicesSheet, Streams,
                            Pictures, Refusals, Output)})
