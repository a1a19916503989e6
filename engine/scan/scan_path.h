#pragma once

// Which path the byte scans take, chosen when the program is compiled. On x86 (every x86-64
// processor has SSE2) the line scan takes AVX2 where the processor has it and SSE2 elsewhere,
// and the short searches take SSE2. On any other processor (ARM, RISC-V, ...), or when
// KERNO_PORTABLE_SCAN is defined (the CMake option of that name, so that the portable path can
// be tested on x86 too), every scan works on 64-bit words in plain C++ (byte_words.h). The
// paths give the same results to the byte.
#if defined(__SSE2__) && !defined(KERNO_PORTABLE_SCAN)
#define KERNO_SCAN_X86 1
#else
#define KERNO_SCAN_X86 0
#endif
