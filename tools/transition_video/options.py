# SPDX-License-Identifier: MIT
"""The command line: the options, each parsed into a value or refused on one line."""

import argparse
import fractions
import math
import os
import re
import textwrap

from .choices import add_choice_options, preset_help
from .common import (MAX_FPS, MAX_SIDE, MIN_FPS, MIN_SIDE, PROGRAM, SOURCES, TRANSITION,
                     fail)


# Containers by extension, each with the codecs it can hold.
H264_CONTAINERS = {".mp4": "mp4", ".m4v": "mp4", ".mov": "mov", ".mkv": "matroska",
                   ".ts": "mpegts", ".m2ts": "mpegts", ".mts": "mpegts"}
LOSSLESS_CONTAINERS = {".mkv": "matroska"}
H264_SETTINGS = [("vcodec", "libx264"), ("crf", "16"), ("preset", "medium"),
                 ("pix_fmt", "yuv420p"), ("acodec", "aac"), ("ab", "192k")]
LOSSLESS_SETTINGS = [("vcodec", "ffv1"), ("level", "3"), ("pix_fmt", "bgr0"),
                     ("acodec", "flac")]


# The command line --help shows as its example.
EXAMPLE = PROGRAM + " day.mp4 night.mov -o both.mp4 --duration 0.5 --size 1280x720"
HELP_WIDTH = 79


class OneLineParser(argparse.ArgumentParser):
    def error(self, message):
        fail(message)

    def format_help(self):
        # The presets' names are read for --help alone, never for a run.
        for action in self._actions:
            if action.dest == "preset":
                action.help = preset_help()
        return super().format_help()


def option_parser():
    # Paragraphs wrapped here, so that the example keeps a line of its own.
    paragraphs = [
        "Output: H.264 and AAC, the container from OUT's extension ({}); with --lossless FFV1 "
        "RGB and FLAC in {}. An existing OUT is replaced, unless it is write-protected."
        .format(" ".join(H264_CONTAINERS), " ".join(LOSSLESS_CONTAINERS)),
        "Example: day.mp4, its last half second turning into night.mov through the diamonds, "
        "then the rest of night.mov, at 1280x720:"]
    parser = OneLineParser(
        prog=PROGRAM, formatter_class=argparse.RawDescriptionHelpFormatter,
        description=textwrap.fill("Renders A, a Diamond Fade transition into B, and the rest of "
                                  "B, with MLT (melt) and the frei0r plug-in " + TRANSITION + ".",
                                  HELP_WIDTH),
        epilog="\n\n".join(textwrap.fill(text, HELP_WIDTH) for text in paragraphs)
               + "\n  " + EXAMPLE)
    parser.add_argument("clip_a", metavar="A", help="the outgoing clip")
    parser.add_argument("clip_b", metavar="B", help="the incoming clip")
    parser.add_argument("-o", "--output", metavar="OUT", required=True, help="the output file")
    parser.add_argument("--duration", metavar="SECONDS", default="1.0",
                        help="length of the transition (default 1.0)")
    parser.add_argument("--size", metavar="WxH",
                        help="output frame size (default: A's display size)")
    parser.add_argument("--fps", metavar="N",
                        help="output frame rate, as 25, 29.97 or 30000/1001 (default: A's)")
    parser.add_argument("--lossless", action="store_true",
                        help="FFV1 RGB video and FLAC audio in .mkv, for checking pixels")
    parser.add_argument("--save-job", metavar="JOB.mlt",
                        help="write the MLT job that renders OUT to JOB.mlt and stop; "
                             "`melt JOB.mlt` then renders it")
    parser.add_argument("--version", action="version", version=PROGRAM + " " + release_version())
    add_choice_options(parser)
    return parser


def parse_options(argv):
    return option_parser().parse_args(argv)


def release_version():
    """The release version, defined only in the sources' project(VERSION)."""
    try:
        with open(os.path.join(SOURCES, "CMakeLists.txt"), encoding="utf-8") as cmake_file:
            text = cmake_file.read()
    except OSError:
        text = ""
    match = re.search(r"project\(\s*DiamondFade\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text)
    return match.group(1) if match else "(version unknown)"


def parse_duration(text):
    # Python's float() also takes 1_0 and digits of other scripts; the other
    # options take ASCII digits only, and so does this one.
    seconds = math.nan
    if re.fullmatch(r"(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?", text, re.ASCII):
        seconds = float(text)
    if not (math.isfinite(seconds) and seconds > 0):
        fail("--duration: {!r} is not a positive number of seconds".format(text))
    return seconds


def parse_size(text):
    match = re.fullmatch(r"([0-9]{1,6})x([0-9]{1,6})", text, re.ASCII)
    if not match:
        fail("--size: expected WxH in pixels, as 1280x720, got {!r}".format(text))
    width, height = int(match.group(1)), int(match.group(2))
    if not (MIN_SIDE <= width <= MAX_SIDE and MIN_SIDE <= height <= MAX_SIDE):
        fail("--size: {!r}: each side must be {} to {} pixels".format(text, MIN_SIDE, MAX_SIDE))
    return width, height


def parse_rate(text, option="--fps"):
    match = re.fullmatch(r"([0-9]{1,9}(?:\.[0-9]{1,9})?)(?:/([0-9]{1,9}))?", text, re.ASCII)
    rate = None
    if match and (match.group(2) is None or int(match.group(2)) > 0):
        rate = fractions.Fraction(match.group(1))
        if match.group(2) is not None:
            rate /= int(match.group(2))
    if rate is None or not MIN_FPS <= rate <= MAX_FPS:
        fail("{}: {!r} is not a frame rate from {} to {} frames per second".format(
            option, text, MIN_FPS, MAX_FPS))
    return rate


def output_format(path, lossless):
    """The container for OUT, refused unless it can hold the codecs."""
    extension = os.path.splitext(path)[1].lower()
    if lossless:
        if extension not in LOSSLESS_CONTAINERS:
            fail("{}: --lossless writes FFV1 and FLAC, which need a .mkv output".format(path))
        return LOSSLESS_CONTAINERS[extension]
    if extension in H264_CONTAINERS:
        return H264_CONTAINERS[extension]
    known = " ".join(sorted(H264_CONTAINERS))
    if not extension:
        fail("{}: no extension; H.264 and AAC go in {}".format(path, known))
    fail("{}: a {} file cannot hold H.264 and AAC; use {}".format(path, extension, known))
