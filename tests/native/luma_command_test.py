#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""diamondfade-luma as a user runs it: the files it leaves, their permission
bits, its one-line refusals with the system's reason, output names as long
as the file system takes, and the memory a map of the largest size takes.
A map's pixels are held to the model by luma_map_test.cpp; here a PNG is
read back only to see that it is whole.

Usage: luma_command_test.py DIAMONDFADE_LUMA WORK_DIR SANITIZED(ON|OFF)"""

import json
import os
import resource
import shlex
import signal
import socket
import stat
import subprocess
import sys
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import harness  # noqa: E402

LUMA = ""
SANITIZED = False
SOURCES = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size_and_rows(data):
    """(width, height, decompressed rows) of a PNG, its chunks' CRCs checked."""
    assert data[:8] == PNG_SIGNATURE, "not a PNG"
    at, idat, size = 8, b"", None
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        crc = int.from_bytes(data[at + 8 + length:at + 12 + length], "big")
        assert zlib.crc32(kind + body) == crc, f"the CRC of {kind!r} does not match"
        if kind == b"IHDR":
            size = (int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big"))
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
        if kind == b"IEND":
            break
    assert at == len(data), "bytes after IEND"
    return size[0], size[1], zlib.decompress(idat)


class LumaCommand(harness.Case):
    def run_luma(self, *args, limit_address_space=None):
        """Exit status, the stderr lines, and the peak resident memory in KiB."""
        def limit():
            if limit_address_space:
                resource.setrlimit(resource.RLIMIT_AS, (limit_address_space, limit_address_space))
        process = subprocess.Popen([LUMA, *args], cwd=self.work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, preexec_fn=limit,
                                   start_new_session=True)
        err = process.stderr.read().decode(errors="replace")
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        process.stderr.close()
        return process.returncode, err.splitlines(), usage.ru_maxrss

    def path(self, name):
        return os.path.join(self.work, name)

    def leftovers(self):
        return [name for name in os.listdir(self.work) if name.startswith(".diamondfade-luma-")]

    def assert_refused(self, args, line):
        code, lines, _ = self.run_luma(*args)
        self.assertEqual(code, 2, lines)
        self.assertEqual(lines, [line])
        self.assertEqual(self.leftovers(), [])

    def test_names_as_long_as_the_folder_takes(self):
        # The temporary name beside OUT must fit wherever OUT's name fits:
        # 249 and 255 bytes are names a Linux file system takes, 256 is not.
        for length in (249, 255):
            with self.subTest(length=length):
                name = "m" * (length - 4) + ".png"
                code, lines, _ = self.run_luma("64x48", name)
                self.assertEqual((code, lines), (0, []))
                with open(self.path(name), "rb") as file:
                    self.assertEqual(png_size_and_rows(file.read())[:2], (64, 48))
                self.assertEqual(self.leftovers(), [])
                os.remove(self.path(name))
        name = "m" * 252 + ".png"
        self.assert_refused(["64x48", name],
                            f"diamondfade-luma: cannot write '{name}': File name too long")

    def test_refusals_say_why(self):
        with open(self.path("a-file"), "wb") as file:
            file.write(b"mine")
        os.makedirs(self.path("a-folder.png"), exist_ok=True)
        cases = (
            ("no-such-folder/map.png",
             "cannot write 'no-such-folder/map.png': No such file or directory"),
            ("a-file/map.png", "cannot write 'a-file/map.png': Not a directory"),
            ("a-folder.png", "cannot write 'a-folder.png': is a folder"),
        )
        for out, line in cases:
            with self.subTest(out):
                self.assert_refused(["64x48", out], "diamondfade-luma: " + line)
        with open(self.path("a-file"), "rb") as file:
            self.assertEqual(file.read(), b"mine")

    def test_a_write_protected_output_is_kept(self):
        # As the shell's > and FFmpeg without -y refuse it; never replaced
        # by a file that can be written, whoever runs it (root included).
        for mode in (0o444, 0o400, 0o555):
            with self.subTest(mode=oct(mode)):
                out = self.path("protected.png")
                if os.path.exists(out):
                    os.chmod(out, 0o644)
                with open(out, "wb") as file:
                    file.write(b"mine")
                os.chmod(out, mode)
                self.assert_refused(["64x48", "protected.png"], (
                    f"diamondfade-luma: cannot write 'protected.png': is write-protected (mode "
                    f"{mode:04o}); diamondfade-luma does not replace it: make it writable or "
                    "name another file"))
                self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), mode)
                with open(out, "rb") as file:
                    self.assertEqual(file.read(), b"mine")

    def test_a_replaced_output_keeps_its_permissions(self):
        # A new file gets what the umask leaves (the tests run under 022).
        out = self.path("kept-mode.pgm")
        if os.path.exists(out):
            os.remove(out)
        old_mask = os.umask(0o022)
        try:
            self.assertEqual(self.run_luma("16x8", "kept-mode.pgm")[:2], (0, []))
            self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o644)
            for mode in (0o600, 0o640, 0o664):
                with self.subTest(mode=oct(mode)):
                    os.chmod(out, mode)
                    self.assertEqual(self.run_luma("16x8", "kept-mode.pgm")[:2], (0, []))
                    self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), mode)
                    with open(out, "rb") as file:
                        self.assertEqual(file.read(16), b"P5\n16 8\n255\n\xff\xff\xff\xff")
        finally:
            os.umask(old_mask)

    def test_a_link_is_written_through(self):
        target, link = self.path("target.png"), self.path("link.png")
        for name in (target, link):
            if os.path.lexists(name):
                os.remove(name)
        with open(target, "wb") as file:
            file.write(b"old")
        os.symlink("target.png", link)
        self.assertEqual(self.run_luma("64x48", "link.png")[:2], (0, []))
        self.assertTrue(os.path.islink(link))
        with open(target, "rb") as file:
            self.assertEqual(png_size_and_rows(file.read())[:2], (64, 48))

    def test_a_link_to_a_file_not_made_yet_makes_it(self):
        """As the shell's > does: the link stays, the file it names is made;
        a link to a folder that is not there is refused with the reason, and
        a loop of links too."""
        os.makedirs(self.path("v2"), exist_ok=True)
        for name in ("current.png", "v2/current.png", "chain.png", "relative.png"):
            if os.path.lexists(self.path(name)):
                os.remove(self.path(name))
        os.symlink("v2/current.png", self.path("current.png"))
        os.symlink("current.png", self.path("chain.png"))  # a link to that link
        for name in ("current.png", "chain.png"):
            with self.subTest(name):
                self.assertEqual(self.run_luma("64x48", name)[:2], (0, []))
                self.assertTrue(os.path.islink(self.path(name)))
                with open(self.path("v2/current.png"), "rb") as file:
                    self.assertEqual(png_size_and_rows(file.read())[:2], (64, 48))
                os.remove(self.path("v2/current.png"))
        # A relative target is read from the link's folder, not the working one.
        os.symlink("map.png", self.path("v2/relative.png"))
        self.assertEqual(self.run_luma("16x8", "v2/relative.png")[:2], (0, []))
        self.assertTrue(os.path.isfile(self.path("v2/map.png")))
        self.assertFalse(os.path.exists(self.path("map.png")))
        for name, target in (("nowhere.png", "no-such-folder/map.png"), ("loop-a.png", "loop-b.png"),
                             ("loop-b.png", "loop-a.png")):
            if os.path.lexists(self.path(name)):
                os.remove(self.path(name))
            os.symlink(target, self.path(name))
        self.assert_refused(["64x48", "nowhere.png"],
                            "diamondfade-luma: cannot write 'nowhere.png': No such file or directory")
        self.assert_refused(["64x48", "loop-a.png"], "diamondfade-luma: cannot write 'loop-a.png': "
                            "Too many levels of symbolic links")
        for name in ("nowhere.png", "loop-a.png", "loop-b.png"):
            self.assertTrue(os.path.islink(self.path(name)), name)

    def test_a_pipe_or_a_socket_is_refused(self):
        """A map renamed over a FIFO would leave its reader waiting for ever:
        a FIFO, a socket, and a link to a FIFO are refused and left as they were."""
        for name in ("pipe.png", "socket.pgm", "to-pipe.png"):
            if os.path.lexists(self.path(name)):
                os.remove(self.path(name))
        os.mkfifo(self.path("pipe.png"))
        os.symlink("pipe.png", self.path("to-pipe.png"))
        listening = socket.socket(socket.AF_UNIX)
        try:
            listening.bind(self.path("socket.pgm"))
            for name, kind in (("pipe.png", "a pipe (FIFO)"), ("to-pipe.png", "a pipe (FIFO)"),
                               ("socket.pgm", "a socket")):
                with self.subTest(name):
                    self.assert_refused(["64x48", name], (
                        f"diamondfade-luma: cannot write '{name}': is {kind}, not a file; "
                        "diamondfade-luma writes a map only into a file: name one"))
            self.assertTrue(stat.S_ISFIFO(os.stat(self.path("pipe.png")).st_mode))
            self.assertTrue(os.path.islink(self.path("to-pipe.png")))
            self.assertTrue(stat.S_ISSOCK(os.stat(self.path("socket.pgm")).st_mode))
        finally:
            listening.close()

    def test_presets_are_their_choices(self):
        """--preset NAME gives the map of the preset's values in
        resources/presets.json typed as options (those maps are held to the
        model by luma_map_test.cpp); an option given as well wins, before or
        after it; an unknown name is refused with the names."""
        with open(os.path.join(SOURCES, "resources", "presets.json"), encoding="utf-8") as file:
            presets = json.load(file)
        self.assertTrue(presets)

        def made(name, *args):
            code, lines, _ = self.run_luma(*args, "61x47", name)
            self.assertEqual((code, lines), (0, []), args)
            with open(self.path(name), "rb") as file:
                return file.read()

        plain = made("plain.pgm")
        for preset, values in presets.items():
            options = []
            if "softness" in values:
                options += ["--softness", repr(values["softness"])]
            if values.get("outer_first"):
                options.append("--outer-first")
            if "rings" in values:
                options += ["--rings", str(values["rings"])]
            if "centre_x" in values or "centre_y" in values:
                options += ["--centre", f"{values.get('centre_x', 0.5)},"
                                        f"{values.get('centre_y', 0.5)}"]
            with self.subTest(preset):
                by_name = made("preset.pgm", "--preset", preset)
                self.assertEqual(by_name, made("options.pgm", *options), options)
                if options:
                    self.assertNotEqual(by_name, plain)
        beside = made("beside.pgm", "--rings", "8", "--preset", "fine")
        self.assertEqual(beside, made("after.pgm", "--preset", "fine", "--rings", "8"))
        self.assertEqual(beside, made("softness.pgm", "--softness", "0.25"))
        names = ", ".join(sorted(presets))
        self.assert_refused(["--preset", "hard", "64x48", "x.png"],
                            f"diamondfade-luma: --preset: 'hard' is not one of the presets ({names})")
        self.assert_refused(["64x48", "x.png", "--preset"],
                            f"diamondfade-luma: --preset needs one of the presets ({names})")
        done = subprocess.run([LUMA, "--help"], capture_output=True, text=True, check=True)
        self.assertIn("winning: " + names, done.stdout)

    def test_the_largest_map_is_drawn_in_bands(self):
        # 16384 x 16384 once took 13 bytes a pixel (3.4 GB resident); drawn
        # and compressed a band of rows at a time it takes a few MiB.
        code, lines, peak_kib = self.run_luma("16384x16384", "largest.png")
        self.assertEqual((code, lines), (0, []))
        self.assertLess(peak_kib, 64 * 1024, "peak resident memory, KiB")
        with open(self.path("largest.png"), "rb") as file:
            width, height, rows = png_size_and_rows(file.read())
        self.assertEqual((width, height, len(rows)), (16384, 16384, 16385 * 16384))
        self.assertEqual(rows[0], 0, "filter byte")
        os.remove(self.path("largest.png"))
        if SANITIZED:
            return  # AddressSanitizer cannot start under a limit on address space
        # As under `ulimit -v 2000000`, where the whole map at once died with
        # an uncaught std::bad_alloc.
        code, lines, _ = self.run_luma("16384x16384", "limited.png",
                                       limit_address_space=2000000 * 1024)
        self.assertEqual((code, lines), (0, []))
        os.remove(self.path("limited.png"))
        # Where even one band cannot be had (8 MB of address space: the
        # program starts in less, its bands need more), one line, nothing left.
        code, lines, _ = self.run_luma("16384x64", "starved.png", limit_address_space=8000 * 1024)
        self.assertEqual(code, 2, lines)
        self.assertEqual(lines, [
            "diamondfade-luma: out of memory: the map is drawn 64 rows at a time, about 4 MiB "
            "with zlib's state, and this process could not get that much"])
        self.assertFalse(os.path.exists(self.path("starved.png")))
        self.assertEqual(self.leftovers(), [])

    def test_a_stopped_run_leaves_no_temporary_file(self):
        # Ctrl-C, a hang-up or a kill's SIGTERM while the map is written: the
        # program ends by that signal and takes its temporary file with it.
        self.addCleanup(lambda: [os.remove(self.path(name)) for name in self.leftovers()])
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(number).name):
                with harness.ProcessGroup([LUMA, "16384x16384", "stopped.png"], cwd=self.work,
                                          stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL) as group:
                    deadline = time.monotonic() + 60
                    while not self.leftovers() and group.process.poll() is None:
                        self.assertLess(time.monotonic(), deadline, "no temporary file appeared")
                        time.sleep(0.005)
                    group.signal_group(number)
                    self.assertEqual(group.process.wait(timeout=60), -number)
                self.assertEqual(self.leftovers(), [])
                self.assertFalse(os.path.exists(self.path("stopped.png")))

    def test_help_shows_an_example_that_works(self):
        done = subprocess.run([LUMA, "--help"], capture_output=True, text=True, check=True)
        lines = done.stdout.splitlines()
        self.assertIn("example: the map for a 1280x720 project", lines)
        # Every example, each the line after its "example:" line.
        examples = [lines[at + 1].split() for at, line in enumerate(lines)
                    if line.startswith("example: ")]
        self.assertEqual(len(examples), 2)
        for example in examples:
            self.assertEqual(example[0], "diamondfade-luma")
            code, errors, _ = self.run_luma(*example[1:])
            self.assertEqual((code, errors), (0, []), shlex.join(example))
            with open(self.path(example[-1]), "rb") as file:
                self.assertEqual(png_size_and_rows(file.read())[:2], (1280, 720))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    LUMA = os.path.abspath(sys.argv[1])
    SANITIZED = sys.argv[3] == "ON"
    harness.run_cases(LumaCommand, sys.argv[2], fresh_work=True)
