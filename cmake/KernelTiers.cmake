# SPDX-License-Identifier: MIT
# The kernel tiers below the fastest, each as name:DIAMONDFADE_DISABLE words,
# for the tests that run every tier through the plug-ins' own switch. The
# tiers are those of the table in render/diamond_row.cpp; the words are those
# plugin/kernel_mask.cpp reads.
set(DIAMOND_SLOWER_TIERS "C:all" "SSE2:avx2 ssse3" "SSSE3:avx2")
