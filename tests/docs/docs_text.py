# SPDX-License-Identifier: MIT
"""The manual as text: its pages, their headings as GitHub turns them into
anchors, their relative links, and the commands they show in code blocks.
Shared by docs_test.py's cases; plain functions of a page's text."""

import glob
import os
import re
import shlex
import subprocess

FENCE = re.compile(r"^(```|~~~)")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
# [text](target) and ![alt](target); the text may hold `code` and nested brackets one deep.
LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
HTML_ANCHOR = re.compile(r"<a\s+(?:name|id)=\"([^\"]+)\"")


def manual_pages(root):
    """README.md, CHANGELOG.md and every page under docs/, as paths relative to ROOT."""
    pages = ["README.md", "CHANGELOG.md"] + sorted(os.path.relpath(p, root)
                                   for p in glob.glob(os.path.join(root, "docs", "*.md")))
    return [p for p in pages if os.path.isfile(os.path.join(root, p))]


def split_fences(text):
    """(prose lines, code blocks): each line outside fenced blocks as
    (number, line), and each fenced block as (first line number, its lines)."""
    prose, blocks, block = [], [], None
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line.strip()):
            if block is None:
                block = (number + 1, [])
            else:
                blocks.append(block)
                block = None
        elif block is not None:
            block[1].append(line)
        else:
            prose.append((number, line))
    return prose, blocks


def github_anchor(heading):
    """The anchor GitHub gives a heading: its text without markup, lower
    case, every character but letters, digits, spaces, '-' and '_' dropped,
    spaces turned into '-'."""
    text = CODE_SPAN.sub(lambda m: m.group(2), heading)
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", text)  # links keep their text
    text = re.sub(r"<[^>]+>", "", text)  # inline HTML
    text = text.lower()
    text = "".join(c for c in text if c.isalnum() or c in " -_")
    return text.replace(" ", "-")


def anchors(text):
    """Every anchor of a page: its headings' (with GitHub's -1, -2 … for
    repeats) and its explicit <a name=…> or id=… ones."""
    found, seen = set(), {}
    prose, _ = split_fences(text)
    for _, line in prose:
        heading = HEADING.match(line)
        if heading:
            anchor = github_anchor(heading.group(2))
            count = seen.get(anchor, 0)
            seen[anchor] = count + 1
            found.add(anchor if count == 0 else f"{anchor}-{count}")
        found.update(HTML_ANCHOR.findall(line))
    return found


def links(text):
    """(line number, target) of each Markdown link and image outside code."""
    prose, _ = split_fences(text)
    found = []
    for number, line in prose:
        outside_code = CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)
        found += [(number, m.group(1)) for m in LINK.finditer(outside_code)]
    return found


def is_relative(target):
    """A link into this repository, not to a web address or mail."""
    return not re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", target) and not target.startswith("//")


def broken_links(root, page):
    """'page:line: target: why' for each relative link of PAGE (relative to
    ROOT) whose file or anchor does not exist."""
    with open(os.path.join(root, page), encoding="utf-8") as f:
        text = f.read()
    problems = []
    for number, target in links(text):
        if not is_relative(target):
            continue
        path, _, anchor = target.partition("#")
        where = os.path.normpath(os.path.join(root, os.path.dirname(page), path)) if path \
            else os.path.join(root, page)
        if not os.path.exists(where):
            problems.append(f"{page}:{number}: {target}: no such file")
            continue
        if anchor and where.endswith(".md"):
            with open(where, encoding="utf-8") as f:
                if anchor not in anchors(f.read()):
                    problems.append(f"{page}:{number}: {target}: no heading with this anchor")
        elif anchor:
            problems.append(f"{page}:{number}: {target}: an anchor into a file that is not a page")
    return problems


# --- the commands the pages show -------------------------------------------------

SEPARATORS = {"|", "||", "&&", ";", "&", ">", ">>", "<", "2>", "2>&1"}
# What a page's command word is, by the last part of its path.
COMMANDS = {"fxhost": "fxhost", "fxhost.exe": "fxhost", "transition-video": "transition-video",
            "diamondfade-luma": "diamondfade-luma"}
FXHOST_COMMANDS = ("info", "render", "pipe", "selftest")
# A command's own page: there a code span that starts with an option (or
# with one of fxhost's commands) shows that command's options.
OWN_PAGES = {"docs/fxhost.md": "fxhost", "docs/transition-video.md": "transition-video"}


def command_lines(text):
    """(line number, command line) of each line of a fenced block (with its
    backslash continuations joined) and of each code span in the prose."""
    prose, blocks = split_fences(text)
    found = []
    for first, lines in blocks:
        joined, start = "", None
        for offset, line in enumerate(lines):
            if start is None:
                start = first + offset
            if line.rstrip().endswith("\\"):
                joined += line.rstrip()[:-1] + " "
                continue
            found.append((start, joined + line))
            joined, start = "", None
        if joined:
            found.append((start, joined))
    for number, line in prose:
        found += [(number, m.group(2)) for m in CODE_SPAN.finditer(line)]
    return found


def words(line):
    """A command line's words: shell words where it parses, else split at spaces.
    A comment ends it."""
    line = line.split(" # ")[0]
    try:
        return shlex.split(line, comments=True)
    except ValueError:
        return line.split()


def option_name(word):
    """'--size' of '--size=WxH', '[--size' or '--size],'; None for a word
    that is no option."""
    word = word.strip("[](),")
    match = re.match(r"^(--?[A-Za-z][A-Za-z0-9-]*)(=.*)?$", word)
    return match.group(1) if match else None


def shown_options(page, text):
    """(line, command, subcommand or None, option) for each option the page
    shows for one of COMMANDS."""
    found = []
    own = OWN_PAGES.get(page)
    for number, line in command_lines(text):
        ws = words(line)
        if own and ws and (option_name(ws[0]) and ws[0].startswith("--")
                           or own == "fxhost" and ws[0] in FXHOST_COMMANDS):
            ws = [own] + ws
        at = 0
        while at < len(ws):
            command = COMMANDS.get(ws[at].rsplit("/", 1)[-1])
            at += 1
            if not command:
                continue
            subcommand = None
            if command == "fxhost" and at < len(ws) and ws[at] in FXHOST_COMMANDS:
                subcommand = ws[at]
            while at < len(ws) and ws[at] not in SEPARATORS:
                name = option_name(ws[at])
                if name:
                    found.append((number, command, subcommand, name))
                at += 1
    return found


def in_help(option, help_text):
    """OPTION appears in HELP_TEXT as a word of its own."""
    return re.search(r"(?<![\w-])" + re.escape(option) + r"(?![\w-])", help_text) is not None


def unknown_options(root, page, helps):
    """'page:line: command option: why' for each option PAGE shows that the
    command's --help (HELPS[(command, subcommand)], or HELPS[(command, None)])
    does not list."""
    with open(os.path.join(root, page), encoding="utf-8") as f:
        text = f.read()
    problems = []
    for number, command, subcommand, option in shown_options(page, text):
        help_text = helps.get((command, subcommand), helps[(command, None)])
        if not in_help(option, help_text):
            named = f"{command} {subcommand}" if subcommand else command
            problems.append(f"{page}:{number}: {named} {option}: not in `{named} --help`")
    return problems


# --- make ---------------------------------------------------------------------------

def make_invocations(text):
    """(line, targets, variables) of each `make …` a page shows in code."""
    found = []
    for number, line in command_lines(text):
        ws = words(line)
        for at, word in enumerate(ws):
            if word != "make":
                continue
            # `make` as a word of prose ("the make targets") is no command:
            # it begins the code, or follows sudo, a VAR=value or a separator.
            before = ws[at - 1] if at else None
            if before not in (None, "sudo") and before not in SEPARATORS and "=" not in before:
                continue
            targets, variables = [], [w.split("=", 1)[0] for w in ws[:at] if "=" in w]
            for w in ws[at + 1:]:
                if w in SEPARATORS:
                    break
                if re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", w):
                    variables.append(w.split("=", 1)[0])
                elif re.match(r"^[a-z][a-z0-9-]*$", w):
                    targets.append(w)
                elif not w.startswith("-"):
                    break
            found.append((number, targets, variables))
    return found


def makefile_targets(root):
    """The goals of ROOT's Makefile that do something (a recipe or
    prerequisites; a name only declared .PHONY does nothing), from make's own
    database (make -pRrq, asked for a goal that does not exist, so that
    nothing is run)."""
    done = subprocess.run(["make", "-pRrq", "-f", "Makefile", ".no-such-goal-for-the-docs-check"],
                          cwd=root, capture_output=True, text=True)
    files = done.stdout.partition("\n# Files\n")[2].partition("\n# Finished Make data base")[0]
    targets = set()
    for entry in files.split("\n\n"):
        lines = entry.strip("\n").split("\n")
        if lines[0].startswith("# Not a target:"):
            continue
        # The entry's rule line, past comments and the target's own variables.
        rules = [rule for rule in (re.match(r"^([^#\s%:][^:=\s]*):(?![:=])(.*)$", line)
                                   for line in lines)
                 if rule and not re.match(r"^\s*\S+\s*[:?+]?=", rule.group(2))]
        if not rules:
            continue
        prerequisites = rules[0].group(2).split("|")[0].split()
        if prerequisites or any(line.startswith("#  recipe to execute") for line in lines):
            targets.add(rules[0].group(1))
    return {t for t in targets if not t.startswith(".")}


def source_files(root, endings):
    """The files under ROOT whose names end in one of ENDINGS, outside build
    folders and hidden ones."""
    for folder, subfolders, files in os.walk(root, followlinks=True):
        subfolders[:] = [d for d in subfolders if not d.startswith((".", "build"))]
        yield from (os.path.join(folder, f) for f in files if f.endswith(endings))


# Read from the environment by a program a make goal runs, not by our files:
# make hands its command line's variables to its recipes' environment.
TOOLS_ENVIRONMENT = {"DESTDIR"}  # cmake --install


def variables_used(root):
    """The variable names a `make` command line can set to some effect: those
    the Makefile refers to, those the CMake files read from the environment
    ($ENV{NAME}, as `make install` hands on OFX_DIR), and those read by the
    shell scripts the Makefile runs (make demo's A and B)."""
    with open(os.path.join(root, "Makefile"), encoding="utf-8") as f:
        makefile = f.read()
    used = set(TOOLS_ENVIRONMENT)
    used |= set(re.findall(r"\$[({]([A-Za-z_][A-Za-z0-9_]*)[)}]", makefile))
    used |= set(re.findall(r"\$\$\{?([A-Za-z_][A-Za-z0-9_]*)", makefile))
    for cmake in source_files(root, ("CMakeLists.txt", ".cmake")):
        with open(cmake, encoding="utf-8") as f:
            used |= set(re.findall(r"\$ENV\{([A-Za-z_][A-Za-z0-9_]*)\}", f.read()))
    for script in set(re.findall(r"\bsh\s+([\w./-]+\.sh)\b", makefile)):
        path = os.path.join(root, script)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                used |= set(re.findall(r"\$\{?([A-Za-z_][A-Za-z0-9_]*)", f.read()))
    return used


def unknown_make_words(root, page, targets, variables):
    """'page:line: …' for each make target PAGE names that the Makefile does
    not have, and each variable it sets on a make command line that nothing
    reads."""
    with open(os.path.join(root, page), encoding="utf-8") as f:
        text = f.read()
    problems = []
    for number, named_targets, named_variables in make_invocations(text):
        problems += [f"{page}:{number}: make {t}: no such target in the Makefile"
                     for t in named_targets if t not in targets]
        problems += [f"{page}:{number}: make … {v}=: nothing in the build reads {v}"
                     for v in named_variables if v not in variables]
    return problems


# --- tables -----------------------------------------------------------------------

def cells(row):
    """The cells of a table row: split at the '|'s outside code spans and
    not escaped."""
    outside_code = CODE_SPAN.sub(lambda m: "x" * len(m.group(0)), row.replace("\\|", "xx"))
    bars = [at for at, c in enumerate(outside_code) if c == "|"]
    return len(bars) - 1 if row.strip().startswith("|") and row.strip().endswith("|") else None


def broken_tables(root, page):
    """'page:line: why' for each table row whose cells are not its header's,
    or that does not end its line with '|' (a row broken over two lines)."""
    with open(os.path.join(root, page), encoding="utf-8") as f:
        prose, _ = split_fences(f.read())
    problems, header, last = [], None, None
    for number, line in prose:
        if not line.strip().startswith("|"):
            header = None
            if last is not None and line.strip() and number == last + 1:
                problems.append(f"{page}:{number}: a table row goes on past its line")
            last = None
            continue
        count = cells(line)
        if count is None:
            problems.append(f"{page}:{number}: a table row that does not end with '|'")
            header = last = None  # what follows is the same fault
            continue
        if header is None:
            header = count
        elif count != header:
            problems.append(f"{page}:{number}: {count} cells in a table of {header}")
        last = number
    return problems
