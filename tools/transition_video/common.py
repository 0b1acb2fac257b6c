# SPDX-License-Identifier: MIT
"""Names, limits and the one-line error that every part of the tool uses."""

import os
import re
import stat

PROGRAM = "transition-video"
TRANSITION = "frei0r.diamondfade"
PLUGIN_FILE = "diamondfade.so"
# The sources this package sits in: tools/transition_video/ within them.
SOURCES = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))

MIN_SIDE = 8  # the plug-in draws nothing on a smaller frame
MAX_SIDE = 16384
MIN_FPS = 1
MAX_FPS = 1000

# MLT's video producer takes a resource holding one of these words for a
# request to list what FFmpeg offers, and loads nothing.
MLT_LIST_WORDS = ("f-list", "acodec-list", "vcodec-list")
# Characters XML 1.0 cannot hold, or that its reader turns into others (a
# carriage return becomes a line feed).
NOT_IN_XML = re.compile(r"[\x00-\x1f\x7f\ud800-\udfff]")


class UserError(Exception):
    """A mistake to report on one line, then exit 2."""


class Stopped(Exception):
    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def fail(message):
    raise UserError(message)


def special_file_kind(mode):
    """What a file that is neither a regular file nor a folder is, in words."""
    for is_kind, kind in ((stat.S_ISFIFO, "a pipe (FIFO)"), (stat.S_ISSOCK, "a socket"),
                          (stat.S_ISCHR, "a device"), (stat.S_ISBLK, "a device")):
        if is_kind(mode):
            return kind
    return "a special file"


def printable(text):
    """Text as a terminal shows it safely on one line: control characters and
    bytes that are not UTF-8 (held as lone surrogates) become escapes."""
    escapes = {"\n": "\\n", "\r": "\\r", "\t": "\\t"}

    def escape(match):
        code = ord(match.group())
        if code in range(0xDC80, 0xDD00):
            return "\\x{:02x}".format(code - 0xDC00)
        return escapes.get(match.group(), "\\x{:02x}".format(code) if code < 0x100
                           else "\\u{:04x}".format(code))

    return re.sub(r"[\x00-\x1f\x7f-\x9f\ud800-\udfff]", escape, text)


def plain_for_mlt(path):
    return not NOT_IN_XML.search(path) and not any(word in path for word in MLT_LIST_WORDS)
