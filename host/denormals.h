// Denormal floats flushed to zero while parts process, as audio hosts arrange it. A denormal
// operand or result costs the processor many times the work of a normal one (up to about a
// hundred times on some x86 processors), and audio that decays towards silence or arrives as
// near-silence is full of them, though they lie some 750 dB below full scale. The parts keep the
// processor's mode as the host sets it, so the host sets it: the engine around each block, the
// part fixture when asked. The previous mode comes back afterwards.
#pragma once

#include <cstdint>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace host {

class DenormalsFlushed {
public:
#if defined(__SSE__) || defined(_M_X64)
    // MXCSR: flush denormal results to zero (bit 15) and read denormal operands as zero (bit 6).
    DenormalsFlushed() noexcept : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | 0x8040u);
    }
    ~DenormalsFlushed() {
        _mm_setcsr(saved_);
    }

private:
    unsigned int saved_;
#elif defined(__aarch64__)
    // FPCR: flush to zero (bit 24), for operands and results alike.
    DenormalsFlushed() noexcept {
        __asm__ volatile("mrs %0, fpcr" : "=r"(saved_));
        const std::uint64_t flushing = saved_ | (std::uint64_t{1} << 24);
        __asm__ volatile("msr fpcr, %0" : : "r"(flushing));
    }
    ~DenormalsFlushed() {
        __asm__ volatile("msr fpcr, %0" : : "r"(saved_));
    }

private:
    std::uint64_t saved_ = 0;
#else
    // Elsewhere the processor's mode is left as the host set it.
    DenormalsFlushed() noexcept = default;
#endif

public:
    DenormalsFlushed(const DenormalsFlushed&) = delete;
    DenormalsFlushed& operator=(const DenormalsFlushed&) = delete;
};

} // namespace host
