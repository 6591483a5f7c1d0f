// The language server's latency as typing meets it (korva lsp, tools/lsp), in-process without
// the pipes: a generated program of 5,000 lines (generated_program.h) is open, and
//   DiagnosticsAfterChange: the editor sends the whole text with one line changed (in turn broken
//     and mended), and the server compiles it and publishes the diagnostics that changed;
//   Completion: completion asked at the start of a statement inside a function, answered from
//     the last compile (the command set, the keywords and the program's names in scope).
// Each includes reading the editor's JSON message and writing the server's. Goal: under 50 ms
// natively, so that typing never waits.
//
// Included once, by the source with the build's main():
//   bench/lsp.cpp                  i386, the command set from the linked-in runtime;
//   bench/native/lsp_native.cpp    x86-64, from a symbols file `korva symbols` wrote.
#pragma once

#include "bench/support/generated_program.h"
#include "bench/support/ratio_reporter.h"
#include "tools/lsp/server.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace lspbench {

// ---- Supplied by the build ----

const kc::CommandSet &commandSet();

// ---- Shared ----

using json = nlohmann::json;

const int LINES = 5000;
const char *const URI = "file:///bench/game.kb";
constexpr double GOAL_MS = 50;

// A server with the generated program open and compiled; the line that the changes touch.
struct Session {
    std::vector<std::string> lines;
    size_t changed = 0; // the line the changes touch
    int messages = 0;   // sent by the server
    size_t bytes = 0;
    korva::lsp::Server server;
    int nextId = 1;
    int version = 1;

    Session()
        : server(commandSet(), [this](const json &m) {
              bytes += m.dump(-1, ' ', false, json::error_handler_t::replace).size();
              ++messages;
          }) {
        std::string text = generatedprogram::program(LINES);
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        // A statement inside a function in the middle of the program.
        for (changed = lines.size() / 2; changed < lines.size(); ++changed)
            if (lines[changed].find("s\\hits = s\\hits + 1") != std::string::npos)
                break;
        handle({{"jsonrpc", "2.0"},
                {"id", nextId++},
                {"method", "initialize"},
                {"params", {{"capabilities", json::object()}}}});
        handle(
            {{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", URI}, {"languageId", "korva"}, {"version", 1}, {"text", text}}}}}});
        server.refresh();
    }

    void handle(const json &message) {
        server.handle(message.dump());
    }

    std::string text() const {
        std::string out;
        for (const std::string &line : lines)
            out += line + "\n";
        return out;
    }
};

void DiagnosticsAfterChange(benchmark::State &state) {
    Session session;
    const std::string original = session.lines[session.changed];
    std::string broken = original.substr(0, original.size() - 2); // "... s\hits +": an expression missing
    bool breakIt = true;
    int published = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.lines[session.changed] = breakIt ? broken : original;
        breakIt = !breakIt;
        std::string change = json{{"jsonrpc", "2.0"},
                                  {"method", "textDocument/didChange"},
                                  {"params",
                                   {{"textDocument", {{"uri", URI}, {"version", ++session.version}}},
                                    {"contentChanges", json::array({{{"text", session.text()}}})}}}}
                                 .dump();
        int before = session.messages;
        state.ResumeTiming();
        session.server.handle(change);
        session.server.refresh();
        published += session.messages - before;
    }
    if (published != static_cast<int>(state.iterations()))
        state.SkipWithError("not every change published its diagnostics");
}
BENCHMARK(DiagnosticsAfterChange)->Unit(benchmark::kMillisecond);

void Completion(benchmark::State &state) {
    Session session;
    json request = {
        {"jsonrpc", "2.0"},
        {"id", 0},
        {"method", "textDocument/completion"},
        {"params", {{"textDocument", {{"uri", URI}}}, {"position", {{"line", session.changed}, {"character", 3}}}}}};
    size_t items = 0;
    for (auto _ : state) {
        request["id"] = session.nextId++;
        std::string body = request.dump();
        size_t before = session.bytes;
        session.server.handle(body);
        items = session.bytes - before;
    }
    state.counters["reply_kB"] = static_cast<double>(items) / 1024;
}
BENCHMARK(Completion)->Unit(benchmark::kMillisecond);

int run(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter times;
    benchmark::RunSpecifiedBenchmarks(&times);
    std::printf("\n");
    for (const char *name : {"DiagnosticsAfterChange", "Completion"}) {
        auto at = times.times.find(name);
        if (at != times.times.end())
            std::printf("%-24s %7.2f ms in a %d-line program (goal natively: under %.0f ms)\n", name, at->second, LINES,
                        GOAL_MS);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace lspbench
