// SPDX-License-Identifier: MIT
#pragma once

// A luma map of the diamond transition, for editors that cannot load the
// plug-in but wipe through a grey picture (MLT's luma, Kdenlive's Wipe,
// Shotcut's Custom transition, OBS's luma wipe): black where the first
// group of diamonds (the central diamond and every second ring) shows the
// incoming clip half-way through, white where the others still show the
// outgoing clip. Those editors bring in the dark parts first.

#include <cstdint>
#include <string>
#include <vector>

#include "diamond_renderer.h"

constexpr int32_t kLumaSmallestSide = kMinRegionSide;  // below it there are no diamonds
constexpr int32_t kLumaLargestSide = 16384;

// "WIDTHxHEIGHT" with both sides in range; false otherwise.
bool ParseLumaSize(const std::string& text, int32_t* width, int32_t* height);

// The map, one grey byte a pixel, rows top down: the frei0r plug-in's
// picture (top-down frames) at progress 0.5 between a white outgoing and a
// black incoming frame.
std::vector<uint8_t> RenderLumaMap(int32_t width, int32_t height);

// The encodings the command writes, chosen by the file name's extension.
enum class LumaFormat { kPng, kPgm, kUnknown };
LumaFormat LumaFormatOf(const std::string& path);

// The file's bytes: an 8-bit greyscale PNG, or a binary PGM (P5).
std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& grey, int32_t width, int32_t height);
std::vector<uint8_t> EncodePgm(const std::vector<uint8_t>& grey, int32_t width, int32_t height);
