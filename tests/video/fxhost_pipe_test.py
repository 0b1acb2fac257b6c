#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""fxhost pipe between two FFmpeg processes, the command line the README shows:
FFmpeg stacks A's last frames over B's first, bottom-up, fxhost renders each
pair through the DLL, a second FFmpeg encodes the result. Every frame must
equal the test model (model_frames.exe, run under Wine beside fxhost). With
THREADS, fxhost draws that many frames at once (--threads), which must not
change a byte. Each process starts in a session of its own and is stopped,
with all it started, if the test ends early.

Usage: fxhost_pipe_test.py WIN_BIN_DIR WORK_DIR [THREADS]"""

import os
import shutil
import signal
import subprocess
import sys

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]
WIDTH, HEIGHT, FRAMES, FIRST_OF_A = 97, 61, 13, 37


def ffmpeg(*arguments):
    subprocess.run(FFMPEG + list(arguments), check=True)


def raw_frames(path, first, count):
    return subprocess.run(FFMPEG + ["-i", path, "-vf", "trim=start_frame={}:end_frame={}".format(
        first, first + count), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, check=True).stdout


def stop(processes):
    """Stops each process still running, and everything it started."""
    for process in processes:
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    bin_dir, work = (os.path.abspath(path) for path in sys.argv[1:3])
    threads = sys.argv[3:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    os.chdir(work)
    # RGB lossless clips of an odd size, so that decoded frames are exact.
    for name, picture in (("a.mkv", "testsrc2=s=98x62"), ("b.mkv", "mandelbrot=s=98x62")):
        ffmpeg("-f", "lavfi", "-i", picture + ":r=25,trim=duration=2,format=rgb24,crop=97:61:0:0",
               "-c:v", "ffv1", "-pix_fmt", "bgr0", name)

    fxhost = [os.path.join(bin_dir, "fxhost.exe"), "pipe", os.path.join(bin_dir, "diamondfade.dll"),
              "--size", "{}x{}".format(WIDTH, HEIGHT), "--frames", str(FRAMES)]
    if threads:
        fxhost += ["--threads", threads[0]]
    # As in the README: the pairs, the DLL, the encode.
    split = subprocess.Popen(FFMPEG + [
        "-i", "a.mkv", "-i", "b.mkv", "-filter_complex",
        "[0:v]trim=start_frame={0}:end_frame={1},setpts=PTS-STARTPTS,format=bgr24,vflip[a];"
        "[1:v]trim=end_frame={2},setpts=PTS-STARTPTS,format=bgr24,vflip[b];"
        "[a][b]vstack".format(FIRST_OF_A, FIRST_OF_A + FRAMES, FRAMES),
        "-f", "rawvideo", "-pix_fmt", "bgr24", "-"], stdout=subprocess.PIPE,
        start_new_session=True)
    processes = [split]
    try:
        render = subprocess.Popen(["wine"] + fxhost, stdin=split.stdout, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        processes.append(render)
        split.stdout.close()
        encode = subprocess.Popen(FFMPEG + ["-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size",
                                            "{}x{}".format(WIDTH, HEIGHT), "-framerate", "25",
                                            "-i", "-", "-vf", "vflip", "-c:v", "ffv1", "-pix_fmt",
                                            "bgr0", "fade.mkv"], stdin=render.stdout,
                                  start_new_session=True)
        processes.append(encode)
        render.stdout.close()
        statuses = (split.wait(timeout=240), render.wait(timeout=240), encode.wait(timeout=240))
    finally:
        stop(processes)
    if statuses != (0, 0, 0):
        sys.exit("FAILED: the pipeline exited with {}".format(statuses))

    with open("a-tail.rgb", "wb") as file:
        file.write(raw_frames("a.mkv", FIRST_OF_A, FRAMES))
    with open("b-head.rgb", "wb") as file:
        file.write(raw_frames("b.mkv", 0, FRAMES))
    subprocess.run(["wine", os.path.join(bin_dir, "model_frames.exe"), "a-tail.rgb",
                    "b-head.rgb", str(WIDTH), str(HEIGHT), str(FRAMES), "expected.rgb"], check=True)
    with open("expected.rgb", "rb") as file:
        expected = file.read()
    rendered = raw_frames("fade.mkv", 0, FRAMES)
    frame_size = WIDTH * HEIGHT * 3
    if len(rendered) != len(expected):
        sys.exit("FAILED: {} bytes of frames, expected {}".format(len(rendered), len(expected)))
    wrong = [k for k in range(FRAMES)
             if rendered[k * frame_size:(k + 1) * frame_size]
             != expected[k * frame_size:(k + 1) * frame_size]]
    if wrong:
        sys.exit("FAILED: frames {} differ from the model".format(wrong))
    print("{} frames through fxhost pipe{} equal the model".format(
        FRAMES, " --threads " + threads[0] if threads else ""))


if __name__ == "__main__":
    main()
