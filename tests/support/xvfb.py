# SPDX-License-Identifier: MIT
"""Xvfb for the tests that run a real X client (Kdenlive, OBS): a display
that no X server of this machine uses, and that a client can open."""

import ctypes
import os
import random
import select
import subprocess
import time

import harness
from harness import ProcessGroup


def opens(display):
    """Whether an X client can open DISPLAY."""
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    if connection:
        xlib.XCloseDisplay(connection)
    return bool(connection)


def x_sockets_in_use():
    """The abstract X sockets of every X server in this network namespace,
    which other sessions' servers share even where their /tmp (and so their
    lock files) is their own."""
    with open("/proc/net/unix") as f:
        return {line.split()[-1] for line in f if "@/tmp/.X11-unix/X" in line}


def read_display_line(read_end, seconds):
    """The display number Xvfb writes to its -displayfd, read up to its line
    break. Xvfb writes the number and the line break in two writes, and ends
    ("Cannot write display number to fd") when the second finds the pipe
    closed: on a busy machine a reader that closed the pipe after the first
    write took about one Xvfb in ten with it."""
    deadline = time.monotonic() + seconds
    text = b""
    while not text.endswith(b"\n") and len(text) < 64:
        ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
        chunk = os.read(read_end, 64) if ready else b""
        if not chunk:  # the time is up, or Xvfb ended
            break
        text += chunk
    return text.decode(errors="replace").strip()


def start_usable_xvfb(attempts=10):
    """Xvfb on a display number no X server here uses, that a client can
    open. Xvfb's own choice (-displayfd alone) looks only at this /tmp's lock
    files: beside X servers of other sessions, about one start in eight
    named a display no client could open, and several in a row while these
    tests ran together. So the number is drawn at random from a high range
    and skipped while its abstract socket is taken."""
    generator = random.Random()
    for _ in range(attempts):
        number = generator.randrange(200, 30000)
        if f"@/tmp/.X11-unix/X{number}" in x_sockets_in_use():
            continue
        read_end, write_end = os.pipe()
        try:
            server = ProcessGroup(["Xvfb", f":{number}", "-displayfd", str(write_end), "-screen",
                                   "0", "1280x800x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            os.close(write_end)
        try:
            named = read_display_line(read_end, 30)
        finally:
            os.close(read_end)
        if named == str(number) and opens(f":{number}"):
            return server, f":{number}"
        # Said, so that a test that then fails shows why its Xvfb was replaced.
        if named == str(number):
            why = "named its display, which no client could open"
        elif named:
            why = f"named display {named!r}, not :{number}"
        else:
            why = "named no display (it ended, or took over 30 s)"
        print(f"Xvfb :{number} {why}; trying another")
        server.stop()
    raise harness.CommandFailed(f"{attempts} Xvfb in a row gave displays no client could open")
