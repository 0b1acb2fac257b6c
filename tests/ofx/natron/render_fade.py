# SPDX-License-Identifier: MIT
"""Run by NatronRenderer (natron_check.sh): reads FADE_DIR/a.pfm and b.pfm
with openfx-io's PFM reader, puts Diamond Fade between them at FADE_PROGRESS
(with the choices in FADE_CHOICES, if set) and writes FADE_DIR/out.pfm (node Write1) in the pictures' own size. Prints
what Natron made of the effect, each line starting with CHECK:."""
import os

from NatronEngine import natron

app = natron.getActiveInstance()

here = os.environ["FADE_DIR"]
progress = float(os.environ["FADE_PROGRESS"])


def read(name):
    node = app.createNode("fr.inria.openfx.ReadPFM")
    node.getParam("filename").setValue(os.path.join(here, name))
    return node


outgoing = read("a.pfm")
incoming = read("b.pfm")
fade = app.createNode("org.diamondfade.DiamondFade")
print("CHECK: created", fade.getPluginID())
labels = [fade.getInputLabel(i) for i in range(fade.getMaxInputCount())]
print("CHECK: inputs", labels)
fade.connectInput(labels.index("SourceFrom"), outgoing)
fade.connectInput(labels.index("SourceTo"), incoming)
transition = fade.getParam("Transition")
print("CHECK: Transition parameter", transition is not None)
transition.setValue(progress)
# FADE_CHOICES: "softness outer_first rings centre_x centre_y easing", the
# centre in fractions of the picture, Y from the top.
choices = os.environ.get("FADE_CHOICES", "").split()
if choices:
    softness, outer_first, rings, centre_x, centre_y, easing = choices
    fade.getParam("Softness").setValue(float(softness))
    fade.getParam("OuterRingFirst").setValue(outer_first == "1")
    fade.getParam("Rings").setValue(int(rings))
    fade.getParam("Easing").setValue(int(easing))
    # One dimension at a time: setValue(x, y) sets x alone.
    centre = fade.getParam("Centre")
    centre.setValue(float(centre_x), 0)
    centre.setValue(float(centre_y), 1)
    print("CHECK: centre", centre.getValue(0), centre.getValue(1))
write = app.createNode("fr.inria.openfx.WritePFM")
write.getParam("filename").setValue(os.path.join(here, "out.pfm"))
write.getParam("formatType").setValue(0)  # the input's size, not the project's
write.connectInput(0, fade)
