// SPDX-License-Identifier: MIT
#pragma once

// The body that every vector row kernel shares, written once over a `Lanes`
// type that supplies the kernel's vector width, loads, stores, blend and
// select. Each kernel's file includes this and builds it for its own
// instruction set; the anonymous namespace keeps each copy in its own file,
// so the linker can never hand one file's build to another.

#include <cstddef>
#include <cstdint>

#include "diamond/kernels.h"
#include "runs_row.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

namespace diamond {

namespace {

// The row's fields as locals: the kernels' stores may alias anything, so
// fields read through the row after a store would be read again each time.
// One more change past the last, beyond any offset, ends the walk's last run.
struct RowWork {
  const uint8_t* a;
  const uint8_t* b;
  uint8_t* dest;
  size_t bytes;
  size_t changes[kRowSideChanges + 1];
  bool starts_on_first_side;
  // Runs of one side as copies where the side copies (UniformBlocks).
  static constexpr bool kBlendsEveryBlock = false;
};

inline RowWork WorkOf(const DiamondRow& row) {
  RowWork work{row.src_a, row.src_b, row.dest, row.bytes, {}, row.starts_on_first_side};
  for (int32_t k = 0; k < kRowSideChanges; ++k) work.changes[k] = row.side_change[k];
  work.changes[kRowSideChanges] = SIZE_MAX;
  return work;
}

// A row with any number of side changes (DiamondRunsRow): the caller's
// list, read in place, whose entry past the last is beyond any offset.
template <bool kBlendsEvery>
struct RunsWork {
  const uint8_t* a;
  const uint8_t* b;
  uint8_t* dest;
  size_t bytes;
  const uint32_t* changes;
  size_t count;
  bool starts_on_first_side;
  // Every block blended and each byte chosen (MixedBlocks), or the runs
  // that copy copied (UniformBlocks): see DiamondRunsRow.
  static constexpr bool kBlendsEveryBlock = kBlendsEvery;
};

// The runs row with its way of drawing runs as a type, so that each way is
// built without a branch on it.
template <bool kBlendsEvery>
struct RunsRowOf : DiamondRunsRow {};

template <bool kBlendsEvery>
inline RunsWork<kBlendsEvery> WorkOf(const RunsRowOf<kBlendsEvery>& row) {
  return RunsWork<kBlendsEvery>{row.src_a,
                                row.src_b,
                                row.dest,
                                row.bytes,
                                row.side_change,
                                row.side_changes,
                                row.starts_on_first_side};
}

// How far the walk along a row has come: the next block's offset, the side
// at that offset, and the first side change after it.
struct RowCursor {
  size_t at;
  int32_t next;
  bool first_side;
};

// The cursor at `at`, from the row's start.
inline RowCursor CursorAt(const RowWork& work, size_t at) {
  RowCursor cursor{at, 0, work.starts_on_first_side};
  while (work.changes[cursor.next] <= at) {
    cursor.first_side = !cursor.first_side;
    ++cursor.next;
  }
  return cursor;
}

// With many changes the cursor of the first block and of the last are
// found from the nearer end of the list, a step or two, rather than by
// walking it whole: the changes at or before `at` are passed.
template <bool kBlendsEvery>
inline RowCursor CursorAt(const RunsWork<kBlendsEvery>& work, size_t at) {
  size_t passed = 0;
  if (at < work.bytes / 2) {
    while (work.changes[passed] <= at) ++passed;
  } else {
    passed = work.count;
    while (passed > 0 && work.changes[passed - 1] > at) --passed;
  }
  return RowCursor{at, static_cast<int32_t>(passed),
                   work.starts_on_first_side != ((passed & 1) != 0)};
}

// What one side of a row shows in each half: the first-half side blends in
// the first half, the other side is A; in the second half the first-half
// side is B and the other side blends. kFirstHalf picks the half at compile
// time, so that the loops hold no branch on it.
template <typename Lanes, bool kFirstHalf>
struct Half {
  using Vec = typename Lanes::Vec;
  using Weights = typename Lanes::Weights;
  static bool Blends(bool first_side) { return first_side == kFirstHalf; }
  // The source a copying side shows, and the other one.
  template <typename Work>
  static const uint8_t* Copied(const Work& work) {
    return kFirstHalf ? work.a : work.b;
  }
  template <typename Work>
  static const uint8_t* NotCopied(const Work& work) {
    return kFirstHalf ? work.b : work.a;
  }
  // Each byte from its side, the lanes set in `first_side` on the first-half
  // side.
  static Vec Mix(Vec first_side, Vec a, Vec b, const Weights& weights) {
    const Vec blend = Lanes::Blend(a, b, weights);
    return kFirstHalf ? Lanes::Select(first_side, blend, a) : Lanes::Select(first_side, b, blend);
  }
};

// Lane masks of one side change inside a block, by table lookup rather than
// arithmetic: 32 bytes read at kSideMasks + 32 - d set the lanes at and after
// d (the side that starts at the change), at kSideMasks + 96 - d the lanes
// before it, for d from 0 to 32.
alignas(64) constexpr uint8_t kSideMasks[128] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
};

// The first-half lanes of the block at the cursor, and the cursor moved past
// every change inside the block.
template <typename Lanes, typename Work>
inline typename Lanes::Vec FirstSideLanes(const Work& work, RowCursor* cursor) {
  using Vec = typename Lanes::Vec;
  const size_t at = cursor->at;
  const size_t end = at + Lanes::kBytes;
  const size_t d = work.changes[cursor->next] - at;
  Vec lanes = Lanes::Load(kSideMasks + (cursor->first_side ? 96 : 32) - d);
  cursor->first_side = !cursor->first_side;
  ++cursor->next;
  // More than one change in a block: runs shorter than a block, rare.
  for (; work.changes[cursor->next] < end; ++cursor->next) {
    lanes = Lanes::Toggle(lanes, Lanes::Load(kSideMasks + 32 - (work.changes[cursor->next] - at)));
    cursor->first_side = !cursor->first_side;
  }
  return lanes;
}

// The block at `at` anywhere in the row, across any side changes, for the
// unaligned first and last blocks.
template <typename Lanes, bool kFirstHalf, typename Work>
inline typename Lanes::Vec BlockAt(const Work& work, size_t at,
                                   const typename Lanes::Weights& weights) {
  using Vec = typename Lanes::Vec;
  RowCursor cursor = CursorAt(work, at);
  const Vec uniform = cursor.first_side ? Lanes::AllLanes() : Lanes::NoLanes();
  const Vec first_side = work.changes[cursor.next] < at + Lanes::kBytes
                             ? FirstSideLanes<Lanes>(work, &cursor)
                             : uniform;
  return Half<Lanes, kFirstHalf>::Mix(first_side, Lanes::Load(work.a + at),
                                      Lanes::Load(work.b + at), weights);
}

// Stores for blocks at addresses aligned to the vector width. Streaming
// (non-temporal) stores write whole cache lines to memory without reading
// them first; frames too large for the caches take them, and then also read
// the source that a copying run skips, so that the hardware prefetcher sees
// one unbroken stream of each source rather than bursts with gaps.
template <typename Lanes>
struct RegularStores {
  static void Store(uint8_t* p, typename Lanes::Vec v) { Lanes::StoreAligned(p, v); }
  static void Touch(const uint8_t*) {}
};
template <typename Lanes>
struct StreamingStores {
  static void Store(uint8_t* p, typename Lanes::Vec v) { Lanes::StreamAligned(p, v); }
  static void Touch(const uint8_t* p) {
#if defined(__wasm__)
    // WebAssembly has no prefetch, and emscripten's _mm_prefetch compiles to
    // nothing: a load of one byte is what makes the engine read the line.
    static_cast<void>(*static_cast<const volatile uint8_t*>(p));
#elif DIAMOND_HAS_X86_KERNELS
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
#elif DIAMOND_HAS_NEON_KERNEL && (defined(__GNUC__) || defined(__clang__))
    __builtin_prefetch(p);
#else
    (void)p;
#endif
  }
};

// Ordinary stores that touch the skipped source as the streaming ones do.
template <typename Lanes>
struct TouchingRegularStores {
  static void Store(uint8_t* p, typename Lanes::Vec v) { Lanes::StoreAligned(p, v); }
  static void Touch(const uint8_t* p) { StreamingStores<Lanes>::Touch(p); }
};

// Blocks of one side from `at` while they end by `end`, two at a time where
// they can: a blend, or a copy of the one source that side shows. Returns
// where it stopped.
template <typename Lanes, bool kFirstHalf, typename Stores, typename Work>
inline size_t UniformBlocks(const Work& work, size_t at, size_t end, bool blend,
                            const typename Lanes::Weights& weights) {
  constexpr size_t kBytes = Lanes::kBytes;
  uint8_t* const dest = work.dest;
  if (blend) {
    const uint8_t* const a = work.a;
    const uint8_t* const b = work.b;
    for (; at + 2 * kBytes <= end; at += 2 * kBytes) {
      Stores::Store(dest + at, Lanes::Blend(Lanes::Load(a + at), Lanes::Load(b + at), weights));
      Stores::Store(dest + at + kBytes, Lanes::Blend(Lanes::Load(a + at + kBytes),
                                                     Lanes::Load(b + at + kBytes), weights));
    }
    if (at + kBytes <= end) {
      Stores::Store(dest + at, Lanes::Blend(Lanes::Load(a + at), Lanes::Load(b + at), weights));
      at += kBytes;
    }
  } else {
    const uint8_t* const source = Half<Lanes, kFirstHalf>::Copied(work);
    const uint8_t* const other = Half<Lanes, kFirstHalf>::NotCopied(work);
    for (; at + 2 * kBytes <= end; at += 2 * kBytes) {
      Stores::Touch(other + at);
      Stores::Store(dest + at, Lanes::Load(source + at));
      Stores::Store(dest + at + kBytes, Lanes::Load(source + at + kBytes));
    }
    if (at + kBytes <= end) {
      Stores::Touch(other + at);
      Stores::Store(dest + at, Lanes::Load(source + at));
      at += kBytes;
    }
  }
  return at;
}

// Blocks of one side from `at` while they end by `end`, two at a time where
// they can, each blended and its bytes chosen by the side, as a block with
// a change inside it is: both sources are read whole. Returns where it
// stopped.
template <typename Lanes, bool kFirstHalf, typename Stores, typename Work>
inline size_t MixedBlocks(const Work& work, size_t at, size_t end, bool first_side,
                          const typename Lanes::Weights& weights) {
  using Vec = typename Lanes::Vec;
  using Side = Half<Lanes, kFirstHalf>;
  constexpr size_t kBytes = Lanes::kBytes;
  const uint8_t* const a = work.a;
  const uint8_t* const b = work.b;
  uint8_t* const dest = work.dest;
  const Vec mask = first_side ? Lanes::AllLanes() : Lanes::NoLanes();
  for (; at + 2 * kBytes <= end; at += 2 * kBytes) {
    Stores::Store(dest + at, Side::Mix(mask, Lanes::Load(a + at), Lanes::Load(b + at), weights));
    Stores::Store(dest + at + kBytes, Side::Mix(mask, Lanes::Load(a + at + kBytes),
                                                Lanes::Load(b + at + kBytes), weights));
  }
  if (at + kBytes <= end) {
    Stores::Store(dest + at, Side::Mix(mask, Lanes::Load(a + at), Lanes::Load(b + at), weights));
    at += kBytes;
  }
  return at;
}

// Aligned blocks from the cursor while they end by `end`: each run of one
// side as uniform blocks, and a mixed block wherever the side changes inside
// one. The cursor carries the side from one call to the next.
template <typename Lanes, bool kFirstHalf, typename Stores, typename Work>
inline RowCursor AlignedBlocks(const Work& work, RowCursor cursor, size_t end,
                               const typename Lanes::Weights& weights) {
  constexpr size_t kBytes = Lanes::kBytes;
  while (cursor.at + kBytes <= end) {
    const size_t change = work.changes[cursor.next];
    if (change <= cursor.at) {
      // A change on the block boundary: the next block starts on the other
      // side.
      cursor.first_side = !cursor.first_side;
      ++cursor.next;
    } else if (change >= cursor.at + kBytes) {
      if constexpr (Work::kBlendsEveryBlock) {
        cursor.at = MixedBlocks<Lanes, kFirstHalf, Stores>(
            work, cursor.at, change < end ? change : end, cursor.first_side, weights);
      } else {
        cursor.at = UniformBlocks<Lanes, kFirstHalf, Stores>(
            work, cursor.at, change < end ? change : end,
            Half<Lanes, kFirstHalf>::Blends(cursor.first_side), weights);
      }
    } else {
      const size_t at = cursor.at;
      const typename Lanes::Vec first_side = FirstSideLanes<Lanes>(work, &cursor);
      Stores::Store(work.dest + at,
                    Half<Lanes, kFirstHalf>::Mix(first_side, Lanes::Load(work.a + at),
                                                 Lanes::Load(work.b + at), weights));
      cursor.at = at + kBytes;
    }
  }
  return cursor;
}

inline size_t RoundUp(size_t value, size_t to) {
  return (value + to - 1) / to * to;
}

inline size_t RoundDown(size_t value, size_t to) {
  return value / to * to;
}

constexpr size_t kCacheLineBytes = 64;

// One pass from left to right in blocks aligned on the destination, as
// aligned and streaming stores need. A row that does not start or end on a
// block boundary gets a first block at its start and a last block at its
// end, unaligned; they overlap the aligned ones, so they are made before
// anything is stored and stored last: when the destination is source A every
// block then reads the sources as they were, and the bytes stored twice get
// the same value twice. No byte outside the row is read or written.
//
// Streaming stores go only to the cache lines wholly between the first and
// the last block: a line that regular stores touch as well would leave the
// write-combining buffer half full and be read from memory after all.
template <typename Lanes, bool kFirstHalf, typename Row>
inline void OnePassRow(const Row& row) {
  using Vec = typename Lanes::Vec;
  constexpr size_t kBytes = Lanes::kBytes;
  const auto work = WorkOf(row);
  const typename Lanes::Weights weights = Lanes::MakeWeights(row.weight_b);
  const uintptr_t address = reinterpret_cast<uintptr_t>(work.dest);
  const size_t begin = RoundUp(address, kBytes) - address;
  const size_t end = RoundDown(address + work.bytes, kBytes) - address;
  const size_t last = work.bytes - kBytes;
  const bool has_head = begin != 0;
  const bool has_tail = end != work.bytes;
  const Vec head = has_head ? BlockAt<Lanes, kFirstHalf>(work, 0, weights) : Lanes::NoLanes();
  const Vec tail = has_tail ? BlockAt<Lanes, kFirstHalf>(work, last, weights) : Lanes::NoLanes();

  RowCursor cursor = CursorAt(work, begin);
  if (row.stream) {
    // Addresses, not offsets: the line before the row's start may begin
    // before it.
    const uintptr_t lines_begin = RoundUp(address + (has_head ? kBytes : 0), kCacheLineBytes);
    const uintptr_t lines_end =
        RoundDown(address + (has_tail ? last : work.bytes), kCacheLineBytes);
    if (lines_begin < lines_end) {
      using Regular = RegularStores<Lanes>;
      using Streaming = StreamingStores<Lanes>;
      cursor =
          AlignedBlocks<Lanes, kFirstHalf, Regular>(work, cursor, lines_begin - address, weights);
      cursor =
          AlignedBlocks<Lanes, kFirstHalf, Streaming>(work, cursor, lines_end - address, weights);
    }
  }
  if (row.touch_skipped) {
    AlignedBlocks<Lanes, kFirstHalf, TouchingRegularStores<Lanes>>(work, cursor, end, weights);
  } else {
    AlignedBlocks<Lanes, kFirstHalf, RegularStores<Lanes>>(work, cursor, end, weights);
  }
  if (has_head) Lanes::Store(work.dest, head);
  if (has_tail) Lanes::Store(work.dest + last, tail);
}

// Weight 0 blends to A exactly, whatever the kernel's blend can take.
template <typename Lanes>
struct WeightZeroLanes : Lanes {
  using Vec = typename Lanes::Vec;
  static Vec Blend(Vec a, Vec, const typename Lanes::Weights&) { return a; }
};

template <typename Lanes, typename Row>
inline void RunHalfRow(const Row& row) {
  if (row.first_half) {
    OnePassRow<Lanes, true>(row);
  } else {
    OnePassRow<Lanes, false>(row);
  }
}

inline void ReferenceRow(const DiamondRow& row) {
  DiamondRow_C(row);
}
inline void ReferenceRow(const DiamondRunsRow& row) {
  DiamondRunsRow_C(row);
}

// Rows shorter than one block take the reference.
template <typename Lanes, typename Row>
inline void RunOnePassRow(const Row& row) {
  if (row.bytes < Lanes::kBytes) {
    ReferenceRow(row);
  } else if (row.weight_b == 0) {
    RunHalfRow<WeightZeroLanes<Lanes>>(row);
  } else {
    RunHalfRow<Lanes>(row);
  }
}

// A runs kernel: the runs row drawn the way it asks for.
template <typename Lanes>
inline void RunRunsRow(const DiamondRunsRow& row) {
  if (row.read_both_sources) {
    RunOnePassRow<Lanes>(RunsRowOf<true>{row});
  } else {
    RunOnePassRow<Lanes>(RunsRowOf<false>{row});
  }
}

}  // namespace

}  // namespace diamond
