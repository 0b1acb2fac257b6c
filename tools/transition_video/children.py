# SPDX-License-Identifier: MIT
"""Children and signals: every child runs in a process group of its own.

A signal to this tool stops the child and everything the child started, and a
terminal's Ctrl-C reaches them only through here, after the cleanup is set. A
step that may wait in the kernel for ever (a write to a stderr that no one
reads) runs as a stoppable step, which the signal ends at once."""

import contextlib
import ctypes
import os
import signal
import subprocess

from .common import Stopped

children = set()
stop_signal = []
STOP_GRACE_SECONDS = 5
# Open files every child holds too: the lock of this run's working folder,
# which marks it as in use for as long as any of them runs.
inherited_files = []
PR_SET_PDEATHSIG = 1
# Not empty while a stoppable step runs (they do not nest).
stoppable_steps = []


def on_stop_signal(signum, _frame):
    stop_signal.append(signum)
    for child in list(children):
        kill_group(child, signal.SIGTERM)
    # melt finishes its file on SIGTERM; one that takes too long is killed.
    signal.signal(signal.SIGALRM, on_stop_timeout)
    signal.alarm(STOP_GRACE_SECONDS)
    if stoppable_steps:
        # Python would retry the interrupted call and wait again. Cleared
        # here, as the step's own cleanup may be what this interrupts.
        stoppable_steps.clear()
        raise Stopped(signum)


@contextlib.contextmanager
def stoppable():
    """A step that may wait for ever: a stop signal, before it or during it,
    ends it with Stopped."""
    stoppable_steps.append(True)  # first: a signal from here on raises
    try:
        check_stop()
        yield
    finally:
        stoppable_steps.clear()


def on_stop_timeout(_signum, _frame):
    for child in list(children):
        kill_group(child, signal.SIGKILL)


def kill_group(child, signum):
    try:
        os.killpg(child.pid, signum)
    except ProcessLookupError:
        pass


def check_stop():
    if stop_signal:
        raise Stopped(stop_signal[0])


def die_with_this_tool():
    """In the child before it starts: killed along with this tool, even by
    SIGKILL, so no melt is left rendering for nobody."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def start_child(command, env=None, stdout=subprocess.DEVNULL):
    child = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout,
                             stderr=subprocess.PIPE, env=env, start_new_session=True,
                             pass_fds=tuple(inherited_files), preexec_fn=die_with_this_tool)
    children.add(child)
    if stop_signal:  # the signal came while the child was being started
        kill_group(child, signal.SIGTERM)
    return child


def finish_child(child):
    try:
        child.wait()
    finally:
        if child.poll() is None:
            kill_group(child, signal.SIGKILL)
            child.wait()
        children.discard(child)


def run_child(command, env=None):
    """Runs a short command; returns (exit status, stdout, stderr) as text."""
    child = start_child(command, env=env, stdout=subprocess.PIPE)
    try:
        out, err = child.communicate()
    finally:
        finish_child(child)
    check_stop()
    return child.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
