// SPDX-License-Identifier: MIT
#pragma once

// A luma map of the diamond transition, for editors that cannot load the
// plug-in but wipe through a grey picture (MLT's luma, Kdenlive's Wipe,
// Shotcut's Custom transition, OBS's luma wipe): black where the first
// group of diamonds (the central diamond and every second ring) shows the
// incoming clip half-way through, white where the others still show the
// outgoing clip. Those editors bring in the dark parts first.
//
// The map is drawn and encoded a band of rows at a time, so that the memory
// it takes does not grow with its height: about three bytes a pixel of one
// band (kLumaBandBytes of map rows) and zlib's own state, a few MiB for any
// size up to 16384 x 16384.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "diamond/transition.h"
#include "host_choices.h"

constexpr int32_t kLumaSmallestSide = diamond::kMinRegionSide;  // below it there are no diamonds
constexpr int32_t kLumaLargestSide = 16384;
// About this many bytes of map rows are drawn at once (at least one row).
constexpr size_t kLumaBandBytes = size_t{1} << 20;
// A PNG's compressed rows are split into IDAT chunks of at most this size,
// libpng's own.
constexpr size_t kPngIdatBytes = 8192;

// "WIDTHxHEIGHT" with both sides in range; false otherwise.
bool ParseLumaSize(const std::string& text, int32_t* width, int32_t* height);

// The choices a map can take, as the command's options give them, into
// `choices` (centre_y a picture fraction from the top, as the frei0r
// plug-in takes it); false, leaving it, for text out of range:
//   softness: a decimal 0 to 1, in 256ths of a ring (truncated)
//   rings: an even whole number of cells across, 8 to 64
//   centre: "X,Y", two decimals 0 to 1, Y from the top (truncated to
//   65536ths)
// Easing has no option: a map holds only the order the pixels change in,
// and the editor's wipe sets the pace.
bool ParseLumaSoftness(const std::string& text, diamond::PictureChoices* choices);
bool ParseLumaRings(const std::string& text, diamond::PictureChoices* choices);
bool ParseLumaCentre(const std::string& text, diamond::PictureChoices* choices);

// The number of rows in each band of a map `width` pixels wide.
int32_t LumaBandLines(int32_t width);

// Draws rows [first_line, first_line + lines) of the map, top down, into
// `grey`, one byte a pixel, rows packed: the frei0r plug-in's picture
// (top-down frames) at progress 0.5 between a white outgoing and a black
// incoming frame, with the plug-in's choices (centre_y from the top; the
// easing is not used). `white` and `black` are lines * width bytes of 0xFF
// and 0x00, which the caller keeps for every band. False when the renderer
// had no memory for the choices' row weights (the band is then not drawn).
bool DrawLumaBand(int32_t width, int32_t height, int32_t first_line, int32_t lines,
                  const uint8_t* white, const uint8_t* black, uint8_t* grey,
                  const diamond::PictureChoices& picture_choices);

// The whole map at once, drawn in bands of `band_lines` rows: for tests
// (std::bad_alloc when memory runs out).
std::vector<uint8_t> RenderLumaMap(int32_t width, int32_t height, int32_t band_lines,
                                   const diamond::PictureChoices& picture_choices = {});

// The encodings the command writes, chosen by the file name's extension.
enum class LumaFormat { kPng, kPgm, kUnknown };
LumaFormat LumaFormatOf(const std::string& path);

// Takes the next bytes of the file; false when they could not be written.
using ByteSink = std::function<bool(const uint8_t* data, size_t size)>;

enum class LumaWrite {
  kDone,
  kSinkFailed,  // the sink refused bytes: its own error says why
  kNoMemory,    // the bands or zlib's state could not be allocated
};

// Draws the map band by band and hands the file's bytes to `sink`: an 8-bit
// greyscale PNG (IHDR, IDAT chunks of at most kPngIdatBytes, IEND) or a
// binary PGM (P5).
LumaWrite WriteLumaMap(LumaFormat format, int32_t width, int32_t height, const ByteSink& sink,
                       const diamond::PictureChoices& picture_choices = {});
