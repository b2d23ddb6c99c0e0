// The conversion engine alone, in memory: no files, no process start, no page cache.
//
// Each case converts one generated document per iteration. The source copies blocks out of a
// string as a read would; the sinks either discard the output (the engine's own cost) or append
// it to a ready string (the engine plus moving the output bytes once more): one reused from
// iteration to iteration, or a new one reserved in advance to the exact output size. The
// in-memory calls are held to these two, for documents from 4 KiB to 64 MiB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "corpus.hpp"
#include "engine/kernels/passage_kernels.hpp"
#include "polyref/polyref.hpp"
#include "string_source.hpp"

namespace {

using polyref_bench::CorpusKind;
using polyref_bench::read_string;
using polyref_bench::StringSource;

constexpr std::size_t document_size = 4U << 20;
// The sizes the in-memory calls are measured at.
constexpr std::size_t memory_sizes[] = {4U << 10, 64U << 10, 1U << 20,
                                        4U << 20, 16U << 20, 64U << 20};

const std::string& corpus(CorpusKind kind, std::size_t size = document_size) {
    // Generated once per kind and size: the generator is far slower than the engine.
    static std::map<std::pair<CorpusKind, std::size_t>, std::string> documents;
    auto found = documents.find({kind, size});
    if (found == documents.end()) {
        found =
            documents.emplace(std::pair{kind, size}, polyref_bench::make_corpus(kind, size)).first;
    }
    return found->second;
}

struct CountingSink {
    std::size_t bytes = 0;
};

bool discard(void* context, const unsigned char* bytes, std::size_t size) {
    benchmark::DoNotOptimize(bytes);
    static_cast<CountingSink*>(context)->bytes += size;
    return true;
}

bool append_to_string(void* context, const unsigned char* bytes, std::size_t size) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(bytes), size);
    return true;
}

// Converts `input` once; returns false (after marking the case) when the engine stops with an
// error, which a generated document must never cause.
bool convert_once(benchmark::State& state, polyref::Converter& conversion, std::string_view input,
                  polyref::ByteSink sink) {
    StringSource source{input};
    const polyref::Error error =
        conversion.convert(polyref::ByteSource{&source, read_string}, sink);
    if (error.failed()) {
        state.SkipWithError("a generated document failed to convert");
        return false;
    }
    return true;
}

void report(benchmark::State& state, std::size_t input_size, std::size_t output_size) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(input_size));
    state.counters["out/in"] = static_cast<double>(output_size) / static_cast<double>(input_size);
    // Output bytes per second: the figure to hold against a copy of the output.
    state.counters["out_B/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(output_size),
        benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}

void engine_discarding_output(benchmark::State& state, CorpusKind kind) {
    const std::string& input = corpus(kind);
    polyref::Converter conversion;
    CountingSink sink;
    for (auto _ : state) {
        sink.bytes = 0;
        if (!convert_once(state, conversion, input, polyref::ByteSink{&sink, discard})) {
            return;
        }
    }
    report(state, input.size(), sink.bytes);
}

// A document of `kind` with a passage holding a mark error (`$<>a$`, two breathings) put outside
// the passages about every `spacing` bytes, or one only, at its end, for a spacing of 0.
std::string with_mark_errors(CorpusKind kind, std::size_t spacing) {
    const std::string& document = corpus(kind);
    std::string result;
    result.reserve(document.size() + document.size() / 512);
    bool in_passage = false;
    std::size_t next = spacing == 0 ? document.size() : spacing;
    for (std::size_t at = 0; at != document.size(); ++at) {
        const char byte = document[at];
        if (!in_passage && at >= next) {
            result += "$<>a$";
            next = at + spacing;
        }
        result += byte;
        if (byte == '$') {
            if (!in_passage && at + 1 != document.size() && document[at + 1] == '$') {
                result += document[++at];  // a dollar sign in the text
            } else {
                in_passage = !in_passage;
            }
        }
    }
    if (in_passage) {
        result += '$';
    }
    if (spacing == 0) {
        result += "$<>a$";
    }
    return result;
}

// The cost of reporting every mark error: the first error stops the conversion as on the command
// line, or a sink takes each and the conversion goes on. With one error at the end both convert
// everything; with errors all through, `all` pays for each error taken.
void engine_mark_errors(benchmark::State& state, CorpusKind kind, std::size_t spacing, bool all) {
    const std::string input = with_mark_errors(kind, spacing);
    polyref::Converter conversion;
    std::size_t errors = 0;
    if (all) {
        conversion.report_mark_errors(polyref::ErrorSink{
            &errors,
            [](void* count, const polyref::Error&) { ++*static_cast<std::size_t*>(count); }});
    }
    CountingSink sink;
    for (auto _ : state) {
        sink.bytes = 0;
        errors = 0;
        StringSource source{input};
        benchmark::DoNotOptimize(conversion.convert(polyref::ByteSource{&source, read_string},
                                                    polyref::ByteSink{&sink, discard}));
    }
    state.counters["errors"] = static_cast<double>(errors);
    report(state, input.size(), sink.bytes);
}

// The engine alone with one passage kernel forced, so that the kernels can be compared.
void engine_with_kernel(benchmark::State& state, CorpusKind kind,
                        polyref::engine::kernels::PassageKernel kernel) {
    namespace kernels = polyref::engine::kernels;
    kernels::force_passage_kernel(kernel);
    engine_discarding_output(state, kind);
    kernels::force_passage_kernel(kernels::available_passage_kernels().back());
}

void engine_into_reused_buffer(benchmark::State& state, CorpusKind kind) {
    const std::string& input = corpus(kind, static_cast<std::size_t>(state.range(0)));
    polyref::Converter conversion;
    std::string output;
    // Filled once untimed, so that even a single timed round finds its memory ready.
    (void)convert_once(state, conversion, input, polyref::ByteSink{&output, append_to_string});
    for (auto _ : state) {
        output.clear();  // keeps its capacity: no allocation after the first round
        if (!convert_once(state, conversion, input, polyref::ByteSink{&output, append_to_string})) {
            return;
        }
        benchmark::DoNotOptimize(output.data());
    }
    report(state, input.size(), output.size());
}

// A new string each time, reserved in advance to the size the output will have.
void engine_into_reserved_string(benchmark::State& state, CorpusKind kind) {
    const std::string& input = corpus(kind, static_cast<std::size_t>(state.range(0)));
    polyref::Converter conversion;
    const std::size_t output_size = polyref::convert(conversion, input).output.size();
    for (auto _ : state) {
        std::string output;
        output.reserve(output_size);
        if (!convert_once(state, conversion, input, polyref::ByteSink{&output, append_to_string})) {
            return;
        }
        benchmark::DoNotOptimize(output.data());
    }
    report(state, input.size(), output_size);
}

// The entry that tests and fuzzers use: a fresh output string every time.
void convert_in_memory(benchmark::State& state, CorpusKind kind) {
    const std::string& input = corpus(kind, static_cast<std::size_t>(state.range(0)));
    polyref::Converter conversion;
    std::size_t output_size = 0;
    for (auto _ : state) {
        polyref::Conversion result = polyref::convert(conversion, input);
        if (result.error.failed()) {
            state.SkipWithError("a generated document failed to convert");
            return;
        }
        output_size = result.output.size();
        benchmark::DoNotOptimize(result.output.data());
    }
    report(state, input.size(), output_size);
}

// The in-memory call into a string the caller hands it each time.
void convert_into_callers_string(benchmark::State& state, CorpusKind kind) {
    const std::string& input = corpus(kind, static_cast<std::size_t>(state.range(0)));
    polyref::Converter conversion;
    std::string output;
    (void)polyref::convert(conversion, input, output);  // the caller's string, used before
    for (auto _ : state) {
        if (polyref::convert(conversion, input, output).failed()) {
            state.SkipWithError("a generated document failed to convert");
            return;
        }
        benchmark::DoNotOptimize(output.data());
    }
    report(state, input.size(), output.size());
}

void register_cases() {
    for (const CorpusKind kind : {CorpusKind::plain, CorpusKind::greek, CorpusKind::dense}) {
        const std::string name(polyref_bench::corpus_kind_name(kind));
        benchmark::RegisterBenchmark(("engine_discarding_output/" + name).c_str(),
                                     engine_discarding_output, kind)
            ->Unit(benchmark::kMillisecond);
        using Case = void (*)(benchmark::State&, CorpusKind);
        for (const auto& [case_name, function] :
             {std::pair<const char*, Case>{"engine_into_reused_buffer/", engine_into_reused_buffer},
              {"engine_into_reserved_string/", engine_into_reserved_string},
              {"convert_in_memory/", convert_in_memory},
              {"convert_into_callers_string/", convert_into_callers_string}}) {
            auto* registered =
                benchmark::RegisterBenchmark((case_name + name).c_str(), function, kind);
            registered->Unit(benchmark::kMillisecond);
            for (const std::size_t size : memory_sizes) {
                registered->Arg(static_cast<std::int64_t>(size));
            }
        }
    }
    for (const CorpusKind kind : {CorpusKind::greek, CorpusKind::dense}) {
        const std::string kind_name(polyref_bench::corpus_kind_name(kind));
        for (const auto& [spacing, spacing_name] :
             {std::pair<std::size_t, const char*>{0, "one_at_the_end"}, {4096, "every_4k"}}) {
            for (const bool all : {false, true}) {
                const std::string name = "engine_mark_errors/" + kind_name + "/" + spacing_name +
                                         (all ? "/all" : "/first");
                benchmark::RegisterBenchmark(name.c_str(), engine_mark_errors, kind, spacing, all)
                    ->Unit(benchmark::kMillisecond);
            }
        }
        for (const auto kernel : polyref::engine::kernels::available_passage_kernels()) {
            const std::string name = "engine_kernel/" +
                                     std::string(polyref_bench::corpus_kind_name(kind)) + "/" +
                                     polyref::engine::kernels::passage_kernel_name(kernel);
            benchmark::RegisterBenchmark(name.c_str(), engine_with_kernel, kind, kernel)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    register_cases();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
