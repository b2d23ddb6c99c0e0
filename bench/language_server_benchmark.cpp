// The language server in-process: from the content of a didChange message to the framed
// diagnostics it sends back, on a page of 50 KB and one of 5 MB (the greek kind of the corpus).
// Each iteration types one letter inside a passage in the middle of the page, or takes it away
// again, so the page stays as it was; the server checks the whole page every time, as it does
// after every change an editor sends.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "corpus.hpp"
#include "lsp/documents.hpp"
#include "lsp/framing.hpp"
#include "lsp/server.hpp"

namespace {

using Json = nlohmann::json;

// The place of a letter inside a passage near the middle: just after a `$` that opens one.
std::size_t typing_place(const std::string& page) {
    std::size_t at = page.find('$', page.size() / 2);
    while (at != std::string::npos && at + 1 < page.size() && page[at + 1] == '$') {
        at = page.find('$', at + 2);
    }
    return at == std::string::npos ? page.size() / 2 : at + 1;
}

void diagnostics_after_a_change(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string page = polyref_bench::make_corpus(polyref_bench::CorpusKind::greek, size);
    std::size_t sent_bytes = 0;
    std::size_t diagnostics = 0;
    polyref::lsp::Server server([&](const std::string& content) {
        const std::string framed = polyref::lsp::frame_message(content);
        benchmark::DoNotOptimize(framed.data());
        sent_bytes += framed.size();
        ++diagnostics;
    });
    const std::string uri = "file:///page.html";
    server.receive(Json{{"jsonrpc", "2.0"},
                        {"id", 1},
                        {"method", "initialize"},
                        {"params", {{"capabilities", Json::object()}}}}
                       .dump());
    server.receive(
        Json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params",
              {{"textDocument",
                {{"uri", uri}, {"languageId", "html"}, {"version", 1}, {"text", page}}}}}}
            .dump());
    // Where to type, as the client names it (UTF-16, the default).
    const polyref::lsp::Document document(page);
    const polyref::lsp::Position at =
        document.position_of(typing_place(page), polyref::lsp::PositionEncoding::utf16);
    const auto change = [&](int version, bool insert) {
        const Json start = {{"line", at.line}, {"character", at.character}};
        const Json end = {{"line", at.line}, {"character", at.character + (insert ? 0 : 1)}};
        return Json{
            {"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             {{"textDocument", {{"uri", uri}, {"version", version}}},
              {"contentChanges",
               {{{"range", {{"start", start}, {"end", end}}}, {"text", insert ? "a" : ""}}}}}}}
            .dump();
    };
    const std::string type_letter = change(2, true);
    const std::string take_it_back = change(3, false);
    bool insert = true;
    diagnostics = 0;
    sent_bytes = 0;
    for (auto _ : state) {
        server.receive(insert ? type_letter : take_it_back);
        insert = !insert;
    }
    if (diagnostics != static_cast<std::size_t>(state.iterations())) {
        state.SkipWithError("a change was not answered with diagnostics");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    state.counters["sent_bytes"] =
        benchmark::Counter(static_cast<double>(sent_bytes), benchmark::Counter::kAvgIterations);
}

BENCHMARK(diagnostics_after_a_change)
    ->Arg(50 * 1000)
    ->Arg(5 * 1000 * 1000)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
