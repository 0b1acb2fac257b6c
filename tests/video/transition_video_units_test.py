#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tools/transition_video's parts on their own, without melt or ffprobe: the
option parsers, the reading of recorded ffprobe output (rotation, sample
aspect, what is not a clip), the job's plan, its memory estimate and its MLT
XML, and the names of melt's failures.

Usage: transition_video_units_test.py [unittest arguments]"""

import argparse
import fractions
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
from unittest import mock

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FIXTURES = os.path.join(HERE, "fixtures", "ffprobe")
TOOL = os.path.join(ROOT, "tools", "transition-video")
sys.dont_write_bytecode = True  # nothing written into the sources
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))

from harness import ProcessGroup  # noqa: E402
from transition_video import choices, common, job, melt, options, probe, work_folder  # noqa: E402
from transition_video.common import UserError  # noqa: E402

Fraction = fractions.Fraction


def recorded(name):
    with open(os.path.join(FIXTURES, name + ".json"), encoding="utf-8") as file:
        return json.load(file)


def clip_of(name):
    """The clip a recorded ffprobe answer describes, as the tool reads it."""
    return probe.clip_from_info(name + ".clip", "/work/clip-a", recorded(name))


def made_clip(path, width, height, seconds, rate=25):
    clip = probe.Clip(path, "/work/" + path)
    clip.width, clip.height, clip.seconds, clip.rate = width, height, seconds, Fraction(rate)
    return clip


def command_line(output="out.mp4", lossless=False, size=None, rate=None, seconds=1.0):
    """The options as cli.main hands them to the job's plan."""
    return argparse.Namespace(output=output, lossless=lossless, size=size, rate=rate,
                              seconds=seconds, choices=choices.DEFAULTS)


class RefusalCase(unittest.TestCase):
    def assertRefused(self, call, *arguments, says):
        with self.assertRaises(UserError) as refused:
            call(*arguments)
        message = str(refused.exception)
        self.assertIn(says, message)
        self.assertNotIn("\n", message, "a refusal is one line")
        return message


class Parsers(RefusalCase):
    def test_duration(self):
        for text, seconds in (("1.0", 1.0), ("0.52", 0.52), (".5", 0.5), ("5.", 5.0),
                              ("1e1", 10.0), ("2E-1", 0.2), ("1e308", 1e308)):
            with self.subTest(text):
                self.assertEqual(options.parse_duration(text), seconds)
        # Python's float() takes many of these; the tool takes ASCII digits only.
        for text in ("0", "-1", "nan", "inf", "-inf", "1e999", "", "0x10", "1/2", " ", "1_0",
                     "１", "١", "1.0 ", " 1.0", "+1", "1e", "0e5", "$(touch pwned)"):
            with self.subTest(text):
                self.assertRefused(options.parse_duration, text,
                                   says="--duration: {!r} is not a positive number".format(text))

    def test_size(self):
        for text, size in (("8x8", (8, 8)), ("16384x16384", (16384, 16384)),
                           ("1280x720", (1280, 720)), ("000008x000009", (8, 9))):
            with self.subTest(text):
                self.assertEqual(options.parse_size(text), size)
        for text, says in (("7x8", "each side must be 8 to 16384"),
                           ("8x7", "each side must be 8 to 16384"),
                           ("16385x8", "each side must be 8 to 16384"),
                           ("0x0", "each side must be"),
                           ("big", "expected WxH"), ("64X64", "expected WxH"),
                           ("64x64 ", "expected WxH"), ("-8x8", "expected WxH"),
                           ("8x", "expected WxH"), ("１２８x７２", "expected WxH"),
                           ("1000000x8", "expected WxH"), ("$(touch pwned)x8", "expected WxH")):
            with self.subTest(text):
                self.assertRefused(options.parse_size, text, says="--size: ")
                self.assertRefused(options.parse_size, text, says=says)

    def test_rate(self):
        for text, rate in (("25", 25), ("29.97", Fraction(2997, 100)),
                           ("30000/1001", Fraction(30000, 1001)), ("1", 1), ("1000", 1000),
                           ("2000/2", 1000), ("23.976", Fraction(23976, 1000))):
            with self.subTest(text):
                self.assertEqual(options.parse_rate(text), rate)
        for text in ("30/0", "0", "-25", "abc", "nan", "inf", "1e3", "25/-1", "5000", "0/1", "",
                     "1/1000000000", "0.5", "1000.001", "２５", "25 ", "1; touch pwned"):
            with self.subTest(text):
                self.assertRefused(options.parse_rate, text,
                                   says="--fps: {!r} is not a frame rate from 1 to 1000".format(
                                       text))

    def test_output_container(self):
        for path, lossless, container in (("out.mp4", False, "mp4"), ("out.m4v", False, "mp4"),
                                          ("out.mov", False, "mov"), ("out.mkv", False, "matroska"),
                                          ("out.ts", False, "mpegts"), ("x.m2ts", False, "mpegts"),
                                          ("x.MTS", False, "mpegts"), ("a.b/out.Mp4", False, "mp4"),
                                          ("out.mkv", True, "matroska")):
            with self.subTest(path, lossless=lossless):
                self.assertEqual(options.output_format(path, lossless), container)
        for path, lossless, says in (
                ("out.mp4", True, "out.mp4: --lossless writes FFV1 and FLAC, which need a .mkv"),
                ("out.avi", False, "out.avi: a .avi file cannot hold H.264 and AAC; use .m2ts"),
                ("out.webm", False, "a .webm file cannot hold"),
                ("out", False, "out: no extension; H.264 and AAC go in .m2ts .m4v .mkv"),
                ("a.mp4/out", False, "no extension")):
            with self.subTest(path, lossless=lossless):
                self.assertRefused(options.output_format, path, lossless, says=says)

    def test_command_line(self):
        parsed = options.parse_options(["a.mp4", "b.mp4", "-o", "out.mp4"])
        self.assertEqual((parsed.clip_a, parsed.clip_b, parsed.output, parsed.duration,
                          parsed.size, parsed.fps, parsed.lossless, parsed.save_job),
                         ("a.mp4", "b.mp4", "out.mp4", "1.0", None, None, False, None))
        parsed = options.parse_options(["--lossless", "-o", "o.mkv", "--fps", "10", "--", "-a",
                                        "-b"])
        self.assertEqual((parsed.clip_a, parsed.clip_b, parsed.lossless), ("-a", "-b", True))
        for argv, says in ((["a", "b"], "the following arguments are required: -o"),
                           (["a", "-o", "o.mp4"], "required: B"),
                           (["a", "b", "c", "-o", "o.mp4"], "unrecognized arguments: c"),
                           (["a", "b", "-o", "o.mp4", "--bogus"],
                            "unrecognized arguments: --bogus")):
            with self.subTest(argv):
                self.assertRefused(options.parse_options, argv, says=says)


class Choices(RefusalCase):
    def parsed(self, *argv):
        return choices.parse_choices(options.parse_options(["a", "b", "-o", "o.mp4", *argv]))

    def test_presets_options_and_their_properties(self):
        cases = [
            ((), choices.DEFAULTS, []),
            (("--softness", "0.5"), (0.5, False, 8, (0.5, 0.5), "linear"),
             [("softness", "0.5")]),
            (("--outer-first",), (0.0, True, 8, (0.5, 0.5), "linear"), [("outer_first", "1")]),
            (("--rings", "64"), (0.0, False, 64, (0.5, 0.5), "linear"), [("rings", "64")]),
            (("--rings", "10"), (0.0, False, 10, (0.5, 0.5), "linear"), [("rings", "10")]),
            (("--centre", "0,1"), (0.0, False, 8, (0.0, 1.0), "linear"),
             [("centre_x", "0.0"), ("centre_y", "1.0")]),
            (("--easing", "ease-in-out"), (0.0, False, 8, (0.5, 0.5), "ease-in-out"),
             [("easing", "ease-in-out")]),
            (("--preset", "fine"), (0.25, False, 32, (0.5, 0.5), "linear"),
             [("softness", "0.25"), ("rings", "32")]),
            # A choice given beside a preset wins over the preset's.
            (("--preset", "corner", "--rings", "8", "--softness", ".1"),
             (0.1, False, 8, (0.0, 0.0), "linear"),
             [("softness", "0.1"), ("centre_x", "0.0"), ("centre_y", "0.0")]),
            (("--preset", "gentle"), (0.25, False, 8, (0.5, 0.5), "ease-in-out"),
             [("softness", "0.25"), ("easing", "ease-in-out")]),
            (("--preset", "outward", "--softness", "0"), (0.0, True, 8, (0.5, 0.5), "linear"),
             [("outer_first", "1")]),
        ]
        for argv, chosen, properties in cases:
            with self.subTest(argv):
                self.assertEqual(self.parsed(*argv), chosen)
                self.assertEqual(choices.transition_properties(chosen), properties)
        self.assertEqual(sorted(choices.read_presets()),
                         ["corner", "fine", "gentle", "outward", "soft"])
        # A copy of the tool without the sources around it has no presets,
        # and says why when one is asked for.
        self.assertEqual(choices.read_presets("/nonexistent/presets.json"), {})

    def test_refusals(self):
        for argv, says in ((("--softness", "1.5"), "--softness: '1.5' is not a number from 0 to 1"),
                           (("--softness", "-0"), "--softness: '-0' is not a number"),
                           (("--softness", "nan"), "--softness: 'nan' is not"),
                           (("--rings", "9"), "--rings: '9' is not an even number from 8 to 64"),
                           (("--rings", "66"), "--rings: '66' is not an even number"),
                           (("--rings", "6"), "--rings: '6' is not"),
                           (("--rings", "1e1"), "--rings: '1e1' is not"),
                           (("--centre", "0.5"), "--centre: expected X,Y as two fractions"),
                           (("--centre", "0.5,2"), "--centre: '2' is not a number from 0 to 1"),
                           (("--centre", "a,b,c"), "--centre: expected X,Y"),
                           (("--easing", "bounce"), "--easing: invalid choice: 'bounce'"),
                           (("--preset", "hard"), "--preset: 'hard' is not one of the presets "
                            "(soft, outward, fine, corner, gentle)")):
            with self.subTest(argv):
                self.assertRefused(self.parsed, *argv, says=says)

    def test_the_job_carries_the_choices(self):
        clip = made_clip("a.mp4", 64, 48, 2)
        options_with = command_line()
        options_with.choices = self.parsed("--preset", "fine", "--easing", "ease-out")
        planned = job.plan_job(options_with, clip, clip)
        document = ElementTree.fromstring(job.job_document(planned, clip, clip, "out.mp4",
                                                           ("/a", "/b")))
        (diamonds,) = [element for element in document.iter("transition")
                       if element.find("property[@name='mlt_service']").text
                       == common.TRANSITION]
        properties = {p.get("name"): p.text for p in diamonds.iter("property")}
        self.assertEqual({name: properties.get(name) for name in
                          ("softness", "rings", "easing", "outer_first", "centre_x")},
                         {"softness": "0.25", "rings": "32", "easing": "ease-out",
                          "outer_first": None, "centre_x": None})
        plain = job.plan_job(command_line(), clip, clip)
        self.assertEqual(plain.choices, [])


class PresetFile(RefusalCase):
    """The presets file: its values pass the options' own checks, its keys are
    the choices' names, and a fault is one line naming the file."""

    def read(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "presets.json")
            with open(path, "wb") as file:
                file.write(text.encode("utf-8") if isinstance(text, str) else text)
            try:
                return choices.read_presets(path)
            except UserError as error:
                # The path is in the message; the rest is compared.
                message = str(error)
                self.assertTrue(message.startswith(path + ": "), message)
                raise UserError(message[len(path) + 2:]) from None

    def test_values_as_the_options_take_them(self):
        self.assertEqual(self.read('{"p": {"softness": 1, "outer_first": false, "rings": 64,'
                                   ' "centre_x": 0, "centre_y": 0.25, "easing": "ease-in"}}'),
                         {"p": (1.0, False, 64, (0.0, 0.25), "ease-in")})
        self.assertEqual(self.read('{"p": {"centre_y": 1}, "q": {}}'),
                         {"p": (None, None, None, (0.5, 1.0), None),
                          "q": (None, None, None, None, None)})

    def test_refusals(self):
        for text, says in (
                ('{"soft": {"softness": 0.5},}', "does not parse as JSON: Expecting property name"),
                ('', "does not parse as JSON"),
                (b'{"\xff": {}}', "is not UTF-8 text"),
                ('[{"softness": 0.5}]', "expected an object of presets by name, got [{"),
                ('{"p": 0.5}', 'preset "p": expected an object of choices, got 0.5'),
                ('{"p": {"sofness": 0.5}}', 'preset "p": unknown key "sofness" (the keys are '
                 'softness, outer_first, rings, centre_x, centre_y, easing)'),
                ('{"p": {"softness": 0.5, "softness": 0}}', '"softness" is given twice'),
                ('{"p": {}, "p": {}}', '"p" is given twice'),
                ('{"p": {"outer_first": "false"}}',
                 'preset "p": outer_first: "false" is not true or false'),
                ('{"p": {"outer_first": 1}}', "outer_first: 1 is not true or false"),
                ('{"p": {"softness": 7}}', "softness: 7 is not a number from 0 to 1"),
                ('{"p": {"softness": "0.5"}}', 'softness: "0.5" is not a number from 0 to 1'),
                ('{"p": {"softness": -0.1}}', "softness: -0.1 is not a number"),
                ('{"p": {"softness": true}}', "softness: true is not a number"),
                ('{"p": {"softness": NaN}}', "NaN is not a JSON number"),
                ('{"p": {"centre_x": 1e999}}', "centre_x: Infinity is not a number"),
                ('{"p": {"centre_y": null}}', "centre_y: null is not a number"),
                ('{"p": {"rings": 9}}', "rings: 9 is not an even whole number from 8 to 64"),
                ('{"p": {"rings": 16.0}}', "rings: 16.0 is not an even whole number"),
                ('{"p": {"rings": 66}}', "rings: 66 is not"),
                ('{"p": {"rings": "16"}}', 'rings: "16" is not'),
                ('{"p": {"easing": "bounce"}}', 'easing: "bounce" is not one of linear, ease-in, '
                 'ease-out, ease-in-out'),
                ('{"p": {"easing": "Linear"}}', 'easing: "Linear" is not one of')):
            with self.subTest(text):
                self.assertRefused(self.read, text, says=says)

    def test_read_only_for_a_preset(self):
        """A file that does not parse stops only the runs that name a preset,
        on one line that names it; every other run never reads it."""
        with tempfile.TemporaryDirectory() as folder:
            broken = os.path.join(folder, "presets.json")
            with open(broken, "w", encoding="utf-8") as file:
                file.write('{"soft": {"softness": 0.5},}')
            with mock.patch.object(choices, "PRESETS_FILE", broken):
                argv = ["a", "b", "-o", "o.mp4"]
                self.assertEqual(choices.parse_choices(options.parse_options(argv + [
                    "--softness", "0.5"])), (0.5, False, 8, (0.5, 0.5), "linear"))
                message = self.assertRefused(
                    choices.parse_choices, options.parse_options(argv + ["--preset", "soft"]),
                    says=broken + ": does not parse as JSON")
                self.assertIn("line 1", message)
                # --help shows the fault in place of the names.
                shown = " ".join(options.option_parser().format_help().split())
                self.assertIn("(none: " + broken + ": does not parse", shown)


class PresetFileInTheCommand(unittest.TestCase):
    """The command itself, in a copy of the tools beside a presets file that
    does not parse: --version and runs without a preset are untouched, and a
    preset is refused on one line that names the file, never a traceback."""

    def test_broken_presets_file(self):
        with tempfile.TemporaryDirectory() as copy:
            shutil.copytree(os.path.join(ROOT, "tools", "transition_video"),
                            os.path.join(copy, "tools", "transition_video"))
            shutil.copy(TOOL, os.path.join(copy, "tools"))
            shutil.copy(os.path.join(ROOT, "CMakeLists.txt"), copy)
            os.mkdir(os.path.join(copy, "resources"))
            presets = os.path.join(copy, "resources", "presets.json")
            with open(presets, "w", encoding="utf-8") as file:
                file.write('{"soft": {"softness": 0.5},\n}\n')
            tool = os.path.join(copy, "tools", "transition-video")

            def result(*argv):
                done = subprocess.run([sys.executable, tool, *argv], capture_output=True,
                                      stdin=subprocess.DEVNULL, cwd=copy, timeout=60)
                return done.returncode, done.stdout.decode() + done.stderr.decode()

            code, said = result("--version")
            self.assertEqual((code, said.split()[0]), (0, "transition-video"), said)
            self.assertNotIn("Traceback", said)
            for argv, says in ((("--softness", "0.5"), "transition-video: missing-a.mp4: "),
                               (("--preset", "soft"), "transition-video: " + presets +
                                ": does not parse as JSON: Expecting property name enclosed in "
                                "double quotes: line 2 column 1")):
                with self.subTest(argv):
                    code, said = result("missing-a.mp4", "missing-b.mp4", "-o", "out.mp4", *argv)
                    self.assertEqual(code, 2, said)
                    self.assertTrue(said.startswith(says), said)
                    self.assertEqual(said.count("\n"), 1, said)


class Help(unittest.TestCase):
    def test_help_lists_every_option_and_needs_nothing(self):
        """--help, with neither melt nor ffprobe on PATH and TMPDIR unusable,
        prints every option the parser takes and every container it writes,
        and starts no work; the command lines of the tool's page use only real options."""
        with tempfile.TemporaryDirectory() as empty:
            env = dict(os.environ, PATH=empty, TMPDIR=os.path.join(empty, "none"))
            with ProcessGroup([sys.executable, TOOL, "--help"], env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=empty) as run:
                out, err = run.process.communicate(timeout=60)
            self.assertEqual(os.listdir(empty), [], "--help makes nothing")
        self.assertEqual(run.process.returncode, 0, err)
        self.assertEqual(err, b"")
        shown = out.decode()
        parser = options.option_parser()
        for action in parser._actions:
            for name in action.option_strings or [action.metavar]:
                with self.subTest(name):
                    self.assertRegex(shown, r"(^|[\s\[,])" + re.escape(name) + r"([\s\],]|$)")
        # An example, on a line of its own, that the parser takes as it is.
        examples = [line.strip() for line in shown.splitlines()
                    if line.startswith("  transition-video ")]
        self.assertEqual(len(examples), 1, shown)
        example = options.parse_options(shlex.split(examples[0])[1:])
        self.assertNotIn(None, (example.clip_a, example.clip_b, example.output))
        words = shown.split()
        for extension in list(options.H264_CONTAINERS) + list(options.LOSSLESS_CONTAINERS):
            with self.subTest(extension):
                self.assertTrue(any(extension in word for word in words), extension)
        with open(os.path.join(ROOT, "docs", "transition-video.md"), encoding="utf-8") as page:
            synopses = re.findall(r"^tools/transition-video A\S* B\S* .*$", page.read(),
                                  re.MULTILINE)
        self.assertTrue(synopses, "the tool's page shows the command line")
        taken = {name for action in parser._actions for name in action.option_strings}
        used = [name for synopsis in synopses
                for name in re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", synopsis)]
        self.assertTrue(used)
        for name in used:
            with self.subTest(page=name):
                self.assertIn(name, taken)


    def test_a_copy_without_its_package(self):
        """The command copied alone refuses on one line, with status 2."""
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "transition-video")
            with open(TOOL, "rb") as source, open(copy, "wb") as target:
                target.write(source.read())
            with ProcessGroup([sys.executable, copy, "a.mkv", "b.mkv", "-o", "out.mp4"],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=folder) as run:
                out, err = run.process.communicate(timeout=60)
            self.assertEqual(sorted(os.listdir(folder)), ["transition-video"])
        self.assertEqual(run.process.returncode, 2, err)
        self.assertEqual(out, b"")
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertIn(b"transition-video: the package transition_video/ is missing beside this "
                      b"command", err)


class Probe(RefusalCase):
    """Recorded ffprobe answers, read as the tool reads a clip."""

    def test_display_size_rate_and_streams(self):
        # name: (display size, picture size, frame rate, video index, audio index)
        cases = {
            "anamorphic": ((1024, 576), (720, 576), 25, 0, 1),
            "rotated": ((180, 320), (320, 180), 25, 0, -1),
            "rotated-270": ((180, 320), (320, 180), 25, 0, -1),
            "upside-down": ((320, 180), (320, 180), 25, 0, -1),
            "odd": ((97, 61), (97, 61), Fraction(30000, 1001), 0, 1),
        }
        for name, (display, picture, rate, video, audio) in cases.items():
            with self.subTest(name):
                clip = clip_of(name)
                self.assertEqual(clip.display_size(), display)
                self.assertEqual((clip.width, clip.height), picture)
                self.assertEqual(clip.rate, rate)
                self.assertEqual((clip.video_index, clip.audio_index), (video, audio))
                self.assertEqual((clip.path, clip.link), (name + ".clip", "/work/clip-a"))

    def test_rotation_in_the_older_tag(self):
        """FFmpeg before 5 gives a rotation as the stream's tag `rotate`; the
        display matrix wins where both are given."""
        for degrees, side_data, rotated in (("90", None, True), ("270", None, True),
                                            ("180", None, False), ("-90", None, True),
                                            ("90", 0, True), ("0", 90, True), ("90", 180, False),
                                            # A display matrix gives the nearest quarter.
                                            ("0", 89.98, True), ("0", -270.02, True),
                                            ("0", 44.9, False), ("0", 179.9, False)):
            with self.subTest(tag=degrees, side_data=side_data):
                info = recorded("upside-down")
                video = info["streams"][0]
                video["tags"]["rotate"] = degrees
                video["side_data_list"] = ([] if side_data is None else
                                           [{"side_data_type": "Display Matrix",
                                             "rotation": side_data}])
                clip = probe.clip_from_info("tag.mp4", "/work/clip-a", info)
                self.assertEqual(clip.rotated, rotated)
                self.assertEqual(clip.display_size(), (180, 320) if rotated else (320, 180))

    def test_what_is_not_a_clip(self):
        for name, says in (("still-png", "still-png.clip: is a still picture, not a video clip"),
                           ("tone-flac", "tone-flac.clip: has no video stream"),
                           # A cover picture is a video stream that is not a clip's.
                           ("cover-art-m4a", "cover-art-m4a.clip: has no video stream")):
            with self.subTest(name):
                self.assertRefused(clip_of, name, says=says)
        for field in ("width", "height"):
            with self.subTest(field):
                info = recorded("odd")
                info["streams"][0][field] = 0
                self.assertRefused(probe.clip_from_info, "sizeless.mkv", "/work/clip-a", info,
                                   says="sizeless.mkv: its video stream has no picture size")

    def test_rates_ffprobe_may_give(self):
        """r_frame_rate first, then avg_frame_rate, then 25; a rate outside 1
        to 1000 frames a second counts as none."""
        for real, average, rate in (("30000/1001", "25/1", Fraction(30000, 1001)),
                                    ("0/0", "24/1", 24), ("0/0", "0/0", 25),
                                    ("90000/1", "50/1", 50), ("1/0", "", 25)):
            with self.subTest(real=real, average=average):
                info = recorded("odd")
                info["streams"][0].update(r_frame_rate=real, avg_frame_rate=average)
                self.assertEqual(probe.clip_from_info("a", "l", info).rate, rate)
        for aspect, display in (("64:45", (138, 61)), ("0:1", (97, 61)), ("N/A", (97, 61))):
            with self.subTest(sample_aspect=aspect):
                info = recorded("odd")
                info["streams"][0]["sample_aspect_ratio"] = aspect
                self.assertEqual(probe.clip_from_info("a", "l", info).display_size(), display)

    def test_end_of_the_packets(self):
        packets = recorded("odd-packets")["packets"]
        self.assertEqual(len(packets), 12)
        self.assertAlmostEqual(probe.packets_end(packets, 1001 / 30000), 12 * 1001 / 30000,
                               places=3)
        # Out of order (as B-frames give them), without a pts, without a
        # duration (which lasts a frame, here 0.04 s), without any time.
        self.assertAlmostEqual(probe.packets_end([{"pts_time": "0.2", "duration_time": "0.04"},
                                                  {"pts_time": "0.1"}, {"dts_time": "0.3"},
                                                  {"duration_time": "9"}], 0.04), 0.34)
        self.assertIsNone(probe.packets_end([], 0.04))
        self.assertIsNone(probe.packets_end([{"duration_time": "0.04"}], 0.04))

    def test_packets_without_a_duration_last_a_frame(self):
        """An FLV's packets give no duration: its last frame still counts."""
        def packets(count, duration):
            return [dict({"pts_time": "{:.6f}".format(index * 0.04)}, **duration)
                    for index in range(count)]

        # name: (packets, the clip's frame rate, its frames at that rate)
        cases = {
            "no duration (FLV)": (packets(50, {}), 25, 50),
            "a duration of 0": (packets(50, {"duration_time": "0.000000"}), 25, 50),
            "durations given": (packets(50, {"duration_time": "0.040000"}), 25, 50),
            "one frame, no duration": (packets(1, {}), 25, 1),
        }
        for name, (recorded_packets, rate, frames) in cases.items():
            with self.subTest(name):
                clip = made_clip("a.flv", 96, 64, probe.packets_end(recorded_packets, 1 / rate),
                                 rate)
                self.assertEqual(clip.frames_at(Fraction(rate)), frames)

    def test_frames_at_a_rate(self):
        clip = made_clip("a.mkv", 97, 61, 2.0)
        for rate, frames in ((25, 50), (Fraction(30000, 1001), 60), (10, 20), (1000, 2000)):
            with self.subTest(rate=rate):
                self.assertEqual(clip.frames_at(rate), frames)


class Plan(RefusalCase):
    def test_frame_counts(self):
        # (A seconds, B seconds, options, A's rate, frames of A, of B, of the mix, in all)
        cases = [
            ((2, 2), {}, 25, (50, 50, 25, 75)),
            ((2, 2), {"seconds": 0.52}, 25, (50, 50, 13, 87)),
            ((2, 2), {"seconds": 0.4, "rate": Fraction(10)}, 25, (20, 20, 4, 36)),
            ((2, 2), {"rate": Fraction(30000, 1001)}, 25, (60, 60, 30, 90)),
            ((2, 2), {}, Fraction(30000, 1001), (60, 60, 30, 90)),
            # Clips as long as the transition are all transition.
            ((2, 2), {"seconds": 2}, 25, (50, 50, 50, 50)),
            ((2, 3), {"seconds": 2}, 25, (50, 75, 50, 75)),
            ((3, 2), {"seconds": 2}, 25, (75, 50, 50, 75)),
            ((2, 3), {"seconds": 1.96}, 25, (50, 75, 49, 76)),
            ((2, 2), {"seconds": 0.08}, 25, (50, 50, 2, 98)),
        ]
        for (seconds_a, seconds_b), changes, rate, counts in cases:
            with self.subTest(a=seconds_a, b=seconds_b, options=changes, rate=rate):
                planned = job.plan_job(command_line(**changes),
                                       made_clip("a.mkv", 97, 61, seconds_a, rate),
                                       made_clip("b.mkv", 160, 90, seconds_b, 50))
                self.assertEqual((planned.frames_a, planned.frames_b, planned.mix,
                                  planned.frames), counts)
                self.assertEqual(planned.rate, changes.get("rate", rate))

    def test_size_and_settings(self):
        anamorphic, odd = clip_of("anamorphic"), made_clip("odd.mkv", 97, 61, 2)
        anamorphic.seconds = 2
        # (clip A, options, size, container, settings it must hold, settings it must not)
        cases = [
            (anamorphic, {}, (1024, 576), "mp4", {"vcodec": "libx264", "movflags": "+faststart"},
             ()),
            (odd, {}, (96, 60), "mp4", {"pix_fmt": "yuv420p", "acodec": "aac"}, ()),
            (odd, {"output": "o.mov"}, (96, 60), "mov", {"movflags": "+faststart"}, ()),
            (odd, {"output": "o.ts"}, (96, 60), "mpegts", {"crf": "16"}, ("movflags",)),
            (odd, {"output": "o.mkv", "lossless": True}, (97, 61), "matroska",
             {"vcodec": "ffv1", "pix_fmt": "bgr0", "acodec": "flac"}, ("movflags", "crf")),
            (odd, {"size": (160, 120)}, (160, 120), "mp4", {}, ()),
            (odd, {"size": (161, 121)}, (160, 120), "mp4", {}, ()),
            (odd, {"size": (161, 121), "output": "o.mkv", "lossless": True}, (161, 121),
             "matroska", {}, ()),
        ]
        for clip, changes, size, container, holds, lacks in cases:
            with self.subTest(clip=clip.path, options=changes):
                planned = job.plan_job(command_line(**changes), clip,
                                       made_clip("b.mkv", 8, 8, 2))
                self.assertEqual((planned.width, planned.height), size)
                self.assertEqual(planned.container, container)
                settings = dict(planned.settings)
                self.assertEqual(len(settings), len(planned.settings), "each setting once")
                for key, value in holds.items():
                    self.assertEqual(settings.get(key), value, key)
                for key in lacks:
                    self.assertNotIn(key, settings)
        # The plan never changes the shared defaults.
        self.assertNotIn(("movflags", "+faststart"), options.H264_SETTINGS)

    def test_refusals(self):
        two, seven = made_clip("a.mkv", 97, 61, 2), made_clip("seven.mkv", 7, 7, 2)
        huge = made_clip("huge.mkv", 16386, 100, 2)
        cases = [
            (two, made_clip("b.mkv", 8, 8, 2), {"seconds": 5},
             "a.mkv: its video (2.00 s) is shorter than the transition (5 s)"),
            (two, made_clip("b.mkv", 8, 8, 0.5), {},
             "b.mkv: its video (0.50 s) is shorter than the transition (1 s)"),
            (two, two, {"seconds": 1e308},
             "a.mkv: its video (2.00 s) is shorter than the transition (1e+308 s)"),
            (two, two, {"seconds": 2.02}, "is shorter than the transition (2.02 s)"),
            (two, two, {"seconds": 0.01}, "--duration: 0.01 s is less than two frames at 25 fps"),
            (two, two, {"seconds": 0.1, "rate": Fraction(10)},
             "--duration: 0.1 s is less than two frames at 10 fps"),
            (two, two, {"seconds": 0.05, "rate": Fraction(30000, 1001)},
             "less than two frames at 29.970 fps"),
            (seven, two, {}, "seven.mkv: its display size 7x7 (with even sides 6x6) is outside "
             "8 to 16384 pixels; give --size"),
            (seven, two, {"output": "o.mkv", "lossless": True},
             "seven.mkv: its display size 7x7 is outside 8 to 16384 pixels"),
            (huge, two, {}, "huge.mkv: its display size 16386x100 is outside"),
            (two, two, {"output": "o.avi"}, "o.avi: a .avi file cannot hold"),
        ]
        for clip_a, clip_b, changes, says in cases:
            with self.subTest(says):
                self.assertRefused(job.plan_job, command_line(**changes), clip_a, clip_b,
                                   says=says)

    def test_memory(self):
        """The estimate against what the machine and `ulimit -v` allow: the
        figures are the tool's, what is checked is that the larger job is
        refused, the smaller taken, and the message names what to change."""
        clip_a, clip_b = made_clip("a.mkv", 97, 61, 2), made_clip("b.mkv", 97, 61, 2)

        def planned(size, **changes):
            return job.plan_job(command_line(size=size, **changes), clip_a, clip_b)

        unlimited = (job.resource.RLIM_INFINITY, job.resource.RLIM_INFINITY)
        with mock.patch.object(job.resource, "getrlimit", return_value=unlimited), \
                mock.patch.object(job, "memory_available", return_value=(8e9, "free memory")):
            job.check_memory(planned((1920, 1080)), command_line(size=(1920, 1080)), clip_a,
                             clip_b)
            job.check_memory(planned(None), command_line(), clip_a, clip_b)
            self.assertRefused(job.check_memory, planned((16384, 16384)),
                               command_line(size=(16384, 16384)), clip_a, clip_b,
                               says="--size 16384x16384: melt needs about 118.4 GB of memory "
                               "for this job, and 8.0 GB is available (free memory)")
        with mock.patch.object(job.resource, "getrlimit", return_value=(4 << 30, 4 << 30)), \
                mock.patch.object(job, "memory_available", return_value=(1e12, "free memory")):
            job.check_memory(planned((320, 180)), command_line(size=(320, 180)), clip_a, clip_b)
            message = self.assertRefused(
                job.check_memory, planned((3840, 2160)), command_line(size=(3840, 2160)), clip_a,
                clip_b, says="--size 3840x2160: melt needs about ")
            self.assertRegex(message, r"GB of address space for this job, and `ulimit -v` "
                             r"allows 4\.3 GB$")
        big_a = made_clip("big.mkv", 7680, 4320, 2)
        with mock.patch.object(job.resource, "getrlimit", return_value=unlimited), \
                mock.patch.object(job, "memory_available",
                                  return_value=(1e9, "the control group's limit")):
            self.assertRefused(job.check_memory, job.plan_job(command_line(), big_a, clip_b),
                               command_line(), big_a, clip_b,
                               says="big.mkv: its size 7680x4320: melt needs about")
            self.assertRefused(job.check_memory, job.plan_job(command_line(), big_a, clip_b),
                               command_line(), big_a, clip_b,
                               says="is available (the control group's limit)")


class ControlGroups(unittest.TestCase):
    """The memory a control group leaves, read from fixture trees: a fake
    /sys/fs/cgroup and /proc/self/cgroup made here, never the machine's."""

    GB = 10 ** 9
    NO_V1_LIMIT = "9223372036854771712"  # what cgroup v1 shows for no limit
    # name: (/proc/self/cgroup, {file under the fake root: text}, room left or None)
    CASES = {
        "v2, a limit at the mount's top (a container)": (
            "0::/\n", {"memory.max": "1000000000", "memory.current": "200000000"},
            0.8 * GB),
        "v2, a limit on this process's own group": (
            "0::/user.slice/app.scope\n",
            {"user.slice/memory.max": "max", "user.slice/memory.current": "100",
             "user.slice/app.scope/memory.max": "500000000",
             "user.slice/app.scope/memory.current": "100000000"}, 0.4 * GB),
        "v2, a tighter limit on a group above it": (
            "0::/user.slice/app.scope\n",
            {"user.slice/memory.max": "1000000000", "user.slice/memory.current": "900000000",
             "user.slice/app.scope/memory.max": "500000000",
             "user.slice/app.scope/memory.current": "100000000"}, 0.1 * GB),
        "v1 memory controller, a limit on its own group": (
            "4:memory:/jobs/abc\n3:cpu:/\n0::/\n",
            {"memory/memory.limit_in_bytes": NO_V1_LIMIT, "memory/memory.usage_in_bytes": "5",
             "memory/jobs/abc/memory.limit_in_bytes": "2000000000",
             "memory/jobs/abc/memory.usage_in_bytes": "500000000"}, 1.5 * GB),
        "v1, controllers mounted together": (
            "5:cpu,memory:/g\n",
            {"cpu,memory/g/memory.limit_in_bytes": "3000000000",
             "cpu,memory/g/memory.usage_in_bytes": "1000000000"}, 2 * GB),
        "v1 in a container: the host's path, the container's group mounted": (
            "4:memory:/docker/0123abcd\n",
            {"memory/memory.limit_in_bytes": "3000000000",
             "memory/memory.usage_in_bytes": "1000000000"}, 2 * GB),
        "v2 and v1 limits: the tighter": (
            "4:memory:/a\n0::/b\n",
            {"memory/a/memory.limit_in_bytes": "3000000000",
             "memory/a/memory.usage_in_bytes": "0",
             "b/memory.max": "1000000000", "b/memory.current": "0"}, 1 * GB),
        "no limit anywhere": (
            "4:memory:/a\n0::/b\n",
            {"memory/a/memory.limit_in_bytes": NO_V1_LIMIT,
             "memory/a/memory.usage_in_bytes": "0", "b/memory.max": "max",
             "b/memory.current": "0"}, None),
        "no memory controller": ("3:cpu:/\n", {"cpu/cpu.shares": "1024"}, None),
    }

    def fixture(self, folder, self_cgroup, files):
        root = os.path.join(folder, "sys-fs-cgroup")
        os.makedirs(root)
        for name, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="ascii") as file:
                file.write(text + "\n")
        own = os.path.join(folder, "proc-self-cgroup")
        with open(own, "w", encoding="ascii") as file:
            file.write(self_cgroup)
        meminfo = os.path.join(folder, "meminfo")
        with open(meminfo, "w", encoding="ascii") as file:
            file.write("MemTotal:       16000000 kB\nMemAvailable:    8000000 kB\n")
        return meminfo, root, own

    def test_the_tightest_limit_on_this_process(self):
        for name, (self_cgroup, files, room) in self.CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                meminfo, root, own = self.fixture(folder, self_cgroup, files)
                expected = ((room, "the control group's limit") if room is not None
                            else (8192000000, "free memory"))
                self.assertEqual(job.memory_available(meminfo, root, own), expected)

    def test_no_files_at_all(self):
        with tempfile.TemporaryDirectory() as folder:
            missing = os.path.join(folder, "missing")
            self.assertEqual(job.memory_available(missing, missing, missing),
                             (float("inf"), "free memory"))


class Document(unittest.TestCase):
    """The MLT XML of planned jobs, read back as MLT reads it."""

    def document(self, seconds_a, seconds_b, seconds, **changes):
        clip_a = made_clip("a.mkv", 97, 61, seconds_a)
        clip_b = made_clip("b.mkv", 97, 61, seconds_b)
        clip_a.video_index, clip_a.audio_index = 1, 0
        clip_b.audio_index = -1
        planned = job.plan_job(command_line(seconds=seconds, **changes), clip_a, clip_b)
        text = job.job_document(planned, clip_a, clip_b, "/w/output.mp4", ("/w/a", "/w/b"))
        return planned, ElementTree.fromstring(text.encode("utf-8"))

    @staticmethod
    def properties(element):
        return {item.get("name"): item.text for item in element.findall("property")}

    def test_timeline(self):
        # (A s, B s, transition s): [(producer, in, out)] of the playlist
        cases = [
            ((2, 2, 1), [("a", 0, 24), ("mix", 0, 24), ("b", 25, 49)]),
            ((2, 3, 2), [("mix", 0, 49), ("b", 50, 74)]),
            ((3, 2, 2), [("a", 0, 24), ("mix", 0, 49)]),
            ((2, 2, 2), [("mix", 0, 49)]),
        ]
        for (seconds_a, seconds_b, seconds), entries in cases:
            with self.subTest(a=seconds_a, b=seconds_b, transition=seconds):
                planned, root = self.document(seconds_a, seconds_b, seconds)
                playlist = root.find("playlist[@id='main']")
                self.assertEqual([(entry.get("producer"), int(entry.get("in")),
                                   int(entry.get("out"))) for entry in playlist], entries)
                self.assertEqual(sum(out - first + 1 for _, first, out in entries),
                                 planned.frames)
                mix = root.find("tractor[@id='mix']")
                tracks = [(t.get("producer"), int(t.get("in")), int(t.get("out")))
                          for t in mix.findall("track")]
                self.assertEqual(tracks, [("a", planned.frames_a - planned.mix,
                                           planned.frames_a - 1), ("b", 0, planned.mix - 1)])
                for transition in mix.findall("transition"):
                    self.assertEqual((transition.get("in"), transition.get("out")),
                                     ("0", str(planned.mix - 1)))
                top = root.find("tractor[@id='root']")
                self.assertEqual(top.get("out"), str(planned.frames - 1))

    def test_parts(self):
        planned, root = self.document(2, 2, 1, output="out.mkv", lossless=True)
        self.assertEqual(root.get("LC_NUMERIC"), "C")
        children = [child.tag for child in root]
        self.assertLess(children.index("consumer"), children.index("producer"),
                        "MLT 7.12's XML reader crashes on a consumer after the producers")
        profile = root.find("profile").attrib
        self.assertEqual((profile["width"], profile["height"], profile["frame_rate_num"],
                          profile["frame_rate_den"], profile["display_aspect_num"],
                          profile["display_aspect_den"], profile["colorspace"]),
                         ("97", "61", "25", "1", "97", "61", "601"))
        consumer = root.find("consumer").attrib
        self.assertEqual((consumer["target"], consumer["f"], consumer["vcodec"],
                          consumer["frequency"], consumer["real_time"]),
                         ("/w/output.mp4", "matroska", "ffv1", "48000", "-1"))
        producers = {p.get("id"): self.properties(p) for p in root.findall("producer")}
        self.assertEqual({name: (p["resource"], p["video_index"], p["audio_index"], p["length"])
                          for name, p in producers.items()},
                         {"a": ("/w/a", "1", "0", "50"), "b": ("/w/b", "0", "-1", "50")})
        services = [self.properties(t) for t in root.find("tractor[@id='mix']")
                    .findall("transition")]
        self.assertEqual([(t["mlt_service"], t["a_track"], t["b_track"]) for t in services],
                         [("frei0r.diamondfade", "0", "1"), ("mix", "0", "1")])
        self.assertEqual(services[0]["progress"], "0=0;-1=1")

    def test_large_and_fractional(self):
        clip = made_clip("a.mp4", 1920, 1080, 2, Fraction(30000, 1001))
        planned = job.plan_job(command_line(), clip, clip)
        root = ElementTree.fromstring(job.job_document(planned, clip, clip, "o", ("a", "b")))
        profile = root.find("profile").attrib
        self.assertEqual((profile["frame_rate_num"], profile["frame_rate_den"],
                          profile["display_aspect_num"], profile["display_aspect_den"],
                          profile["colorspace"]), ("30000", "1001", "16", "9", "709"))
        self.assertEqual(job.rate_text(planned.rate), "29.970")
        self.assertEqual(job.rate_text(Fraction(25)), "25")


class Names(unittest.TestCase):
    def test_printable(self):
        for text, shown in (("plain.mkv", "plain.mkv"), ("two\nlines", "two\\nlines"),
                            ("cr\rtab\t", "cr\\rtab\\t"), ("esc\x1b[7m", "esc\\x1b[7m"),
                            ("\x7f\x85", "\\x7f\\x85"), ("ünïcødé 片", "ünïcødé 片"),
                            (os.fsdecode(b"byte \xff"), "byte \\xff"), ("\ud800", "\\ud800")):
            with self.subTest(text):
                self.assertEqual(common.printable(text), shown)

    def test_names_melt_takes_as_they_are(self):
        for path, plain in (("/tmp/a.mkv", True), ("/x/f-list/a.mkv", False),
                            ("acodec-list.mkv", False), ("vcodec-list x", False),
                            ("cr\rname", False), ("\x7f", False), (os.fsdecode(b"\xff"), False),
                            ("12:30.mkv", True), ("ünïcødé", True)):
            with self.subTest(path):
                self.assertEqual(common.plain_for_mlt(path), plain)

    def test_link_names(self):
        for target, name in (("x.mkv", "clip-a.mkv"), ("dir.d/x.MP4", "clip-a.MP4"),
                             ("x", "clip-a"), ("x.tar.gz", "clip-a.gz"), ("x.m k", "clip-a"),
                             ("x.abcdefghi", "clip-a"), ("x.мкв", "clip-a"),
                             ("x.mkv\n", "clip-a"),
                             ("x.f-list", "clip-a"), (".hidden", "clip-a")):
            with self.subTest(target):
                self.assertEqual(work_folder.link_name("clip-a", target), name)
                self.assertTrue(work_folder.LINK_NAME.fullmatch(name))


class MeltFailures(RefusalCase):
    def test_reasons(self):
        cases = [
            ((-signal.SIGKILL, [], 0), "melt was killed by SIGKILL, as the kernel does when "
             "memory runs out"),
            ((-signal.SIGSEGV, ["[libx264] warning"], 0), "melt was stopped by SIGSEGV"),
            ((1, ["first", "[mp4] Error: No space left on device"], 0),
             "no space left on the disk holding /out"),
            ((1, ["av_interleaved_write_frame: error -28"], 0),
             "no space left on the disk holding /out"),
            ((1, ["first line", "  the last line  "], 0), "the last line"),
            ((3, [], 0), "exit status 3"),
            ((0, [], 74), "74 frames written of 75"),
            ((0, [], -1), "0 frames written of 75"),
        ]
        with mock.patch.object(melt, "disk_is_full", return_value=False):
            for (status, messages, written), reason in cases:
                with self.subTest(reason):
                    self.assertEqual(melt.failure_reason(status, messages, written, 75, "/out"),
                                     reason)
        with mock.patch.object(melt, "disk_is_full", return_value=True):
            self.assertEqual(melt.failure_reason(0, [], 10, 75, "/out"),
                             "no space left on the disk holding /out")

    def test_parts_melt_could_not_load(self):
        clips = (made_clip("my a.mkv", 8, 8, 1), made_clip("my b.mkv", 8, 8, 1))
        clips[0].link, clips[1].link = "/w/clip-a.mkv", "/w/clip-b.mkv"
        for line, says in (('[producer_xml] failed to load producer "/w/clip-b.mkv"',
                            "my b.mkv: MLT could not load the clip that FFmpeg read"),
                           ('failed to load producer "/w/x/../clip-a.mkv"',
                            "my a.mkv: MLT could not load the clip"),
                           ('failed to load transition "frei0r.diamondfade"',
                            "frei0r.diamondfade: MLT could not load the plug-in"),
                           ('failed to load filter "thing"',
                            "/w/job.mlt: MLT could not load part of the job (filter thing)")):
            with self.subTest(line):
                self.assertRefused(melt.check_loaded, ["other", line], clips, "/w/job.mlt",
                                   says=says)
        melt.check_loaded(["Current Frame: 3", "[libx264] warning"], clips, "/w/job.mlt")

    def test_frame_reports(self):
        reports = [melt.FRAME_REPORT.search(line) for line in
                   (b"Current Frame:         12, percentage:         16", b"Current Frame:3",
                    b"LADSPA warning")]
        self.assertEqual([int(r.group(1)) if r else None for r in reports], [12, 3, None])
        self.assertEqual(melt.clock(0), "0:00")
        self.assertEqual(melt.clock(59.6), "1:00")
        self.assertEqual(melt.clock(3725), "62:05")

    def test_progress_line_reads_back(self):
        # The benchmark times the first frames done by reading this line back.
        written = []
        with mock.patch.object(melt, "say", side_effect=lambda text, courtesy=False:
                               written.append(text.encode()) or True):
            progress = melt.Progress(250)
            progress.update(0, final=True)
            progress.update(37, final=True)
        self.assertEqual(melt.frames_done_in(written[0]), 0)
        self.assertEqual(melt.frames_done_in(b"".join(written)), 37)
        self.assertEqual(melt.frames_done_in(b"melt: Current Frame: 12"), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
