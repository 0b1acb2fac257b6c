#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The products that state the choices themselves, held to their one schema
(resources/choices.json) and to the shipped presets (resources/presets.json):
the web module's constants and the page's controls, transition-video's
constants, the OBS module's settings and ranges, and the preset table of docs/linux-editors.md in the units each
host takes. (frei0r's and OpenFX's constants are made from the schema by the
build; Kdenlive's description is held to it by the frei0r host tests.)

Usage: choices_schema_test.py CHECK WORK_DIR  (CHECK: a key of CHECKS at the end)
SOURCE_DIR names the sources.
"""
import json
import os
import re
import sys

SOURCES = os.environ["SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCES, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCES, "tools"))
import harness  # noqa: E402


def read_json(*parts):
    with open(os.path.join(SOURCES, *parts), encoding="utf-8") as f:
        return json.load(f)


def read_text(*parts):
    with open(os.path.join(SOURCES, *parts), encoding="utf-8") as f:
        return f.read()


SCHEMA = read_json("resources", "choices.json")
CHOICES = {choice["name"]: choice for choice in SCHEMA["choices"]}
PRESETS = read_json("resources", "presets.json")
EASING_NAMES = [option["name"] for option in CHOICES["easing"]["options"]]


def javascript_object(text):
    """A flat object literal of the web module ({softness: 0, easing: 'linear'})
    as a dict; keys bare, strings in single quotes."""
    text = re.sub(r"([{,]\s*)([A-Za-z_]\w*)\s*:", r'\1"\2":', text)
    return json.loads(text.replace("'", '"'))


class Schema(harness.Case):
    def test_schema(self):
        """The schema itself: one entry for each choice the hosts take, in
        their order, each default within its range, the presets' choices
        named by the schema and within its ranges."""
        self.expect("the six choices in the hosts' order",
                    list(CHOICES) == ["softness", "outer_first", "rings", "centre_x", "centre_y",
                                      "easing"], str(list(CHOICES)))
        for name, choice in CHOICES.items():
            self.expect(f"{name} has a label and a hint", bool(choice.get("label"))
                        and bool(choice.get("hint")))
            if choice["kind"] in ("number", "count"):
                self.expect(f"{name}'s default lies in its range",
                            choice["min"] <= choice["default"] <= choice["max"])
        rings = CHOICES["rings"]
        self.expect("rings is a count, even, 8 to 64, default 8",
                    (rings["kind"], rings["min"], rings["max"], rings["step"], rings["default"])
                    == ("count", 8, 64, 2, 8))
        self.expect("easing's default is one of its options",
                    CHOICES["easing"]["default"] in EASING_NAMES)
        for preset, values in PRESETS.items():
            for name, value in values.items():
                choice = CHOICES.get(name)
                self.expect(f"preset {preset}: {name} is a choice", choice is not None)
                if choice is None:
                    continue
                if choice["kind"] == "name":
                    fits = value in EASING_NAMES
                elif choice["kind"] == "bool":
                    fits = isinstance(value, bool)
                else:
                    fits = not isinstance(value, bool) and choice["min"] <= value <= choice["max"]
                    if choice["kind"] == "count":
                        fits = fits and value % choice["step"] == 0
                self.expect(f"preset {preset}: {name} {value!r} fits the schema", fits)
        self.expect("no preset is named as no preset",
                    SCHEMA["preset"]["none"] not in PRESETS)


# The web module's names for the choices (its script API is camelCase).
WEB_NAMES = {"softness": "softness", "outer_first": "outerRingFirst", "rings": "rings",
             "centre_x": "centreX", "centre_y": "centreY", "easing": "easing"}
# The page's control of each choice.
PAGE_CONTROLS = {"softness": "softness", "rings": "rings", "centre_x": "centre-x",
                 "centre_y": "centre-y"}


class Web(harness.Case):
    def test_web(self):
        """web/diamond-fade.js's easing names, defaults and preset names, and the
        page's controls: their ranges, steps and defaults, the easing options
        and the preset list."""
        module = read_text("web", "diamond-fade.js")
        easings = re.search(r"const kEasings = Object\.freeze\((\[[^\]]*\])\)", module)
        self.expect("the module's easing names are the schema's",
                    easings is not None and
                    json.loads(easings.group(1).replace("'", '"')) == EASING_NAMES)
        defaults = re.search(r"const kDefaultChoices = Object\.freeze\((\{[^}]*\})\)", module)
        expected = {WEB_NAMES[name]: choice["default"] for name, choice in CHOICES.items()}
        self.expect("the module's defaults are the schema's",
                    defaults is not None and javascript_object(defaults.group(1)) == expected,
                    defaults.group(1) if defaults else "no kDefaultChoices")
        names = re.search(r"const kPresetNames = (\{[^}]*\})", module)
        self.expect("the module reads every choice of the presets' table by its name",
                    names is not None and javascript_object(names.group(1)) == WEB_NAMES)

        page = read_text("web", "index.html")
        for name, control in PAGE_CONTROLS.items():
            choice = CHOICES[name]
            found = re.search(rf'<input id="{control}" type="range" min="([^"]+)" max="([^"]+)" '
                              rf'step="([^"]+)" value="([^"]+)">', page)
            self.expect(f"the page has a slider for {name}", found is not None)
            if found is None:
                continue
            low, high, step, value = (float(number) for number in found.groups())
            self.expect(f"the page's {name} runs {choice['min']} to {choice['max']} from "
                        f"{choice['default']}", (low, high, value) ==
                        (choice["min"], choice["max"], choice["default"]), str(found.groups()))
            if "step" in choice:
                self.expect(f"the page's {name} steps by {choice['step']}", step == choice["step"])
        self.expect("the page's box for outer_first starts unticked",
                    re.search(r'<input id="outer-ring-first" type="checkbox">', page) is not None
                    and CHOICES["outer_first"]["default"] is False)
        easing = re.search(r'<select id="easing">(.*?)</select>', page, re.DOTALL)
        self.expect("the page's easing list is the schema's options, in order",
                    easing is not None and re.findall(r'<option value="([^"]+)"', easing.group(1))
                    == EASING_NAMES)
        presets = re.search(r'<select id="preset">(.*?)</select>', page, re.DOTALL)
        listed = re.findall(r'<option value="([^"]+)">', presets.group(1)) if presets else []
        self.expect("the page lists every shipped preset, in order",
                    [name for name in listed if name in PRESETS] == list(PRESETS), str(listed))


class TransitionVideo(harness.Case):
    def test_transition_video(self):
        """transition-video's easing names, rings range and defaults."""
        from transition_video import choices
        self.expect("transition-video's easing names are the schema's",
                    list(choices.EASINGS) == EASING_NAMES)
        rings = CHOICES["rings"]
        self.expect("transition-video's rings range is the schema's",
                    (choices.MIN_RINGS, choices.MAX_RINGS) == (rings["min"], rings["max"]))
        softness, outer_first, cells, (centre_x, centre_y), easing = choices.DEFAULTS
        self.expect("transition-video's defaults are the schema's",
                    (softness, outer_first, cells, centre_x, centre_y, easing) ==
                    tuple(choice["default"] for choice in CHOICES.values()), str(choices.DEFAULTS))
        self.expect("transition-video reads the shipped presets",
                    list(choices.read_presets()) == list(PRESETS))


# docs/linux-editors.md: a table of the presets, a row each, with a column
# for each way of setting them (melt's count, GStreamer's fraction).
def preset_table(text):
    """{preset: [cells]} of the table whose header starts with | Preset |."""
    lines = text.splitlines()
    for at, line in enumerate(lines):
        if re.match(r"\|\s*Preset\s*\|", line):
            header = [cell.strip() for cell in line.strip("|").split("|")]
            rows = {}
            for row in lines[at + 2:]:
                if not row.startswith("|"):
                    break
                cells = [cell.strip() for cell in row.strip().strip("|").split("|")]
                rows[cells[0].strip("`")] = dict(zip(header[1:], cells[1:]))
            return header, rows
    return None, {}


def host_text(preset, host):
    """A preset's properties as a host's command takes them: name=value for
    the choices it sets. melt: rings a count, a box 0 or 1; GStreamer: rings
    a fraction of 64 (its range for every frei0r number is 0 to 1), hyphens
    for underscores, a box true or false."""
    words = []
    for name, value in PRESETS[preset].items():
        if host == "gst":
            if name == "rings":
                value = value / 64
            name = name.replace("_", "-")
        if isinstance(value, bool):
            value = ("true" if value else "false") if host == "gst" else int(value)
        words.append(f"{name}={value:g}" if isinstance(value, (int, float)) else
                     f"{name}={value}")
    return " ".join(words)


class EditorsTable(harness.Case):
    def test_editors_table(self):
        """Each preset in docs/linux-editors.md's table: its name for every
        host's preset parameter, and its values in the units melt (rings a
        count) and GStreamer (rings a fraction of 64, hyphens) take."""
        header, rows = preset_table(read_text("docs", "linux-editors.md"))
        self.expect("docs/linux-editors.md has a preset table", header is not None)
        if header is None:
            return
        self.expect("the table has a row for every shipped preset, in order",
                    list(rows) == list(PRESETS), str(list(rows)))
        for preset in PRESETS:
            row = rows.get(preset, {})
            melt, gst = host_text(preset, "melt"), host_text(preset, "gst")
            self.expect(f"{preset}: by name, as melt and GStreamer take it",
                        row.get("By name", "").strip("`") == f"preset={preset}",
                        repr(row.get("By name")))
            self.expect(f"{preset}: melt's values, rings a count",
                        row.get("melt (by hand)", "").strip("`") == melt,
                        f"{row.get('melt (by hand)')!r} vs {melt!r}")
            self.expect(f"{preset}: GStreamer's values, rings a fraction of 64",
                        row.get("GStreamer (by hand)", "").strip("`") == gst,
                        f"{row.get('GStreamer (by hand)')!r} vs {gst!r}")


def camel(name):
    return "".join(word.capitalize() for word in name.split("_"))


# The renderer's names for the rings' range, which the frei0r plug-in's build
# holds to the schema (a static_assert beside the schema's constants).
RENDERER_NAMES = {"kMinCells": 8, "kMaxCells": 64}


def number(text):
    text = text.strip()
    return RENDERER_NAMES[text] if text in RENDERER_NAMES else float(text)


class Obs(harness.Case):
    def test_obs(self):
        """The OBS module's settings: one for each choice by the schema's name,
        its sliders' ranges (rings also its step) and its labels the schema's."""
        module = read_text("obs", "diamond_fade_module.cpp")
        for name, choice in CHOICES.items():
            setting = f"k{camel(name)}Setting"
            self.expect(f"OBS stores {name} by the schema's name",
                        re.search(rf'constexpr const char\* {setting} = "{name}";', module)
                        is not None)
            if choice["kind"] not in ("number", "count"):
                continue
            # obs_properties_add_{float,int}_slider(properties, SETTING, LABEL, MIN, MAX, STEP)
            slider = re.search(rf"obs_properties_add_(?:float|int)_slider\(\s*properties,\s*"
                               rf"{setting},\s*(?:[^,()]|\([^()]*\))*,\s*([\w.]+),\s*([\w.]+),"
                               rf"\s*([\w.]+)\)", module)
            self.expect(f"OBS has a slider for {name}", slider is not None)
            if slider is None:
                continue
            low, high, step = (number(value) for value in slider.groups())
            self.expect(f"OBS's {name} runs {choice['min']} to {choice['max']}",
                        (low, high) == (choice["min"], choice["max"]), str(slider.groups()))
            if "step" in choice:
                self.expect(f"OBS's {name} steps by {choice['step']}", step == choice["step"])
        # Its labels (data/locale/en-US.ini): each choice's, the easing's options
        # in order, the preset list's and each preset's.
        labels = dict(re.findall(r'^([\w.]+)="(.*)"$', read_text("obs", "data", "locale",
                                                                    "en-US.ini"), re.MULTILINE))
        for name, choice in CHOICES.items():
            key = "OuterRingFirst" if name == "outer_first" else camel(name)
            self.expect(f"OBS labels {name} {choice['label']!r}",
                        labels.get(key) == choice["label"], repr(labels.get(key)))
        easings = [value for key, value in labels.items() if key.startswith("Easing.")]
        self.expect("OBS labels the easings as the schema does, in order",
                    easings == [option["label"] for option in CHOICES["easing"]["options"]],
                    str(easings))
        self.expect("OBS labels the preset list as the schema does",
                    labels.get("Preset") == SCHEMA["preset"]["label"])
        self.expect("OBS labels each shipped preset by its name, capitalised",
                    all(labels.get(f"Preset.{name}") == name.capitalize() for name in PRESETS))


CHECKS = {
    "schema": Schema,
    "web": Web,
    "transition-video": TransitionVideo,
    "editors-table": EditorsTable,
    "obs": Obs,
}


if __name__ == "__main__":
    harness.main(f"usage: choices_schema_test.py {{{'|'.join(CHECKS)}}} WORK_DIR", CHECKS)
