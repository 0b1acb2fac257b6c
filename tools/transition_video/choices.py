# SPDX-License-Identifier: MIT
"""The transition's choices on the command line: softness, which ring goes first,
rings, centre and easing, alone or from a named preset, as the plug-in's
parameters in the MLT job."""

import json
import math
import os
import re

from .common import SOURCES, fail

EASINGS = ("linear", "ease-in", "ease-out", "ease-in-out")
MIN_RINGS, MAX_RINGS = 8, 64
# The plug-in takes rings as a fraction: the cells across are 64 times it.
RINGS_SCALE = 64

# The presets every host ships, in one file of the sources: name to the
# choices it sets (softness, outer_first, rings, centre_x, centre_y, easing).
PRESETS_FILE = os.path.join(SOURCES, "resources", "presets.json")


def read_presets(path=PRESETS_FILE):
    """name: (softness, outer_first, rings, (centre_x, centre_y), easing), None
    where the preset leaves a choice at its default; empty for a copy of the
    tool without the sources around it."""
    try:
        with open(path, encoding="utf-8") as file:
            table = json.load(file)
    except FileNotFoundError:
        return {}
    presets = {}
    for name, values in table.items():
        centre = None
        if "centre_x" in values or "centre_y" in values:
            centre = (float(values.get("centre_x", 0.5)), float(values.get("centre_y", 0.5)))
        presets[name] = (values.get("softness"), values.get("outer_first"), values.get("rings"),
                         centre, values.get("easing"))
    return presets


PRESETS = read_presets()
DEFAULTS = (0.0, False, MIN_RINGS, (0.5, 0.5), "linear")

NUMBER = re.compile(r"(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)", re.ASCII)


def add_choice_options(parser):
    group = parser.add_argument_group(
        "the picture's choices (each default gives the picture without choices)")
    group.add_argument("--preset", metavar="NAME",
                       help="a named set of the choices below ({}); any of them given as well "
                            "wins".format(", ".join(PRESETS) or "none: " + PRESETS_FILE +
                                          " is missing"))
    group.add_argument("--softness", metavar="S",
                       help="feather each ring's edge over that share of a ring, 0 to 1 "
                            "(default 0, a hard edge)")
    group.add_argument("--outer-first", action="store_true", default=None,
                       help="the outermost ring fades in first, not the centre diamond")
    group.add_argument("--rings", metavar="N",
                       help="cells across each way, an even number from {} to {} (default {})"
                       .format(MIN_RINGS, MAX_RINGS, MIN_RINGS))
    group.add_argument("--centre", metavar="X,Y",
                       help="where the diamonds grow from, fractions of the picture from its "
                            "top left corner (default 0.5,0.5)")
    group.add_argument("--easing", choices=EASINGS,
                       help="how the progress runs (default linear)")


def fraction(text, option):
    if not NUMBER.fullmatch(text) or not 0.0 <= float(text) <= 1.0:
        fail("{}: {!r} is not a number from 0 to 1".format(option, text))
    return float(text)


def parse_rings(text):
    if not re.fullmatch(r"[0-9]{1,3}", text, re.ASCII) or int(text) % 2 or \
            not MIN_RINGS <= int(text) <= MAX_RINGS:
        fail("--rings: {!r} is not an even number from {} to {}".format(text, MIN_RINGS,
                                                                       MAX_RINGS))
    return int(text)


def parse_centre(text):
    parts = text.split(",")
    if len(parts) != 2:
        fail("--centre: expected X,Y as two fractions, as 0.5,0.25, got {!r}".format(text))
    return tuple(fraction(part.strip(), "--centre") for part in parts)


def parse_choices(options):
    """The choices as (softness, outer_first, rings, (x, y), easing), checked."""
    if options.preset is not None and options.preset not in PRESETS:
        fail("--preset: {!r} is not one of the presets ({})".format(
            options.preset, ", ".join(PRESETS) or "none: " + PRESETS_FILE + " is missing"))
    chosen = list(PRESETS[options.preset] if options.preset else (None,) * 5)
    given = (None if options.softness is None else fraction(options.softness, "--softness"),
             options.outer_first,
             None if options.rings is None else parse_rings(options.rings),
             None if options.centre is None else parse_centre(options.centre),
             options.easing)
    for index, value in enumerate(given):
        if value is not None:
            chosen[index] = value
    return tuple(DEFAULTS[index] if value is None else value for index, value in enumerate(chosen))


def transition_properties(choices):
    """The plug-in's properties for the choices that differ from their default, so
    that a job without choices is the job it always was."""
    softness, outer_first, rings, (centre_x, centre_y), easing = choices
    properties = []
    if softness != DEFAULTS[0]:
        properties.append(("softness", number_text(softness)))
    if outer_first:
        properties.append(("outer_first", "1"))
    if rings != DEFAULTS[2]:
        properties.append(("rings", number_text(rings / RINGS_SCALE)))
    if (centre_x, centre_y) != DEFAULTS[3]:
        properties += [("centre_x", number_text(centre_x)), ("centre_y", number_text(centre_y))]
    if easing != DEFAULTS[4]:
        properties.append(("easing", easing))
    return properties


def number_text(value):
    """A number as MLT reads it back exactly (repr is the shortest exact text)."""
    assert math.isfinite(value)
    return repr(float(value))
