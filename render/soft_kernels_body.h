// SPDX-License-Identifier: MIT
#pragma once

// The bodies the vector soft kernels share, written once over a lanes type
// that each tier's file supplies and builds for its own instruction set; the
// anonymous namespace keeps each copy in its own file.
//
// The ramp's weights in lanes of 32 bits: b stepped from pixel to pixel as
// a quotient and a remainder (one division a call), u and its fold exact in
// single floats (|u| < 2^17), and floor(rise * t / end) as one division of
// floats: rise * t is at most 2^24, so exact, and a quotient below 256 that
// is not a whole number lies at least 1 / end >= 2^-16 from the next one,
// more than the half step of a float there, so truncating the rounded
// quotient gives the floor exactly.

#include <cstddef>
#include <cstdint>

#include "soft_row.h"

namespace {

template <typename L>
inline void RampWeightsBody(const RampFrame& frame, const RampRun& run, int32_t from,
                            int32_t count, uint16_t* weights) {
  using I = typename L::VecI;
  using F = typename L::VecF;
  constexpr int32_t kLanes = L::kLanes;
  const int32_t width = run.cell_width;
  // Lane k starts at pixel from + k: (2 dx + 1) * 32768 = q * width + r,
  // each pixel 65536 more.
  alignas(64) int32_t q[kLanes];
  alignas(64) int32_t r[kLanes];
  const int64_t first = (2 * int64_t{run.first_offset + from} + 1) * 32768;
  int64_t quotient = first / width;
  int64_t remainder = first % width;
  for (int32_t k = 0; k < kLanes; ++k) {
    q[k] = static_cast<int32_t>(quotient);
    r[k] = static_cast<int32_t>(remainder);
    quotient += 65536 / width;
    remainder += 65536 % width;
    if (remainder >= width) {
      remainder -= width;
      ++quotient;
    }
  }
  // kLanes pixels a step: the remainder grows by lanes_r, with at most one
  // carry; compared as r - (width - lanes_r) so that nothing overflows.
  const int64_t lanes_span = int64_t{kLanes} * 65536;
  const I carry_at = L::SetI(static_cast<int32_t>(width - lanes_span % width));
  const I width_v = L::SetI(width);
  const I quotient_step = L::SetI(static_cast<int32_t>(lanes_span / width) + 1);
  I vq = L::LoadI(q);
  I vr = L::LoadI(r);

  const I negate = L::SetI(run.direction < 0 ? -1 : 0);
  const I offset = L::SetI(run.c);
  const F sign_bit = L::SetF(-0.0f);
  const F ring = L::SetF(65536.0f);
  const F zero = L::SetF(0.0f);
  const F flip = L::AsF(L::SetI(run.centre_side > 0 ? -1 : 0));
  const F centre = L::AsF(L::SetI(run.centre_side != 0 ? -1 : 0));
  const F middle = L::SetF(static_cast<float>(frame.middle));
  const F end = L::SetF(static_cast<float>(frame.end));
  const F rise = L::SetF(static_cast<float>(frame.rise));
  const I other = L::SetI(frame.other_weight);

  for (int32_t i = 0; i < count; i += kLanes) {
    const I u = L::AddI(L::SubI(L::XorI(vq, negate), negate), offset);
    const F uf = L::ToFloat(u);
    const F magnitude = L::AndNotF(sign_bit, uf);
    const F folded = L::OrF(L::MinF(magnitude, L::SubF(ring, magnitude)), L::AndF(sign_bit, uf));
    // By the centre, on its side, the cell's own line stays the nearest.
    const F keep = L::AndF(L::XorF(L::LessF(uf, zero), flip), centre);
    const F nearest = L::OrF(L::AndF(keep, uf), L::AndNotF(keep, folded));
    const F t = L::MinF(L::MaxF(L::AddF(nearest, middle), zero), end);
    const I w = L::AddI(L::TruncateToInt(L::DivF(L::MulF(t, rise), end)), other);
    if (i + kLanes <= count) {
      L::StoreWeights(weights + i, w);
    } else {
      alignas(64) uint16_t last[kLanes];
      L::StoreWeights(last, w);
      for (int32_t k = 0; k < count - i; ++k) weights[i + k] = last[k];
    }
    const I d = L::SubI(vr, carry_at);
    const I borrow = L::LessThanZeroI(d);  // -1 where no carry
    vr = L::AddI(d, L::AndI(borrow, width_v));
    vq = L::AddI(L::AddI(vq, quotient_step), borrow);
  }
}

inline size_t RoundUpTo(size_t value, size_t to) {
  return (value + to - 1) / to * to;
}
inline size_t RoundDownTo(size_t value, size_t to) {
  return value / to * to;
}

// 4-byte pixels in blocks of L::kBytes, aligned on the destination as the
// plain row kernel's are: the unaligned first and last blocks are made
// before anything is stored and stored last, so that in place (dest == a)
// every block reads the sources as they were; with `stream`, the whole
// cache lines clear of them take streaming stores. A destination not on a
// 4-byte boundary cannot have its blocks on pixels: it takes unaligned
// blocks throughout, and ordinary stores.
template <typename L>
inline void WeightedRowBody(const WeightedRow& row) {
  using Vec = typename L::Vec;
  constexpr size_t kBytes = L::kBytes;
  constexpr size_t kLine = 64;
  if (row.pixel_bytes != 4 || static_cast<size_t>(row.pixels) * 4 < kBytes) {
    WeightedRow_C(row);
    return;
  }
  const uint8_t* const a = row.src_a;
  const uint8_t* const b = row.src_b;
  uint8_t* const dest = row.dest;
  const uint16_t* const weights = row.weights;
  const size_t bytes = static_cast<size_t>(row.pixels) * 4;
  const auto block = [&](size_t at) {
    return L::BlendPixels(L::Load(a + at), L::Load(b + at), weights + at / 4);
  };
  const size_t last = bytes - kBytes;
  const Vec tail = block(last);
  const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
  if (address % 4 != 0) {
    size_t at = 0;
    for (; at < last; at += kBytes) L::Store(dest + at, block(at));
    L::Store(dest + last, tail);
    return;
  }
  const size_t begin = RoundUpTo(address, kBytes) - address;
  const size_t end = RoundDownTo(address + bytes, kBytes) - address;
  const bool has_head = begin != 0;
  const bool has_tail = end != bytes;
  const Vec head = block(0);
  size_t at = begin;
  if (row.stream) {
    const uintptr_t lines_begin = RoundUpTo(address + (has_head ? kBytes : 0), kLine);
    const uintptr_t lines_end = RoundDownTo(address + (has_tail ? last : bytes), kLine);
    if (lines_begin < lines_end) {
      for (; at < lines_begin - address; at += kBytes) L::StoreAligned(dest + at, block(at));
      for (; at < lines_end - address; at += kBytes) L::StreamAligned(dest + at, block(at));
    }
  }
  for (; at < end; at += kBytes) L::StoreAligned(dest + at, block(at));
  if (has_head) L::Store(dest, head);
  if (has_tail) L::Store(dest + last, tail);
}

}  // namespace
