# SPDX-License-Identifier: MIT
"""A Diamond Fade transition between two video clips, rendered by MLT.

OUT is clip A, then the transition from A's last SECONDS to B's first, then
the rest of B. MLT (melt) does the whole job: it decodes both clips, mixes
their pictures with the frei0r plug-in frei0r.diamondfade and their sound with
a cross-fade over the same frames, and encodes the output once.

The modules, each importable without running anything: common (names, limits,
the one-line error), options (the command line), probe (what ffprobe says of a
clip), job (the plan and its MLT XML), children (processes and signals),
work_folder (the run's private folder), melt (running it) and cli (the command).
tools/transition-video is the command users type.
"""
