# SPDX-License-Identifier: MIT
"""A real Kdenlive under Xvfb, for the host tests: the project it opens, its
own processes in process groups of their own, and what its debug log says it
set on a composition.

Kdenlive gets a home, a configuration, a data folder (where the composition's
description is installed) and a temporary folder of its own under the test's
work folder, so no setting of the user's is read or written; Kdenlive keeps
its "crashed on last startup" lock in the temporary folder, so a fresh one
every run keeps that dialog away.
"""
import os
import re
import subprocess
import tempfile
import time
from xml.sax.saxutils import escape

# The process groups come from the tests' shared helpers, which the test that
# imports this module has put on sys.path.
from harness import ProcessGroup
from xvfb import start_usable_xvfb

# What Kdenlive 22.12 prints when it reads a composition's description and
# sets each parameter (QT_LOGGING_RULES="kdenlive*=true;default.debug=true").
PARSING_STARTS = 'XML parsing of  "{service}"'
PARSING_ENDS = 'END parsing of  "{service}"'
PARAMETER_SET = re.compile(r'SET EFFECT PARAM:\s+"([^"]+)"\s+=\s+(.*?)\s*$')


class SessionFailed(Exception):
    pass


def private_environment(work, display, frei0r_path, runtime):
    """The environment Kdenlive runs in: everything it keeps under WORK but
    its runtime folder, RUNTIME. KIO makes its sockets there, and a socket's
    name has room for about 107 bytes: under a build folder of a long
    name, KIO could make none and Kdenlive never opened the project."""
    folders = {name: os.path.join(work, folder) for name, folder in (
        ("HOME", "home"), ("XDG_CONFIG_HOME", "home/.config"),
        ("XDG_DATA_HOME", "home/.local/share"), ("XDG_CACHE_HOME", "home/.cache"),
        ("TMPDIR", "tmp"))}
    folders["XDG_RUNTIME_DIR"] = runtime
    for path in folders.values():
        os.makedirs(path, mode=0o700, exist_ok=True)
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("XDG_", "DBUS_", "KDE", "QT_"))}
    environment.update(folders)
    environment.update({
        "DISPLAY": display,
        "FREI0R_PATH": frei0r_path,
        "QT_LOGGING_RULES": "kdenlive*=true;default.debug=true",
        "LC_ALL": "C.UTF-8",
    })
    return environment


def install_description(work, description_xml):
    """Puts the composition's description where Kdenlive reads a user's."""
    folder = os.path.join(work, "home", ".local", "share", "kdenlive", "transitions")
    os.makedirs(folder, exist_ok=True)
    with open(description_xml, "rb") as source, \
            open(os.path.join(folder, os.path.basename(description_xml)), "wb") as target:
        target.write(source.read())


def parameters_set(log_text, service):
    """{name: value} that Kdenlive set on SERVICE's composition, from its log;
    None if it never read the composition."""
    start = log_text.find(PARSING_STARTS.format(service=service))
    end = log_text.find(PARSING_ENDS.format(service=service), start)
    if start < 0 or end < 0:
        return None
    found = {}
    for line in log_text[start:end].splitlines():
        match = PARAMETER_SET.search(line)
        if match:
            found[match.group(1)] = match.group(2)
    return found


def read_log(path):
    with open(path, "rb") as f:
        return f.read().decode(errors="replace")


class DisplayRefused(SessionFailed):
    pass


def open_in_kdenlive(work, project, service, frei0r_path, seconds):
    """Opens PROJECT in Kdenlive under a fresh Xvfb and returns what Kdenlive
    set on SERVICE's composition, as its log shows it. Kdenlive, its D-Bus
    session and Xvfb are stopped, by process group, before this returns.

    Once, on a machine busy with other X servers, Kdenlive found the display
    Xvfb had just named refused; that start is tried once more with a new
    Xvfb. Any other failure, and a second refusal, fail at once."""
    try:
        return open_in_kdenlive_once(work, project, service, frei0r_path, seconds)
    except DisplayRefused:
        return open_in_kdenlive_once(work, project, service, frei0r_path, seconds)


def open_in_kdenlive_once(work, project, service, frei0r_path, seconds):
    log_path = os.path.join(work, "kdenlive.log")
    deadline = time.monotonic() + seconds
    server, display = start_usable_xvfb()
    with server, tempfile.TemporaryDirectory(prefix="kdenlive-") as runtime:
        environment = private_environment(work, display, frei0r_path, runtime)
        with open(log_path, "wb") as log, ProcessGroup(
                ["dbus-run-session", "--", "kdenlive", project], env=environment, cwd=work,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT) as kdenlive:
            while time.monotonic() < deadline:
                found = parameters_set(read_log(log_path), service)
                if found is not None:
                    return found
                if kdenlive.process.poll() is not None:
                    break
                time.sleep(0.25)
    log_text = read_log(log_path)
    tail = "\n".join(line for line in log_text.splitlines()
                     if "ALSA" not in line and "not available" not in line)[-3000:]
    if "could not connect to display" in log_text:
        raise DisplayRefused(f"Kdenlive could not connect to Xvfb's display {display}; "
                             f"its log ends:\n{tail}")
    raise SessionFailed(f"Kdenlive did not read the {service} composition within {seconds} s; "
                        f"its log ends:\n{tail}")


# Kdenlive's main window answers KXmlGui's D-Bus interface: any action of its
# menus and shortcuts by name.
KDENLIVE_NAME = re.compile(r'string "(org\.kde\.kdenlive-\d+)"')
PROGRESS_SAVED = re.compile(r'<property name="progress">([^<]*)</property>')


def dbus_send(address, *arguments):
    """dbus-send on the bus at ADDRESS; its reply as text, or None if it failed."""
    done = subprocess.run(["dbus-send", f"--bus={address}", "--print-reply", *arguments],
                          capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
    return done.stdout.decode(errors="replace") if done.returncode == 0 else None


def activate(address, name, action):
    return dbus_send(address, f"--dest={name}", "/kdenlive/MainWindow_1",
                     "org.kde.KMainWindow.activateAction", f"string:{action}") is not None


def saved_progress(project):
    with open(project, encoding="utf-8", errors="replace") as f:
        found = PROGRESS_SAVED.search(f.read())
    return found.group(1) if found else None


def save_after_drawing(work, project, service, frei0r_path, seconds, actions):
    """Opens PROJECT in Kdenlive, runs ACTIONS (the names of Kdenlive's own
    actions, such as seeks) over D-Bus once it has read SERVICE's
    composition, then saves the project with Kdenlive's own File > Save
    until what it stores for progress is no longer what the project held,
    or SECONDS have passed. Returns the progress text last saved. Kdenlive,
    its D-Bus session and Xvfb are stopped, by process group, before this
    returns."""
    log_path = os.path.join(work, "kdenlive-save.log")
    address_file = os.path.join(work, "kdenlive-bus")
    if os.path.exists(address_file):
        os.remove(address_file)
    before = saved_progress(project)
    deadline = time.monotonic() + seconds
    server, display = start_usable_xvfb()
    with server, tempfile.TemporaryDirectory(prefix="kdenlive-") as runtime:
        environment = private_environment(work, display, frei0r_path, runtime)
        # The session's address is known inside it only: the shell writes it
        # down before it becomes Kdenlive.
        command = ["dbus-run-session", "--", "sh", "-c",
                   'printf %s "$DBUS_SESSION_BUS_ADDRESS" > "$0" && exec kdenlive "$1"',
                   address_file, project]
        with open(log_path, "wb") as log, ProcessGroup(
                command, env=environment, cwd=work, stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT) as kdenlive:
            def running():
                return kdenlive.process.poll() is None and time.monotonic() < deadline

            address = name = None
            while running() and name is None:
                time.sleep(0.5)
                if parameters_set(read_log(log_path), service) is None:
                    continue
                if address is None and os.path.exists(address_file):
                    with open(address_file) as f:
                        address = f.read().strip() or None
                if address:
                    names = dbus_send(address, "--dest=org.freedesktop.DBus",
                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames")
                    found = KDENLIVE_NAME.search(names or "")
                    name = found.group(1) if found else None
            if name is None:
                raise SessionFailed(f"Kdenlive never offered its actions on D-Bus; its log "
                                    f"ends:\n{read_log(log_path)[-3000:]}")
            for action in actions:
                # Its name is on the bus a moment before its window answers.
                while not activate(address, name, action):
                    if not running():
                        raise SessionFailed(f"Kdenlive never took its action {action}")
                    time.sleep(0.5)
            saved = before
            while running() and saved == before:
                activate(address, name, "file_save")
                time.sleep(1)
                saved = saved_progress(project)
            return saved


def project_xml(clips, size, fps, clip_frames, start, length, service, properties):
    """A Kdenlive 22.12 project: clip A on track V1 from frame 0, clip B on V2
    from START, both CLIP_FRAMES long, and SERVICE's composition from START
    for LENGTH frames between them (a_track V1, b_track V2) with PROPERTIES.
    It is MLT XML, so melt renders it as it is."""
    width, height = size
    a, b = (escape(path) for path in clips)
    last = clip_frames - 1
    composition = "\n".join(f'   <property name="{name}">{escape(value)}</property>'
                            for name, value in properties.items())
    return f'''<?xml version="1.0" encoding="utf-8"?>
<mlt LC_NUMERIC="C" producer="main_bin" version="7.12.0">
 <profile description="test {width}x{height}" width="{width}" height="{height}" progressive="1"
  sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="{width}"
  display_aspect_den="{height}" frame_rate_num="{fps}" frame_rate_den="1" colorspace="709"/>
 <producer id="producer_a" in="0" out="{last}">
  <property name="length">{clip_frames}</property>
  <property name="eof">pause</property>
  <property name="resource">{a}</property>
  <property name="mlt_service">avformat-novalidate</property>
  <property name="kdenlive:id">2</property>
 </producer>
 <producer id="producer_b" in="0" out="{last}">
  <property name="length">{clip_frames}</property>
  <property name="eof">pause</property>
  <property name="resource">{b}</property>
  <property name="mlt_service">avformat-novalidate</property>
  <property name="kdenlive:id">3</property>
 </producer>
 <playlist id="main_bin">
  <property name="kdenlive:docproperties.version">1.04</property>
  <property name="kdenlive:docproperties.kdenliveversion">22.12.3</property>
  <property name="xml_retain">1</property>
  <entry producer="producer_a" in="0" out="{last}"/>
  <entry producer="producer_b" in="0" out="{last}"/>
 </playlist>
 <producer id="black_track" in="0" out="{start + last}">
  <property name="length">2147483647</property>
  <property name="eof">continue</property>
  <property name="resource">black</property>
  <property name="mlt_service">color</property>
 </producer>
 <playlist id="playlist_a">
  <entry producer="producer_a" in="0" out="{last}"/>
 </playlist>
 <playlist id="playlist_a_audio"/>
 <tractor id="track_v1" in="0" out="{last}">
  <track hide="audio" producer="playlist_a"/>
  <track hide="audio" producer="playlist_a_audio"/>
 </tractor>
 <playlist id="playlist_b">
  <blank length="{start}"/>
  <entry producer="producer_b" in="0" out="{last}"/>
 </playlist>
 <playlist id="playlist_b_audio"/>
 <tractor id="track_v2" in="0" out="{start + last}">
  <track hide="audio" producer="playlist_b"/>
  <track hide="audio" producer="playlist_b_audio"/>
 </tractor>
 <tractor id="timeline" global_feed="1" in="0" out="{start + last}">
  <track producer="black_track"/>
  <track producer="track_v1"/>
  <track producer="track_v2"/>
  <transition id="composition" in="{start}" out="{start + length - 1}">
   <property name="a_track">1</property>
   <property name="b_track">2</property>
   <property name="mlt_service">{service}</property>
   <property name="kdenlive_id">{service}</property>
{composition}
  </transition>
 </tractor>
</mlt>
'''
