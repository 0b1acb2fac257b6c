#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The manual held to the code: every relative link and anchor of README.md
and docs/*.md resolves, and every table row is whole; every option a page shows for fxhost,
transition-video or diamondfade-luma is in that command's --help (the real
built commands, fxhost under Wine); every make target a page names is in the
Makefile, and every variable it sets on a make command line is read by the
build. A last group plants a fault of each kind into a copy of the pages and
checks that the check reports it.

Usage: docs_test.py GROUP WORK_DIR, with the environment SOURCE_DIR (the
sources), FXHOST (fxhost.exe, run with wine), TRANSITION_VIDEO and
DIAMONDFADE_LUMA (the commands)."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_text  # noqa: E402
import harness  # noqa: E402

SOURCE = os.environ.get("SOURCE_DIR", "")


def help_of(argv):
    """A command's --help, which must succeed and say something."""
    done = subprocess.run(argv + ["--help"], capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0 or not done.stdout.strip():
        raise harness.CommandFailed(f"{' '.join(argv)} --help failed ({done.returncode}): "
                                    f"{done.stderr[-2000:]}")
    return done.stdout


_helps = {}


def command_helps():
    """{(command, subcommand or None): its --help}, asked of each command once."""
    if not _helps:
        fxhost = ["wine", os.environ["FXHOST"]]
        _helps[("fxhost", None)] = help_of(fxhost)
        for subcommand in docs_text.FXHOST_COMMANDS:
            _helps[("fxhost", subcommand)] = help_of(fxhost + [subcommand])
        _helps[("transition-video", None)] = help_of([os.environ["TRANSITION_VIDEO"]])
        _helps[("diamondfade-luma", None)] = help_of([os.environ["DIAMONDFADE_LUMA"]])
    return _helps


def link_problems(root):
    return [p for page in docs_text.manual_pages(root) for p in docs_text.broken_links(root, page)]


def table_problems(root):
    return [p for page in docs_text.manual_pages(root) for p in docs_text.broken_tables(root, page)]


def option_problems(root):
    helps = command_helps()
    return [p for page in docs_text.manual_pages(root)
            for p in docs_text.unknown_options(root, page, helps)]


def make_problems(root):
    targets, variables = docs_text.makefile_targets(root), docs_text.variables_used(root)
    return [p for page in docs_text.manual_pages(root)
            for p in docs_text.unknown_make_words(root, page, targets, variables)]


class Links(harness.Case):
    def test_every_relative_link_and_anchor_resolves(self):
        """Each [text](target) outside code that points into the repository
        names a file that exists and, after '#', a heading of that page."""
        self.assertEqual(link_problems(SOURCE), [])
        self.assertGreater(len(docs_text.links(read(SOURCE, "README.md"))), 10,
                           "the README's links were found at all")


    def test_every_table_row_is_whole(self):
        """Each table row is one line with the header's number of cells: a
        row broken over two lines ends the table there on GitHub."""
        self.assertEqual(table_problems(SOURCE), [])


class Options(harness.Case):
    def test_every_shown_option_is_in_the_commands_help(self):
        """Each option a command line or code span of the pages gives fxhost
        (checked against that fxhost command's own --help), transition-video or
        diamondfade-luma is one its --help lists."""
        self.assertEqual(option_problems(SOURCE), [])
        shown = [o for page in docs_text.manual_pages(SOURCE)
                 for o in docs_text.shown_options(page, read(SOURCE, page))]
        for command in ("fxhost", "transition-video"):
            with self.subTest(command):
                self.assertTrue(any(o[1] == command for o in shown),
                                f"the pages' options for {command} were found at all")


class MakeTargets(harness.Case):
    def test_every_named_target_and_variable_exists(self):
        """Each `make TARGET …` in the pages' code names a target of the
        Makefile (from make's own database), and each VAR=value on it a
        variable the build reads."""
        self.assertEqual(make_problems(SOURCE), [])
        targets = docs_text.makefile_targets(SOURCE)
        self.assertTrue({"all", "test", "demo", "install"} <= targets, sorted(targets))


def read(root, page):
    with open(os.path.join(root, page), encoding="utf-8") as f:
        return f.read()


# (what, page, text appended to it, the check, words its report must hold[,
# text appended to the Makefile])
PLANTED = [
    ("a link to a page that does not exist", "README.md", "\nSee [gone](docs/no-such-page.md).\n",
     link_problems, "docs/no-such-page.md: no such file"),
    ("an anchor no heading has", "docs/README.md", "\n[x](fxhost.md#no-such-heading)\n",
     link_problems, "fxhost.md#no-such-heading: no heading with this anchor"),
    ("an anchor into the page itself", "docs/fxhost.md", "\n[x](#not-here)\n",
     link_problems, "#not-here: no heading with this anchor"),
    ("an image that is not there", "docs/browser.md", "\n![shot](missing.png)\n",
     link_problems, "missing.png: no such file"),
    ("a table row broken over two lines", "docs/building.md",
     "\n| a | b |\n|---|---|\n| one\ntwo | three |\n", table_problems, "does not end with '|'"),
    ("a table row with a cell too many", "README.md",
     "\n| a | b |\n|---|---|\n| one | two | three |\n", table_problems, "3 cells in a table of 2"),
    ("an fxhost option no command takes", "docs/fxhost.md",
     "\n```sh\nfxhost render PLUGIN.dll --frames 9 --no-such-option -o out/\n```\n",
     option_problems, "fxhost render --no-such-option"),
    ("an fxhost option of another fxhost command", "docs/fxhost.md",
     "\n```sh\nwine fxhost.exe info PLUGIN.dll --threads 4\n```\n",
     option_problems, "fxhost info --threads"),
    ("an option in a span on fxhost's own page", "docs/fxhost.md", "\nUse `--frobnicate`.\n",
     option_problems, "fxhost --frobnicate"),
    ("a transition-video option it does not take", "docs/luma-maps.md",
     "\n`tools/transition-video A.mp4 B.mp4 -o OUT.mp4 --crossfade 2`\n",
     option_problems, "transition-video --crossfade"),
    ("a diamondfade-luma option it does not take", "docs/luma-maps.md",
     "\n```sh\ndiamondfade-luma --soft 1920x1080 map.png\n```\n",
     option_problems, "diamondfade-luma --soft"),
    ("a make target the Makefile lacks", "README.md", "\n```sh\nmake no-such-target\n```\n",
     make_problems, "make no-such-target: no such target"),
    ("a make target after sudo in a span", "docs/building.md", "\n`sudo make uninstall`\n",
     make_problems, "make uninstall: no such target"),
    ("a make variable nothing reads", "docs/building.md",
     "\n```sh\nmake install PREFIX=/usr NO_SUCH_SETTING=1\n```\n",
     make_problems, "nothing in the build reads NO_SUCH_SETTING"),
    ("a make target only declared phony", "README.md", "\n```sh\nmake ghost\n```\n",
     make_problems, "make ghost: no such target", "\n.PHONY: ghost\n"),
]


class PlantedFaults(harness.Case):
    def test_each_check_reports_a_planted_fault(self):
        """A copy of the pages and the Makefile, the same check on it: clean
        as the sources are, then with one fault of each kind planted, which
        the check reports (and nothing else)."""
        copy = os.path.join(self.work, "sources")
        for what, page, planted, check, report, *in_makefile in PLANTED:
            with self.subTest(what):
                make_copy(copy)
                self.assertEqual(check(copy), [], "the copy is clean before the fault")
                with open(os.path.join(copy, page), "a", encoding="utf-8") as f:
                    f.write(planted)
                with open(os.path.join(copy, "Makefile"), "a", encoding="utf-8") as f:
                    f.write("".join(in_makefile))
                problems = check(copy)
                self.assertEqual(len(problems), 1, problems)
                self.assertIn(report, problems[0])


def make_copy(copy):
    """The pages and the Makefile to plant faults in, copied; everything else of the sources
    they may link to or the checks read, linked (no build folder)."""
    harness.fresh_folder(copy)
    copied = ("README.md", "Makefile", "docs")
    for name in copied[:2]:
        shutil.copy(os.path.join(SOURCE, name), copy)
    shutil.copytree(os.path.join(SOURCE, "docs"), os.path.join(copy, "docs"))
    for name in os.listdir(SOURCE):
        if name not in copied and not name.startswith((".", "build")):
            os.symlink(os.path.join(SOURCE, name), os.path.join(copy, name))


GROUPS = {"Links": Links, "Options": Options, "MakeTargets": MakeTargets,
          "PlantedFaults": PlantedFaults}

if __name__ == "__main__":
    harness.main(__doc__, GROUPS)
