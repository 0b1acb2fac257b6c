#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The frei0r plug-in run by real hosts (melt, gst-launch-1.0, Kdenlive under
Xvfb), every frame compared byte for byte with the test model, the DLL's
picture (fxhost under Wine) compared with GStreamer's, and the luma maps in
MLT's wipes held to the stated distance from the model.

Usage: hosts_test.py CHECK WORK_DIR  (CHECK: a key of CHECKS at the end)
The environment names the tools: FREI0R_PATH (the folder with
diamondfade.so), MODEL_FRAME (rgba_model_frame), KDENLIVE_XML and
KDENLIVE_PRESETS (the composition's description and presets), PRESETS_TABLE
and CHOICES_SCHEMA (the presets every host ships, and the choices' schema),
CMAKE_COMMAND
and BUILD_DIR (for the install check, the luma maps and diamondfade-luma),
LUMA_SHARE (luma_share_difference), and for the DLL check WIN_BIN
(fxhost.exe and diamondfade.dll) and the Wine variables. MELT, when set, is
the program melt-render runs as melt: Debian's arm64 melt under
qemu-aarch64 (tests/arm64/melt.sh), or melt in a Debian root that installed
the package.
"""
import json
import os
import random
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "support"))
import harness  # noqa: E402
import kdenlive_session  # noqa: E402
import xvfb  # noqa: E402
from harness import ffmpeg, run  # noqa: E402

SERVICE = "frei0r.diamondfade"
ELEMENT = "frei0r-mixer-diamondfade"
# As melt -query names them and their types; the choices appended after
# progress and swap.
PARAMETERS = {"progress": "float", "swap": "boolean", "softness": "float", "outer_first": "boolean",
              "rings": "float", "centre_x": "float", "centre_y": "float", "easing": "string",
              "preset": "string"}
CHOICES = list(PARAMETERS)[2:8]
DEFAULT_CHOICES = {"softness": "0", "outer_first": "0", "rings": "0.125", "centre_x": "0.5",
                   "centre_y": "0.5", "easing": "linear"}
EASINGS = ["linear", "ease-in", "ease-out", "ease-in-out"]
# A set with every choice away from its default, as melt and GStreamer users
# type them (GStreamer spells the underscores as hyphens).
MIXED_CHOICES = {"softness": "0.3", "outer_first": "1", "rings": "0.1875", "centre_x": "0.3",
                 "centre_y": "0.2", "easing": "ease-out"}


def read_schema():
    with open(os.environ["CHOICES_SCHEMA"]) as f:
        return json.load(f)


def cells_of(value):
    """The cells across that a rings value draws: from 2 up a count, below 2 a
    fraction of 64 (as older projects saved it); even, 8 to 64."""
    value = float(value)
    across = value if value >= 2 else value * 64
    return min(64, max(8, 2 * int(across // 2)))


def drawn(name, text):
    """A choice's value as it draws, so that two spellings of one picture
    compare equal ("0.125" and "8" rings, "0.5" and "0.50")."""
    if name == "rings":
        return cells_of(text)
    return choice_value(text)


def raw_frames(path, width, height, pix_fmt="rgba", bytes_per_pixel=4):
    """Every frame of a file, decoded by FFmpeg to raw frames."""
    return harness.split_frames(harness.decode(path, pix_fmt), width * height * bytes_per_pixel,
                                path)


def model_frame(work, outgoing, incoming, width, height, progress, choices=None):
    """The model's frame; CHOICES, when given, the plug-in's parameter values
    by name (the rest at their defaults)."""
    paths = [os.path.join(work, name) for name in ("model-a.rgba", "model-b.rgba", "model.rgba")]
    for path, frame in zip(paths, (outgoing, incoming)):
        with open(path, "wb") as f:
            f.write(frame)
    chosen = [] if choices is None else [{**DEFAULT_CHOICES, **choices}[name] for name in CHOICES]
    run([os.environ["MODEL_FRAME"], paths[0], paths[1], str(width), str(height), progress,
         paths[2], *chosen])
    with open(paths[2], "rb") as f:
        return f.read()


# --- melt -----------------------------------------------------------------

def melt_parameters():
    """(name, type) of each parameter, in order, from melt -query."""
    text = run(["melt", "-query", f"transition={SERVICE}"]).decode()
    if f"identifier: {SERVICE}" not in text:
        raise harness.CommandFailed(f"melt does not know {SERVICE}:\n{text}")
    return re.findall(r"^\s+title: (\S+)\n(?:\s+description:.*\n)?\s+type: (\S+)$", text,
                      re.MULTILINE)


def melt_defaults():
    """{name: default} of each parameter, as melt -query shows them."""
    text = run(["melt", "-query", f"transition={SERVICE}"]).decode()
    return dict(re.findall(r"^\s+title: (\S+)\n(?:\s+\w+:.*\n)*?\s+default: (\S+)$", text,
                           re.MULTILINE))


class MeltQuery(harness.Case):
    def test_melt_query(self):
        listed = run(["melt", "-query", "transitions"]).decode()
        self.expect("melt -query transitions lists it", f"  - {SERVICE}\n" in listed)
        self.expect("melt -query shows every parameter with its type, in order",
                    melt_parameters() == list(PARAMETERS.items()), str(melt_parameters()))
        defaults = melt_defaults()
        self.expect("melt -query shows the choices' defaults",
                    all(float(defaults.get(name, "nan")) == float(value)
                        for name, value in DEFAULT_CHOICES.items() if name != "easing")
                    and defaults.get("easing") == "linear" and defaults.get("preset") == "none",
                    str(defaults))


def write_profile(path, width, height, fps):
    with open(path, "w") as f:
        f.write(f"description=test {width}x{height}\nframe_rate_num={fps}\nframe_rate_den=1\n"
                f"width={width}\nheight={height}\nprogressive=1\n"
                "sample_aspect_num=1\nsample_aspect_den=1\n"
                f"display_aspect_num={width}\ndisplay_aspect_den={height}\ncolorspace=709\n")


class MeltRender(harness.Case):
    def test_melt_render(self):
        """A same-track mix of CLIP frames with MIX in the transition: frame k of
        the mix at progress k / (MIX - 1), the frames around it the clips'."""
        work = self.work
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
        self.expect("the clips have their frames", len(frames_a) == clip == len(frames_b))

        # Without choices (as saved projects have it), then with every choice
        # set by melt's property names, then with one easing each.
        runs = [(False, None), (True, None), (False, MIXED_CHOICES), (True, MIXED_CHOICES)]
        runs += [(False, {"easing": easing, "softness": "0.5"}) for easing in EASINGS[1:]]
        # Rings as melt users type them: a count, and an older project's fraction.
        runs += [(False, {"rings": "16"}), (False, {"rings": "0.375", "softness": "0.2"})]
        # Each shipped preset by name, and one with a choice of the user's beside it.
        presets = shipped_presets()
        preset_runs = [(name, {}) for name in presets] + [("corner", {"softness": "0.4"})]
        for run_number, (swap, choices) in enumerate(runs + preset_runs):
            preset = None
            if isinstance(swap, str):  # a preset run: its name, and what the model draws
                preset, given = swap, choices
                swap, choices = False, {**presets[preset], **given}
                given = {"preset": preset, **given}
            else:
                given = choices or {}
            out = os.path.join(work, f"mix-{run_number}.nut")
            chosen = [f"{name}={value}" for name, value in given.items()]
            harness.render_with_melt(
                [os.environ.get("MELT") or "melt", "-profile", profile, a, f"out={clip - 1}", b,
                 f"out={clip - 1}",
                 "-mix", str(mix), "-mixer", SERVICE, "progress=0=0;-1=1", f"swap={int(swap)}",
                 *chosen, "-consumer", f"avformat:{out}", "vcodec=rawvideo", "pix_fmt=rgba",
                 "an=1", "real_time=-1"], out)
            got = raw_frames(out, width, height)
            tag = f"melt mix (swap={int(swap)}{''.join(' ' + c for c in chosen)})"
            self.expect(f"{tag} has {2 * clip - mix} frames", len(got) == 2 * clip - mix,
                        f"({len(got)})")
            if len(got) != 2 * clip - mix:
                continue
            head = clip - mix
            for k in range(head):
                self.expectFrameEqual(f"{tag} frame {k} is A's", got[k], frames_a[k], width)
            for k in range(mix):
                outgoing, incoming = frames_a[head + k], frames_b[k]
                if swap:  # MLT hands A over first; swap takes the second as outgoing
                    outgoing, incoming = incoming, outgoing
                expected = model_frame(work, outgoing, incoming, width, height, f"{k}/{mix - 1}",
                                       choices)
                self.expectFrameEqual(f"{tag} transition frame {k} equals the model", got[head + k],
                                      expected, width)
            for k in range(mix, clip):
                self.expectFrameEqual(f"{tag} frame {head + k} is B's", got[head + k], frames_b[k],
                                      width)


class HostStarts(harness.Case):
    """How the tests take a host's start on a busy machine, with stand-ins
    that play the part each host was seen to play."""

    def test_melt_starts(self):
        """A melt that exits 0 with its output empty (MLT's avformat consumer
        ending before its first frame on a busy machine) is started again, said;
        one that does so every time, or writes no file at all, fails the test
        with the cause named. A stand-in for melt plays each part."""
        work = self.work
        fake, out, starts = (os.path.join(work, name) for name in ("melt", "out.nut", "starts"))
        script = ('#!/bin/sh\necho x >> "$STARTS"\n: > "$1"\n'
                  '[ "$(wc -l < "$STARTS")" -gt "$EMPTY" ] && echo frames > "$1"\nexit 0\n')
        with open(fake, "w") as f:
            f.write(script)
        os.chmod(fake, 0o755)
        for empty, says in ((0, None), (2, None),
                            (3, "empty, 3 starts in a row: MLT's avformat consumer ended before "
                                "its first frame each time")):
            if os.path.exists(starts):
                os.remove(starts)
            env = {**os.environ, "STARTS": starts, "EMPTY": str(empty)}
            with self.subTest(empty_starts=empty):
                if says is None:
                    harness.render_with_melt([fake, out], out, env=env)
                    with open(out) as f:
                        self.assertEqual(f.read(), "frames\n")
                else:
                    with self.assertRaises(harness.CommandFailed) as failed:
                        harness.render_with_melt([fake, out], out, env=env)
                    self.assertIn(says, str(failed.exception))
                with open(starts) as f:
                    self.assertEqual(len(f.readlines()), min(empty + 1, harness.MELT_STARTS))
        with self.assertRaises(harness.CommandFailed) as failed:
            harness.render_with_melt(["true"], os.path.join(work, "never.nut"))
        self.assertIn("wrote no", str(failed.exception))


    def test_xvfb_display_number(self):
        """Xvfb writes its display number and then its line break, in two
        writes, and ends when the second finds the pipe closed: the number is
        read up to the line break, and the writer's second write goes through
        however late it comes."""
        for pause in ("0", "0.3"):
            read_end, write_end = os.pipe()
            writer = subprocess.Popen(
                ["sh", "-c", f'printf 4547 >&{write_end}; sleep {pause}; '
                 f'printf "\\n" >&{write_end} || exit 7'],
                pass_fds=(write_end,))
            os.close(write_end)
            try:
                named = xvfb.read_display_line(read_end, 30)
            finally:
                os.close(read_end)
            with self.subTest(pause=pause):
                self.assertEqual(named, "4547")
                self.assertEqual(writer.wait(timeout=30), 0, "the line break found the pipe open")
        read_end, write_end = os.pipe()
        os.close(write_end)  # an Xvfb that ended before it named a display
        self.assertEqual(xvfb.read_display_line(read_end, 30), "")
        os.close(read_end)


# --- GStreamer -------------------------------------------------------------

STILL_WIDTH, STILL_HEIGHT = 333, 221
STILL_CASES = [("0.37", False), ("0.81", False), ("0.37", True)]
# (progress, swap, choices) through GStreamer's property names.
CHOSEN_STILL_CASES = [("0.37", False, MIXED_CHOICES), ("0.81", True, MIXED_CHOICES),
                      ("0.6", False, {"rings": "1", "centre_x": "1", "centre_y": "0",
                                      "easing": "ease-in-out", "softness": "1"})]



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


def gst_property(name, value):
    """A choice as gst-launch-1.0 takes it: hyphens for underscores, a bool
    as true or false."""
    if PARAMETERS[name] == "boolean":
        value = "true" if value == "1" else "false"
    return f"{name.replace('_', '-')}={value}"


def gst_still(work, progress, swap, choices=None):
    """One frame through the element, the two PNGs on sink_0 and sink_1."""
    chosen = [gst_property(name, value) for name, value in (choices or {}).items()]
    out = os.path.join(work, f"gst-{progress}-swap{int(swap)}-{'-'.join(chosen)}.rgba")
    branch = []
    for pad, name in (("sink_0", "a"), ("sink_1", "b")):
        branch += ["filesrc", f"location={os.path.join(work, name + '.png')}", "!", "pngdec",
                   "!", "videoconvert", "!", "video/x-raw,format=RGBA", "!", "imagefreeze",
                   "num-buffers=1", "!", f"m.{pad}"]
    run(["gst-launch-1.0", "-q", ELEMENT, "name=m", f"progress={progress}",
         f"swap={'true' if swap else 'false'}", *chosen, "!", "video/x-raw,format=RGBA", "!",
         "filesink", f"location={out}", *branch])
    with open(out, "rb") as f:
        return f.read()


class Gst(harness.Case):
    def test_gst(self):
        work = self.work
        inspect = run(["gst-inspect-1.0", ELEMENT]).decode()
        self.expect("gst-inspect-1.0 shows progress as a controllable double",
                 re.search(r"progress\s+:.*\n.*controllable.*\n\s+Double", inspect)
                 is not None)
        self.expect("gst-inspect-1.0 shows swap as a boolean",
                    re.search(r"swap\s+:.*\n.*\n\s+Boolean", inspect) is not None)
        gst_types = {"float": "Double", "boolean": "Boolean", "string": "String"}
        self.expect("gst-inspect-1.0 gives rings GStreamer's range for a frei0r number, 0 to 1",
                    re.search(r"rings\s+:.*\n.*\n\s+Double\. Range:\s+0 -\s+1 ", inspect)
                    is not None)
        for name in CHOICES + ["preset"]:
            shown = re.search(rf"{name.replace('_', '-')}\s+:.*\n.*controllable.*\n\s+"
                              rf"{gst_types[PARAMETERS[name]]}", inspect)
            self.expect(f"gst-inspect-1.0 shows {name.replace('_', '-')} as a controllable "
                        f"{gst_types[PARAMETERS[name]]}", shown is not None)
        a, b = make_still_pictures(work)
        for progress, swap in STILL_CASES:
            got = gst_still(work, progress, swap)
            outgoing, incoming = (b, a) if swap else (a, b)
            expected = model_frame(work, outgoing, incoming, STILL_WIDTH, STILL_HEIGHT, progress)
            self.expectFrameEqual(f"gst-launch-1.0 at {progress} (swap={swap}) equals the model",
                                  got, expected, STILL_WIDTH)
        for progress, swap, choices in CHOSEN_STILL_CASES:
            got = gst_still(work, progress, swap, choices)
            outgoing, incoming = (b, a) if swap else (a, b)
            expected = model_frame(work, outgoing, incoming, STILL_WIDTH, STILL_HEIGHT, progress,
                                   choices)
            self.expectFrameEqual(f"gst-launch-1.0 at {progress} (swap={swap}) with "
                                  f"{' '.join(gst_property(*c) for c in choices.items())} equals "
                                  "the choices' model", got, expected, STILL_WIDTH)
        # Each shipped preset by name (GStreamer sets every other property to its
        # default as well), and one with a choice of the user's beside it.
        presets = shipped_presets()
        for progress, preset, given in [("0.37", name, {}) for name in presets] + \
                [("0.7", "fine", {"centre-x": "0.2"})]:
            given = {name.replace("-", "_"): value for name, value in given.items()}
            got = gst_still(work, progress, False, {"preset": preset, **given})
            expected = model_frame(work, a, b, STILL_WIDTH, STILL_HEIGHT, progress,
                                   {**presets[preset], **given})
            self.expectFrameEqual(f"gst-launch-1.0 at {progress} with preset={preset}"
                                  f"{''.join(' ' + gst_property(*c) for c in given.items())} "
                                  "equals the preset's model", got, expected, STILL_WIDTH)


class GstAgainstDll(harness.Case):
    def test_gst_against_dll(self):
        """The RGB channels equal what fxhost renders through the DLL."""
        work = self.work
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
            self.expect(f"gst-launch-1.0 at {progress} (swap={swap}) equals fxhost through the DLL",
                        rgb == dll, harness.first_difference(rgb, dll, STILL_WIDTH, 3))


# --- the plug-in file and its Kdenlive description --------------------------

class Exports(harness.Case):
    def test_exports(self):
        plugin = os.path.join(os.environ["FREI0R_PATH"], "diamondfade.so")
        symbols = run(["nm", "-D", "--defined-only", plugin]).decode().split("\n")
        names = sorted(line.split()[-1] for line in symbols if line.strip())
        expected = sorted(f"f0r_{name}" for name in (
            "init", "deinit", "get_plugin_info", "get_param_info", "construct", "destruct",
            "set_param_value", "get_param_value", "update", "update2"))
        self.expect("the plug-in exports exactly the f0r_* entry points", names == expected,
                    str(names))


class KdenliveDescription(harness.Case):
    def test_kdenlive(self):
        path = os.environ["KDENLIVE_XML"]
        run(["xmllint", "--noout", path])
        root = ElementTree.parse(path).getroot()
        self.expect("Kdenlive: a composition for the MLT service, among the short ones",
                    root.tag == "transition" and root.get("tag") == SERVICE
                    and root.get("id") == SERVICE and root.get("type") == "short")
        self.expect("Kdenlive: the transition has a name", bool(root.findtext("name")))
        kdenlive_types = {"progress": "switch", "swap": "bool", **KDENLIVE_CHOICE_TYPES}
        described = [(p.get("name"), p.get("type")) for p in root.findall("parameter")]
        reported = [name for name, _ in melt_parameters()]
        self.expect("Kdenlive: the parameters the plug-in reports, by name, in order",
                    [name for name, _ in described] == reported, f"{described} vs {reported}")
        self.expect("Kdenlive: progress a switch, swap and outer_first boxes, the numbers "
                    "spinners, easing and preset lists", described == list(kdenlive_types.items()),
                    str(described))
        progress = root.find("parameter[@name='progress']")
        if progress is not None:
            # Unticked (the default) 0 to 1 over the composition, ticked 1 to 0.
            self.expect("Kdenlive: progress runs 0 to 1 over the composition, reversed when ticked",
                        (progress.get("default"), progress.get("min"), progress.get("max")) ==
                        (KDENLIVE_FORWARD, KDENLIVE_FORWARD, KDENLIVE_REVERSED))
        # The choices as resources/choices.json has them: label, range, default
        # and options; Kdenlive shows a constant's stored value times its
        # factor, so none has one and what it stores is what it shows.
        schema = read_schema()
        for choice in schema["choices"]:
            name = choice["name"]
            parameter = root.find(f"parameter[@name='{name}']")
            if parameter is None:
                continue
            self.expect(f"Kdenlive: {name} is labelled {choice['label']!r}",
                        parameter.findtext("name") == choice["label"],
                        parameter.findtext("name"))
            self.expect(f"Kdenlive: {name}'s comment is the schema's hint",
                        parameter.findtext("comment") == choice["hint"])
            if choice["kind"] in ("number", "count"):
                shown = (float(parameter.get("default")), float(parameter.get("min")),
                         float(parameter.get("max")), parameter.get("factor"))
                wanted = (choice["default"], choice["min"], choice["max"], None)
                self.expect(f"Kdenlive: {name} shows {choice['min']} to {choice['max']}, default "
                            f"{choice['default']}, stored as shown", shown == wanted, str(shown))
            elif choice["kind"] == "bool":
                self.expect(f"Kdenlive: {name} a box, unticked by default",
                            parameter.get("default") == str(int(choice["default"])))
            else:
                options = choice["options"]
                self.expect(f"Kdenlive: {name} lists the plug-in's names, {choice['default']} the "
                            "default", parameter.get("paramlist").split(";") ==
                            [option["name"] for option in options]
                            and parameter.get("default") == choice["default"])
                self.expect(f"Kdenlive: {name} shows each option's label",
                            parameter.findtext("paramlistdisplay").split(",") ==
                            [option["label"] for option in options])
        self.expect("Kdenlive: a rings count the plug-in draws as that count",
                    cells_of(16) == 16 and cells_of(0.25) == 16)
        # The presets: none first and the default, then every shipped preset.
        preset = root.find("parameter[@name='preset']")
        if preset is not None:
            names = [schema["preset"]["none"]] + list(shipped_presets())
            self.expect("Kdenlive: Preset lists none and every shipped preset, in order",
                        preset.get("paramlist").split(";") == names
                        and preset.get("default") == schema["preset"]["none"],
                        preset.get("paramlist"))
            self.expect("Kdenlive: Preset shows each preset's name, capitalised",
                        preset.findtext("paramlistdisplay").split(",") ==
                        [schema["preset"]["none_label"]] +
                        [name.capitalize() for name in names[1:]])
            self.expect("Kdenlive: Preset is labelled as the schema has it",
                        preset.findtext("name") == schema["preset"]["label"]
                        and preset.findtext("comment") == schema["preset"]["hint"])


KDENLIVE_CHOICE_TYPES = {"softness": "constant", "outer_first": "bool", "rings": "constant",
                         "centre_x": "constant", "centre_y": "constant", "easing": "list",
                         "preset": "list"}


# --- a real Kdenlive ----------------------------------------------------------

KDENLIVE_FORWARD, KDENLIVE_REVERSED = "0=0;-1=1", "0=1;-1=0"


def kdenlive_clips(work, width, height, fps, clip):
    """Clips A and B of a Kdenlive project (RGB lossless, as MLT decodes them
    exactly), each as (path, its frames)."""
    clips = []
    for source, name in (("testsrc2", "a.mkv"), ("mandelbrot", "b.mkv")):
        path = os.path.join(work, name)
        ffmpeg("-f", "lavfi", "-i", f"{source}=s={width}x{height}:r={fps}", "-frames:v",
               str(clip), "-vf", "format=bgr0", "-c:v", "ffv1", "-pix_fmt", "bgr0", path)
        clips.append((path, raw_frames(path, width, height)))
    return clips
KDENLIVE_SECONDS = 120  # Kdenlive's start-up, well inside the test's TIMEOUT


class KdenliveRun(harness.Case):
    def test_kdenlive_run(self):
        """Kdenlive opens a project holding the composition with no progress
        stored, as when a user drops it between two clips, and sets what the
        description says. That project, with what Kdenlive set, rendered by melt
        as Kdenlive renders: every frame of the composition is the model's at
        k / (N - 1). The description's other settings (Reverse ticked, Swap
        inputs) are rendered from the same project."""
        work = self.work
        width, height, fps, clip, start, length = 320, 240, 25, 40, 25, 15
        (a, frames_a), (b, frames_b) = kdenlive_clips(work, width, height, fps, clip)

        def write_project(name, properties):
            path = os.path.join(work, name)
            with open(path, "w") as f:
                f.write(kdenlive_session.project_xml((a, b), (width, height), fps, clip, start,
                                                     length, SERVICE, properties))
            return path

        kdenlive_session.install_description(work, os.environ["KDENLIVE_XML"])
        plugin_path = os.environ["FREI0R_PATH"]
        # With the stock plug-ins too: without them Kdenlive opens a dialog first.
        frei0r_path = f"{plugin_path}:/usr/lib/frei0r-1"
        try:
            found = kdenlive_session.open_in_kdenlive(work, write_project("dropped.kdenlive", {}),
                                                      SERVICE, frei0r_path, KDENLIVE_SECONDS)
        except kdenlive_session.SessionFailed as error:
            raise harness.CommandFailed(str(error))
        print(f"Kdenlive set: {found}")
        # Every group begun here is stopped, however many there were: an Xvfb
        # whose display no client could open is replaced by another (which a
        # busy machine, or another session's X server, brings about now and
        # then), and a Kdenlive start whose display was refused is made again.
        started = harness.ProcessGroup.started
        left = harness.running_in_groups(set(started))
        self.expect("Kdenlive, its D-Bus session and every Xvfb are stopped, every process of "
                    "their groups", len(started) >= 2 and left == [],
                    f"{len(started)} groups started, still running: {left}")
        self.expect("Kdenlive sets every parameter on a dropped composition",
                    sorted(found) == sorted(PARAMETERS), str(found))
        if "progress" not in found:
            return
        set_choices = {name: found[name] for name in CHOICES if name in found}
        self.expect("Kdenlive sets the choices to the plug-in's defaults",
                    all(drawn(name, set_choices.get(name, "nan")) == drawn(name, value)
                        for name, value in DEFAULT_CHOICES.items())
                    and found.get("preset") == "none", str(found))

        # Ticking the box stores the description's max, as Kdenlive's switch does.
        ticked = ElementTree.parse(os.environ["KDENLIVE_XML"]).getroot().find(
            "parameter[@name='progress']").get("max")
        last = length - 1
        cases = [  # (what, progress, swap, progress of frame k, swapped)
            ("as dropped", found["progress"], found.get("swap", "0"), lambda k: f"{k}/{last}",
             False),
            ("Reverse ticked", ticked, "0", lambda k: repr(1 - k / last), False),
            ("Swap inputs ticked", found["progress"], "1", lambda k: f"{k}/{last}", True),
        ]
        for case, (what, progress, swap, progress_of, swapped) in enumerate(cases):
            # The choices as Kdenlive set them, which the model takes as they are.
            project = write_project(f"render-{case}.kdenlive",
                                    {"progress": progress, "swap": swap, **set_choices})
            out = os.path.join(work, f"render-{case}.nut")
            harness.render_with_melt(
                ["melt", project, "-consumer", f"avformat:{out}", "vcodec=rawvideo",
                 "pix_fmt=rgba", "an=1", "real_time=-1"], out,
                env={**os.environ, "FREI0R_PATH": plugin_path})
            got = raw_frames(out, width, height)
            if len(got) < start + length:
                self.expect(f"Kdenlive project {what}: rendered", False, f"{len(got)} frames")
                continue
            for k in range(length):
                outgoing, incoming = frames_a[start + k], frames_b[k]
                if swapped:
                    outgoing, incoming = incoming, outgoing
                expected = model_frame(work, outgoing, incoming, width, height, progress_of(k),
                                       set_choices)
                self.expectFrameEqual(f"Kdenlive project {what} (progress={progress}, "
                                      f"swap={swap}): composition frame {k} of {length} equals "
                                      "the model", got[start + k], expected, width)


class KdenliveOlderProject(harness.Case):
    def test_kdenlive_older(self):
        """A project saved when rings was a fraction of 64, with a preset picked
        from the description's list and a choice of the user's: Kdenlive opens
        it keeping every value as saved, and melt renders it as the model draws
        the preset under the user's choices (rings 0.1875 still 12 cells)."""
        work = self.work
        width, height, fps, clip, start, length = 160, 90, 25, 12, 6, 6
        (a, frames_a), (b, frames_b) = kdenlive_clips(work, width, height, fps, clip)
        saved = {"progress": KDENLIVE_FORWARD, "swap": "0", "softness": "0.3", "rings": "0.1875",
                 "preset": "corner"}
        project = os.path.join(work, "older.kdenlive")
        with open(project, "w") as f:
            f.write(kdenlive_session.project_xml((a, b), (width, height), fps, clip, start, length,
                                                 SERVICE, saved))
        kdenlive_session.install_description(work, os.environ["KDENLIVE_XML"])
        plugin_path = os.environ["FREI0R_PATH"]
        try:
            found = kdenlive_session.open_in_kdenlive(work, project, SERVICE,
                                                      f"{plugin_path}:/usr/lib/frei0r-1",
                                                      KDENLIVE_SECONDS)
        except kdenlive_session.SessionFailed as error:
            raise harness.CommandFailed(str(error))
        print(f"Kdenlive set: {found}")
        left = harness.running_in_groups(set(harness.ProcessGroup.started))
        self.expect("Kdenlive, its D-Bus session and Xvfb are stopped", left == [], str(left))
        self.expect("Kdenlive keeps the saved values as they are",
                    all(found.get(name) == value for name, value in saved.items()), str(found))
        out = os.path.join(work, "older.nut")
        harness.render_with_melt(["melt", project, "-consumer", f"avformat:{out}",
                                  "vcodec=rawvideo", "pix_fmt=rgba", "an=1", "real_time=-1"], out)
        got = raw_frames(out, width, height)
        if len(got) < start + length:
            self.expect("the older project: rendered", False, f"{len(got)} frames")
            return
        drawn_choices = {**shipped_presets()["corner"], "softness": "0.3", "rings": "0.1875"}
        for k in range(length):
            expected = model_frame(work, frames_a[start + k], frames_b[k], width, height,
                                   f"{k}/{length - 1}", drawn_choices)
            self.expectFrameEqual(f"the older project with preset corner: composition frame {k} "
                                  "equals the model", got[start + k], expected, width)


class KdenliveSavedTimes(harness.Case):
    def test_kdenlive_saves_times(self):
        """Kdenlive, once its monitor has drawn a frame of the composition,
        saves progress as clock times (MLT writes the animation back at its
        frames): the project still renders the model's frames while the
        composition keeps its length, and a composition lengthened after it
        (what a trim of its end stores: a new out) holds the incoming clip
        from the old end on. Ticking Reverse and unticking it stores the
        switch's min, 0=0;-1=1, which then runs over the new length."""
        work = self.work
        width, height, fps, clip, start, length, longer = 320, 240, 25, 60, 25, 25, 35
        (a, frames_a), (b, frames_b) = kdenlive_clips(work, width, height, fps, clip)
        project = os.path.join(work, "saved.kdenlive")
        with open(project, "w") as f:
            f.write(kdenlive_session.project_xml((a, b), (width, height), fps, clip, start, length,
                                                 SERVICE, {"progress": KDENLIVE_FORWARD}))
        kdenlive_session.install_description(work, os.environ["KDENLIVE_XML"])
        plugin_path = os.environ["FREI0R_PATH"]
        # One second and five frames: the playhead inside the composition.
        seek = ["monitor_seek_forward-one-second"] + ["monitor_seek_forward-one-frame"] * 5
        try:
            saved = kdenlive_session.save_after_drawing(
                work, project, SERVICE, f"{plugin_path}:/usr/lib/frei0r-1", KDENLIVE_SECONDS, seek)
        except kdenlive_session.SessionFailed as error:
            raise harness.CommandFailed(str(error))
        left = harness.running_in_groups(set(harness.ProcessGroup.started))
        self.expect("Kdenlive, its D-Bus session and Xvfb are stopped", left == [], str(left))
        last = (length - 1) / fps
        times = f"00:00:00.000=0;00:00:{last:06.3f}=1"
        self.expect("Kdenlive saves a drawn composition's progress as times, as "
                    "docs/linux-editors.md says", saved == times, f"saved {saved!r}")
        if saved != times:
            return

        def render(name, out_frame, progress):
            """The project Kdenlive saved, the composition's out and progress set."""
            tree = ElementTree.parse(project)
            for transition in tree.getroot().iter("transition"):
                names = {p.get("name"): p for p in transition.iter("property")}
                if names.get("mlt_service") is not None and names["mlt_service"].text == SERVICE:
                    transition.set("out", str(out_frame))
                    names["progress"].text = progress
            path = os.path.join(work, name + ".kdenlive")
            tree.write(path, encoding="utf-8", xml_declaration=True)
            out = os.path.join(work, name + ".nut")
            run(["melt", path, "in=0", f"out={start + longer}", "-consumer", f"avformat:{out}",
                 "vcodec=rawvideo", "pix_fmt=rgba", "an=1", "real_time=-1"],
                env={**os.environ, "FREI0R_PATH": plugin_path})
            return raw_frames(out, width, height)

        cases = [  # (what, frames, progress, progress of composition frame k or None for B)
            ("as saved", length, times, lambda k: f"{k}/{length - 1}"),
            ("as saved, then lengthened", longer, times,
             lambda k: f"{k}/{length - 1}" if k < length else None),
            ("lengthened, Reverse ticked and unticked", longer, KDENLIVE_FORWARD,
             lambda k: f"{k}/{longer - 1}"),
        ]
        for case, (what, frames, progress, progress_of) in enumerate(cases):
            got = render(f"case-{case}", start + frames - 1, progress)
            if len(got) < start + frames:
                self.expect(f"{what}: rendered", False, f"{len(got)} frames")
                continue
            for k in range(frames):
                share = progress_of(k)
                expected = (frames_b[k] if share is None else
                            model_frame(work, frames_a[start + k], frames_b[k], width, height,
                                        share))
                self.expectFrameEqual(f"{what}: composition frame {k} of {frames} is "
                                      f"{'B' if share is None else 'the model at ' + share}",
                                      got[start + k], expected, width)


def choice_value(text):
    """A choice's value compared as a number where it is one ("0.125" and
    "0.1250" alike), else as its text."""
    try:
        return float(text)
    except ValueError:
        return text


def shipped_presets():
    """{preset: {name: value}} of the presets every host ships
    (resources/presets.json), in its order, as the plug-in's values with every
    choice (rings a count)."""
    with open(os.environ["PRESETS_TABLE"]) as f:
        table = json.load(f)
    presets = {}
    for name, values in table.items():
        plugin = dict(DEFAULT_CHOICES)
        for choice, value in values.items():
            plugin[choice] = value if isinstance(value, str) else str(int(value)) \
                if isinstance(value, bool) else repr(float(value))
        presets[name] = plugin
    return presets


def read_kdenlive_presets(path):
    """{preset: {name: value}} from a preset file as Kdenlive 22.12 reads one
    (AssetParameterModel::loadPreset): an array of one-key objects, each
    preset an array of {"name", "value"}; None where the shape is not that."""
    with open(path) as f:
        document = json.load(f)
    if not isinstance(document, list):
        return None
    presets = {}
    for entry in document:
        if not isinstance(entry, dict) or len(entry) != 1:
            return None
        (name, parameters), = entry.items()
        if not isinstance(parameters, list) or not all(
                isinstance(p, dict) and isinstance(p.get("name"), str)
                and isinstance(p.get("value"), str) for p in parameters):
            return None
        presets[name] = {p["name"]: p["value"] for p in parameters}
    return presets


class KdenlivePresets(harness.Case):
    def test_kdenlive_presets(self):
        """The preset file Kdenlive reads from its presets folder: each preset
        sets every choice (so that picking one undoes the last) and nothing
        else, to the values the presets stand for; and a Kdenlive project
        with each preset's values, rendered by melt, gives the model's frames
        with those choices."""
        work = self.work
        presets = read_kdenlive_presets(os.environ["KDENLIVE_PRESETS"])
        self.expect("the preset file has the shape Kdenlive reads", presets is not None)
        if presets is None:
            return
        shipped = shipped_presets()
        self.expect("the presets every host ships", sorted(presets) == sorted(shipped),
                    str(list(presets)))
        for name, values in shipped.items():
            got = {choice: drawn(choice, value) for choice, value in presets.get(name, {}).items()}
            self.expect(f"preset {name} sets every choice, as the shipped table has them, and "
                        "the preset list to none",
                        got == {choice: drawn(choice, value)
                                for choice, value in {**values, "preset": "none"}.items()},
                        str(presets.get(name)))
        # A preset picked from the description's own list: every choice at the
        # description's default, as Kdenlive stores a composition's parameters.
        root = ElementTree.parse(os.environ["KDENLIVE_XML"]).getroot()
        listed = {p.get("name"): p.get("default") for p in root.findall("parameter")
                  if p.get("name") in CHOICES}
        width, height, fps, clip, start, length = 160, 90, 25, 12, 6, 6
        (a, frames_a), (b, frames_b) = kdenlive_clips(work, width, height, fps, clip)
        projects = [(f"{name} from the preset file", name, values)
                    for name, values in presets.items()]
        projects += [(f"{name} from the Preset list", name, {**listed, "preset": name})
                     for name in shipped]
        for what, name, values in projects:
            project = os.path.join(work, f"{what.replace(' ', '-')}.kdenlive")
            with open(project, "w") as f:
                f.write(kdenlive_session.project_xml(
                    (a, b), (width, height), fps, clip, start, length, SERVICE,
                    {"progress": KDENLIVE_FORWARD, "swap": "0", **values}))
            out = os.path.join(work, f"{what.replace(' ', '-')}.nut")
            harness.render_with_melt(["melt", project, "-consumer", f"avformat:{out}",
                                      "vcodec=rawvideo", "pix_fmt=rgba", "an=1", "real_time=-1"],
                                     out)
            got = raw_frames(out, width, height)
            if len(got) < start + length:
                self.expect(f"preset {what}: rendered", False, f"{len(got)} frames")
                continue
            for k in range(length):
                expected = model_frame(work, frames_a[start + k], frames_b[k], width, height,
                                       f"{k}/{length - 1}", shipped[name])
                self.expectFrameEqual(f"preset {what}: composition frame {k} equals the model",
                                      got[start + k], expected, width)


class Install(harness.Case):
    def test_install(self):
        """cmake --install with DESTDIR, as make install runs it."""
        work = self.work
        stage = os.path.join(work, "stage")
        run([os.environ["CMAKE_COMMAND"], "--install", os.environ["BUILD_DIR"], "--prefix",
             "/usr/local"], env={**os.environ, "DESTDIR": stage})
        plugin_dir = os.path.join(stage, "usr", "local", "lib", "frei0r-1")
        xml = os.path.join(stage, "usr", "local", "share", "kdenlive", "transitions",
                           "frei0r_diamondfade.xml")
        self.expect("installed in $PREFIX/lib/frei0r-1",
                    os.path.isfile(os.path.join(plugin_dir, "diamondfade.so")))
        self.expect("Kdenlive description installed", os.path.isfile(xml))
        self.expect("Kdenlive presets installed beside the maps, for the user to copy",
                    os.path.isfile(os.path.join(stage, "usr", "local", "share", "diamondfade",
                                                "kdenlive", "frei0r.diamondfade.json")))
        lumas = os.path.join(stage, "usr", "local", "share", "diamondfade", "lumas")
        self.expect("luma maps installed in $PREFIX/share/diamondfade/lumas",
                    sorted(os.listdir(lumas)) == sorted(f"diamondfade-{size}.png"
                                                        for size in LUMA_SIZES)
                    if os.path.isdir(lumas) else False)
        self.expect("diamondfade-luma installed in $PREFIX/bin, runnable",
                    os.access(os.path.join(stage, "usr", "local", "bin", "diamondfade-luma"),
                              os.X_OK))
        listed = run(["melt", "-query", "transitions"],
                     env={**os.environ, "FREI0R_PATH": plugin_dir}).decode()
        self.expect("melt finds the installed plug-in", f"  - {SERVICE}\n" in listed)


# --- the luma maps in MLT's wipes -----------------------------------------------

LUMA_SIZES = ["1920x1080", "1440x1080", "1080x1920", "1080x1080"]  # as the build makes them
LUMA_FRAMES = 25  # one second at 25 frames a second
# The largest difference in B's share from the plug-in's, per pixel and
# frame, that docs/luma-maps.md states for softness 1 (measured: 0.137 and 0.106).
LUMA_BOUNDS = {"luma": 0.14, "wipe": 0.11}
LUMA_MEAN_BOUND = 0.035  # measured 0.030 and 0.029
LUMA_MIDDLE_BOUND = 0.01  # measured 0.008 and 0
# melt on a heavily loaded machine now and then ends its output early (0 bytes,
# MLT's start race that harness.render_with_melt names, or fewer frames than
# asked), though the same command gives every frame when run again; a short
# output is tried again, said, and a third fails the test.
MELT_TRIES = harness.MELT_STARTS


def luma_transition(kind, luma_map, softness):
    """MLT's luma (Shotcut's Custom..., Kdenlive's Luma) or composite as
    Kdenlive 22.12's Wipe sets it, over the whole clip pair."""
    if kind == "luma":
        return ["-transition", "luma", f"resource={luma_map}", f"softness={softness}"]
    return ["-transition", "composite", f"luma={luma_map}", f"softness={softness}",
            "geometry=0=0% 0% 100% 100% 0%;-1=0% 0% 100% 100% 100%", "aligned=0", "fill=1"]


def melt_black_to_white(profile, frames, transition):
    """melt's command for FRAMES frames from a black A to a white B, written
    as raw RGBA on standard output."""
    last = str(frames - 1)
    return ["melt", "-profile", profile, "color:0x000000ff", f"out={last}", "-track",
            "color:0xffffffff", f"out={last}", *transition, "in=0", f"out={last}", "a_track=0",
            "b_track=1", "-consumer", "avformat:pipe:1", "f=rawvideo", "vcodec=rawvideo",
            "pix_fmt=rgba", "an=1", "real_time=-1"]


def plain_levels(work, profile, kind, width, height):
    """The red levels MLT's wipe gives plain A and plain B: its YUV 4:2:2 path
    turns white into 254. A 2 x 1 map, black then white, shows A on the
    right of the first frame and B on the left of the second."""
    halves = os.path.join(work, "halves.pgm")
    with open(halves, "wb") as f:
        f.write(b"P5\n2 1\n255\n\x00\xff")
    frame = width * height * 4
    for attempt in range(MELT_TRIES):
        data = run(melt_black_to_white(profile, 2, luma_transition(kind, halves, 0)))
        if len(data) == 2 * frame:
            break
        print(f"melt gave {len(data)} bytes for two {width}x{height} frames (try {attempt + 1})")
    else:
        raise harness.CommandFailed(f"melt gave {len(data)} bytes for two {width}x{height} frames")
    middle_row = height // 2 * width * 4
    return data[middle_row + (width - 1) * 4], data[frame + middle_row]


def compare_melt_wipe(profile, kind, luma_map, width, height, level_a, level_b):
    """The comparison's finished process, melt's frames piped straight into it."""
    melt = subprocess.Popen(melt_black_to_white(profile, LUMA_FRAMES,
                                                luma_transition(kind, luma_map, 1)),
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        return subprocess.run([os.environ["LUMA_SHARE"], "-", str(width), str(height),
                               str(LUMA_FRAMES), str(LUMA_FRAMES - 1), str(level_a),
                               str(level_b)], stdin=melt.stdout, capture_output=True)
    finally:
        melt.stdout.close()
        melt.kill()
        melt.wait()


def share_difference(work, profile, kind, luma_map, width, height):
    """(largest, mean, largest of each frame) difference in B's share from the plug-in's over a
    LUMA_FRAMES-frame wipe, frame k against the plug-in at k / (N - 1). melt
    pipes its frames straight into the comparison: nothing is stored."""
    level_a, level_b = plain_levels(work, profile, kind, width, height)
    for attempt in range(MELT_TRIES):
        done = compare_melt_wipe(profile, kind, luma_map, width, height, level_a, level_b)
        if b"fewer than" not in done.stderr:
            break
        print(f"melt gave fewer than {LUMA_FRAMES} frames (try {attempt + 1})")
    if done.returncode != 0:
        raise harness.CommandFailed("luma_share_difference failed: "
                                    f"{done.stderr.decode(errors='replace')}")
    text = done.stdout.decode()
    print(f"{kind} {width}x{height} (A {level_a}, B {level_b}): " + text.splitlines()[0])
    largest = float(re.search(r"^largest (\S+)", text, re.MULTILINE).group(1))
    mean = float(re.search(r"^mean (\S+)", text, re.MULTILINE).group(1))
    by_frame = [float(value) for value in
                re.search(r"^by frame (.*)$", text, re.MULTILINE).group(1).split()]
    return largest, mean, by_frame


class Luma(harness.Case):
    def test_luma(self):
        """Each shipped map, and one made at a size asked for, in MLT's luma and
        in Kdenlive's Wipe at softness 1: B's share stays within the bounds the
        docs/luma-maps.md states of the plug-in's, frame by frame."""
        work = self.work
        lumas = os.path.join(os.environ["BUILD_DIR"], "lumas")
        asked = os.path.join(work, "diamondfade-1280x720.png")
        run([luma_command(), "1280x720", asked])
        maps = [(os.path.join(lumas, f"diamondfade-{size}.png"), size) for size in LUMA_SIZES]
        for luma_map, size in maps + [(asked, "1280x720")]:
            width, height = (int(side) for side in size.split("x"))
            profile = os.path.join(work, f"profile-{size}")
            write_profile(profile, width, height, 25)
            for kind, bound in LUMA_BOUNDS.items():
                largest, mean, by_frame = share_difference(work, profile, kind, luma_map, width,
                                                           height)
                self.expect(f"{kind} through the {size} map: B's share within {bound} of the "
                            "plug-in's", largest <= bound, f"({largest})")
                self.expect(f"{kind} through the {size} map: mean difference within "
                            f"{LUMA_MEAN_BOUND}", mean <= LUMA_MEAN_BOUND, f"({mean})")
                # The same rings: on the middle frame (the plug-in at 0.5) each group
                # shows one clip, where a dissolve or a wrong map is half-way or worse.
                middle = by_frame[(LUMA_FRAMES - 1) // 2]
                self.expect(f"{kind} through the {size} map: the middle frame within "
                            f"{LUMA_MIDDLE_BOUND} of the plug-in's", middle <= LUMA_MIDDLE_BOUND,
                            f"({middle})")


def luma_command():
    return os.path.join(os.environ["BUILD_DIR"], "bin", "diamondfade-luma")


class LumaCommand(harness.Case):
    def test_luma_command(self):
        """diamondfade-luma as a user runs it: what it writes, and a one-line
        refusal with exit status 2 for every mistake, leaving files alone."""
        work = self.work
        png, pgm = os.path.join(work, "map.png"), os.path.join(work, "map.pgm")
        run([luma_command(), "321x241", png])
        run([luma_command(), "321x241", pgm])
        # A real decoder reads the PNG as the same picture as the PGM.
        decoded = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", png, "-f", "rawvideo",
                       "-pix_fmt", "gray", "-"])
        with open(pgm, "rb") as f:
            stored = f.read()
        header = b"P5\n321 241\n255\n"
        self.expect("the PGM is a P5 header and the map", stored.startswith(header)
                    and len(stored) == len(header) + 321 * 241)
        self.expect("FFmpeg decodes the PNG to the PGM's picture", decoded == stored[len(header):])

        keep = os.path.join(work, "keep.png")
        with open(keep, "wb") as f:
            f.write(b"the user's file")
        missing_folder = os.path.join(work, "no-such-folder", "map.png")
        cases = [  # (what, arguments)
            ("no arguments", []),
            ("one argument", ["1920x1080"]),
            ("too small", ["7x8", keep]),
            ("too large", ["16385x8", keep]),
            ("not a size", ["big", keep]),
            ("a size with a line break", ["19\n20x1080", keep]),
            ("an extension it does not write", ["64x64", os.path.join(work, "map.jpg")]),
            ("a folder that does not exist", ["64x64", missing_folder]),
            ("an option it does not know", ["--size", "64x64"]),
            ("easing, which a map has not", ["--easing", "ease-in", "64x64", keep]),
            ("softness above 1", ["--softness", "1.5", "64x64", keep]),
            ("softness with no value", ["64x64", keep, "--softness"]),
            ("an odd number of rings", ["--rings", "9", "64x64", keep]),
            ("too many rings", ["--rings", "66", "64x64", keep]),
            ("a centre with one number", ["--centre", "0.5", "64x64", keep]),
            ("a centre outside the picture", ["--centre", "0.5,1.2", "64x64", keep]),
        ]
        for what, arguments in cases:
            done = subprocess.run([luma_command(), *arguments], capture_output=True)
            message = done.stderr.decode(errors="replace")
            self.expect(f"diamondfade-luma refuses {what} with status 2 and one line",
                        done.returncode == 2 and message.count("\n") == 1
                        and done.stdout == b"", f"({done.returncode}: {message!r})")
        with open(keep, "rb") as f:
            self.expect("a refused run leaves the file it named as it was",
                        f.read() == b"the user's file")
        self.expect("nothing is left behind in a folder that does not exist",
                    not os.path.exists(os.path.dirname(missing_folder)))
        leftovers = [name for name in os.listdir(work) if name.endswith(".part")]
        self.expect("no partial file is left", leftovers == [], str(leftovers))
        # The choices, before or after the arguments: a map of its own, whole,
        # whose pixels luma_map_test.cpp holds to the model.
        maps = {}
        for what, before, after in [
                ("plain", [], []),
                ("corner", ["--rings", "16", "--centre", "0,0"], []),
                ("options last", [], ["--outer-first", "--softness", "0.5"]),
                ("options first", ["--softness", "0.5", "--outer-first"], [])]:
            path = os.path.join(work, f"{what.replace(' ', '-')}.pgm")
            run([luma_command(), *before, "64x48", path, *after])
            with open(path, "rb") as f:
                maps[what] = f.read()
        self.expect("diamondfade-luma with choices writes maps of their own, the same wherever "
                    "the options stand",
                    all(len(m) == len(maps["plain"]) for m in maps.values())
                    and maps["corner"] != maps["plain"] and maps["options last"] != maps["plain"]
                    and maps["options last"] == maps["options first"])
        version = run([luma_command(), "--version"]).decode()
        self.expect("--version names the command", version.startswith("diamondfade-luma "))
        self.expect("--help says what it does", b"luma map" in run([luma_command(), "--help"]))


# Each ctest entry's name for its group of cases.
CHECKS = {
    "melt-query": MeltQuery,
    "melt-render": MeltRender,
    "host-starts": HostStarts,
    "gst": Gst,
    "gst-dll": GstAgainstDll,
    "exports": Exports,
    "kdenlive": KdenliveDescription,
    "kdenlive-run": KdenliveRun,
    "kdenlive-saved-times": KdenliveSavedTimes,
    "kdenlive-presets": KdenlivePresets,
    "kdenlive-older": KdenliveOlderProject,
    "luma": Luma,
    "luma-command": LumaCommand,
    "install": Install,
}


if __name__ == "__main__":
    harness.main(f"usage: hosts_test.py {{{'|'.join(CHECKS)}}} WORK_DIR", CHECKS, fresh_work=True)
