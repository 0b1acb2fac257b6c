#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A picture of the transition's choices: one row for the picture without
choices and one for each preset, each at 25, 50 and 75 % of the transition,
as melt (MLT) draws them with the frei0r plug-in. Each row carries its
preset's name and each column its progress, in the picture itself.

Usage: tools/choices_sheet.py OUT.png [A.png B.png]
FREI0R_PATH must lead to the plug-in; without A and B, two generated pictures
(make demo passes the contact sheet's first and last frames, its A and B)."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from transition_video import choices  # noqa: E402
from transition_video.common import TRANSITION  # noqa: E402
from transition_video.melt import MELT_STARTS  # noqa: E402

WIDTH, HEIGHT = 320, 180
# Frames 1 to 3 of a five-frame mix are its progress 0.25, 0.5 and 0.75.
MIX = 5
GAP = 2  # pixels of white around each picture
SHOWN = (1, 2, 3)
# Two calm generated pictures, a cool and a warm gradient, so that the rings
# are what the eye sees.
PICTURE_A = "gradients=s={}x{}:c0=0x12305a:c1=0x5ab0e0:x0=0:y0=0:x1={}:y1={}:speed=0.00001".format(
    WIDTH, HEIGHT, WIDTH, HEIGHT)
PICTURE_B = "gradients=s={}x{}:c0=0xf6c445:c1=0xc2410c:x0={}:y0=0:x1=0:y1={}:speed=0.00001".format(
    WIDTH, HEIGHT, WIDTH, HEIGHT)
# The labels: a column on the left for the rows' names, a band on top for
# the progress, in DejaVu Sans (fonts-dejavu-core).
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_SIZE = 18
LABEL_WIDTH = 170
LABEL_HEIGHT = 32
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]


def rows():
    """(label, the plug-in's properties) for each row of the sheet."""
    yield "without choices", []
    for name, preset in choices.read_presets().items():
        chosen = tuple(choices.DEFAULTS[i] if value is None else value
                       for i, value in enumerate(preset))
        yield name, choices.transition_properties(chosen)


def label_filters(row_labels):
    """The drawtext filters that write each row's name and each column's
    progress into the margins that pad_for_labels adds."""
    cell_width, cell_height = WIDTH + 2 * GAP, HEIGHT + 2 * GAP
    common = "fontfile={}:fontsize={}:fontcolor=black".format(FONT, FONT_SIZE)
    texts = []
    for column, frame in enumerate(SHOWN):
        progress = "progress {:g}".format(frame / (MIX - 1))
        texts.append((progress, "{}+({}-text_w)/2".format(LABEL_WIDTH + column * cell_width,
                                                          cell_width),
                      "({}-text_h)/2".format(LABEL_HEIGHT)))
    for row, label in enumerate(row_labels):
        texts.append((label, "10", "{}+({}-text_h)/2".format(LABEL_HEIGHT + row * cell_height,
                                                             cell_height)))
    # The names hold letters and spaces alone; quoted, a space stays inside.
    return ",".join("drawtext={}:text='{}':x={}:y={}".format(common, text, x, y)
                    for text, x, y in texts)


def clip(work, name, picture, source):
    """A clip of MIX frames of one picture, lossless RGB at the sheet's size."""
    if not picture:
        picture = os.path.join(work, name + ".png")
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i", source, "-frames:v", "1", picture],
                       check=True)
    path = os.path.join(work, name + ".mkv")
    scale = "scale={}:{}:flags=lanczos,format=bgr0".format(WIDTH, HEIGHT)
    subprocess.run(FFMPEG + ["-loop", "1", "-i", picture, "-frames:v", str(MIX), "-r", "25",
                             "-vf", scale, "-c:v", "ffv1", "-pix_fmt", "bgr0", path], check=True)
    return path


def mix_frames(work, index, a, b, properties):
    """The shown frames of the mix with these properties, as PNG files."""
    profile = os.path.join(work, "profile")
    with open(profile, "w", encoding="utf-8") as file:
        file.write("description=choices sheet\nwidth={}\nheight={}\nprogressive=1\nsample_aspect_num=1\n"
                   "sample_aspect_den=1\ndisplay_aspect_num=16\ndisplay_aspect_den=9\n"
                   "frame_rate_num=25\nframe_rate_den=1\ncolorspace=709\n".format(WIDTH, HEIGHT))
    pattern = os.path.join(work, "row{}-%d.png".format(index))
    # The image muxer counts its files from 1; the mix is the whole output.
    shown = [pattern.replace("%d", str(frame + 1)) for frame in SHOWN]
    # On a busy machine MLT 7.12's encoder may end before its first frame
    # while melt exits 0: such a start, which wrote no picture, is made again.
    for _ in range(MELT_STARTS):
        subprocess.run(["melt", "-silent", "-profile", profile, a, "out={}".format(MIX - 1), b,
                        "out={}".format(MIX - 1), "-mix", str(MIX), "-mixer", TRANSITION,
                        "progress=0=0;-1=1"] + ["{}={}".format(k, v) for k, v in properties] +
                       ["-consumer", "avformat:" + pattern, "f=image2", "vcodec=png", "an=1",
                        "real_time=-1"], check=True, stdin=subprocess.DEVNULL)
        if all(os.path.exists(path) for path in shown):
            break
    return shown


def main(argv):
    if len(argv) not in (2, 4):
        sys.exit(__doc__)
    if not os.path.isfile(FONT):
        sys.exit("choices_sheet: the labels' font {} is missing; install fonts-dejavu-core".format(FONT))
    out = argv[1]
    with tempfile.TemporaryDirectory(prefix="choices-sheet-") as work:
        a = clip(work, "a", argv[2] if len(argv) == 4 else None, PICTURE_A)
        b = clip(work, "b", argv[3] if len(argv) == 4 else None, PICTURE_B)
        pictures, labels = [], []
        for index, (label, properties) in enumerate(rows()):
            pictures += mix_frames(work, index, a, b, properties)
            labels.append(label)
        columns, count = len(SHOWN), len(pictures)
        inputs = [arg for picture in pictures for arg in ("-i", picture)]
        layout = "|".join("{}_{}".format(
            "+".join(["w0"] * (i % columns)) or "0",
            "+".join(["h0"] * (i // columns)) or "0") for i in range(count))
        # Each picture in a thin white frame, so that the rows stand apart;
        # then white margins for the labels, and the labels in them.
        graph = "".join("[{0}:v]pad=iw+{1}:ih+{1}:{2}:{2}:white[p{0}];".format(i, 2 * GAP, GAP)
                        for i in range(count)) + \
            "".join("[p{}]".format(i) for i in range(count)) + \
            "xstack=inputs={}:layout={},".format(count, layout) + \
            "pad=iw+{0}:ih+{1}:{0}:{1}:white,".format(LABEL_WIDTH, LABEL_HEIGHT) + \
            label_filters(labels)
        subprocess.run(FFMPEG + inputs + ["-filter_complex", graph, "-frames:v", "1",
                                          out + ".part.png"], check=True)
        os.replace(out + ".part.png", out)
    print("Choices sheet: {}".format(out))


if __name__ == "__main__":
    main(sys.argv)
