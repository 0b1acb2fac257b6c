#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""fxhost pipe between two FFmpeg processes, the command line docs/fxhost.md shows:
FFmpeg stacks A's last frames over B's first, bottom-up, fxhost renders each
pair through the DLL, a second FFmpeg encodes the result. Every frame must
equal the test model (model_frames.exe, run under Wine beside fxhost). With
THREADS, fxhost draws that many frames at once (--threads), which must not
change a byte. Each process starts in a session of its own and is stopped,
with all it started, if the test ends early.

Usage: fxhost_pipe_test.py WIN_BIN_DIR WORK_DIR [THREADS]"""

import contextlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import harness  # noqa: E402
from harness import FFMPEG, ProcessGroup, ffmpeg  # noqa: E402

WIDTH, HEIGHT, FRAMES, FIRST_OF_A = 97, 61, 13, 37


def raw_frames(path, first, count):
    return harness.decode(path, "rgb24", "trim=start_frame={}:end_frame={}".format(
        first, first + count))


class Pipe(harness.Case):
    bin_dir = ""
    threads = None  # fxhost's --threads, or None for its default

    def in_work(self, name):
        return os.path.join(self.work, name)

    def run_pipeline(self):
        """The pairs, the DLL, the encode, as in docs/fxhost.md; their exit statuses."""
        fxhost = [os.path.join(self.bin_dir, "fxhost.exe"), "pipe",
                  os.path.join(self.bin_dir, "diamondfade.dll"), "--size",
                  "{}x{}".format(WIDTH, HEIGHT), "--frames", str(FRAMES)]
        if self.threads is not None:
            fxhost += ["--threads", self.threads]
        # A finished wine leaves its group alone: its wineserver serves the
        # other tests that share the prefix.
        with contextlib.ExitStack() as stack:
            split = stack.enter_context(ProcessGroup(FFMPEG + [
                "-i", "a.mkv", "-i", "b.mkv", "-filter_complex",
                "[0:v]trim=start_frame={0}:end_frame={1},setpts=PTS-STARTPTS,format=bgr24,vflip[a];"
                "[1:v]trim=end_frame={2},setpts=PTS-STARTPTS,format=bgr24,vflip[b];"
                "[a][b]vstack".format(FIRST_OF_A, FIRST_OF_A + FRAMES, FRAMES),
                "-f", "rawvideo", "-pix_fmt", "bgr24", "-"], only_while_running=True,
                stdout=subprocess.PIPE, cwd=self.work)).process
            render = stack.enter_context(ProcessGroup(
                ["wine"] + fxhost, only_while_running=True, stdin=split.stdout,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=self.work)).process
            split.stdout.close()
            encode = stack.enter_context(ProcessGroup(FFMPEG + [
                "-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size",
                "{}x{}".format(WIDTH, HEIGHT), "-framerate", "25", "-i", "-", "-vf", "vflip",
                "-c:v", "ffv1", "-pix_fmt", "bgr0", "fade.mkv"], only_while_running=True,
                stdin=render.stdout, cwd=self.work)).process
            render.stdout.close()
            return split.wait(timeout=240), render.wait(timeout=240), encode.wait(timeout=240)

    def pipe_bytes(self, size, frames, data):
        """fxhost pipe at SIZE over DATA on stdin: exit status, stdout, stderr."""
        args = ["wine", os.path.join(self.bin_dir, "fxhost.exe"), "pipe",
                os.path.join(self.bin_dir, "diamondfade.dll"), "--size", size, "--frames",
                str(frames)]
        if self.threads is not None:
            args += ["--threads", self.threads]
        with ProcessGroup(args, only_while_running=True, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=self.work) as group:
            out, err = group.process.communicate(data, timeout=120)
            return group.process.returncode, out, err.decode(errors="replace")

    def test_input_left_after_the_pairs_means_a_wrong_size(self):
        # Three pairs of 32x16 frames, read as 16x16: the input is twice what
        # three 16x16 pairs take. Exactly as much is fine; anything more,
        # even one byte, is refused after the frames, with exit status 2.
        pair = bytes(range(256)) * 6  # one 16x16 pair: 2 * 16 * 16 * 3 bytes
        cases = (("32x16 frames sent", pair * 6, 2), ("one byte more", pair * 3 + b"x", 2),
                 ("exactly three pairs", pair * 3, 0))
        for name, data, status in cases:
            with self.subTest(name, threads=self.threads):
                code, out, err = self.pipe_bytes("16x16", 3, data)
                self.assertEqual(code, status, err)
                self.assertEqual(len(out), 3 * 16 * 16 * 3, "the three frames still go out")
                errors = [line for line in err.splitlines() if line.startswith("fxhost:")]
                if status:
                    self.assertEqual(errors, [
                        "fxhost: stdin holds more than 3 pairs of 16x16 frames: is --size the "
                        "frames' size? The frames written are not the transition"])
                else:
                    self.assertEqual(errors, [])

    def test_frames_through_fxhost_pipe_equal_the_model(self):
        # RGB lossless clips of an odd size, so that decoded frames are exact.
        for name, picture in (("a.mkv", "testsrc2=s=98x62"), ("b.mkv", "mandelbrot=s=98x62")):
            ffmpeg("-f", "lavfi", "-i",
                   picture + ":r=25,trim=duration=2,format=rgb24,crop=97:61:0:0", "-c:v", "ffv1",
                   "-pix_fmt", "bgr0", self.in_work(name))
        self.assertEqual(self.run_pipeline(), (0, 0, 0), "the pipeline's exit statuses")

        with open(self.in_work("a-tail.rgb"), "wb") as file:
            file.write(raw_frames(self.in_work("a.mkv"), FIRST_OF_A, FRAMES))
        with open(self.in_work("b-head.rgb"), "wb") as file:
            file.write(raw_frames(self.in_work("b.mkv"), 0, FRAMES))
        harness.run(["wine", os.path.join(self.bin_dir, "model_frames.exe"), "a-tail.rgb",
                     "b-head.rgb", str(WIDTH), str(HEIGHT), str(FRAMES), "expected.rgb"],
                    cwd=self.work)
        with open(self.in_work("expected.rgb"), "rb") as file:
            expected = file.read()
        rendered = raw_frames(self.in_work("fade.mkv"), 0, FRAMES)
        frame_size = WIDTH * HEIGHT * 3
        self.assertEqual(len(rendered), len(expected), "bytes of frames")
        for k in range(FRAMES):
            with self.subTest(frame=k, threads=self.threads):
                self.assertFrameEqual(rendered[k * frame_size:(k + 1) * frame_size],
                                      expected[k * frame_size:(k + 1) * frame_size], WIDTH, 3,
                                      "frame {} against the model".format(k))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    Pipe.bin_dir = os.path.abspath(sys.argv[1])
    Pipe.threads = sys.argv[3] if len(sys.argv) == 4 else None
    harness.run_cases(Pipe, sys.argv[2], fresh_work=True)
