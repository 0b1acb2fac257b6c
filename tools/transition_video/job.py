# SPDX-License-Identifier: MIT
"""The job: frame counts, size and rate planned from the options and the clips,
the memory it needs, and its MLT XML."""

import fractions
import math
import os
import resource
import xml.etree.ElementTree as ElementTree

from .choices import transition_properties
from .common import MAX_SIDE, MIN_SIDE, PROGRAM, TRANSITION, fail
from .options import H264_SETTINGS, LOSSLESS_SETTINGS, output_format

AUDIO_RATE = 48000

# What melt needs for a job, measured with MLT 7.12 and libx264 on 15 CPUs
# (outputs of 320x180 to 3840x2160, clips of 96x64 to 3840x2160) and rounded
# up: resident memory and address space, in bytes, as a fixed part, a part
# for each pixel of the output frame and one for each pixel of the two
# clips' frames together. The encoder starts threads by the number of CPUs,
# and each thread reserves address space of its own (a stack and a malloc
# arena): the fixed part of the address space grows with the CPUs.
MELT_RESIDENT = (250e6, 440, 36)
MELT_ADDRESS_SPACE = (300e6 + 40e6 * (os.cpu_count() or 1), 750, 400)


class Job:
    def __init__(self):
        self.width = self.height = 0
        self.rate = fractions.Fraction(25)
        self.frames_a = self.frames_b = self.mix = 0
        self.container = ""
        self.settings = []
        self.choices = []  # the plug-in's properties for the picture's choices

    @property
    def frames(self):
        return self.frames_a + self.frames_b - self.mix


def even(value):
    return value - value % 2


def plan_job(options, clip_a, clip_b):
    job = Job()
    job.container = output_format(options.output, options.lossless)
    job.settings = list(LOSSLESS_SETTINGS if options.lossless else H264_SETTINGS)
    if job.container in ("mp4", "mov"):
        job.settings.append(("movflags", "+faststart"))
    job.rate = options.rate or clip_a.rate
    job.choices = transition_properties(options.choices)
    width, height = options.size or clip_a.display_size()
    if not options.lossless:  # 4:2:0 video needs even sides
        width, height = even(width), even(height)
    if not (MIN_SIDE <= width <= MAX_SIDE and MIN_SIDE <= height <= MAX_SIDE):
        shown = "{}x{}".format(*clip_a.display_size())
        if (width, height) != clip_a.display_size():
            shown += " (with even sides {}x{})".format(width, height)
        fail("{}: its display size {} is outside {} to {} pixels; give --size".format(
            clip_a.path, shown, MIN_SIDE, MAX_SIDE))
    job.width, job.height = width, height
    job.frames_a, job.frames_b = clip_a.frames_at(job.rate), clip_b.frames_at(job.rate)
    # Compared before it is a whole number of frames: a huge duration is only
    # longer than the clips, not an overflow.
    mix = options.seconds * float(job.rate) + 0.5
    for clip, frames in ((clip_a, job.frames_a), (clip_b, job.frames_b)):
        if mix >= frames + 1:
            fail("{}: its video ({:.2f} s) is shorter than the transition ({:g} s)".format(
                clip.path, clip.seconds, options.seconds))
    job.mix = int(math.floor(mix))
    if job.mix < 2:
        fail("--duration: {:g} s is less than two frames at {} fps".format(
            options.seconds, rate_text(job.rate)))
    return job


def gigabytes(count):
    return "{:.1f} GB".format(count / 1e9)


# The control groups' files: where they are mounted and which groups this
# process is in (a line "0::PATH" for cgroup v2, "N:memory:PATH" for v1's
# memory controller).
CGROUP_ROOT = "/sys/fs/cgroup"
SELF_CGROUP = "/proc/self/cgroup"
# A group's limit and use, in cgroup v2 and in v1.
CGROUP_V2_FILES = ("memory.max", "memory.current")
CGROUP_V1_FILES = ("memory.limit_in_bytes", "memory.usage_in_bytes")


def memory_groups(self_cgroup):
    """[(folders the hierarchy may be mounted in, the group's path in it, its
    files)] for this process's memory control groups."""
    groups = []
    try:
        with open(self_cgroup, encoding="utf-8", errors="replace") as lines:
            for line in lines:
                fields = line.rstrip("\n").split(":", 2)
                if len(fields) != 3:
                    continue
                number, controllers, path = fields
                if number == "0" and not controllers:
                    groups.append(([""], path, CGROUP_V2_FILES))
                elif "memory" in controllers.split(","):
                    # systemd mounts a v1 hierarchy in a folder named by its controllers.
                    groups.append(([controllers, "memory"], path, CGROUP_V1_FILES))
    except OSError:
        pass
    return groups


def group_and_parents(path):
    """"/a/b" gives "/a/b", "/a" and "/": a limit on any of them holds."""
    parts = [part for part in path.split("/") if part]
    return ["/" + "/".join(parts[:count]) for count in range(len(parts), -1, -1)]


def group_room(folder, files):
    """Bytes the group in folder may still take, or None where it sets no limit."""
    try:
        with open(os.path.join(folder, files[0]), encoding="ascii") as maximum, \
                open(os.path.join(folder, files[1]), encoding="ascii") as current:
            text, used = maximum.read().strip(), current.read().strip()
        return None if text == "max" else int(text) - int(used)
    except (OSError, ValueError):
        return None


def control_group_room(cgroup_root=CGROUP_ROOT, self_cgroup=SELF_CGROUP):
    """The least room left under the limits of this process's memory control
    groups and of the groups above them, cgroup v2 or v1, or None. In a
    container the mount shows only the container's own part of the tree:
    levels that are not there are skipped, and the mount's top is read."""
    rooms = []
    for mounts, path, files in memory_groups(self_cgroup):
        for mount in mounts:
            hierarchy = os.path.join(cgroup_root, mount)
            if mount and not os.path.isdir(hierarchy):
                continue
            for level in group_and_parents(path):
                room = group_room(os.path.join(hierarchy, level.lstrip("/")), files)
                if room is not None:
                    rooms.append(room)
            break
    return min(rooms) if rooms else None


def memory_available(meminfo="/proc/meminfo", cgroup_root=CGROUP_ROOT, self_cgroup=SELF_CGROUP):
    """(bytes of memory free for a new program, what limits it) from the
    kernel's estimate and the control groups' limits."""
    available, limit = math.inf, "free memory"
    try:
        with open(meminfo, encoding="ascii") as lines:
            for line in lines:
                if line.startswith("MemAvailable:"):
                    available = int(line.split()[1]) * 1024
    except (OSError, ValueError, IndexError):
        pass
    room = control_group_room(cgroup_root, self_cgroup)
    if room is not None and room < available:
        available, limit = room, "the control group's limit"
    return available, limit


def check_memory(job, options, clip_a, clip_b):
    """Refuses a job that melt cannot hold, before it starts: one that does not
    fit is killed by the kernel after a long wait, and disturbs everything
    else running on the machine while memory runs out."""
    pixels = job.width * job.height
    clip_pixels = clip_a.width * clip_a.height + clip_b.width * clip_b.height
    resident, address_space = (fixed + per_pixel * pixels + per_clip_pixel * clip_pixels
                               for fixed, per_pixel, per_clip_pixel in
                               (MELT_RESIDENT, MELT_ADDRESS_SPACE))
    what = ("--size {}" if options.size else "{}: its size {{}}".format(clip_a.path)).format(
        "{}x{}".format(job.width, job.height))
    soft, _ = resource.getrlimit(resource.RLIMIT_AS)
    if soft != resource.RLIM_INFINITY and address_space > soft:
        fail("{}: melt needs about {} of address space for this job, and `ulimit -v` "
             "allows {}".format(what, gigabytes(address_space), gigabytes(soft)))
    available, limit = memory_available()
    if resident > available:
        fail("{}: melt needs about {} of memory for this job, and {} is available ({})"
             .format(what, gigabytes(resident), gigabytes(available), limit))


def rate_text(rate):
    return str(rate.numerator) if rate.denominator == 1 else "{:.3f}".format(float(rate))


def job_document(job, clip_a, clip_b, target, resources):
    """The MLT XML of the job: A, then a same-track mix of the transition's length
    (the plug-in on the pictures, a cross-fade on the sound), then the rest of B.
    The clips are read from resources, a path for each."""
    root = ElementTree.Element("mlt", LC_NUMERIC="C", title=PROGRAM)
    aspect = fractions.Fraction(job.width, job.height)
    ElementTree.SubElement(root, "profile", {
        "description": PROGRAM, "width": str(job.width), "height": str(job.height),
        "progressive": "1", "sample_aspect_num": "1", "sample_aspect_den": "1",
        "display_aspect_num": str(aspect.numerator), "display_aspect_den": str(aspect.denominator),
        "frame_rate_num": str(job.rate.numerator), "frame_rate_den": str(job.rate.denominator),
        "colorspace": "709" if job.height >= 720 else "601"})
    # The consumer must come before the producers, or MLT 7.12's XML reader crashes.
    consumer = {"mlt_service": "avformat", "target": target, "f": job.container,
                "frequency": str(AUDIO_RATE), "channels": "2",
                # One rendering thread that never drops a frame; the encoder
                # takes as many threads as it likes. More rendering threads
                # only compete with the encoder's.
                "real_time": "-1", "threads": "0", "terminate_on_pause": "1"}
    consumer.update(job.settings)
    ElementTree.SubElement(root, "consumer", consumer)

    def producer(name, clip, frames, path):
        element = ElementTree.SubElement(root, "producer", id=name, **{"in": "0"},
                                         out=str(frames - 1))
        for key, value in (("mlt_service", "avformat"), ("resource", path),
                           ("video_index", str(clip.video_index)),
                           ("audio_index", str(clip.audio_index)), ("length", str(frames)),
                           # A second decoding thread keeps up with the encoder's
                           # threads; more (or 0, automatic) measured slower.
                           ("threads", "2")):
            ElementTree.SubElement(element, "property", name=key).text = value

    producer("a", clip_a, job.frames_a, resources[0])
    producer("b", clip_b, job.frames_b, resources[1])
    last = str(job.mix - 1)
    mix = ElementTree.SubElement(root, "tractor", id="mix", **{"in": "0"}, out=last)
    ElementTree.SubElement(mix, "track", producer="a", **{"in": str(job.frames_a - job.mix)},
                           out=str(job.frames_a - 1))
    ElementTree.SubElement(mix, "track", producer="b", **{"in": "0"}, out=last)
    # Progress runs from 0 on the mix's first frame to 1 on its last.
    for properties in ((("mlt_service", TRANSITION), ("progress", "0=0;-1=1"), *job.choices),
                       (("mlt_service", "mix"), ("start", "-1"), ("accepts_blanks", "1"))):
        transition = ElementTree.SubElement(mix, "transition", **{"in": "0"}, out=last)
        for key, value in (("a_track", "0"), ("b_track", "1")) + properties:
            ElementTree.SubElement(transition, "property", name=key).text = value
    playlist = ElementTree.SubElement(root, "playlist", id="main")
    # A clip as long as the transition has no part of its own outside it:
    # its entry is left out, as MLT reads out="-1" as the whole clip and
    # clamps an in point past the out point.
    if job.frames_a > job.mix:
        ElementTree.SubElement(playlist, "entry", producer="a", **{"in": "0"},
                               out=str(job.frames_a - job.mix - 1))
    ElementTree.SubElement(playlist, "entry", producer="mix", **{"in": "0"}, out=last)
    if job.frames_b > job.mix:
        ElementTree.SubElement(playlist, "entry", producer="b", **{"in": str(job.mix)},
                               out=str(job.frames_b - 1))
    tractor = ElementTree.SubElement(root, "tractor", id="root", **{"in": "0"},
                                     out=str(job.frames - 1))
    ElementTree.SubElement(tractor, "track", producer="main")
    ElementTree.indent(root)
    return ElementTree.tostring(root, encoding="unicode", xml_declaration=True) + "\n"
