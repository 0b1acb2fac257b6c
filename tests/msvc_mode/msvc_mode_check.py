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
   only GCC compiles (#if defined(__GNUC__)) is gone by then. Nor may our
   files include a system header that Microsoft's compiler does not have
   (<cpuid.h>, <unistd.h>, <bits/...>), a #pragma GCC or #pragma clang, or
   an attribute in their namespaces ([[gnu::...]]) outside such a branch.

Exits 0 when clean, 1 with each finding on its own line, 2 on bad usage.
"""

import os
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
ENTERING_FLAG = "1"
SYSTEM_HEADER_FLAG = "3"

# Of clang's own headers, those Microsoft's compiler has too: the standard C
# ones and the intrinsics it declares under the same names.
CLANG_HEADERS_MSVC_HAS = {
    "float.h", "inttypes.h", "iso646.h", "limits.h", "stdalign.h", "stdarg.h",
    "stdbool.h", "stddef.h", "stdint.h",
    "intrin.h", "immintrin.h", "ammintrin.h", "mmintrin.h", "xmmintrin.h",
    "emmintrin.h", "pmmintrin.h", "tmmintrin.h", "smmintrin.h", "nmmintrin.h",
    "wmmintrin.h", "zmmintrin.h",
}
LIBSTDCXX_EXTRAS = {"cxxabi.h"}
GNU_PRAGMA_NAMESPACES = {"GCC", "clang"}
# A standard attribute in GCC's or clang's own namespace: [[gnu::cold]],
# [[using gnu: cold]].
GNU_ATTRIBUTE = re.compile(r"\[\[\s*(?:using\s+)?(gnu|clang)\s*::?")
# What MinGW-w64 adds to the Windows and C headers from the POSIX world.
MINGW_EXTRAS = {
    "unistd.h", "sched.h", "semaphore.h", "dirent.h", "getopt.h", "strings.h",
    "libgen.h", "ftw.h", "sys/time.h", "sys/param.h", "sys/file.h",
    "sys/unistd.h", "sys/cdefs.h",
}
MINGW_EXTRA_PREFIXES = ("pthread", "_mingw", "_bsd_", "_cygwin")


def is_gnu_only(word):
    return word in GNU_ONLY_WORDS or word.startswith(GNU_ONLY_PREFIXES)


def words_of(text):
    return WORD.findall(LITERAL.sub(" ", text))


def run(command):
    """Runs clang; what it prints on its error stream goes to ours as it is."""
    return subprocess.run(command, stdout=subprocess.PIPE, universal_newlines=True, check=False)


class Preprocessed:
    """What clang's -E output says came from our own files."""

    def __init__(self, output):
        self.lines = []  # (file, line, text)
        self.includes = []  # (file, line, system header it includes)
        path, line, system = "<built-in>", 0, True
        for text in output.splitlines():
            marker = LINE_MARKER.match(text)
            if not marker:
                if not system and text.strip():
                    self.lines.append((path, line, text))
                line += 1
                continue
            flags = marker.group(3).split()
            entered = marker.group(2)
            entered_system = SYSTEM_HEADER_FLAG in flags or entered.startswith("<")
            if ENTERING_FLAG in flags and not system and entered_system:
                self.includes.append((path, line, entered))
            path, line, system = entered, int(marker.group(1)), entered_system


def own_spellings(paths):
    """Every GCC-only word our files spell outside comments and literals."""
    spelled = set()
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as source:
            text = COMMENT.sub(" ", source.read())
        spelled.update(word for word in words_of(text) if is_gnu_only(word))
    return spelled


def gnu_only_words(preprocessed):
    spelled = own_spellings({path for path, _, _ in preprocessed.lines})
    for path, line, text in preprocessed.lines:
        for word in words_of(text):
            if word in spelled:
                yield f"{path}:{line}: '{word}' is GCC's; Microsoft's compiler rejects it" \
                      " (guard it for GCC or use the portable form)"


def gnu_only_pragmas(preprocessed):
    for path, line, text in preprocessed.lines:
        words = text.split()
        if len(words) >= 2 and words[0] == "#pragma" and words[1] in GNU_PRAGMA_NAMESPACES:
            yield f"{path}:{line}: '#pragma {words[1]}' is unknown to Microsoft's compiler" \
                  " (warning C4068, an error with /WX; guard it for GCC)"


def gnu_only_attributes(preprocessed):
    for path, line, text in preprocessed.lines:
        for namespace in GNU_ATTRIBUTE.findall(LITERAL.sub(" ", text)):
            yield f"{path}:{line}: '[[{namespace}::...]]' is unknown to Microsoft's compiler" \
                  " (warning C5030, an error with /WX; guard it for GCC)"


def system_dirs(arguments):
    """The -isystem folders, the longest first, so a file's own folder wins."""
    dirs = [value for flag, value in zip(arguments, arguments[1:]) if flag == "-isystem"]
    return sorted((os.path.normpath(d) for d in dirs), key=len, reverse=True)


def header_ships_with_msvc(name, folder, clang_include):
    if folder == clang_include:
        return name in CLANG_HEADERS_MSVC_HAS
    if "/c++" in folder:
        # The standard library's own names; its internals sit in subfolders.
        return "/" not in name and name not in LIBSTDCXX_EXTRAS
    return name not in MINGW_EXTRAS and not name.startswith(MINGW_EXTRA_PREFIXES)


def gnu_only_headers(preprocessed, arguments, clang_include):
    dirs = system_dirs(arguments)
    for path, line, header in preprocessed.includes:
        header = os.path.normpath(header)
        folder = next((d for d in dirs if header.startswith(d + os.sep)), None)
        if folder is None:
            continue
        name = os.path.relpath(header, folder)
        if not header_ships_with_msvc(name, folder, clang_include):
            yield f"{path}:{line}: <{name}> does not come with Microsoft's compiler" \
                  " (guard it for GCC)"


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
        print(f"{source}: clang cannot preprocess it")
        return 1
    found = Preprocessed(preprocessed.stdout)
    asked = run([compiler[0], "-print-resource-dir"])
    if asked.returncode != 0:
        print(f"{compiler[0]}: does not tell its own header folder")
        return 1
    resource_dir = asked.stdout.strip()
    clang_include = os.path.normpath(os.path.join(resource_dir, "include"))
    findings = list(dict.fromkeys(gnu_only_words(found)))
    findings += gnu_only_attributes(found)
    findings += gnu_only_pragmas(found)
    findings += gnu_only_headers(found, compiler, clang_include)
    for finding in findings:
        print(finding)
    if findings:
        return 1
    print(f"{source}: clean in MSVC mode")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
