#pragma once

// The body that every vector row kernel shares, written once over a `Lanes`
// type that supplies the kernel's vector width, loads, stores, blend and
// select. Each kernel's file includes this and builds it for its own
// instruction set; the anonymous namespace keeps each copy in its own file,
// so the linker can never hand one file's build to another.

#include <cstddef>
#include <cstdint>

#include "diamond_row.h"

namespace {

// The row's fields as locals: the kernels' stores may alias anything, so
// fields read through the row after a store would be read again each time.
struct RowWork {
  const uint8_t* a;
  const uint8_t* b;
  uint8_t* dest;
  size_t changes[kRowSideChanges];
  bool starts_on_first_side;
  bool first_half;
  bool stream;
};

inline RowWork WorkOf(const DiamondRow& row) {
  RowWork work{row.src_a,      row.src_b, row.dest, {}, row.starts_on_first_side,
               row.first_half, row.stream};
  for (int32_t k = 0; k < kRowSideChanges; ++k) work.changes[k] = row.side_change[k];
  return work;
}

// The side at byte `at`: the starting side, changed at every offset <= at.
// `next` becomes the index of the first change after `at`.
inline bool FirstSideAt(const RowWork& work, size_t at, int32_t* next) {
  bool first_side = work.starts_on_first_side;
  int32_t k = 0;
  while (k < kRowSideChanges && work.changes[k] <= at) {
    first_side = !first_side;
    ++k;
  }
  *next = k;
  return first_side;
}

// A block of Lanes::kBytes bytes anywhere in the row, across any side
// changes: the blend of the whole block, and each byte's side from a lane
// mask.
template <typename Lanes>
inline typename Lanes::Vec MixedBlock(const RowWork& work, size_t at,
                                      const typename Lanes::Weights& weights) {
  using Vec = typename Lanes::Vec;
  int32_t k = 0;
  Vec first_side = FirstSideAt(work, at, &k) ? Lanes::AllLanes() : Lanes::NoLanes();
  for (; k < kRowSideChanges && work.changes[k] < at + Lanes::kBytes; ++k) {
    first_side = Lanes::Toggle(first_side, Lanes::LanesFrom(work.changes[k] - at));
  }
  const Vec a = Lanes::Load(work.a + at);
  const Vec b = Lanes::Load(work.b + at);
  const Vec blend = Lanes::Blend(a, b, weights);
  return work.first_half ? Lanes::Select(first_side, blend, a)
                         : Lanes::Select(first_side, b, blend);
}

// Aligned blocks from `at` while they end by `end`, all on one side: a
// blend, or a copy of the one source that side shows. Returns where it
// stopped.
template <typename Lanes>
inline size_t UniformBlocks(const RowWork& work, size_t at, size_t end, bool blend,
                            const typename Lanes::Weights& weights) {
  constexpr size_t kBytes = Lanes::kBytes;
  if (blend) {
    for (; at + kBytes <= end; at += kBytes) {
      Lanes::StoreAligned(work.dest + at,
                          Lanes::Blend(Lanes::Load(work.a + at), Lanes::Load(work.b + at), weights),
                          work.stream);
    }
  } else {
    const uint8_t* source = work.first_half ? work.a : work.b;
    for (; at + kBytes <= end; at += kBytes) {
      Lanes::StoreAligned(work.dest + at, Lanes::Load(source + at), work.stream);
    }
  }
  return at;
}

// One pass from left to right: a first block at the row's start, blocks
// aligned on the destination (as streaming stores need) up to the last
// block, which ends at the row's end. The first and last blocks overlap the
// aligned ones, so they are made before anything is stored and stored last:
// when the destination is source A every block then reads the sources as
// they were, and the bytes stored twice get the same value twice. No byte
// outside the row is read or written. Rows shorter than one block take the
// reference.
template <typename Lanes>
inline void RunOnePassRow(const DiamondRow& row) {
  using Vec = typename Lanes::Vec;
  constexpr size_t kBytes = Lanes::kBytes;
  if (row.bytes < kBytes) {
    DiamondRow_C(row);
    return;
  }
  const RowWork work = WorkOf(row);
  const typename Lanes::Weights weights = Lanes::MakeWeights(row.weight_b);
  const size_t last = row.bytes - kBytes;
  const Vec head = MixedBlock<Lanes>(work, 0, weights);
  const Vec tail = MixedBlock<Lanes>(work, last, weights);

  size_t at = kBytes - (reinterpret_cast<uintptr_t>(work.dest) & (kBytes - 1));
  while (at < last) {
    int32_t next = 0;
    const bool first_side = FirstSideAt(work, at, &next);
    const size_t side_end = next < kRowSideChanges ? work.changes[next] : row.bytes;
    const size_t stretch_end = side_end < last ? side_end : last;
    if (at + kBytes <= stretch_end) {
      at = UniformBlocks<Lanes>(work, at, stretch_end, first_side == work.first_half, weights);
    } else {
      Lanes::StoreAligned(work.dest + at, MixedBlock<Lanes>(work, at, weights), work.stream);
      at += kBytes;
    }
  }
  Lanes::Store(work.dest, head);
  Lanes::Store(work.dest + last, tail);
}

}  // namespace
