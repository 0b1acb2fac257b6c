#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Windows OBS module in a Windows libobs under 64-bit Wine and Xvfb,
with OBS's OpenGL renderer on Mesa's llvmpipe: OBS's own image sources drawn
through the transition, every frame compared byte for byte with the model,
as the Linux module's are (tests/obs/obs_test.py, whose scenes, cases and
model this shares).

Usage: obs_win64_test.py CHECK WORK_DIR  (CHECK: a key of CHECKS at the end)
The environment names: OBS_HOST (the Windows libobs laid out by
obs_host.sh, the driver in its bin/64bit), OBS_PLUGIN_DIR (the module's
folder: bin/64bit/diamond-fade.dll and data/), MODEL_FRAME and
CHOSEN_MODEL_FRAME (the Linux build's model programs), and the Wine
settings with WINEPREFIX.
"""
import json
import os
import subprocess
import sys

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "obs"))
import harness  # noqa: E402
from harness import ProcessGroup  # noqa: E402
from xvfb import start_usable_xvfb  # noqa: E402
import obs_test  # noqa: E402
from obs_test import (EASING_ITEMS, EDGES, EVERY_PERCENT, PRESET_ITEMS, PRESETS,  # noqa: E402
                      PROPERTIES, SOME, TRANSITION, Scene, chosen_expected, expected_frame,
                      plain, single)

DRIVER = "diamond_obs_frames.exe"


def windows_path(path):
    """A Linux path as Wine's drive Z: names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def module_list(work, modules):
    """The driver's module list: OBS's image source from the host, then
    MODULES, (binary, data folder) pairs or ("search", binaries, data). With
    a search, the image source is found by it too, in the host's own
    obs-plugins folder, as OBS Studio finds its modules."""
    host = os.environ["OBS_HOST"]
    path = os.path.join(work, "modules.txt")
    with open(path, "w") as f:
        if not any(fields[0] == "search" for fields in modules):
            f.write(windows_path(f"{host}/obs-plugins/64bit/image-source.dll") + "\t" +
                    windows_path(f"{host}/data/obs-plugins/image-source") + "\n")
        for fields in modules:
            f.write("\t".join(fields) + "\n")
    return path


def build_module():
    plugin = os.environ["OBS_PLUGIN_DIR"]
    return [(windows_path(f"{plugin}/bin/64bit/diamond-fade.dll"), windows_path(f"{plugin}/data"))]


def wine_environment(display, home):
    return dict(os.environ, DISPLAY=display, HOME=home, LIBGL_ALWAYS_SOFTWARE="1",
                GALLIUM_DRIVER="llvmpipe")


def draw_in_windows_obs(work, scene, cases, read_main=False, modules=None):
    """Frames the Windows libobs draws for CASES [(source, settings JSON,
    t)] in one Wine session, as obs_test.draw_in_obs gives them (the
    listings it keeps in draw_in_obs's attributes, here in this function's).
    MODULES: module_list's entries after the image source (the build's
    module by default)."""
    lines, outputs = [], []
    for index, (source, settings, t) in enumerate(cases):
        outputs.append(os.path.join(work, f"frame-{index}.bgra"))
        lines.append(f"{source}\t{settings}\t{obs_test.exact_text(t)}\t"
                     f"{windows_path(outputs[-1])}\n")
    case_file = os.path.join(work, "cases.txt")
    with open(case_file, "w") as f:
        f.writelines(lines)
    modules_file = module_list(work, modules or build_module())
    home = harness.fresh_folder(os.path.join(work, "home"))
    bin_dir = os.path.join(os.environ["OBS_HOST"], "bin", "64bit")
    server, display = start_usable_xvfb()
    with server:
        environment = wine_environment(display, home)
        # Run from bin/64bit, where libobs finds its effects (../../data/libobs).
        command = ["wine", DRIVER, windows_path(modules_file), str(scene.width),
                   str(scene.height), windows_path(scene.png["a"]), windows_path(scene.png["b"]),
                   windows_path(case_file)] + (["main"] if read_main else [])
        with ProcessGroup(command, cwd=bin_dir, env=environment, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE) as driver:
            try:
                out, err = driver.process.communicate(timeout=400)
            except subprocess.TimeoutExpired:
                raise harness.CommandFailed("the libobs driver did not finish in 400 s")
        # Wine's server for the prefix ends a moment after its last program.
        subprocess.run(["wineserver", "-w"], env=environment, timeout=60)
        if driver.process.returncode != 0:
            raise harness.CommandFailed(f"the libobs driver failed ({driver.process.returncode}):"
                                        f"\n{out.decode(errors='replace')[-3000:]}"
                                        f"{err.decode(errors='replace')[-3000:]}")
    lines = out.decode(errors="replace").splitlines()
    obs_test.read_listing(draw_in_windows_obs, lines)
    return obs_test.frames_and_times(outputs, lines)


PRESET_TIMES = [single(t) for t in (0.2, 0.45, 0.55, 0.8)]


class Frames(harness.Case):
    def test_frames_and_presets_equal_the_model(self):
        """At 640 x 360 through the video output, in one Wine session: OBS
        lists the transition with its properties, labelled from the locale
        file, and its preset list as the Linux module's; its
        frames equal the model's at every whole percent and the progress
        rule's edges, with Reverse and Swap inputs, and with every preset of
        resources/presets.json in both halves."""
        width, height = 640, 360
        scene = Scene(self.work, width, height)
        flags = [(TRANSITION, settings, t) for settings in
                 ('{"reverse": true}', '{"swap_inputs": true}',
                  '{"reverse": true, "swap_inputs": true}') for t in (single(0.3), single(0.8))]
        cases = plain(EVERY_PERCENT + EDGES) + flags
        presets = [(name, settings, t) for name, settings in PRESETS.items() for t in PRESET_TIMES]
        drawn = draw_in_windows_obs(self.work, scene, cases + [
            (TRANSITION, json.dumps(settings), t) for _, settings, t in presets])
        listed = draw_in_windows_obs
        self.assertEqual(listed.transitions.get(TRANSITION), "Diamond Fade")
        self.assertEqual(listed.properties, PROPERTIES)
        self.assertEqual(listed.items, PRESET_ITEMS + EASING_ITEMS)
        for (source, settings, t), (frame, reported) in zip(cases, drawn):
            with self.subTest(settings=settings, t=t):
                self.assertEqual(single(float(reported)), t, "OBS passed another time")
                self.assertFrameEqual(frame, expected_frame(scene, settings, t), width)
        self.assertGreater(len(presets), 0)
        for (name, settings, t), (frame, _) in zip(presets, drawn[len(cases):]):
            with self.subTest(preset=name, t=t):
                self.assertFrameEqual(frame, chosen_expected(scene, settings, t), width)
        self.expect("Xvfb, Wine and the driver are stopped, every process of their groups",
                    not harness.running_in_groups(set(ProcessGroup.started)),
                    str(harness.running_in_groups(set(ProcessGroup.started))))


class Sizes(harness.Case):
    def test_odd_sizes(self):
        """Odd sizes, read from OBS's main render (the video output takes
        only even sides): uneven bands (1001 x 563) and below 8 x 8 (7 x 7),
        with and without choices, equal to the model on OBS's own pictures
        of A and B."""
        chosen = {"all": obs_test.CHOSEN["all"]}
        for width, height in ((1001, 563), (7, 7)):
            with self.subTest(size=f"{width}x{height}"):
                work = harness.fresh_folder(os.path.join(self.work, f"{width}x{height}"))
                scene = Scene(work, width, height)
                cases = plain(SOME + EDGES)
                choice_cases = [(n, s, t) for n, s in chosen.items() for t in PRESET_TIMES]
                drawn = draw_in_windows_obs(
                    work, scene, [("image_a", "{}", 0.0), ("image_b", "{}", 0.0)] + cases +
                    [(TRANSITION, json.dumps(s), t) for _, s, t in choice_cases], read_main=True)
                scene.bgra = {"a": drawn[0][0], "b": drawn[1][0]}
                for (source, settings, t), (frame, _) in zip(cases, drawn[2:]):
                    self.assertFrameEqual(frame, expected_frame(scene, settings, t), width,
                                          msg=f"{width}x{height} at {t}")
                for (name, settings, t), (frame, _) in zip(choice_cases, drawn[2 + len(cases):]):
                    self.assertFrameEqual(frame, chosen_expected(scene, settings, t), width,
                                          msg=f"{width}x{height} {name} at {t}")


CHECKS = {"frames": Frames, "sizes": Sizes}

if __name__ == "__main__":
    harness.main(__doc__, CHECKS, fresh_work=True)
