# SPDX-License-Identifier: MIT
"""The transition's choices on the command line: softness, which ring goes first,
rings, centre and easing, alone or from a named preset, as the plug-in's
parameters in the MLT job."""

import json
import math
import os
import re

from .common import SOURCES, UserError, fail

EASINGS = ("linear", "ease-in", "ease-out", "ease-in-out")
MIN_RINGS, MAX_RINGS = 8, 64

# The presets every host ships, in one file of the sources: name to the
# choices it sets (softness, outer_first, rings, centre_x, centre_y, easing).
PRESETS_FILE = os.path.join(SOURCES, "resources", "presets.json")


# A preset's keys, in the order of the choices they set.
PRESET_KEYS = ("softness", "outer_first", "rings", "centre_x", "centre_y", "easing")
DEFAULTS = (0.0, False, MIN_RINGS, (0.5, 0.5), "linear")


def read_presets(path=None):
    """name: (softness, outer_first, rings, (centre_x, centre_y), easing), None
    where the preset leaves a choice at its default; empty for a copy of the
    tool without the sources around it. A file that does not parse, or a value
    the same option would refuse, is a UserError naming the file: the values
    pass through the options' own checks, so that a preset can set nothing an
    option cannot."""
    path = path or PRESETS_FILE
    try:
        with open(path, "rb") as file:
            data = file.read()
    except FileNotFoundError:
        return {}
    except OSError as error:
        fail("{}: cannot be read ({})".format(path, error.strerror))
    try:
        table = json.loads(data.decode("utf-8"), object_pairs_hook=unique_keys,
                           parse_constant=not_a_json_number)
    except UnicodeDecodeError:
        fail("{}: is not UTF-8 text".format(path))
    except ValueError as error:
        fail("{}: does not parse as JSON: {}".format(path, error))
    if not isinstance(table, dict):
        fail("{}: expected an object of presets by name, got {}".format(path, json_text(table)))
    return {name: checked_preset(path, name, values) for name, values in table.items()}


class RepeatedKey(ValueError):
    pass


def unique_keys(pairs):
    """A JSON object as a dict; a name given twice (where JSON readers keep
    only one of them, silently) is refused."""
    table = {}
    for key, value in pairs:
        if key in table:
            raise RepeatedKey("{} is given twice".format(json_text(key)))
        table[key] = value
    return table


def not_a_json_number(word):
    raise ValueError("{} is not a JSON number".format(word))


def json_text(value):
    """A value as it stands in the file, shortened to fit a line."""
    text = json.dumps(value)
    return text if len(text) <= 40 else text[:37] + "..."


def checked_preset(path, name, values):
    where = "{}: preset {}".format(path, json_text(name))
    if not isinstance(values, dict):
        fail("{}: expected an object of choices, got {}".format(where, json_text(values)))
    unknown = [key for key in values if key not in PRESET_KEYS]
    if unknown:
        fail("{}: unknown key {} (the keys are {})".format(where, json_text(unknown[0]),
                                                           ", ".join(PRESET_KEYS)))
    checked = {}
    for key, value in values.items():
        ok, wanted = PRESET_CHECKS[key](value)
        if not ok:
            fail("{}: {}: {} is not {}".format(where, key, json_text(value), wanted))
        checked[key] = value
    centre = None
    if "centre_x" in checked or "centre_y" in checked:
        centre = (float(checked.get("centre_x", 0.5)), float(checked.get("centre_y", 0.5)))
    softness = checked.get("softness")
    return (None if softness is None else float(softness), checked.get("outer_first"),
            checked.get("rings"), centre, checked.get("easing"))


def is_json_number(value):
    # bool is an int to Python; true is no number in a preset.
    return isinstance(value, (int, float)) and not isinstance(value, bool) and \
        math.isfinite(value)


def preset_fraction(value):
    return is_json_number(value) and 0.0 <= value <= 1.0, "a number from 0 to 1"


def preset_switch(value):
    return isinstance(value, bool), "true or false"


def preset_rings(value):
    return (isinstance(value, int) and not isinstance(value, bool) and value % 2 == 0
            and MIN_RINGS <= value <= MAX_RINGS,
            "an even whole number from {} to {}".format(MIN_RINGS, MAX_RINGS))


def preset_easing(value):
    return value in EASINGS, "one of {}".format(", ".join(EASINGS))


PRESET_CHECKS = {"softness": preset_fraction, "outer_first": preset_switch,
                 "rings": preset_rings, "centre_x": preset_fraction, "centre_y": preset_fraction,
                 "easing": preset_easing}


def preset_help():
    """--preset's line of --help: the names, or why there are none. Only
    --help reads the file for it, and a fault there is shown, not raised."""
    try:
        names = ", ".join(read_presets()) or "none: " + PRESETS_FILE + " is missing"
    except UserError as error:
        names = "none: " + str(error)
    return "a named set of the choices below ({}); any of them given as well wins".format(names)


NUMBER = re.compile(r"(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)", re.ASCII)


def add_choice_options(parser):
    group = parser.add_argument_group(
        "the picture's choices (each default gives the picture without choices)")
    # Its help names the presets, which only --help reads (OneLineParser.format_help).
    group.add_argument("--preset", metavar="NAME", help="a named set of the choices below")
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
    chosen = [None] * 5
    if options.preset is not None:
        # Read only here: a run that names no preset never depends on the file.
        presets = read_presets()
        if options.preset not in presets:
            fail("--preset: {!r} is not one of the presets ({})".format(
                options.preset, ", ".join(presets) or "none: " + PRESETS_FILE + " is missing"))
        chosen = list(presets[options.preset])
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
        # The count, as the user gave it: the plug-in reads a value from 2 up
        # as the cells across (and one below 2, as jobs saved by earlier
        # releases hold it, as 64ths), so old saved jobs render as they did.
        properties.append(("rings", str(rings)))
    if (centre_x, centre_y) != DEFAULTS[3]:
        properties += [("centre_x", number_text(centre_x)), ("centre_y", number_text(centre_y))]
    if easing != DEFAULTS[4]:
        properties.append(("easing", easing))
    return properties


def number_text(value):
    """A number as MLT reads it back exactly (repr is the shortest exact text)."""
    assert math.isfinite(value)
    return repr(float(value))
