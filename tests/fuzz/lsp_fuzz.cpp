// Fuzzes the language server (tools/lsp) in-process: any bytes as an open document go through
// the compiler's front end and the symbol index, and then hover, go to definition, signature
// help, completion and document symbols are asked at places spread over the text. Nothing may
// crash or hang, every request gets a result, and every diagnostic lies inside its file.
//
// As for the compiler's fuzzer (whose corpus this one reads): the input is "main.kb"; a NUL byte
// in it starts the text of "a.kb" and a second one that of "b.kb", which main.kb may include.
// a.kb is also open in the editor when the input has it.
#include "tools/lsp/server.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifndef KORVA_SYMBOLS_FILE
#error "KORVA_SYMBOLS_FILE names the output of 'korva symbols'"
#endif

using json = nlohmann::json;

namespace {

kc::CommandSet commands;

size_t lineCount(const std::string &text) {
    size_t n = 1;
    for (char c : text)
        n += c == '\n';
    return n;
}

// The editor's place of byte `offset` (UTF-8 counted as it comes; the server clamps).
json placeOf(const std::string &text, size_t offset) {
    int line = 0;
    size_t start = 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n') {
            ++line;
            start = i + 1;
        }
    return {{"line", line}, {"character", static_cast<int>(offset - start)}};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    std::ifstream in(KORVA_SYMBOLS_FILE);
    std::vector<std::string> symbols;
    for (std::string line; std::getline(in, line);)
        symbols.push_back(line);
    commands = kc::CommandSet::fromSymbols(symbols);
    if (commands.size() == 0) {
        std::fprintf(stderr, "no commands in %s\n", KORVA_SYMBOLS_FILE);
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    std::map<std::string, std::string> files{{"/fuzz/main.kb", input}};
    size_t nul = input.find('\0');
    if (nul != std::string::npos) {
        files["/fuzz/main.kb"] = input.substr(0, nul);
        std::string rest = input.substr(nul + 1);
        size_t second = rest.find('\0');
        files["/fuzz/a.kb"] = rest.substr(0, second);
        files["/fuzz/b.kb"] = second == std::string::npos ? std::string() : rest.substr(second + 1);
    }
    kc::FileReader disk = [&](const std::string &path, std::string &text) {
        auto it = files.find(kc::normalisePath(path));
        if (it == files.end())
            return false;
        text = it->second;
        return true;
    };
    std::vector<json> sent;
    korva::lsp::Server server(
        commands, [&](const json &m) { sent.push_back(m); }, disk);
    int id = 0;
    auto request = [&](const char *method, json params) {
        sent.clear();
        server.handle(json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", std::move(params)}});
        bool answered = false;
        for (const json &m : sent)
            if (m.contains("id") && m["id"] == id) {
                if (!m.contains("result"))
                    std::abort();
                m.dump(-1, ' ', false, json::error_handler_t::replace);
                answered = true;
            }
        if (!answered)
            std::abort();
    };
    auto open = [&](const std::string &path) {
        server.handle(
            json{{"jsonrpc", "2.0"},
                 {"method", "textDocument/didOpen"},
                 {"params",
                  {{"textDocument",
                    {{"uri", "file://" + path}, {"version", 1}, {"text", files[path]}, {"languageId", "korva"}}}}}});
    };
    request("initialize", {{"capabilities",
                            {{"textDocument", {{"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}}}}}}});
    open("/fuzz/main.kb");
    if (files.count("/fuzz/a.kb"))
        open("/fuzz/a.kb");
    sent.clear();
    server.refresh();
    for (const json &m : sent) {
        if (m.value("method", "") != "textDocument/publishDiagnostics")
            continue;
        std::string path = m["params"]["uri"].get<std::string>().substr(7);
        auto file = files.find(path);
        if (file == files.end())
            std::abort();
        for (const json &d : m["params"]["diagnostics"])
            if (d["range"]["start"]["line"].get<size_t>() >= lineCount(file->second))
                std::abort();
    }

    const std::string &text = files["/fuzz/main.kb"];
    json document = {{"uri", "file:///fuzz/main.kb"}};
    const size_t PLACES = 12;
    for (size_t k = 0; k <= PLACES; ++k) {
        json where = {{"textDocument", document}, {"position", placeOf(text, text.size() * k / PLACES)}};
        request("textDocument/hover", where);
        request("textDocument/definition", where);
        request("textDocument/signatureHelp", where);
        if (k % 4 == 0)
            request("textDocument/completion", where);
    }
    request("textDocument/documentSymbol", {{"textDocument", document}});
    request("shutdown", nullptr);
    return 0;
}
