#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The OBS effect's shaders as OBS's Direct3D 11 renderer hands them to its
HLSL compiler, compiled by glslang's HLSL front end (Debian's glslang-tools):
the only HLSL compiler to be had here, since Direct3D 11 itself does not
run under Wine 8. OBS rewrites an effect for Direct3D 11 by turning its
semantics and texture type into HLSL's (TARGET -> SV_Target, POSITION ->
SV_Position, texture2d -> Texture2D) and its uniforms into a constant
buffer; the technique block is its own syntax and goes. Each shader the
technique names must compile as vertex or pixel shader. A variant with a
word HLSL reserves as a name (`line`) must fail, so the check is known to
catch what the OpenGL path lets through.

Usage: hlsl_compile_test.py EFFECT WORK_DIR
"""
import os
import re
import subprocess
import sys


def as_hlsl(effect):
    """The effect's code as OBS's Direct3D 11 renderer compiles it, and the
    (stage, entry point) pairs of its technique."""
    technique = effect.index("technique ")
    code = effect[:technique]
    entries = [("vert", name) for name in re.findall(r"vertex_shader\s*=\s*(\w+)",
                                                    effect[technique:])]
    entries += [("frag", name) for name in re.findall(r"pixel_shader\s*=\s*(\w+)",
                                                     effect[technique:])]
    for ours, theirs in (("TARGET", "SV_Target"), ("POSITION", "SV_Position"),
                         ("texture2d", "Texture2D")):
        code = re.sub(rf"\b{ours}\b", theirs, code)
    # Globals are uniform in HLSL: OBS gathers them into a constant buffer.
    code = re.sub(r"^uniform\s+", "", code, flags=re.M)
    return code, entries


def compile_errors(code, entries, work, name):
    """glslangValidator's words for each entry point that does not compile."""
    source = os.path.join(work, f"{name}.hlsl")
    with open(source, "w") as f:
        f.write(code)
    errors = []
    for stage, entry in entries:
        done = subprocess.run(["glslangValidator", "-D", "-V", "-S", stage, "-e", entry, source,
                               "-o", os.path.join(work, f"{name}-{entry}.spv")],
                              capture_output=True, text=True)
        if done.returncode != 0:
            errors.append(f"{entry}: {done.stdout.strip()} {done.stderr.strip()}")
    return errors


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        effect = f.read()
    work = sys.argv[2]
    os.makedirs(work, exist_ok=True)
    code, entries = as_hlsl(effect)
    if {stage for stage, _ in entries} != {"vert", "frag"}:
        sys.exit(f"hlsl_compile_test: the technique names no vertex and pixel shader: {entries}")
    errors = compile_errors(code, entries, work, "effect")
    if errors:
        sys.exit("hlsl_compile_test: the effect's HLSL does not compile:\n" + "\n".join(errors))
    planted = code.replace("{", "{\n\tint line = 0;", 1)
    if not compile_errors(planted, entries, work, "planted"):
        sys.exit("hlsl_compile_test: a variable named `line` compiled: the check catches nothing")
    print(f"hlsl_compile_test: {', '.join(e for _, e in entries)} compile as HLSL "
          f"(glslang); a variable named `line` is refused")


if __name__ == "__main__":
    main()
