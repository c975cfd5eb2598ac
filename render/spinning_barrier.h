// A barrier for the threads of one frame: each step of a frame takes tens of microseconds,
// about what a thread that has gone to sleep takes to be woken, so a thread that arrives
// spins a while for the others before it sleeps.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class SpinningBarrier {
public:
    explicit SpinningBarrier(unsigned threads) : threads_(threads) {}

    // Returns once all threads have arrived.
    void arriveAndWait() {
        const uint32_t phase = phase_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
            arrived_.store(0, std::memory_order_relaxed);
            phase_.store(phase + 1, std::memory_order_release);
            phase_.notify_all();
            return;
        }
        for (int spin = 0; spin < SPINS; ++spin) {
            if (phase_.load(std::memory_order_acquire) != phase) return;
            pause();
        }
        while (phase_.load(std::memory_order_acquire) == phase) phase_.wait(phase);
    }
    // Arrives for a thread that never will (one that could not be started), without waiting.
    void arrive() {
        const uint32_t phase = phase_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
            arrived_.store(0, std::memory_order_relaxed);
            phase_.store(phase + 1, std::memory_order_release);
            phase_.notify_all();
        }
    }

private:
    // About 50 microseconds of spinning.
    static constexpr int SPINS = 20000;
    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    const unsigned threads_;
    alignas(64) std::atomic<uint32_t> arrived_{0};
    alignas(64) std::atomic<uint32_t> phase_{0};
};
