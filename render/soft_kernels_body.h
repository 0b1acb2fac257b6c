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

namespace diamond {

namespace {

// The numerator of b, (2 dx + 1) * 32768, as quotient and remainder by the
// cell's width: one division for the run's first pixel, then a step a pixel.
struct CentreNumerator {
  int32_t quotient;
  uint32_t remainder;
};
inline CentreNumerator FirstNumerator(const RampRun& run, int32_t from) {
  const int64_t first = (2 * int64_t{run.first_offset + from} + 1) * 32768;
  const uint32_t width = static_cast<uint32_t>(run.cell_width);
  // A 32-bit division wherever the numerator fits: far the common case.
  if (first <= UINT32_MAX) {
    const uint32_t n = static_cast<uint32_t>(first);
    return CentreNumerator{static_cast<int32_t>(n / width), n % width};
  }
  return CentreNumerator{static_cast<int32_t>(first / width), static_cast<uint32_t>(first % width)};
}
inline CentreNumerator NextNumerator(CentreNumerator at, const RampRun& run) {
  const uint32_t width = static_cast<uint32_t>(run.cell_width);
  // Both below the width, which is below 2^31: the sum fits.
  uint32_t remainder = at.remainder + static_cast<uint32_t>(run.step_remainder);
  int32_t quotient = at.quotient + run.step_quotient;
  if (remainder >= width) {
    remainder -= width;
    ++quotient;
  }
  return CentreNumerator{quotient, remainder};
}

// kCentre: whether the run's cell is one of the four by the centre
// (run.centre_side != 0), whose inner side keeps its own line.
template <typename L, bool kCentre>
inline void RampWeightsOfCell(const RampFrame& frame, const RampRun& run, int32_t from,
                              int32_t count, uint16_t* weights) {
  using I = typename L::VecI;
  using F = typename L::VecF;
  constexpr int32_t kLanes = L::kLanes;
  // Lane k starts at pixel from + k; kLanes pixels on is the step of every
  // lane, with at most one carry, compared as r - (width - lanes_r) so
  // that nothing overflows.
  alignas(64) int32_t q[kLanes];
  alignas(64) int32_t r[kLanes];
  CentreNumerator at = FirstNumerator(run, from);
  const CentreNumerator lane_zero = at;
  for (int32_t k = 0; k < kLanes; ++k) {
    q[k] = at.quotient;
    r[k] = static_cast<int32_t>(at.remainder);
    at = NextNumerator(at, run);
  }
  const bool wrapped = at.remainder < lane_zero.remainder;
  const int32_t lanes_quotient = at.quotient - lane_zero.quotient - (wrapped ? 1 : 0);
  const int32_t lanes_remainder = static_cast<int32_t>(
      wrapped ? at.remainder + static_cast<uint32_t>(run.cell_width) - lane_zero.remainder
              : at.remainder - lane_zero.remainder);
  const I carry_at = L::SetI(run.cell_width - lanes_remainder);
  const I width_v = L::SetI(run.cell_width);
  const I quotient_step = L::SetI(lanes_quotient + 1);
  I vq = L::LoadI(q);
  I vr = L::LoadI(r);

  const I negate = L::SetI(run.direction < 0 ? -1 : 0);
  const I offset = L::SetI(run.c);
  const F sign_bit = L::SetF(-0.0f);
  const F ring = L::SetF(65536.0f);
  const F zero = L::SetF(0.0f);
  const F flip = L::AsF(L::SetI(run.centre_side > 0 ? -1 : 0));
  const F middle = L::SetF(static_cast<float>(frame.middle));
  const F end = L::SetF(static_cast<float>(frame.end));
  const F rise = L::SetF(static_cast<float>(frame.rise));
  const I other = L::SetI(frame.other_weight);

  for (int32_t i = 0; i < count; i += kLanes) {
    const I u = L::AddI(L::SubI(L::XorI(vq, negate), negate), offset);
    const F uf = L::ToFloat(u);
    const F magnitude = L::AndNotF(sign_bit, uf);
    F nearest = L::OrF(L::MinF(magnitude, L::SubF(ring, magnitude)), L::AndF(sign_bit, uf));
    if (kCentre) {
      // On the centre's side the cell's own line stays the nearest.
      const F keep = L::XorF(L::LessF(uf, zero), flip);
      nearest = L::OrF(L::AndF(keep, uf), L::AndNotF(keep, nearest));
    }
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

template <typename L>
inline void RampWeightsBody(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                            uint16_t* weights) {
  if (count <= 0) return;
  if (run.centre_side != 0) {
    RampWeightsOfCell<L, true>(frame, run, from, count, weights);
  } else {
    RampWeightsOfCell<L, false>(frame, run, from, count, weights);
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

}  // namespace diamond
