#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The frei0r plug-in run by real hosts (melt, gst-launch-1.0, Kdenlive), every frame
compared byte for byte with the test model, and the DLL's picture (fxhost
under Wine) compared with GStreamer's.

Usage: hosts_test.py CHECK WORK_DIR  (CHECK: see CHECKS at the end)
The environment names the tools: FREI0R_PATH (the folder with
diamondfade.so), MODEL_FRAME (rgba_model_frame), KDENLIVE_XML, CMAKE_COMMAND
and BUILD_DIR (for the install check), and for the DLL check WIN_BIN
(fxhost.exe and diamondfade.dll) and the Wine variables.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import kdenlive_session

SERVICE = "frei0r.diamondfade"
ELEMENT = "frei0r-mixer-diamondfade"
PARAMETERS = {"progress": "float", "swap": "boolean"}  # as melt -query names them


class CheckFailed(Exception):
    pass


def run(args, **kwargs):
    """Runs a command from an argument list; its output, or CheckFailed."""
    done = subprocess.run(args, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise CheckFailed(f"{args[0]} failed ({done.returncode}):\n"
                          f"{done.stderr.decode(errors='replace')[-2000:]}")
    return done.stdout


def ffmpeg(*args):
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args])


def raw_frames(path, width, height, pix_fmt="rgba", bytes_per_pixel=4):
    """Every frame of a file, decoded by FFmpeg to raw frames."""
    data = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-i", path,
                "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"])
    size = width * height * bytes_per_pixel
    if len(data) % size:
        raise CheckFailed(f"{path}: {len(data)} bytes is not a whole number of frames")
    return [data[i:i + size] for i in range(0, len(data), size)]


def model_frame(work, outgoing, incoming, width, height, progress):
    paths = [os.path.join(work, name) for name in ("model-a.rgba", "model-b.rgba", "model.rgba")]
    for path, frame in zip(paths, (outgoing, incoming)):
        with open(path, "wb") as f:
            f.write(frame)
    run([os.environ["MODEL_FRAME"], paths[0], paths[1], str(width), str(height), progress,
         paths[2]])
    with open(paths[2], "rb") as f:
        return f.read()


def first_difference(got, expected, width):
    for at, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            pixel = at // 4
            return (f"first difference at x={pixel % width}, y={pixel // width}, "
                    f"channel {at % 4}: {g} instead of {e}")
    return f"length {len(got)} instead of {len(expected)}"


class Results:
    def __init__(self):
        self.failures = 0
        self.passes = 0

    def expect_equal(self, name, got, expected, width):
        if got == expected:
            self.passes += 1
        else:
            self.failures += 1
            print(f"FAILED: {name}: {first_difference(got, expected, width)}", file=sys.stderr)

    def expect(self, name, condition, detail=""):
        if condition:
            self.passes += 1
        else:
            self.failures += 1
            print(f"FAILED: {name} {detail}", file=sys.stderr)


# --- melt -----------------------------------------------------------------

def melt_parameters():
    """(name, type) of each parameter, in order, from melt -query."""
    text = run(["melt", "-query", f"transition={SERVICE}"]).decode()
    if f"identifier: {SERVICE}" not in text:
        raise CheckFailed(f"melt does not know {SERVICE}:\n{text}")
    return re.findall(r"^\s+title: (\S+)\n(?:\s+description:.*\n)?\s+type: (\S+)$", text,
                      re.MULTILINE)


def check_melt_query(work, results):
    listed = run(["melt", "-query", "transitions"]).decode()
    results.expect("melt -query transitions lists it", f"  - {SERVICE}\n" in listed)
    results.expect("melt -query shows both parameters with their types",
                   melt_parameters() == list(PARAMETERS.items()), str(melt_parameters()))


def write_profile(path, width, height, fps):
    with open(path, "w") as f:
        f.write(f"description=test {width}x{height}\nframe_rate_num={fps}\nframe_rate_den=1\n"
                f"width={width}\nheight={height}\nprogressive=1\n"
                "sample_aspect_num=1\nsample_aspect_den=1\n"
                f"display_aspect_num={width}\ndisplay_aspect_den={height}\ncolorspace=709\n")


def check_melt_render(work, results):
    """A same-track mix of CLIP frames with MIX in the transition: frame k of
    the mix at progress k / (MIX - 1), the frames around it the clips'."""
    width, height, clip, mix = 321, 241, 20, 10
    profile = os.path.join(work, "profile")
    write_profile(profile, width, height, 25)
    a, b = os.path.join(work, "a.mkv"), os.path.join(work, "b.mkv")
    # RGB lossless input: MLT decodes it exactly as FFmpeg does.
    for source, path in (("testsrc2", a), ("mandelbrot", b)):
        # Generated a pixel larger (testsrc2 gives even sizes only), cut in RGB.
        ffmpeg("-f", "lavfi", "-i", f"{source}=s={width + 1}x{height + 1}:r=25", "-frames:v",
               str(clip), "-vf", f"format=bgr0,crop={width}:{height}:0:0", "-c:v", "ffv1",
               "-pix_fmt", "bgr0", path)
    frames_a, frames_b = raw_frames(a, width, height), raw_frames(b, width, height)
    results.expect("the clips have their frames", len(frames_a) == clip == len(frames_b))

    for swap in (False, True):
        out = os.path.join(work, f"mix-swap{int(swap)}.nut")
        run(["melt", "-profile", profile, a, f"out={clip - 1}", b, f"out={clip - 1}",
             "-mix", str(mix), "-mixer", SERVICE, "progress=0=0;-1=1", f"swap={int(swap)}",
             "-consumer", f"avformat:{out}", "vcodec=rawvideo", "pix_fmt=rgba", "an=1",
             "real_time=-1"])
        got = raw_frames(out, width, height)
        tag = f"melt mix (swap={int(swap)})"
        results.expect(f"{tag} has {2 * clip - mix} frames", len(got) == 2 * clip - mix,
                       f"({len(got)})")
        if len(got) != 2 * clip - mix:
            continue
        head = clip - mix
        for k in range(head):
            results.expect_equal(f"{tag} frame {k} is A's", got[k], frames_a[k], width)
        for k in range(mix):
            outgoing, incoming = frames_a[head + k], frames_b[k]
            if swap:  # MLT hands A over first; swap takes the second as outgoing
                outgoing, incoming = incoming, outgoing
            expected = model_frame(work, outgoing, incoming, width, height, f"{k}/{mix - 1}")
            results.expect_equal(f"{tag} transition frame {k} equals the model", got[head + k],
                                 expected, width)
        for k in range(mix, clip):
            results.expect_equal(f"{tag} frame {head + k} is B's", got[head + k], frames_b[k],
                                 width)


# --- GStreamer -------------------------------------------------------------

STILL_WIDTH, STILL_HEIGHT = 333, 221
STILL_CASES = [("0.37", False), ("0.81", False), ("0.37", True)]


def make_still_pictures(work):
    """Two pictures of random RGBA bytes (alpha too) as PNG, and their bytes."""
    generator = random.Random(42)
    pictures = []
    for name in ("a", "b"):
        pixels = bytes(generator.getrandbits(8) for _ in range(STILL_WIDTH * STILL_HEIGHT * 4))
        raw = os.path.join(work, f"{name}.rgba")
        with open(raw, "wb") as f:
            f.write(pixels)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "rgba", "-s", f"{STILL_WIDTH}x{STILL_HEIGHT}",
               "-i", raw, "-frames:v", "1", os.path.join(work, f"{name}.png"))
        pictures.append(pixels)
    return pictures


def gst_still(work, progress, swap):
    """One frame through the element, the two PNGs on sink_0 and sink_1."""
    out = os.path.join(work, f"gst-{progress}-swap{int(swap)}.rgba")
    branch = []
    for pad, name in (("sink_0", "a"), ("sink_1", "b")):
        branch += ["filesrc", f"location={os.path.join(work, name + '.png')}", "!", "pngdec",
                   "!", "videoconvert", "!", "video/x-raw,format=RGBA", "!", "imagefreeze",
                   "num-buffers=1", "!", f"m.{pad}"]
    run(["gst-launch-1.0", "-q", ELEMENT, "name=m", f"progress={progress}",
         f"swap={'true' if swap else 'false'}", "!", "video/x-raw,format=RGBA", "!",
         "filesink", f"location={out}", *branch])
    with open(out, "rb") as f:
        return f.read()


def check_gst(work, results):
    inspect = run(["gst-inspect-1.0", ELEMENT]).decode()
    results.expect("gst-inspect-1.0 shows progress as a controllable double",
                   re.search(r"progress\s+:.*\n.*controllable.*\n\s+Double", inspect) is not None)
    results.expect("gst-inspect-1.0 shows swap as a boolean",
                   re.search(r"swap\s+:.*\n.*\n\s+Boolean", inspect) is not None)
    a, b = make_still_pictures(work)
    for progress, swap in STILL_CASES:
        got = gst_still(work, progress, swap)
        outgoing, incoming = (b, a) if swap else (a, b)
        expected = model_frame(work, outgoing, incoming, STILL_WIDTH, STILL_HEIGHT, progress)
        results.expect_equal(f"gst-launch-1.0 at {progress} (swap={swap}) equals the model", got,
                             expected, STILL_WIDTH)


def check_gst_against_dll(work, results):
    """The RGB channels equal what fxhost renders through the DLL."""
    win_bin = os.environ["WIN_BIN"]
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    run(["sh", os.path.join(root, "cmake", "wine-prefix.sh")])
    a, b = make_still_pictures(work)
    for progress, swap in STILL_CASES:
        rgba = gst_still(work, progress, swap)
        rgb = bytes(byte for at, byte in enumerate(rgba) if at % 4 != 3)
        pictures = ["b.png", "a.png"] if swap else ["a.png", "b.png"]
        png = os.path.join(work, f"fxhost-{progress}-swap{int(swap)}.png")
        run(["wine", os.path.join(win_bin, "fxhost.exe"), "render",
             os.path.join(win_bin, "diamondfade.dll"),
             *[os.path.join(work, p) for p in pictures], "--progress", progress, "-o", png])
        dll = raw_frames(png, STILL_WIDTH, STILL_HEIGHT, "rgb24", 3)[0]
        results.expect(f"gst-launch-1.0 at {progress} (swap={swap}) equals fxhost through the DLL",
                       rgb == dll, first_difference(rgb, dll, STILL_WIDTH * 4 // 3))


# --- the plug-in file and its Kdenlive description --------------------------

def check_exports(work, results):
    plugin = os.path.join(os.environ["FREI0R_PATH"], "diamondfade.so")
    symbols = run(["nm", "-D", "--defined-only", plugin]).decode().split("\n")
    names = sorted(line.split()[-1] for line in symbols if line.strip())
    expected = sorted(f"f0r_{name}" for name in (
        "init", "deinit", "get_plugin_info", "get_param_info", "construct", "destruct",
        "set_param_value", "get_param_value", "update", "update2"))
    results.expect("the plug-in exports exactly the f0r_* entry points", names == expected,
                   str(names))


def check_kdenlive(work, results):
    path = os.environ["KDENLIVE_XML"]
    run(["xmllint", "--noout", path])
    root = ElementTree.parse(path).getroot()
    results.expect("Kdenlive: a composition for the MLT service, among the short ones",
                   root.tag == "transition" and root.get("tag") == SERVICE
                   and root.get("id") == SERVICE and root.get("type") == "short")
    results.expect("Kdenlive: the transition has a name", bool(root.findtext("name")))
    kdenlive_types = {"progress": "switch", "swap": "bool"}
    described = [(p.get("name"), p.get("type")) for p in root.findall("parameter")]
    reported = [name for name, _ in melt_parameters()]
    results.expect("Kdenlive: the parameters the plug-in reports, by name",
                   [name for name, _ in described] == reported, f"{described} vs {reported}")
    results.expect("Kdenlive: progress a switch, swap a bool",
                   described == list(kdenlive_types.items()), str(described))
    progress = root.find("parameter[@name='progress']")
    if progress is not None:
        # Unticked (the default) 0 to 1 over the composition, ticked 1 to 0.
        results.expect("Kdenlive: progress runs 0 to 1 over the composition, reversed when ticked",
                       (progress.get("default"), progress.get("min"), progress.get("max")) ==
                       (KDENLIVE_FORWARD, KDENLIVE_FORWARD, KDENLIVE_REVERSED))


# --- a real Kdenlive ----------------------------------------------------------

KDENLIVE_FORWARD, KDENLIVE_REVERSED = "0=0;-1=1", "0=1;-1=0"
KDENLIVE_SECONDS = 120  # Kdenlive's start-up, well inside the test's TIMEOUT


def check_kdenlive_run(work, results):
    """Kdenlive opens a project holding the composition with no progress
    stored, as when a user drops it between two clips, and sets what the
    description says. That project, with what Kdenlive set, rendered by melt
    as Kdenlive renders: every frame of the composition is the model's at
    k / (N - 1). The description's other settings (Reverse ticked, Swap
    inputs) are rendered from the same project."""
    width, height, fps, clip, start, length = 320, 240, 25, 40, 25, 15
    a, b = os.path.join(work, "a.mkv"), os.path.join(work, "b.mkv")
    for source, path in (("testsrc2", a), ("mandelbrot", b)):
        ffmpeg("-f", "lavfi", "-i", f"{source}=s={width}x{height}:r={fps}", "-frames:v", str(clip),
               "-vf", "format=bgr0", "-c:v", "ffv1", "-pix_fmt", "bgr0", path)
    frames_a, frames_b = raw_frames(a, width, height), raw_frames(b, width, height)

    def write_project(name, properties):
        path = os.path.join(work, name)
        with open(path, "w") as f:
            f.write(kdenlive_session.project_xml((a, b), (width, height), fps, clip, start, length,
                                                 SERVICE, properties))
        return path

    kdenlive_session.install_description(work, os.environ["KDENLIVE_XML"])
    plugin_path = os.environ["FREI0R_PATH"]
    # With the stock plug-ins too: without them Kdenlive opens a dialog first.
    frei0r_path = f"{plugin_path}:/usr/lib/frei0r-1"
    try:
        found = kdenlive_session.open_in_kdenlive(work, write_project("dropped.kdenlive", {}),
                                                  SERVICE, frei0r_path, KDENLIVE_SECONDS)
    except kdenlive_session.SessionFailed as error:
        raise CheckFailed(str(error))
    print(f"Kdenlive set: {found}")
    results.expect("Kdenlive sets progress and swap on a dropped composition",
                   sorted(found) == ["progress", "swap"], str(found))
    if "progress" not in found:
        return

    last = length - 1
    cases = [  # (what, progress, swap, progress of frame k, swapped)
        ("as dropped", found["progress"], found.get("swap", "0"), lambda k: f"{k}/{last}", False),
        ("Reverse ticked", KDENLIVE_REVERSED, "0", lambda k: repr(1 - k / last), False),
        ("Swap inputs ticked", found["progress"], "1", lambda k: f"{k}/{last}", True),
    ]
    for case, (what, progress, swap, progress_of, swapped) in enumerate(cases):
        project = write_project(f"render-{case}.kdenlive", {"progress": progress, "swap": swap})
        out = os.path.join(work, f"render-{case}.nut")
        run(["melt", project, "-consumer", f"avformat:{out}", "vcodec=rawvideo", "pix_fmt=rgba",
             "an=1", "real_time=-1"], env={**os.environ, "FREI0R_PATH": plugin_path})
        got = raw_frames(out, width, height)
        if len(got) < start + length:
            results.expect(f"Kdenlive project {what}: rendered", False, f"{len(got)} frames")
            continue
        for k in range(length):
            outgoing, incoming = frames_a[start + k], frames_b[k]
            if swapped:
                outgoing, incoming = incoming, outgoing
            expected = model_frame(work, outgoing, incoming, width, height, progress_of(k))
            results.expect_equal(f"Kdenlive project {what} (progress={progress}, swap={swap}): "
                                 f"composition frame {k} of {length} equals the model",
                                 got[start + k], expected, width)


def check_install(work, results):
    """cmake --install with DESTDIR, as make install runs it."""
    stage = os.path.join(work, "stage")
    run([os.environ["CMAKE_COMMAND"], "--install", os.environ["BUILD_DIR"], "--prefix",
         "/usr/local"], env={**os.environ, "DESTDIR": stage})
    plugin_dir = os.path.join(stage, "usr", "local", "lib", "frei0r-1")
    xml = os.path.join(stage, "usr", "local", "share", "kdenlive", "transitions",
                       "frei0r_diamondfade.xml")
    results.expect("installed in $PREFIX/lib/frei0r-1",
                   os.path.isfile(os.path.join(plugin_dir, "diamondfade.so")))
    results.expect("Kdenlive description installed", os.path.isfile(xml))
    listed = run(["melt", "-query", "transitions"],
                 env={**os.environ, "FREI0R_PATH": plugin_dir}).decode()
    results.expect("melt finds the installed plug-in", f"  - {SERVICE}\n" in listed)


CHECKS = {
    "melt-query": check_melt_query,
    "melt-render": check_melt_render,
    "gst": check_gst,
    "gst-dll": check_gst_against_dll,
    "exports": check_exports,
    "kdenlive": check_kdenlive,
    "kdenlive-run": check_kdenlive_run,
    "install": check_install,
}


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in CHECKS:
        print(f"usage: hosts_test.py {{{'|'.join(CHECKS)}}} WORK_DIR", file=sys.stderr)
        return 2
    work = sys.argv[2]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    results = Results()
    try:
        CHECKS[sys.argv[1]](work, results)
    except CheckFailed as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    print(f"{results.passes} passed, {results.failures} failed")
    return 0 if results.failures == 0 and results.passes > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
