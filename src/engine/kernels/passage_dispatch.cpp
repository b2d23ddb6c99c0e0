/*
 * Chooses once per process which passage-translation kernel and matching text copy to run, by
 * probing the processor for AVX2 and for the AVX-512 features the widest kernel is built for.
 * Kernels are listed slowest first, with scalar always present, so the last entry is the fastest
 * available. Two atomic function pointers start from that entry, and translate_run and
 * copy_text_chunks call through them. force_passage_kernel resets both together so a kernel keeps
 * its own text copy. Only the avx512 kernel has a text copy; every other kernel gets one that does
 * nothing.
 */
#include <array>
#include <atomic>
#include <span>

#include "engine/kernels/passage_kernels.hpp"

namespace polyref::engine::kernels {

namespace {

using KernelFunction = void (*)(PassageRun&);

struct KernelChoice {
    std::array<PassageKernel, 3> kernels{};
    std::size_t count = 0;
};

KernelChoice find_available_kernels() {
    KernelChoice choice;
    // Scalar goes in first, so count is at least 1 and count - 1 never underflows.
    choice.kernels[choice.count++] = PassageKernel::scalar;
#if defined(__x86_64__)
    // __builtin_cpu_init must run before __builtin_cpu_supports can give correct answers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        choice.kernels[choice.count++] = PassageKernel::avx2;
    }
    // The avx512 kernel is compiled for all five of these features, so it is listed only when
    // every one is present.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2")) {
        choice.kernels[choice.count++] = PassageKernel::avx512;
    }
#endif
    return choice;
}

const KernelChoice& available() {
    // A function-local static, so the probe runs once even with concurrent first callers.
    static const KernelChoice choice = find_available_kernels();
    return choice;
}

KernelFunction function_of(PassageKernel kernel) {
    switch (kernel) {
        case PassageKernel::scalar:
            break;
        case PassageKernel::avx2:
#if defined(__x86_64__)
            return translate_run_avx2;
#else
            break;
#endif
        case PassageKernel::avx512:
#if defined(__x86_64__)
            return translate_run_avx512;
#else
            break;
#endif
    }
    // Scalar, and the vector kernels on other architectures, fall back to the portable kernel.
    return translate_run_scalar;
}

void copy_no_text(PassageRun& /*run*/) {}

// The text copy that goes with each kernel.
KernelFunction text_function_of(PassageKernel kernel) {
#if defined(__x86_64__)
    if (kernel == PassageKernel::avx512) {
        return copy_text_avx512;
    }
#endif
    (void)kernel;
    return copy_no_text;
}

// The fastest kernel available; tests and fuzzers may force another.
std::atomic<KernelFunction>& active_kernel() {
    static std::atomic<KernelFunction> active{
        function_of(available().kernels[available().count - 1])};
    return active;
}

std::atomic<KernelFunction>& active_text_copy() {
    static std::atomic<KernelFunction> active{
        text_function_of(available().kernels[available().count - 1])};
    return active;
}

}  // namespace

void translate_run(PassageRun& run) {
    active_kernel().load(std::memory_order_relaxed)(run);
}

std::span<const PassageKernel> available_passage_kernels() {
    return {available().kernels.data(), available().count};
}

void copy_text_chunks(PassageRun& run) {
    active_text_copy().load(std::memory_order_relaxed)(run);
}

bool text_chunks_copied() {
    // Compares against the no-op, so this is true only when the active text copy is the avx512
    // one.
    return active_text_copy().load(std::memory_order_relaxed) != copy_no_text;
}

void force_passage_kernel(PassageKernel kernel) {
    active_kernel().store(function_of(kernel), std::memory_order_relaxed);
    active_text_copy().store(text_function_of(kernel), std::memory_order_relaxed);
}

const char* passage_kernel_name(PassageKernel kernel) {
    switch (kernel) {
        case PassageKernel::scalar:
            return "scalar";
        case PassageKernel::avx2:
            return "avx2";
        case PassageKernel::avx512:
            return "avx512";
    }
    // Reached only by a value outside the enumerators.
    return "?";
}

}  // namespace polyref::engine::kernels
