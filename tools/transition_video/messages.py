# SPDX-License-Identifier: MIT
"""Messages on stderr. They are a courtesy: the result is OUT and the exit
status, so a stderr that is closed (2>&-), full (2>/dev/full), a pipe whose
reader has gone (2>&1 | head -c 10) or one that no one reads never fails,
stalls or loses a render."""

import os
import select

from .children import stoppable

STDERR = 2


def open_standard_files():
    """Opens /dev/null in place of a closed stdin, stdout or stderr, before the
    tool opens anything: else the first file it opens would take that number,
    and the messages for stderr would be written into it."""
    for number in (0, 1, 2):
        try:
            os.fstat(number)
        except OSError:
            # The lowest free number: this one, as the lower ones are open.
            opened = os.open(os.devnull, os.O_RDWR)
            if opened != number:
                os.close(opened)


def write_all(data, at_once):
    """Writes data to stderr; with at_once, only what stderr takes without
    waiting. False when stderr could not take it all."""
    while data:
        if at_once and not select.select([], [STDERR], [], 0)[1]:
            return False
        written = os.write(STDERR, data)
        data = data[written:]
    return True


def say(text, courtesy=False):
    """Writes text to stderr, unbuffered. A stderr that cannot take it loses
    the text and nothing else. A courtesy text (the progress line, the word
    that a signal stopped the run) is written only as far as stderr takes it at
    once; any other waits for a reader that is slow, until a stop signal comes.
    False when the text was not all written."""
    data = text.encode("utf-8", "backslashreplace")
    try:
        if courtesy:
            return write_all(data, at_once=True)
        with stoppable():
            return write_all(data, at_once=False)
    except OSError:
        return False
