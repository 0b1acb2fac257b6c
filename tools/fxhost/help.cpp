// SPDX-License-Identifier: MIT
#include "help.h"

#include <cstdio>

#include "memory_limit.h"

namespace fxhost {

namespace {

// Holds fxhost's help as fixed texts, an overview and one text for each command, and prints the
// one that a command name selects. PrintHelp compares the name with the known ones and writes to
// stdout; an empty name selects the overview, which OverviewHelp also hands out as a pointer. The
// limit on frame size is not part of the texts: PrintHelp formats it from kMaxFramePixels after
// the render and pipe help. Other limits are written out in words, so a change to one in the code
// has to be repeated here.
const char kOverview[] =
    "fxhost: loads a transition plug-in as the editor does and shows what it draws.\n"
    "\n"
    "usage:\n"
    "  fxhost info PLUGIN.dll\n"
    "  fxhost render PLUGIN.dll [A B] --progress P -o OUT.png|.jpg|.bmp [--region x,y,w,h] "
    "[--size WxH]\n"
    "  fxhost render PLUGIN.dll [A B] --frames N -o FOLDER [--region x,y,w,h] [--size WxH]\n"
    "                [--threads T]\n"
    "  fxhost pipe PLUGIN.dll --size WxH --frames N [--region x,y,w,h] [--threads T]\n"
    "  fxhost selftest PLUGIN.dll\n"
    "  fxhost --version [PLUGIN.dll]\n"
    "  fxhost --help | fxhost COMMAND --help\n"
    "\n"
    "commands:\n"
    "  info      print the effect's category, name and description\n"
    "  render    render one frame, or a set of frames and a contact sheet\n"
    "  pipe      render raw video frames from stdin to stdout\n"
    "  selftest  check the plug-in against stored results on this machine\n"
    "\n"
    "options (each command takes only those its help lists):\n"
    "  --progress P      progress of the one frame, 0 to 1\n"
    "  --frames N        number of frames, at progress k / (N - 1)\n"
    "  -o, --output OUT  the picture (render --progress) or folder (render --frames)\n"
    "  --region x,y,w,h  the rectangle the diamonds are laid over, in picture pixels\n"
    "                    from the top left (default: the whole frame)\n"
    "  --size WxH        the frame size (render: scales both pictures)\n"
    "  --threads T       draw up to T frames at once, each through the plug-in on a\n"
    "                    thread of its own (1 to 16; default 1)\n"
    "  --version         fxhost's version and the plug-in's file version\n"
    "  -h, --help        this help, or a command's\n"
    "\n"
    "example: 25 frames and a contact sheet of the transition from a.png to b.png\n"
    "  fxhost render diamondfade.dll a.png b.png --frames 25 -o out\n";

// The adjacent literals join into one string, and fputs adds no line end, so each line needs its
// own \n or it runs into the next. A percent sign in these texts would print as it stands, since
// they are never used as a printf format.
const char kInfoHelp[] =
    "usage: fxhost info PLUGIN.dll\n"
    "\n"
    "Loads the plug-in and prints, in UTF-8, the category, name and description it\n"
    "gives the editor, then the nine words it stores for the host. The texts reach\n"
    "fxhost in the process's ANSI code page; where it lacks their characters they show\n"
    "as '?' and fxhost says how to run it under code page 950 (under Wine:\n"
    "LC_ALL=zh_TW.Big5 wine fxhost.exe info PLUGIN.dll).\n"
    "\n"
    "info takes no options.\n"
    "\n"
    "example: fxhost info diamondfade.dll\n";

// Progress k / (N - 1) reaches both ends: with 25 frames, frame 0 is at 0, frame 12 at 0.5 and
// frame 24 at 1. One frame would divide by zero, hence the minimum of 2, and 1000 frames end at
// frame_999, which still fits three digits. The rules for FOLDER are those FrameSetWriter
// enforces, and the thread limit of 16 is kMaxThreads; neither is read from the code, so both must
// be kept in step by hand.
const char kRenderHelp[] =
    "usage: fxhost render PLUGIN.dll [A B] --progress P -o OUT [--region x,y,w,h] [--size WxH]\n"
    "       fxhost render PLUGIN.dll [A B] --frames N -o FOLDER [--region x,y,w,h] [--size WxH]\n"
    "                     [--threads T]\n"
    "\n"
    "Renders the transition from picture A to picture B through the plug-in, which\n"
    "gets the frames a Windows host gives it: bottom-up 24-bit DIBs. A and B are PNG,\n"
    "JPEG or BMP files; without them two built-in 640x360 pictures are used. B is\n"
    "scaled to A's size, with a note, unless --size is given.\n"
    "\n"
    "  --progress P      render one frame at progress P (0 to 1) into the file OUT,\n"
    "                    in the format its extension names: .png, .jpg or .jpeg\n"
    "                    (quality 95), .bmp; any other extension is refused. An\n"
    "                    existing OUT is replaced, unless it is write-protected\n"
    "                    (read-only): that is refused\n"
    "  --frames N        render N frames (2 to 1000) at progress k / (N - 1) into\n"
    "                    FOLDER as frame_000.png ... and contact-sheet.png, a grid of\n"
    "                    the frames with their progress, and .fxhost-set, the record\n"
    "                    of what fxhost wrote. The set is written beside FOLDER and\n"
    "                    renamed into place when whole. FOLDER may be new, empty or\n"
    "                    an earlier set of fxhost's, unchanged, as its record lists\n"
    "                    it; any other FOLDER (frames of another program's, a file\n"
    "                    changed or added, a read-only file) is refused\n"
    "  -o, --output OUT  the file or folder to write\n"
    "  --region x,y,w,h  lay the diamonds over this rectangle itself, in picture\n"
    "                    pixels from the top left: the pattern fills the region, it\n"
    "                    is not a crop of the whole-frame render; outside it the frame\n"
    "                    shows A. The plug-in draws regions of at least 8x8 pixels\n"
    "  --size WxH        scale both pictures to W x H (or size the built-in ones)\n"
    "  --threads T       with --frames, draw up to T frames (1 to 16) at once, each\n"
    "                    through the plug-in on a thread of its own, as the editor\n"
    "                    may; every frame is the plug-in's own. The files are\n"
    "                    written in order\n"
    "\n"
    "example: 25 frames and a contact sheet of the transition from a.png to b.png\n"
    "  fxhost render diamondfade.dll a.png b.png --frames 25 -o out\n"
    "\n";

// A raw frame is exactly W * H * 3 bytes, so 640x360 takes 691200 and a pair 1382400. Rows here
// lack the padding of a DibFrame: 5 pixels are 15 bytes in the pipe but 16 in a DIB. In the
// example, vstack puts A above B, so each stacked picture is A's frame followed by B's, the order
// a pair needs. Each input is flipped before stacking, as flipping the stack would put B first.
// The doubled backslash prints as one, the shell's line continuation.
const char kPipeHelp[] =
    "usage: fxhost pipe PLUGIN.dll --size WxH --frames N [--region x,y,w,h] [--threads T]\n"
    "\n"
    "Reads N pairs of raw frames from stdin, each pair frame k of A and then frame k\n"
    "of B, and writes frame k of the transition (progress k / (N - 1)) to stdout.\n"
    "Frames are bottom-up rows of BGR bytes, 3 bytes a pixel, no padding: FFmpeg's\n"
    "bgr24 with -vf vflip. A progress bar goes to stderr. Input left after the N\n"
    "pairs means the frames are not W x H (or there are more than N): fxhost says so\n"
    "and exits with status 2.\n"
    "\n"
    "  --size WxH        the frame size (required)\n"
    "  --frames N        the number of frames, 2 or more (required)\n"
    "  --region x,y,w,h  lay the diamonds over this rectangle, in picture pixels from\n"
    "                    the top left (default: the whole frame)\n"
    "  --threads T       read T pairs, draw them at once, each through the plug-in on\n"
    "                    a thread of its own, and write them in order (1 to 16;\n"
    "                    default 1); the bytes are the same at any T\n"
    "\n"
    "example: A's first 25 frames into B's, both 640x360, from FFmpeg and back to it\n"
    "  ffmpeg -i A.mp4 -i B.mp4 -frames:v 25 -f rawvideo -pix_fmt bgr24 -filter_complex \\\n"
    "    \"[0:v]format=bgr24,vflip[a];[1:v]format=bgr24,vflip[b];[a][b]vstack\" - |\n"
    "  fxhost pipe diamondfade.dll --size 640x360 --frames 25 |\n"
    "  ffmpeg -f rawvideo -pix_fmt bgr24 -video_size 640x360 -i - -vf vflip fade.mp4\n"
    "\n";

// The exit statuses are part of what scripts can rely on: 1 means a job differed, apart from the 2
// that the render and pipe help give for a mistake in use.
const char kSelftestHelp[] =
    "usage: fxhost selftest PLUGIN.dll\n"
    "\n"
    "Checks the plug-in on this machine: renders several hundred stored jobs (regions\n"
    "from 8x8 up, odd widths, padded rows, regions inside larger frames, progress on\n"
    "every percent and at the edges, pictures made from seeds) with every kernel tier\n"
    "this CPU has (chosen through DIAMONDFADE_DISABLE, the plug-in loaded afresh for\n"
    "each) and in hostile floating-point states, and compares a CRC-32 of each whole\n"
    "frame with the value the test model gives. Prints a line for each job that\n"
    "differs and a summary naming the CPU's tiers; exits 0 only if all match, 1 if\n"
    "any differ.\n"
    "\n"
    "selftest takes no options.\n"
    "\n"
    "example: fxhost selftest diamondfade.dll\n";

// Selected by the option's full spelling, dashes included, unlike the bare command words.
const char kVersionHelp[] =
    "usage: fxhost --version [PLUGIN.dll]\n"
    "\n"
    "Prints fxhost's version and the file version of the plug-in (by default\n"
    "diamondfade.dll beside fxhost.exe), read from its version resource.\n"
    "\n"
    "example: fxhost --version diamondfade.dll\n";

}  // namespace

// The pointer is to a constant array that lives as long as the program, so the caller must not
// free it.
const char* OverviewHelp() {
  return kOverview;
}

// The comparisons exclude one another, so at most one text is printed and their order does not
// matter. A name that matches none prints nothing and still returns 0, which leaves reporting an
// unknown command to the caller.
int PrintHelp(const std::string& command) {
  if (command == "info") std::fputs(kInfoHelp, stdout);
  // Render and pipe share this branch because the same note on frame size follows both texts.
  if (command == "render" || command == "pipe") {
    std::fputs(command == "render" ? kRenderHelp : kPipeHelp, stdout);
    // The pixel limit follows the constant, but the 4096x4096 beside it is fixed text: 16777216
    // pixels, or 50331648 bytes at 3 bytes each. If the limit is lowered below that, the example
    // has to change too. The cast makes the argument match %lld, which printf cannot check for
    // itself.
    std::printf(
        "Frames hold at most %lld pixels, such as 4096x4096: fxhost is a 32-bit\n"
        "program with 2 GiB of address space. Every mistake gets one line on stderr\n"
        "and exit status 2.\n",
        static_cast<long long>(kMaxFramePixels));
  }
  if (command == "selftest") std::fputs(kSelftestHelp, stdout);
  if (command == "--version") std::fputs(kVersionHelp, stdout);
  if (command.empty()) std::fputs(kOverview, stdout);
  // The result is a constant, so a failed write to stdout does not show in it.
  return 0;
}

}  // namespace fxhost
