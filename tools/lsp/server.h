// korva lsp: the language server of Korva Basic. It speaks the Language Server Protocol (3.17)
// over standard input and output: diagnostics as documents change (the full text each time),
// completion, hover, signature help, go to definition and document symbols, all from the
// compiler's own lexer, parser and checker and from the command reference built into korva.
#pragma once

#include "compiler/commands.h"
#include "compiler/source.h"
#include "tools/lsp/features.h"
#include "tools/lsp/workspace.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

namespace korva::lsp {

using json = nlohmann::json;

// The protocol's state machine over parsed messages; sends its responses and notifications
// through `send`. Every request gets an answer: one it cannot work out gets an empty result.
class Server {
public:
    using Send = std::function<void(const json &)>;
    Server(const kc::CommandSet &commands, Send send, kc::FileReader disk = kc::diskReader());

    // Handles one message body as it came over the wire (not necessarily valid JSON).
    void handle(const std::string &body);
    void handle(const json &message);
    // Compiles what changed since the last time and publishes the diagnostics that changed.
    // Requests do this first; the transport also calls it when no message is waiting, so that
    // a burst of changes is compiled once.
    void refresh();

    bool exited() const {
        return exited_;
    }
    // 0 after an orderly shutdown and exit, 1 otherwise.
    int exitCode() const {
        return shutdown ? 0 : 1;
    }

private:
    const kc::CommandSet &commands;
    Send send;
    Workspace workspace;
    Encoding encoding = Encoding::Utf16;
    bool hierarchicalSymbols = false;
    bool initialized = false;
    bool shutdown = false;
    bool exited_ = false;
    std::map<std::string, json> published; // the diagnostics last sent, by URI

    json request(const std::string &method, const json &params);
    void notification(const std::string &method, const json &params);
    json initialize(const json &params);
    void respond(const json &id, json result);
    void fail(const json &id, int code, const std::string &message);
};

// Runs the server on standard input and output until the client says exit or the input ends;
// gives the process's exit status.
int serve(const kc::CommandSet &commands);

} // namespace korva::lsp
