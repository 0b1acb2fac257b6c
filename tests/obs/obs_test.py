#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The OBS module in libobs, headless: OBS's own image sources drawn through
the transition under Xvfb on Mesa's llvmpipe, every frame OBS's video output
gives compared byte for byte with the test model.

Usage: obs_test.py CHECK WORK_DIR  (CHECK: a key of CHECKS at the end)
The environment names the tools: OBS_FRAMES (the libobs driver), OBS_PLUGIN_DIR
(the module's folder in the build: bin/64bit/ and data/), MODEL_FRAME
(rgba_model_frame), CHOSEN_MODEL_FRAME (obs_model_frame: the model with
choices), LUMA_TOOL (diamondfade-luma).
"""
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import zlib

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TESTS, "support"))
import harness  # noqa: E402
from harness import ProcessGroup, run  # noqa: E402
from xvfb import start_usable_xvfb  # noqa: E402

TRANSITION = "diamond_fade_transition"
OBS_PLUGINS = "/usr/lib/x86_64-linux-gnu/obs-plugins"
OBS_DATA = "/usr/share/obs/obs-plugins"


def write_png(path, width, height, rgb):
    """An 8-bit RGB PNG of the rows in RGB (width * 3 bytes each, top first)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2,
                                                                 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def picture(width, height, seed):
    """Noise over every byte value: a fault in any byte's blend shows."""
    generator = random.Random(seed)
    return bytes(generator.getrandbits(8) for _ in range(width * height * 3))


def as_bgra(rgb):
    """RGB bytes as OBS's BGRA output gives them, opaque."""
    out = bytearray(len(rgb) // 3 * 4)
    out[0::4], out[1::4], out[2::4] = rgb[2::3], rgb[1::3], rgb[0::3]
    out[3::4] = b"\xff" * (len(rgb) // 3)
    return bytes(out)


def single(value):
    """VALUE rounded to the nearest single-precision number, as a double."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def exact_text(value):
    """A double's decimal that reads back as exactly that double."""
    return repr(value)


class Scene:
    """Two pictures A and B at a size, as PNG for OBS and BGRA for the model."""

    def __init__(self, work, width, height):
        self.work, self.width, self.height = work, width, height
        self.rgb = {"a": picture(width, height, 1), "b": picture(width, height, 2)}
        self.png = {}
        for name, rgb in self.rgb.items():
            self.png[name] = os.path.join(work, f"{name}-{width}x{height}.png")
            write_png(self.png[name], width, height, rgb)
        self.bgra = {name: as_bgra(rgb) for name, rgb in self.rgb.items()}

    def model(self, progress, swap=False):
        """The plug-in's frame at PROGRESS (a single-precision value)."""
        return self.run_model(os.environ["MODEL_FRAME"], progress, swap, [])

    def chosen_model(self, progress, choices, swap=False):
        """The model's frame with CHOICES (model_choices') at PROGRESS."""
        values = [choices[key] for key in ("softness", "outer_first", "cells", "centre_x",
                                           "centre_y", "easing")]
        return self.run_model(os.environ["CHOSEN_MODEL_FRAME"], progress, swap,
                              [str(int(v)) for v in values])

    def run_model(self, tool, progress, swap, choice_arguments):
        """TOOL's frame of A and B (B and A with SWAP) at PROGRESS:
        TOOL A B WIDTH HEIGHT PROGRESS OUT [CHOICES]."""
        outgoing, incoming = (self.bgra["b"], self.bgra["a"]) if swap else (self.bgra["a"],
                                                                            self.bgra["b"])
        paths = [os.path.join(self.work, n) for n in ("model-a.raw", "model-b.raw", "model.raw")]
        for path, frame in zip(paths, (outgoing, incoming)):
            with open(path, "wb") as f:
                f.write(frame)
        run([tool, paths[0], paths[1], str(self.width), str(self.height), exact_text(progress),
             paths[2]] + choice_arguments)
        with open(paths[2], "rb") as f:
            return f.read()


def module_list(work, transitions_data):
    """OBS's image source and transitions, and the module of this build."""
    path = os.path.join(work, "modules.txt")
    plugin = os.environ["OBS_PLUGIN_DIR"]
    with open(path, "w") as f:
        f.write(f"{OBS_PLUGINS}/image-source.so\t{OBS_DATA}/image-source\n")
        f.write(f"{OBS_PLUGINS}/obs-transitions.so\t{transitions_data}\n")
        f.write(f"{plugin}/bin/64bit/diamond-fade.so\t{plugin}/data\n")
    return path


def transitions_data_with_map(work, width, height):
    """A copy of OBS's obs-transitions data folder whose luma wipe list has the
    transition's map at WIDTH x HEIGHT, as the luma map's instructions add it."""
    data = os.path.join(work, "obs-transitions")
    shutil.rmtree(data, ignore_errors=True)
    shutil.copytree(f"{OBS_DATA}/obs-transitions", data)
    run([os.environ["LUMA_TOOL"], f"{width}x{height}",
         os.path.join(data, "luma_wipes", "diamondfade.png")])
    return data


def draw_in_obs(work, scene, cases, transitions_data, read_main=False, modules=None,
                driver=None, driver_environment=None):
    """Frames OBS draws for CASES [(source, settings JSON, t)]: a list of
    (bytes, the time OBS reports); draw_in_obs.transitions then holds the
    transitions OBS offered, {id: name}, draw_in_obs.modules the
    modules' binaries, and draw_in_obs.properties, .items and .defaults the
    module transition's properties, list items and defaults as OBS gives
    them (obs_frames' ListProperties), .picked the settings after each
    preset picked, .updates and .output_flags the updates made in each
    "updates" case and the transition's flags as libobs gives them, and
    .log OBS's log. MODULES names a module list in
    place of module_list's. READ_MAIN reads each from the source's
    picture in OBS's main render instead of the video output. DRIVER names
    another build of the driver, run with DRIVER_ENVIRONMENT added. Xvfb and the driver run in process groups
    of their own and are stopped with everything they started."""
    lines, outputs = [], []
    for index, (source, settings, t) in enumerate(cases):
        outputs.append(os.path.join(work, f"frame-{index}.bgra"))
        lines.append(f"{source}\t{settings}\t{exact_text(t)}\t{outputs[-1]}\n")
    case_file = os.path.join(work, "cases.txt")
    with open(case_file, "w") as f:
        f.writelines(lines)
    home = harness.fresh_folder(os.path.join(work, "home"))
    server, display = start_usable_xvfb()
    with server:
        environment = dict(os.environ, DISPLAY=display, HOME=home,
                           XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
                           **(driver_environment or {}))
        modules = modules or module_list(work, transitions_data)
        with ProcessGroup([driver or os.environ["OBS_FRAMES"], modules,
                           str(scene.width), str(scene.height), scene.png["a"], scene.png["b"],
                           case_file] + (["main"] if read_main else []), env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as driver:
            try:
                out, err = driver.process.communicate(timeout=400)
            except subprocess.TimeoutExpired:
                raise harness.CommandFailed("the libobs driver did not finish in 400 s")
        if driver.process.returncode != 0:
            raise harness.CommandFailed(f"the libobs driver failed ({driver.process.returncode}):"
                                        f"\n{out.decode(errors='replace')[-3000:]}"
                                        f"{err.decode(errors='replace')[-3000:]}")
    lines = out.decode().splitlines()
    read_listing(draw_in_obs, lines)
    draw_in_obs.picked = [json.loads(line[len("settings="):]) for line in lines
                          if line.startswith("settings=")]
    draw_in_obs.updates = [int(line[len("updates="):]) for line in lines
                           if line.startswith("updates=")]
    draw_in_obs.output_flags = [int(line[len("output_flags="):]) for line in lines
                                if line.startswith("output_flags=")]
    draw_in_obs.log = err.decode(errors="replace")
    draw_in_obs.defaults = next((json.loads(line[len("defaults="):]) for line in lines
                                 if line.startswith("defaults=")), None)
    return frames_and_times(outputs, lines)


def frames_and_times(outputs, lines):
    """The driver's frames, read from the files it wrote, each with the
    time it drew (its t= lines, in order)."""
    times = [line[2:] for line in lines if line.startswith("t=")]
    frames = []
    for path in outputs:
        with open(path, "rb") as f:
            frames.append(f.read())
    return list(zip(frames, times))


def read_listing(into, lines):
    """What the libobs driver lists of the modules it loaded (its lines
    module=, transition=, property=, item=), as attributes of `into`."""
    into.modules = [line[len("module="):].split("\t")[0] for line in lines
                    if line.startswith("module=")]
    into.transitions = dict(line[len("transition="):].split("\t", 1) for line in lines
                            if line.startswith("transition="))
    into.properties = [tuple(line[len("property="):].split("\t")) for line in lines
                       if line.startswith("property=")]
    into.items = [tuple(line[len("item="):].split("\t")) for line in lines
                  if line.startswith("item=")]


def differences(got, expected):
    """(bytes that differ, the largest difference, the largest expected byte
    among those that differ)."""
    count = largest = darkest = 0
    for g, e in zip(got, expected):
        if g != e:
            count += 1
            largest = max(largest, abs(g - e))
            darkest = max(darkest, e)
    return count, largest, darkest


# Every whole percent once, between its steps (each weight of B in both
# halves), and the progress values at the rule's edges.
EVERY_PERCENT = [single((percent + 0.5) / 100) for percent in range(100)]
EDGES = [0.0, single(0.29), single(0.7), single(0.49), 0.5, single(0.99999994),
         single(1e-7)]
SOME = [single(t) for t in (0.1, 0.3, 0.5, 0.6, 0.9)]
DEFAULTS = '{"reverse": false, "swap_inputs": false}'
LUMA_WIPE = ("wipe_transition", '{"luma_image": "diamondfade.png", "luma_softness": 1.0}')


def plain(times):
    return [(TRANSITION, "{}", t) for t in times]


def expected_frame(scene, settings, t):
    """The model's frame for the module with SETTINGS at OBS's time T."""
    reverse = '"reverse": true' in settings
    return scene.model(single(1.0 - t) if reverse else t, swap='"swap_inputs": true' in settings)


class Frames(harness.Case):
    def test_frames_equal_the_model(self):
        """At 640 x 360, where OBS draws an image source exactly, OBS's video
        output: every frame of the module equals the model's at every whole
        percent and the edges of the progress rule, with the defaults written
        out, Reverse, Swap inputs and both; and the same comparison fails on
        OBS's luma wipe through the transition's map."""
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        data = transitions_data_with_map(self.work, width, height)
        choices = [(TRANSITION, settings, t) for settings in
                   (DEFAULTS, '{"reverse": true}', '{"swap_inputs": true}',
                    '{"reverse": true, "swap_inputs": true}') for t in (single(0.3), single(0.8))]
        cases = plain(EVERY_PERCENT + EDGES) + choices
        drawn = draw_in_obs(self.work, scene, cases + [LUMA_WIPE + (single(0.3),),
                                                       ("image_a", "{}", 0.0)], data)
        for (source, settings, t), (frame, reported) in zip(cases, drawn):
            with self.subTest(settings=settings, t=t):
                self.assertEqual(single(float(reported)), t, "OBS passed another time")
                self.assertFrameEqual(frame, expected_frame(scene, settings, t), width)

        count, largest, _ = differences(drawn[len(cases)][0], scene.model(single(0.3)))
        print(f"OBS's luma wipe through the map at 0.3: {count} bytes differ, by up to {largest}")
        self.expect("the comparison fails on OBS's luma wipe through the transition's map",
                    count > 0, "the luma wipe drew the model's frame")
        self.expectFrameEqual("OBS's plain image source at 640x360 is the PNG",
                              drawn[-1][0], scene.bgra["a"], width)
        self.expect("Xvfb and the driver are stopped, every process of their groups",
                    not harness.running_in_groups(set(ProcessGroup.started)),
                    str(harness.running_in_groups(set(ProcessGroup.started))))


class Sizes(harness.Case):
    def test_sizes(self):
        """Frame sizes whose bands are uneven, whose slopes round in single
        precision, and below 8 x 8, read from OBS's main render (any size,
        where the video output takes only even sides): the module's frames
        equal the model's on OBS's own pictures of A and B, which at these
        sizes OBS's image draw need not give as the PNG."""
        for width, height in ((160, 112), (1001, 563), (13, 9), (9, 13), (7, 7)):
            with self.subTest(size=f"{width}x{height}"):
                work = harness.fresh_folder(os.path.join(self.work, f"{width}x{height}"))
                scene = Scene(work, width, height)
                cases = [("image_a", "{}", 0.0), ("image_b", "{}", 0.0)] + plain(SOME + EDGES)
                drawn = draw_in_obs(work, scene, cases, f"{OBS_DATA}/obs-transitions",
                                    read_main=True)
                scene.bgra = {"a": drawn[0][0], "b": drawn[1][0]}
                for (source, settings, t), (frame, _) in zip(cases[2:], drawn[2:]):
                    self.assertFrameEqual(frame, expected_frame(scene, settings, t), width,
                                          msg=f"{width}x{height} at {t}")


def left_neighbours_brighter(got, expected, width, pixel_bytes=4):
    """Whether every byte that differs has, in EXPECTED, a brighter byte in
    the same channel of the pixel to its left."""
    for at, (g, e) in enumerate(zip(got, expected)):
        if g != e and (at // pixel_bytes % width == 0 or expected[at - pixel_bytes] <= e):
            return False
    return True


class FullHd(harness.Case):
    def test_full_hd(self):
        """At 1920 x 1080: where OBS's frames differ from the model's on the
        PNGs, and why. OBS's image loading gives the PNG's bytes exactly; its
        image source's draw (a linear-filtered sample in linear light, encoded
        back to sRGB) already differs by 1 in dark bytes, and the video
        output's own redraw of the canvas (the same kind of draw) adds up to 1
        more; the module's own frames, read from the main render, are the
        model's on OBS's pictures of A and B byte for byte."""
        width, height = 1920, 1080
        scene = Scene(self.work, width, height)
        pngs = dict(scene.bgra)
        data = f"{OBS_DATA}/obs-transitions"
        probes = [("loaded_a", "{}", 0.0), ("image_a", "{}", 0.0), ("image_b", "{}", 0.0)]
        output = draw_in_obs(self.work, scene, probes + plain(SOME), data)
        main = draw_in_obs(self.work, scene, probes + plain(SOME), data, read_main=True)

        self.expectFrameEqual("OBS's image loading gives the PNG's bytes", output[0][0],
                              pngs["a"], width)
        image_drawn = differences(main[1][0], pngs["a"])
        image_output = differences(output[1][0], pngs["a"])
        print(f"image source drawn, main render: {image_drawn[0]} bytes differ by up to "
              f"{image_drawn[1]}; through the video output: {image_output[0]} by up to "
              f"{image_output[1]}; every one a byte of at most {image_output[2]}")
        self.expect("the image source's draw differs only in dark bytes, by 1",
                    image_drawn[1] <= 1 and image_drawn[2] <= 20, str(image_drawn))
        self.expect("each byte it changes has a brighter left neighbour: a sample a hair "
                    "left of the texel's centre", left_neighbours_brighter(
                        main[1][0], pngs["a"], width), "")

        largest = 0
        for (source, settings, t), (frame, _) in zip(plain(SOME), output[3:]):
            count, off, darkest = differences(frame, scene.model(t))
            largest = max(largest, off)
            print(f"t={t}: video output against the model on the PNGs: {count} bytes of "
                  f"{len(frame)} differ, by up to {off}")
        self.expect("the video output is within 2 of the model on the PNGs", largest <= 2,
                    str(largest))

        scene.bgra = {"a": main[1][0], "b": main[2][0]}
        for (source, settings, t), (frame, _) in zip(plain(SOME), main[3:]):
            self.expectFrameEqual(f"main render at {t}: the model on OBS's pictures", frame,
                                  expected_frame(scene, settings, t), width)


def search_paths(work, name, paths):
    """A module list of search paths only: OBS loads what it finds there and
    in its default folders, as OBS Studio starts."""
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.writelines(f"search\t{binary}\t{data}\n" for binary, data in paths)
    return path


class Install(harness.Case):
    def test_install(self):
        """make install's files where Debian's OBS looks, and the build's
        folder laid out as a per-user plug-in: OBS finds the module in each by
        its own search, lists "Diamond Fade" among its transitions beside its
        own, offers the presets of its data folder, and draws the model's frame."""
        stage = os.path.join(self.work, "stage")
        run([os.environ["CMAKE_COMMAND"], "--install", os.environ["BUILD_DIR"], "--prefix", "/usr"],
            env={**os.environ, "DESTDIR": stage})
        library = os.path.join(stage, "usr/lib/x86_64-linux-gnu/obs-plugins")
        data = os.path.join(stage, "usr/share/obs/obs-plugins")
        self.expect("the module in $PREFIX/lib/<multiarch>/obs-plugins",
                    os.path.isfile(os.path.join(library, "diamond-fade.so")))
        for name in ("diamond_fade_transition.effect", "presets.json", "locale/en-US.ini"):
            self.expect(f"its {name} in $PREFIX/share/obs/obs-plugins/diamond-fade",
                        os.path.isfile(os.path.join(data, "diamond-fade", name)))
        per_user = os.path.dirname(os.environ["OBS_PLUGIN_DIR"])  # holds diamond-fade/
        layouts = {
            "installed": [(library, os.path.join(data, "%module%"))],
            "per-user": [(os.path.join(per_user, "%module%", "bin", "64bit"),
                          os.path.join(per_user, "%module%", "data"))],
        }
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        for layout, paths in layouts.items():
            with self.subTest(layout=layout):
                drawn = draw_in_obs(self.work, scene, plain([single(0.3)]), None,
                                    modules=search_paths(self.work, f"{layout}.txt", paths))
                offered = draw_in_obs.transitions
                self.assertIn(os.path.join(paths[0][0].replace("%module%", "diamond-fade"),
                                           "diamond-fade.so"), draw_in_obs.modules,
                              "OBS's search found the module there")
                self.assertEqual(offered.get(TRANSITION), "Diamond Fade", str(offered))
                self.assertIn("fade_transition", offered, "OBS's own transitions are listed too")
                self.assertIn(("preset", TEXT["Preset.fine"], "fine"), draw_in_obs.items,
                              "the presets file is found there")
                self.assertFrameEqual(drawn[0][0], scene.model(single(0.3)), width)


def number(value, default):
    """A setting as the module reads it: a number as a float (the driver's
    "NaN", "Infinity" and "-Infinity" stand for those doubles), anything
    else (a text, a flag) the default."""
    stand_ins = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}
    if isinstance(value, str) and value in stand_ins:
        return stand_ins[value]
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return float(default)
    return float(value)


def fraction(value, scale, default):
    """A 0 to 1 setting in SCALEths, truncated and clamped; NaN the default."""
    value = number(value, default)
    if math.isnan(value):
        return round(default * scale)
    return math.trunc(min(1.0, max(0.0, value)) * scale)


def even_cells(value):
    """Rings as cells across: made even (rounding down) and kept to 8 to 64;
    NaN 8."""
    value = number(value, 8)
    if math.isnan(value):
        return 8
    return int(min(64, max(8, 2 * math.floor(min(64.0, max(8.0, value)) / 2))))


def easing_of(value):
    """The easing list's value: 0 to 3 as whole numbers, else linear."""
    value = number(value, 0)
    return int(value) if value in (0, 1, 2, 3) else 0


def model_choices(settings):
    """The model's choices for the module's SETTINGS (a dict), as its
    properties say: Softness and Centre X, Y 0 to 1 (Y from the top, which
    the model takes as it is), Rings made even and kept to 8 to 64, Easing
    0 to 3 (anything else linear); every number read as a double, so that
    a value past the ends clamps to the nearer end."""
    return {"softness": fraction(settings.get("softness", 0.0), 256, 0.0),
            "outer_first": settings.get("outer_first", False) is True,
            "cells": even_cells(settings.get("rings", 8)),
            "centre_x": fraction(settings.get("centre_x", 0.5), 65536, 0.5),
            "centre_y": fraction(settings.get("centre_y", 0.5), 65536, 0.5),
            "easing": easing_of(settings.get("easing", 0))}


def chosen_expected(scene, settings, t):
    """The model's frame for the module with SETTINGS (a dict) at OBS's time T."""
    progress = single(1.0 - t) if settings.get("reverse") is True else t
    return scene.chosen_model(progress, model_choices(settings),
                              swap=settings.get("swap_inputs", False) is True)


# The presets every host ships (resources/presets.json), easing by name,
# as the settings of a named transition in OBS, easing by its list value.
EASING_NAMES = ["linear", "ease-in", "ease-out", "ease-in-out"]
with open(os.path.join(os.path.dirname(TESTS), "resources", "presets.json")) as f:
    PRESETS = {name: {key: EASING_NAMES.index(value) if key == "easing" else value
                      for key, value in values.items()}
               for name, values in json.load(f).items()}

# Each choice alone, the presets, all of them together with OBS's own two,
# and values at and past the ends of the ranges (odd and too many rings, an
# unknown easing).
CHOSEN = {
    **PRESETS,
    "ease in": {"easing": 1},
    "ease out": {"easing": 2, "centre_x": 0.7, "centre_y": 0.2},
    "softness alone at 1": {"softness": 1.0},
    "all": {"softness": 1.0, "outer_first": True, "rings": 64, "centre_x": 0.3,
            "centre_y": 0.8, "easing": 2, "reverse": True, "swap_inputs": True},
    "past the ends": {"rings": 13, "centre_x": 1.0, "centre_y": 1.0, "easing": 7,
                      "softness": 0.999},
    "more rings than 64": {"rings": 100},
}
# Numbers far past the ends of every numeric choice, which OBS's settings
# hold as doubles (a script or a scene collection may write them; the
# driver's "NaN" and "Infinity" stand for those doubles), and fractions of
# whole-number choices: each clamps to the nearer end, as the docs say.
FAR = {
    "1e20 everywhere": {"rings": 1e20, "softness": 1e20, "centre_x": 1e20, "centre_y": -1e20,
                        "easing": 1e20},
    "-1e20 everywhere": {"rings": -1e20, "softness": -1e20, "centre_x": -1e20,
                         "centre_y": 1e20, "easing": -1e20},
    "infinities": {"rings": "Infinity", "softness": "Infinity", "centre_x": "-Infinity",
                   "centre_y": "Infinity", "easing": "Infinity"},
    "negative infinities": {"rings": "-Infinity", "softness": "-Infinity",
                            "centre_x": "Infinity", "centre_y": "-Infinity",
                            "easing": "-Infinity"},
    "rings 64.5, easing 2.0": {"rings": 64.5, "easing": 2.0, "softness": 0.5},
    "rings 17.9, easing 1.5": {"rings": 17.9, "easing": 1.5, "softness": 0.5},
}
# Settings that are today's picture: every default written out, a softness
# under one 256th, which truncates to none, and an easing that is none of
# the four (and would be ease in cut to 32 bits).
TODAYS = {
    "defaults": {"softness": 0.0, "outer_first": False, "rings": 8, "centre_x": 0.5,
                 "centre_y": 0.5, "easing": 0},
    "softness under a 256th": {"softness": 0.0039},
    "an easing past 32 bits": {"easing": 2 ** 32 + 1},
    "NaN everywhere": {"rings": "NaN", "softness": "NaN", "centre_x": "NaN", "centre_y": "NaN",
                       "easing": "NaN"},
    "numbers as texts, flags as numbers": {"rings": "16", "softness": "0.5", "centre_x": "0.2",
                                           "easing": "2", "outer_first": 1, "reverse": 1},
}


def locale_texts(path):
    """OBS's locale file: {key: text} of its KEY="TEXT" lines."""
    texts = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            key, _, text = line.rstrip("\n").partition("=")
            if key and text.startswith('"') and text.endswith('"'):
                texts[key] = text[1:-1]
    return texts


LOCALE = os.path.join(os.path.dirname(TESTS), "obs", "data", "locale", "en-US.ini")
TEXT = locale_texts(LOCALE)
# The properties OBS's window shows, in order (OBS's own two first, then the
# preset list, which sets the choices after it), labelled from the locale
# file, with the names and ranges every host gives the choices.
PROPERTIES = [("reverse", TEXT["Reverse"], "bool"), ("swap_inputs", TEXT["SwapInputs"], "bool"),
              ("preset", TEXT["Preset"], "list"),
              ("softness", TEXT["Softness"], "float", "0", "1", "0.01"),
              ("outer_first", TEXT["OuterRingFirst"], "bool"),
              ("rings", TEXT["Rings"], "int", "8", "64", "2"),
              ("centre_x", TEXT["CentreX"], "float", "0", "1", "0.01"),
              ("centre_y", TEXT["CentreY"], "float", "0", "1", "0.01"),
              ("easing", TEXT["Easing"], "list")]
# The presets by name, each labelled from the locale file.
PRESET_ITEMS = [("preset", TEXT["Preset.None"], "")] + [("preset", TEXT[f"Preset.{name}"], name)
                                                        for name in sorted(PRESETS)]
EASING_ITEMS = [("easing", TEXT["Easing.Linear"], "0"), ("easing", TEXT["Easing.In"], "1"),
                ("easing", TEXT["Easing.Out"], "2"), ("easing", TEXT["Easing.InOut"], "3")]
CHOSEN_TIMES = [single(t) for t in (0.05, 0.3, 0.45, 0.55, 0.8, 0.97)] + [0.0, 1.0]


def chosen_cases(named, times):
    return [(name, settings, t) for name, settings in named.items() for t in times]


def preset_row(name, settings):
    """The row of docs/obs.md's presets table for a preset's SETTINGS."""
    labels = {"softness": "Softness", "rings": "Rings", "centre_x": "Centre X",
              "centre_y": "Centre Y"}
    easings = ["Linear", "Ease in", "Ease out", "Ease in-out"]
    values = []
    for key, value in settings.items():
        if key == "outer_first":
            values.append("Outer ring first")
        elif key == "easing":
            values.append(f"Easing: {easings[value]}")
        else:
            values.append(f"{labels[key]} {value:g}")
    return f"| {name} | {', '.join(values)} |"


class Choices(harness.Case):
    def test_docs_give_the_presets(self):
        """docs/obs.md's table of presets for named transitions gives each
        preset of resources/presets.json with its values."""
        with open(os.path.join(os.path.dirname(TESTS), "docs", "obs.md")) as f:
            rows = set(f.read().splitlines())
        for name, settings in PRESETS.items():
            self.assertIn(preset_row(name, settings), rows)

    def test_choices_equal_the_model(self):
        """The module's choices in OBS: its properties, list and defaults as
        OBS gives them, and its frames against the model with the same
        choices byte for byte: at 640 x 360 through the video output,
        every choice alone and together at progress values in each half and
        the end points, one soft combination at every whole percent, and
        numbers far past the ends of every numeric choice (1e20, -1e20, the
        infinities) and fractions of whole-number ones (64.5 rings, easing
        1.5), each clamped to the nearer end; every default written out (and
        a softness under one 256th, an easing past 32 bits, NaN in every
        number, numbers written as texts), which is today's frame, where
        every other choice changes it; then from the main
        render at sizes whose bands are uneven (1001 x 563), mostly empty
        (13 x 9 with 64 rings) and a quarter of 16384 (16384 x 16 and
        8 x 16384, the largest side the shader takes, the centre at an edge:
        cells 4096 wide, and 4096 high on one column, the steepest slope),
        where the shader's integers are at their largest."""
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        cases = chosen_cases(CHOSEN, CHOSEN_TIMES)
        cases += [("all", CHOSEN["all"], t) for t in EVERY_PERCENT]
        cases += chosen_cases(FAR, [single(0.3), single(0.8)])
        cases += chosen_cases(TODAYS, SOME + EDGES)
        drawn = draw_in_obs(self.work, scene, [(TRANSITION, json.dumps(settings), t)
                                               for _, settings, t in cases],
                            f"{OBS_DATA}/obs-transitions")
        self.assertEqual(draw_in_obs.properties, PROPERTIES)
        self.assertEqual(draw_in_obs.items, PRESET_ITEMS + EASING_ITEMS)
        self.assertEqual(draw_in_obs.defaults, dict(TODAYS["defaults"], reverse=False,
                                                    swap_inputs=False, preset=""))
        for (name, settings, t), (frame, reported) in zip(cases, drawn):
            with self.subTest(choices=name, t=t):
                self.assertEqual(single(float(reported)), t, "OBS passed another time")
                self.assertFrameEqual(frame, chosen_expected(scene, settings, t), width)
                if name in TODAYS:
                    self.assertFrameEqual(frame, scene.model(t), width, msg="today's frame")
                elif t == single(0.3):
                    self.assertNotEqual(frame, scene.model(t), "the choices change the picture")

        sized = {
            (1001, 563): {name: CHOSEN[name] for name in ("all", "corner", "past the ends")},
            (13, 9): {"64 rings": {"rings": 64}, "64 soft rings": {"rings": 64, "softness": 0.5}},
            (16384, 16): {"centre left": {"centre_x": 0.0, "centre_y": 0.0},
                          "centre right, soft": {"centre_x": 1.0, "softness": 1.0,
                                                 "rings": 8}},
            (8, 16384): {"centre top": {"centre_y": 0.0},
                         "centre bottom, soft": {"centre_y": 1.0, "softness": 0.5}},
        }
        for (width, height), named in sized.items():
            with self.subTest(size=f"{width}x{height}"):
                work = harness.fresh_folder(os.path.join(self.work, f"{width}x{height}"))
                scene = Scene(work, width, height)
                cases = chosen_cases(named, [single(t) for t in (0.3, 0.55, 0.8)])
                drawn = draw_in_obs(work, scene, [("image_a", "{}", 0.0), ("image_b", "{}", 0.0)]
                                    + [(TRANSITION, json.dumps(settings), t)
                                       for _, settings, t in cases],
                                    f"{OBS_DATA}/obs-transitions", read_main=True)
                scene.bgra = {"a": drawn[0][0], "b": drawn[1][0]}
                for (name, settings, t), (frame, _) in zip(cases, drawn[2:]):
                    self.assertFrameEqual(frame, chosen_expected(scene, settings, t), width,
                                          msg=f"{width}x{height} {name} at {t}")


def module_copy(work, effect, locale_texts_changed, presets_text):
    """A copy of the build's module folder (bin/64bit/, data/) with its data
    changed: the effect file left out unless EFFECT, every label of the
    locale file changed by LOCALE_TEXTS_CHANGED, and PRESETS_TEXT as its
    presets file; a module list that loads it beside OBS's own."""
    folder = os.path.join(work, "diamond-fade")
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(os.environ["OBS_PLUGIN_DIR"], folder)
    if not effect:
        os.remove(os.path.join(folder, "data", "diamond_fade_transition.effect"))
    with open(os.path.join(folder, "data", "locale", "en-US.ini"), "w", encoding="utf-8") as f:
        f.writelines(f'{key}="{locale_texts_changed(text)}"\n' for key, text in TEXT.items())
    with open(os.path.join(folder, "data", "presets.json"), "w") as f:
        f.write(presets_text)
    path = os.path.join(work, "modules.txt")
    with open(path, "w") as f:
        f.write(f"{OBS_PLUGINS}/image-source.so\t{OBS_DATA}/image-source\n")
        f.write(f"{OBS_PLUGINS}/obs-transitions.so\t{OBS_DATA}/obs-transitions\n")
        f.write(f"{folder}/bin/64bit/diamond-fade.so\t{folder}/data\n")
    return path


class DataFolder(harness.Case):
    def test_without_its_effect_the_nearer_scene(self):
        """The module loaded with its effect file missing from its data
        folder: OBS still offers Diamond Fade (a scene collection that uses
        it keeps working), the log says which file is missing and what the
        transition does instead, and every frame is the nearer scene as OBS
        draws it alone: the outgoing one before half-way, the incoming one
        from there, with Reverse and Swap inputs as they choose the ends."""
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        modules = module_copy(self.work, False, lambda text: text, "{}")
        nearer = [("{}", 0.0, "a"), ("{}", single(0.3), "a"), ("{}", single(0.49), "a"),
                  ("{}", 0.5, "b"), ("{}", single(0.7), "b"), ("{}", 1.0, "b"),
                  ('{"reverse": true}', single(0.3), "b"),
                  ('{"swap_inputs": true}', single(0.3), "b"),
                  ('{"reverse": true, "swap_inputs": true}', single(0.3), "a"),
                  ('{"softness": 1.0, "rings": 64}', single(0.7), "b")]
        drawn = draw_in_obs(self.work, scene, [("image_a", "{}", 0.0), ("image_b", "{}", 0.0)] +
                            [(TRANSITION, settings, t) for settings, t, _ in nearer], None,
                            modules=modules)
        self.assertEqual(draw_in_obs.transitions.get(TRANSITION), TEXT["DiamondFade"])
        alone = {"a": drawn[0][0], "b": drawn[1][0]}
        for (settings, t, shown), (frame, _) in zip(nearer, drawn[2:]):
            with self.subTest(settings=settings, t=t):
                self.assertFrameEqual(frame, alone[shown], width)
        self.assertIn("diamond_fade_transition.effect is not in the module's data folder: "
                      "Diamond Fade cuts to the nearer scene at half-way", draw_in_obs.log)

    def test_labels_and_presets_from_the_data_folder(self):
        """The labels OBS shows are the locale file's (changed in a copy, the
        changed ones are shown; a preset it has no label for shows its name);
        a presets file with a misspelt key, a value
        of the wrong kind or an unknown easing has those presets left out,
        each named in the log with the file, and the others offered; a
        presets file that is not JSON leaves the list with no presets, and
        the log says so; without the locale file the labels are their keys,
        and the log says why."""
        scene = Scene(self.work, 640, 360)
        presets = json.dumps({"fine": {"softness": 0.25, "rings": 32}, "plain": {"rings": 10},
                              "misspelt": {"sofness": 0.5},
                              "text": {"softness": "0.5"},
                              "bouncy": {"easing": "bounce"},
                              "flag": {"outer_first": "false"}})
        modules = module_copy(self.work, True, lambda text: f"[{text}]", presets)
        draw_in_obs(self.work, scene, [], None, modules=modules)
        self.assertEqual(draw_in_obs.transitions.get(TRANSITION), f"[{TEXT['DiamondFade']}]")
        self.assertEqual([p[1] for p in draw_in_obs.properties],
                         [f"[{p[1]}]" for p in PROPERTIES])
        self.assertEqual([item for item in draw_in_obs.items if item[0] == "preset"],
                         [("preset", f"[{TEXT['Preset.None']}]", ""),
                          ("preset", f"[{TEXT['Preset.fine']}]", "fine"),
                          ("preset", "plain", "plain")])
        for line in ('presets.json: preset "misspelt" left out: "sofness" is not a choice',
                     'presets.json: preset "text" left out: "softness" is not a number',
                     'presets.json: preset "bouncy" left out: "easing" is not linear',
                     'presets.json: preset "flag" left out: "outer_first" is not true or false'):
            self.assertIn(line, draw_in_obs.log)

        modules = module_copy(self.work, True, lambda text: text, '{"fine": {"softness": 0.25},}')
        os.remove(os.path.join(self.work, "diamond-fade", "data", "locale", "en-US.ini"))
        draw_in_obs(self.work, scene, [], None, modules=modules)
        self.assertIn("data/locale/en-US.ini is missing from the module's data folder: its "
                      "labels show as their keys", draw_in_obs.log)
        self.assertEqual(draw_in_obs.transitions.get(TRANSITION), "DiamondFade")
        self.assertEqual([item for item in draw_in_obs.items if item[0] == "preset"],
                         [("preset", "Preset.None", "")])
        self.assertIn("presets.json is missing from the module's data folder or not JSON",
                      draw_in_obs.log)


SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tsan-suppressions.txt")


class Threads(harness.Case):
    def test_settings_changed_while_drawing(self):
        """A transition's settings changed back and forth between two sets on
        a thread of their own, as fast as it can, while OBS draws it, with
        the module and the driver built with ThreadSanitizer, which fails the
        run on a data race it sees in the module (Mesa's own threads are left
        out: tsan-suppressions.txt); once the changes stop, the frame is the
        first set's, byte for byte. libobs 29 hands a transition's update to
        its graphics thread (transitions are video sources, whose updates it
        defers), so the module's choices are written and read on one thread
        there; the module keeps them as one atomic word all the same, for a
        host that calls the update where it is."""
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        # Every key in both, as an update keeps the keys it does not name.
        first = CHOSEN["all"]
        second = dict(TODAYS["defaults"], **PRESETS["corner"], easing=1, softness=0.5,
                      reverse=False, swap_inputs=False)
        plugin = os.environ["OBS_TSAN_PLUGIN_DIR"]
        modules = os.path.join(self.work, "tsan-modules.txt")
        with open(modules, "w") as f:
            f.write(f"{OBS_PLUGINS}/image-source.so\t{OBS_DATA}/image-source\n")
            f.write(f"{OBS_PLUGINS}/obs-transitions.so\t{OBS_DATA}/obs-transitions\n")
            f.write(f"{plugin}/bin/64bit/diamond-fade.so\t{plugin}/data\n")
        t = single(0.3)
        report = os.path.join(self.work, "tsan")
        drawn = draw_in_obs(self.work, scene, [("updates", json.dumps({"first": first,
                                                                       "second": second}), t)],
                            None, modules=modules, driver=os.environ["OBS_FRAMES_TSAN"],
                            driver_environment={"TSAN_OPTIONS": f"log_path={report} exitcode=66 detect_deadlocks=0 "
                                                f"suppressions={SUPPRESSIONS}"})
        races = [name for name in os.listdir(self.work) if name.startswith("tsan.")]
        detail = "".join(open(os.path.join(self.work, name)).read()[:3000] for name in races)
        self.expect("ThreadSanitizer saw no data race", not races, detail)
        print(f"{draw_in_obs.updates[0]} updates while OBS drew; the transition's output "
              f"flags: {draw_in_obs.output_flags[0]:#x}")
        self.expect("libobs takes the transition for a video source (OBS_SOURCE_VIDEO), whose "
                    "updates it defers to its graphics thread", draw_in_obs.output_flags[0] & 1,
                    f"{draw_in_obs.output_flags[0]:#x}")
        self.expect("the settings changed while OBS drew", draw_in_obs.updates[0] > 1)
        self.expectFrameEqual("after the changes, the first set's frame", drawn[0][0],
                              chosen_expected(scene, first, t), width)


PICKED_TIMES = [single(t) for t in (0.3, 0.55, 0.8)]


class Presets(harness.Case):
    def test_presets_picked_in_properties(self):
        """Each preset of resources/presets.json picked in the Properties
        list, as OBS's window does it (the list's modified callback, then the
        update), over a transition whose every choice and OBS's own two are
        set: the preset's values in the settings and the defaults for the
        choices it does not name, Reverse and Swap inputs kept, the list back
        at none picked; and the frames are the model's with those choices,
        byte for byte, at 640 x 360."""
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        before = CHOSEN["all"]
        cases = [(name, dict(before, preset=name), t) for name in PRESETS for t in PICKED_TIMES]
        drawn = draw_in_obs(self.work, scene, [(TRANSITION, json.dumps(settings), t)
                                               for _, settings, t in cases],
                            f"{OBS_DATA}/obs-transitions")
        chosen = {"softness": 0.0, "outer_first": False, "rings": 8, "centre_x": 0.5,
                  "centre_y": 0.5, "easing": 0}
        for (name, _, t), (frame, _), picked in zip(cases, drawn, draw_in_obs.picked):
            with self.subTest(preset=name, t=t):
                expected = dict(chosen, **PRESETS[name], reverse=True, swap_inputs=True)
                self.assertEqual(picked.get("preset"), "", "the list is back at none picked")
                shown = {key: picked.get(key, chosen.get(key)) for key in expected}
                self.assertEqual(shown, expected, "the settings after the pick")
                self.assertFrameEqual(frame, chosen_expected(scene, expected, t), width)
        self.assertEqual(len(draw_in_obs.picked), len(cases), "every preset was picked")


class InstalledPackage(harness.Case):
    def test_installed_package(self):
        """The module as the Debian package installed it, in a Debian root
        that apt installed it into (OBS_FRAMES runs the driver there:
        tests/deb/apt_test.sh): OBS's own search of its folders finds it,
        lists "Diamond Fade" among its transitions beside its own, and draws
        the model's frame."""
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        modules = search_paths(self.work, "package.txt",
                               [(OBS_PLUGINS, os.path.join(OBS_DATA, "%module%"))])
        drawn = draw_in_obs(self.work, scene, plain([single(0.3)]), None, modules=modules)
        self.assertIn(os.path.join(OBS_PLUGINS, "diamond-fade.so"), draw_in_obs.modules,
                      "OBS's search found the installed module")
        self.assertEqual(draw_in_obs.transitions.get(TRANSITION), "Diamond Fade",
                         str(draw_in_obs.transitions))
        self.assertIn("fade_transition", draw_in_obs.transitions, "OBS's own transitions too")
        self.assertFrameEqual(drawn[0][0], scene.model(single(0.3)), width)


CHECKS = {"frames": Frames, "sizes": Sizes, "full-hd": FullHd, "install": Install,
          "choices": Choices, "presets": Presets,
          "data-folder": DataFolder, "threads": Threads, "installed-package": InstalledPackage}

if __name__ == "__main__":
    harness.main(__doc__, CHECKS, fresh_work=True)
