# SPDX-License-Identifier: MIT
"""The private folder each run works in, and the cleanup of killed runs' folders."""

import fcntl
import os
import re
import stat
import tempfile
import time

from . import children
from .common import MLT_LIST_WORDS, PROGRAM, fail, plain_for_mlt

# Each run works in a private folder of its own in TMPDIR. melt and ffprobe
# see the clips and the output only through links in it, under plain names of
# its own making, so a user's name never reaches them to be read as anything
# else: a protocol before a colon, one of MLT's words, a character XML cannot
# hold. A lock held by the run and its children marks the folder as in use; a
# later run removes the folder of one that was killed, and the temporary
# output it had left in OUT's folder, known by its recorded file identity.

WORK_PREFIX = PROGRAM + "-"
WORK_NAME = re.compile(re.escape(WORK_PREFIX) + r"[A-Za-z0-9_]{8}")
LOCK_NAME = "owner.lock"
RECORD_NAME = "partial-output"
JOB_NAME = "job.mlt"
UNNAMED = re.compile(r"tmp[A-Za-z0-9_]{8}")  # a lock or record not yet renamed
LINK_NAME = re.compile(r"(clip-a|clip-b|output)(\.[A-Za-z0-9]{1,8})?")
PARTIAL_PREFIX = "." + PROGRAM + "-"
# A run names its lock a moment after it makes its folder; a folder still
# without one after this long belongs to a run killed in that moment.
UNLOCKED_FOLDER_SECONDS = 600


def link_name(stem, path):
    """A plain name with the original's extension, which FFmpeg takes as a hint."""
    extension = os.path.splitext(path)[1]
    return stem + (extension if LINK_NAME.fullmatch(stem + extension) else "")


def remove_if_same_file(path, identity):
    try:
        status = os.lstat(path)
        if (status.st_dev, status.st_ino) == identity:
            os.unlink(path)
    except OSError:
        pass


def read_record(folder):
    """The temporary output a run recorded: (path, (device, inode)), or None."""
    try:
        with open(os.path.join(folder, RECORD_NAME), encoding="ascii") as record:
            path_hex, device, inode = record.read().split()
        return os.fsdecode(bytes.fromhex(path_hex)), (int(device), int(inode))
    except (OSError, ValueError):
        return None


def remove_work_folder(folder):
    """Removes what this tool puts in a working folder, then the folder."""
    try:
        names = os.listdir(folder)
    except OSError:
        return  # another run removed it first
    for name in names:
        if name in (LOCK_NAME, RECORD_NAME, JOB_NAME) or any(
                pattern.fullmatch(name) for pattern in (LINK_NAME, UNNAMED)):
            try:
                os.unlink(os.path.join(folder, name))
            except OSError:
                pass
    try:
        os.rmdir(folder)
    except OSError:
        pass


def remove_stale_work_folders(temporary):
    """The working folders of runs that were killed, and their partial outputs."""
    try:
        names = [name for name in os.listdir(temporary) if WORK_NAME.fullmatch(name)]
    except OSError:
        return
    for name in names:
        folder = os.path.join(temporary, name)
        try:
            status = os.lstat(folder)
        except OSError:
            continue
        # Only a private folder of this user's, as mkdtemp makes them.
        if (not stat.S_ISDIR(status.st_mode) or status.st_uid != os.geteuid()
                or status.st_mode & 0o077):
            continue
        try:
            lock = os.open(os.path.join(folder, LOCK_NAME),
                           os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except FileNotFoundError:
            if time.time() - status.st_mtime > UNLOCKED_FOLDER_SECONDS:
                remove_work_folder(folder)
            continue
        except OSError:
            continue
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(lock)
            continue  # its run is still going
        try:
            record = read_record(folder)
            if record is not None:
                remove_if_same_file(*record)
            remove_work_folder(folder)
        finally:
            os.close(lock)


class WorkFolder:
    def __init__(self):
        temporary = tempfile.gettempdir()
        remove_stale_work_folders(temporary)
        try:
            self.path = tempfile.mkdtemp(prefix=WORK_PREFIX, dir=temporary)
        except OSError as error:
            fail("TMPDIR {}: cannot make a working folder in it ({})".format(
                temporary, error.strerror))
        self.lock = None
        try:
            if not plain_for_mlt(self.path):
                fail("TMPDIR {}: MLT cannot take this folder's name (it holds {} or a control "
                     "character); set TMPDIR to another folder".format(
                         temporary, " or ".join(MLT_LIST_WORDS)))
            # Locked before it takes its name, so that no other run sees it unlocked.
            handle, unnamed = tempfile.mkstemp(dir=self.path)
            fcntl.flock(handle, fcntl.LOCK_EX)
            os.rename(unnamed, self.join(LOCK_NAME))
            self.lock = handle
            children.inherited_files.append(handle)
        except BaseException:
            self.close()
            raise

    def join(self, name):
        return os.path.join(self.path, name)

    def link(self, stem, target):
        link = self.join(link_name(stem, target))
        try:
            os.symlink(os.path.abspath(target), link)
        except OSError as error:
            fail("TMPDIR {}: cannot make a link in it ({})".format(self.path, error.strerror))
        return link

    def record_partial(self, path):
        status = os.lstat(path)
        handle, unnamed = tempfile.mkstemp(dir=self.path)
        with os.fdopen(handle, "w", encoding="ascii") as record:
            record.write("{} {} {}\n".format(os.fsencode(path).hex(), status.st_dev,
                                              status.st_ino))
        os.rename(unnamed, self.join(RECORD_NAME))

    def close(self):
        remove_work_folder(self.path)
        if self.lock is not None:
            children.inherited_files.remove(self.lock)
            os.close(self.lock)
            self.lock = None
