#pragma once

// Whether the lane code may use SSE2 registers. Every x86-64 processor has SSE2; elsewhere
// (or with WAVECASK_SSE2 defined as 0) the lanes are plain arrays with the same arithmetic.
#ifndef WAVECASK_SSE2
    #if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
        #define WAVECASK_SSE2 1
    #else
        #define WAVECASK_SSE2 0
    #endif
#endif

#if WAVECASK_SSE2
    #include <emmintrin.h>
#endif
