#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks one of the DLL's sources as Microsoft's compiler would see it.

Usage: msvc_mode_check.py SOURCE COMPILER [ARGUMENT...]

COMPILER and its ARGUMENTs are clang set up to target Microsoft's C++
(_MSC_VER defined, __GNUC__ not). Two passes:

1. clang parses SOURCE (-fsyntax-only): the _MSC_VER branches must compile,
   and the warnings the arguments make errors (GNU extensions among them)
   must not fire.
2. clang preprocesses SOURCE (-E), and the code that comes from our own files
   must hold none of GCC's keywords or builtins that clang takes in any mode
   but Microsoft's compiler rejects (__attribute__, __builtin_expect, GNU
   inline assembly, ...). A word counts only where our own text spells it,
   so a system header's macro that expands to one (offsetof to
   __builtin_offsetof) is not ours to answer for; a word in a branch that
   only GCC compiles (#if defined(__GNUC__)) is gone by then.

Exits 0 when clean, 1 with each finding on its own line, 2 on bad usage.
"""

import re
import subprocess
import sys

GNU_ONLY_WORDS = {
    "__attribute__", "__attribute", "__asm__", "__typeof__", "__typeof",
    "typeof", "__extension__", "__label__", "__int128", "__restrict__",
    "__inline__", "__alignof__", "__thread", "__PRETTY_FUNCTION__",
}
# Families of GCC builtins; Microsoft's compiler has only a few of its own
# under these names (__builtin_offsetof and the like, reached through
# standard macros, which the own-text rule already leaves alone).
GNU_ONLY_PREFIXES = ("__builtin_", "__sync_", "__atomic_")

LINE_MARKER = re.compile(r'^# (\d+) "((?:[^"\\]|\\.)*)"((?: \d+)*)\s*$')
LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'')
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
SYSTEM_HEADER_FLAG = "3"


def is_gnu_only(word):
    return word in GNU_ONLY_WORDS or word.startswith(GNU_ONLY_PREFIXES)


def words_of(text):
    return WORD.findall(LITERAL.sub(" ", text))


def run(command):
    """Runs clang; what it prints on its error stream goes to ours as it is."""
    return subprocess.run(command, stdout=subprocess.PIPE, universal_newlines=True, check=False)


def own_lines(preprocessed):
    """(file, line, text) of each line that comes from a file of ours."""
    path, line, system = None, 0, True
    for text in preprocessed.splitlines():
        marker = LINE_MARKER.match(text)
        if marker:
            line = int(marker.group(1))
            path = marker.group(2)
            system = SYSTEM_HEADER_FLAG in marker.group(3).split() or path.startswith("<")
            continue
        if not system and text.strip():
            yield path, line, text
        line += 1


def own_spellings(paths):
    """Every GCC-only word our files spell outside comments and literals."""
    spelled = set()
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as source:
            text = COMMENT.sub(" ", source.read())
        spelled.update(word for word in words_of(text) if is_gnu_only(word))
    return spelled


def gnu_only_findings(preprocessed):
    lines = list(own_lines(preprocessed))
    spelled = own_spellings({path for path, _, _ in lines})
    for path, line, text in lines:
        for word in words_of(text):
            if word in spelled:
                yield f"{path}:{line}: '{word}' is GCC's; Microsoft's compiler rejects it" \
                      " (guard it for GCC or use the portable form)"


def main(argv):
    if len(argv) < 3:
        print("usage: msvc_mode_check.py SOURCE COMPILER [ARGUMENT...]", file=sys.stderr)
        return 2
    source, compiler = argv[1], argv[2:]
    parsed = run(compiler + ["-fsyntax-only", source])
    if parsed.returncode != 0:
        print(f"{source}: does not compile in MSVC mode")
        return 1
    preprocessed = run(compiler + ["-E", source])
    if preprocessed.returncode != 0:
        return 1
    findings = list(dict.fromkeys(gnu_only_findings(preprocessed.stdout)))
    for finding in findings:
        print(finding)
    if findings:
        return 1
    print(f"{source}: clean in MSVC mode")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
