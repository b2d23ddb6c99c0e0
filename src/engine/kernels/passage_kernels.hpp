// The passage kernels: each translates the bytes of a passage, line feeds and quotation marks
// included, and stops at the first byte that needs the general loop (a carriage return, the
// escape character, a mark error, a text longer than a slot), at the last byte of the block, or
// when the output is full.
// All of them give the same bytes; which one runs is chosen once, by what the processor has.
#pragma once

#include <cstddef>
#include <span>

namespace polyref::engine::kernels {

// The stream positions and the pending marks a kernel works on, written back when it stops.
struct PassageRun {
    const unsigned char* in = nullptr;
    const unsigned char* in_end = nullptr;  // end of the raw bytes available
    unsigned char* out = nullptr;
    unsigned char* out_end = nullptr;  // the writer's limit: output_slack bytes of room follow it
    unsigned marks = 0;                // Mark bits pending
    unsigned quote_open = 0;           // 1 when the next quotation mark closes
    // Line feeds consumed (a passage kernel stops at every CR, so none of its line feeds follows
    // one), and where the last two of them left the input: just after each.
    std::ptrdiff_t line_feeds = 0;
    const unsigned char* line_start = nullptr;
    const unsigned char* previous_line_start = nullptr;
};

// Writes back where a kernel stopped: the positions, the marks pending there and the quote state.
inline void stop_run(PassageRun& run, const unsigned char* in, unsigned char* out, unsigned marks,
                     unsigned quote_open) {
    run.in = in;
    run.out = out;
    run.marks = marks;
    run.quote_open = quote_open;
}

enum class PassageKernel { scalar, avx2, avx512 };

// The portable loop: one table entry per byte, one fixed-width store, no branch on the byte.
void translate_run_scalar(PassageRun& run);

#if defined(__x86_64__)
// 32 bytes at a time with AVX2; only where the processor has it.
void translate_run_avx2(PassageRun& run);
// 64 bytes at a time with AVX-512 VBMI and VBMI2, and the text between passages likewise; only
// where the processor has them.
void translate_run_avx512(PassageRun& run);
void copy_text_avx512(PassageRun& run);
#endif

// Runs the kernel in use.
void translate_run(PassageRun& run);

// Copies the text between passages in whole 64-byte chunks up to the next escape character, each
// bare line feed written as CR LF and counted in `run`, where the kernel in use has a way to
// (AVX-512); elsewhere it copies nothing and the document pass does it all. Stops when fewer than
// 64 bytes or 128 bytes of output room are left; the marks and quote state are not used.
void copy_text_chunks(PassageRun& run);
inline constexpr std::ptrdiff_t text_chunk_size = 64;
// Whether copy_text_chunks copies anything with the kernel in use.
bool text_chunks_copied();

// For tests and fuzzers: the kernels this processor can run (scalar always first), and a way to
// run one of them from now on.
std::span<const PassageKernel> available_passage_kernels();
void force_passage_kernel(PassageKernel kernel);
const char* passage_kernel_name(PassageKernel kernel);

}  // namespace polyref::engine::kernels
