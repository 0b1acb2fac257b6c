# SPDX-License-Identifier: MIT
"""What ffprobe says of a clip, as far as the job needs it."""

import fractions
import json
import math
import os
import re
import stat

from .children import run_child
from .common import MAX_FPS, MIN_FPS, fail, special_file_kind

# Image formats that FFmpeg reads as a single picture, not as a clip.
STILL_FORMAT = re.compile(r"(^|,)(image2|[a-z0-9]+_pipe)(,|$)")


class Clip:
    """What the job needs to know of one clip, all from its video stream."""

    def __init__(self, path, link):
        self.path = path  # as the user named it, for messages
        self.link = link  # the same file, as melt and ffprobe see it
        self.video_index = 0
        self.audio_index = -1
        self.width = self.height = 0
        self.sample_aspect = fractions.Fraction(1)
        self.rotated = False  # a quarter turn: display width and height swap
        self.rate = fractions.Fraction(25)
        self.start_time = 0  # of the video stream, as ffprobe gives it
        self.seconds = 0.0  # of video

    def display_size(self):
        width = self.width * self.sample_aspect
        height = fractions.Fraction(self.height)
        if self.rotated:
            width, height = height, width
        return round(width), round(height)

    def frames_at(self, rate):
        return int(math.floor(self.seconds * rate + 0.5))


def check_readable(path):
    """Refuses what is not a clip file that can be read, without waiting: open()
    of a FIFO would wait for a writer for ever."""
    try:
        status = os.stat(path)
    except FileNotFoundError:
        fail("{}: no such clip".format(path))
    except OSError as error:
        fail("{}: cannot be read ({})".format(path, error.strerror))
    check_clip_file(path, status)
    try:
        # Should the name turn into a FIFO meanwhile, this open does not wait.
        handle = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError as error:
        fail("{}: cannot be read ({})".format(path, error.strerror))
    try:
        status = os.fstat(handle)
    finally:
        os.close(handle)
    check_clip_file(path, status)


def check_clip_file(path, status):
    if stat.S_ISDIR(status.st_mode):
        fail("{}: is a folder, not a clip".format(path))
    if not stat.S_ISREG(status.st_mode):
        # ffprobe reads the clip, then melt reads it again from the start.
        fail("{}: is {}, not a file; a clip is read more than once, so save it to a file "
             "first".format(path, special_file_kind(status.st_mode)))


def ffprobe_json(ffprobe, path, link, *arguments):
    status, out, _ = run_child([ffprobe, "-v", "error", "-of", "json", *arguments, "--", link])
    if status != 0:
        fail("{}: not a video file that FFmpeg can read".format(path))
    try:
        return json.loads(out)
    except ValueError:
        fail("{}: not a video file that FFmpeg can read".format(path))


def rate_of(text):
    try:
        rate = fractions.Fraction(text)
    except (ValueError, ZeroDivisionError):
        return None
    return rate if MIN_FPS <= rate <= MAX_FPS else None


def rotation_of(stream):
    degrees = 0.0
    for side_data in stream.get("side_data_list", []):
        if "rotation" in side_data:
            degrees = float(side_data["rotation"])
    if not degrees and "rotate" in stream.get("tags", {}):
        degrees = float(stream["tags"]["rotate"])
    return round(degrees / 90) % 4


def packets_end(packets, frame_seconds):
    """Where the last of ffprobe's packets ends, in seconds, or None when none
    has a time. A packet that gives no duration (an FLV's do not) lasts one
    frame, frame_seconds."""
    end = None
    for packet in packets:
        start = packet.get("pts_time", packet.get("dts_time"))
        if start is None:
            continue
        duration = float(packet.get("duration_time", 0) or 0)
        stop = float(start) + (duration if duration > 0 else frame_seconds)
        end = stop if end is None else max(end, stop)
    return end


def count_packets(ffprobe, link, stream="v:0"):
    """The number of packets of a stream, each a frame of video, or -1 when
    ffprobe cannot read it. Packets are counted without being decoded."""
    status, out, _ = run_child([ffprobe, "-v", "error", "-select_streams", stream,
                                "-count_packets", "-show_entries", "stream=nb_read_packets",
                                "-of", "json", "--", link])
    try:
        return int(json.loads(out)["streams"][0]["nb_read_packets"]) if status == 0 else -1
    except (ValueError, KeyError, IndexError):
        return -1


def video_end(ffprobe, path, link, stream_index, container_seconds, frame_seconds):
    """Where the video stream ends, from its last packets, not the container."""
    def last_packet_end(read_from):
        arguments = ["-select_streams", str(stream_index), "-show_entries",
                     "packet=pts_time,dts_time,duration_time"]
        if read_from > 0:
            arguments += ["-read_intervals", "{:.3f}%".format(read_from)]
        return packets_end(ffprobe_json(ffprobe, path, link, *arguments).get("packets", []),
                           frame_seconds)

    # Only the last seconds are read, so a long clip costs no more than a short one.
    end = None
    if container_seconds > 20:
        end = last_packet_end(container_seconds - 10)
    if end is None:
        end = last_packet_end(0)
    return end


def clip_from_info(path, link, info):
    """The clip as ffprobe's -show_format -show_streams describes it, all but its
    length, which needs its packets; or a refusal of what is not a video clip."""
    streams = info.get("streams", [])
    videos = [s for s in streams if s.get("codec_type") == "video"
              and not s.get("disposition", {}).get("attached_pic")]
    if not videos:
        fail("{}: has no video stream".format(path))
    video = videos[0]
    format_name = info.get("format", {}).get("format_name", "")
    if STILL_FORMAT.search(format_name):
        fail("{}: is a still picture, not a video clip".format(path))
    clip = Clip(path, link)
    clip.video_index = int(video["index"])
    audios = [s for s in streams if s.get("codec_type") == "audio"]
    if audios:
        clip.audio_index = int(audios[0]["index"])
    clip.width, clip.height = int(video.get("width", 0)), int(video.get("height", 0))
    if clip.width <= 0 or clip.height <= 0:
        fail("{}: its video stream has no picture size".format(path))
    sample_aspect = rate_of(video.get("sample_aspect_ratio", "1:1").replace(":", "/"))
    clip.sample_aspect = sample_aspect if sample_aspect else fractions.Fraction(1)
    clip.rotated = rotation_of(video) % 2 == 1
    clip.rate = (rate_of(video.get("r_frame_rate", "")) or rate_of(video.get("avg_frame_rate", ""))
                 or fractions.Fraction(25))
    clip.start_time = video.get("start_time", 0)
    return clip


def probe_clip(ffprobe, path, link):
    info = ffprobe_json(ffprobe, path, link, "-show_format", "-show_streams")
    clip = clip_from_info(path, link, info)
    container_seconds = float(info.get("format", {}).get("duration", 0) or 0)
    end = video_end(ffprobe, path, link, clip.video_index, container_seconds, 1 / clip.rate)
    if end is None:
        # A raw stream (.h264, .hevc) has frames but no times. MLT finds its
        # frames by their times: it would show the first one throughout.
        if count_packets(ffprobe, link, str(clip.video_index)) > 0:
            fail("{}: its video has no timestamps (a raw .h264 or .hevc stream), by which MLT "
                 "finds its frames; put it in a container first, as with "
                 "`ffmpeg -i CLIP -c:v libx264 -crf 16 CLIP.mp4`".format(path))
        fail("{}: its video stream has no frames".format(path))
    clip.seconds = max(0.0, end - float(clip.start_time or 0))
    return clip
