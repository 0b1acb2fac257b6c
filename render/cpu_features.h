#pragma once

// What the running CPU and OS support, asked once per query via CPUID.
bool CpuHasSse2();
// AVX2 needs the OS to save the YMM registers as well (XGETBV), not only the
// CPUID bit.
bool CpuHasAvx2();
