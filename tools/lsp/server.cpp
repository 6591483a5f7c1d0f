/*
 * Drives the language server. `serve` reads each framed body and passes it to `handle`, which
 * sorts it into a notification that changes the Workspace or a request that first brings the
 * analysis up to date through `refresh` and is then answered by `request` through a Features built
 * with the encoding chosen at initialize. Requests before initialize or after shutdown get errors,
 * and notifications before initialize are ignored. `refresh` compares the workspace's diagnostics
 * with `published` and sends only those uris whose lists changed, plus empty lists for uris that
 * no longer have any.
 */
#include "tools/lsp/server.h"

#include "tools/lsp/protocol.h"

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace korva::lsp {

namespace {

// JSON-RPC's and the protocol's error codes.
enum ErrorCode {
    PARSE_ERROR = -32700,
    INVALID_REQUEST = -32600,
    METHOD_NOT_FOUND = -32601,
    SERVER_NOT_INITIALIZED = -32002,
};

// at() throws when a field is missing, and `handle` turns that into a null result.
Position positionOf(const json &params) {
    const json &p = params.at("position");
    return {p.at("line").get<int>(), p.at("character").get<int>()};
}

std::string uriOf(const json &params) {
    return params.at("textDocument").at("uri").get<std::string>();
}

// A request whose method the server does not know.
struct UnknownMethod : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool hasString(const json &list, const char *value) {
    if (!list.is_array())
        return false;
    for (const json &v : list)
        if (v.is_string() && v.get<std::string>() == value)
            return true;
    return false;
}

} // namespace

Server::Server(const kc::CommandSet &commands, Send send, kc::FileReader disk)
    : commands(commands), send(std::move(send)), workspace(commands, std::move(disk)) {
}

void Server::respond(const json &id, json result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::fail(const json &id, int code, const std::string &message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void Server::handle(const std::string &body) {
    // With exceptions turned off, bad JSON gives a discarded value instead of throwing.
    json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        fail(nullptr, PARSE_ERROR, "the message is not JSON");
        return;
    }
    handle(message);
}

void Server::handle(const json &message) {
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
        // A response to a request of ours (the server sends none) is dropped.
        if (message.is_object() && message.contains("id") && (message.contains("result") || message.contains("error")))
            return;
        // The message's own id is echoed when it has one; otherwise the error carries a null id.
        fail(message.is_object() && message.contains("id") ? message["id"] : json(nullptr), INVALID_REQUEST,
             "not a request or notification");
        return;
    }
    std::string method = message["method"].get<std::string>();
    json params = message.value("params", json::object());
    // Without an id it is a notification; "exit" is honored even before initialize and after
    // shutdown.
    if (!message.contains("id")) {
        if (method == "exit") {
            exited_ = true;
            return;
        }
        if (initialized)
            try {
                notification(method, params);
            } catch (const std::exception &) {
                // A notification with parameters it cannot use changes nothing.
            }
        return;
    }
    const json &id = message["id"];
    // An id such as 1.5 or null is refused, and the error goes out with a null id since the given
    // one cannot be echoed.
    if (!id.is_number_integer() && !id.is_string()) {
        fail(nullptr, INVALID_REQUEST, "a request's id must be a number or a string");
        return;
    }
    // Checked before shutdown, so an uninitialized server reports that first.
    if (!initialized && method != "initialize") {
        fail(id, SERVER_NOT_INITIALIZED, "the server is not initialized");
        return;
    }
    if (shutdown) {
        fail(id, INVALID_REQUEST, "the server is shut down");
        return;
    }
    json result;
    try {
        // Refreshing first makes the answer use the latest text, and any changed diagnostics are
        // sent before the response.
        refresh();
        result = request(method, params);
    } catch (const UnknownMethod &e) {
        fail(id, METHOD_NOT_FOUND, e.what());
        return;
    } catch (const std::exception &) {
        // Other exceptions, such as a missing field, still get a response, with a null result.
        result = nullptr; // parameters it cannot use: nothing to answer
    }
    respond(id, std::move(result));
}

json Server::initialize(const json &params) {
    initialized = true;
    const json capabilities = params.value("capabilities", json::object());
    if (capabilities.is_object()) {
        json general = capabilities.value("general", json::object());
        // The encoding changes only when the client lists "utf-8"; otherwise it stays as it was.
        if (general.is_object() && hasString(general.value("positionEncodings", json()), "utf-8"))
            encoding = Encoding::Utf8;
        json symbols = capabilities.value("textDocument", json::object());
        if (symbols.is_object())
            symbols = symbols.value("documentSymbol", json::object());
        hierarchicalSymbols = symbols.is_object() && symbols.value("hierarchicalDocumentSymbolSupport", false) == true;
    }
    return {{"capabilities",
             {{"positionEncoding", encoding == Encoding::Utf8 ? "utf-8" : "utf-16"},
              {"textDocumentSync", {{"openClose", true}, {"change", 1}, {"save", {{"includeText", false}}}}},
              {"completionProvider", {{"triggerCharacters", {"\\", "."}}, {"resolveProvider", true}}},
              {"hoverProvider", true},
              {"signatureHelpProvider", {{"triggerCharacters", {"(", ",", " "}}}},
              {"definitionProvider", true},
              {"documentSymbolProvider", true}}},
            {"serverInfo", {{"name", "korva lsp"}}}};
}

json Server::request(const std::string &method, const json &params) {
    // Built per request so that it sees the encoding as initialize last set it.
    Features features(workspace, commands, encoding);
    if (method == "initialize")
        return initialize(params);
    if (method == "shutdown") {
        shutdown = true;
        return nullptr;
    }
    if (method == "textDocument/completion")
        return features.completion(workspace.view(uriOf(params)), positionOf(params));
    if (method == "completionItem/resolve")
        return features.resolveCompletion(params);
    if (method == "textDocument/hover")
        return features.hover(workspace.view(uriOf(params)), positionOf(params));
    if (method == "textDocument/signatureHelp")
        return features.signatureHelp(workspace.view(uriOf(params)), positionOf(params));
    if (method == "textDocument/definition")
        return features.definition(workspace.view(uriOf(params)), positionOf(params));
    if (method == "textDocument/documentSymbol")
        return features.documentSymbols(workspace.view(uriOf(params)), hierarchicalSymbols);
    throw UnknownMethod("no method " + method);
}

void Server::notification(const std::string &method, const json &params) {
    if (method == "textDocument/didOpen") {
        const json &doc = params.at("textDocument");
        workspace.open(doc.at("uri").get<std::string>(), doc.at("text").get<std::string>(), doc.value("version", 0));
    } else if (method == "textDocument/didChange") {
        // The server asks for the full text each time; a client that sends ranges anyway has them
        // applied in turn.
        const json &doc = params.at("textDocument");
        std::string uri = doc.at("uri").get<std::string>();
        const Document *open = workspace.view(uri).document;
        // A change to a document that is not open starts from empty text.
        std::string text = open ? open->text : std::string();
        for (const json &change : params.at("contentChanges")) {
            std::string replacement = change.at("text").get<std::string>();
            if (!change.contains("range")) {
                text = std::move(replacement);
                continue;
            }
            const json &range = change.at("range");
            // Lines are rebuilt for each change, because each range refers to the text left by the
            // changes before it.
            TextLines lines(text);
            auto offset = [&](const json &p) {
                return lines.offset({p.at("line").get<int>(), p.at("character").get<int>()}, encoding);
            };
            // The end is clamped to the start, so a reversed range with start offset 10 and end
            // offset 4 inserts the replacement at 10 and removes nothing.
            size_t from = offset(range.at("start")), to = std::max(from, offset(range.at("end")));
            text.replace(from, to - from, replacement);
        }
        workspace.change(uri, std::move(text), doc.value("version", 0));
    } else if (method == "textDocument/didClose") {
        workspace.close(uriOf(params));
    } else if (method == "textDocument/didSave" || method == "workspace/didChangeWatchedFiles") {
        // Either may mean files read from disk changed, so the whole workspace is touched rather
        // than one uri.
        workspace.touchAll();
    }
}

void Server::refresh() {
    // Nothing is sent when the workspace reports no new analysis.
    if (!workspace.refresh())
        return;
    Features features(workspace, commands, encoding);
    auto now = workspace.diagnostics();
    std::map<std::string, json> sent;
    for (const auto &[uri, list] : now) {
        json diagnostics = json::array();
        for (const Workspace::Placed &p : list)
            diagnostics.push_back(features.diagnostic(p.diagnostic, *p.analysis, p.file));
        sent[uri] = diagnostics;
    }
    for (const auto &[uri, diagnostics] : sent) {
        auto old = published.find(uri);
        // Only uris whose list differs from the one last sent are published again.
        if (old == published.end() || old->second != diagnostics)
            send({{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", uri}, {"diagnostics", diagnostics}}}});
    }
    // A uri that had diagnostics and now has none gets an empty list, which clears them in the
    // editor.
    for (const auto &[uri, diagnostics] : published)
        if (!sent.count(uri))
            send({{"jsonrpc", "2.0"},
                  {"method", "textDocument/publishDiagnostics"},
                  {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    published = std::move(sent);
}

int serve(const kc::CommandSet &commands) {
    // The protocol has standard output to itself: anything else printed goes to standard error.
    int out = dup(STDOUT_FILENO);
    if (out < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    // With SIGPIPE ignored, writing to a closed client fails with an error instead of ending the
    // process, so `connected` becomes false.
    std::signal(SIGPIPE, SIG_IGN);
    bool connected = true;
    Server server(commands, [&](const json &message) {
        if (connected)
            connected = writeMessage(out, message.dump(-1, ' ', false, json::error_handler_t::replace));
    });
    MessageReader reader(STDIN_FILENO);
    std::string body;
    for (;;) {
        // Refreshing only when no input waits lets a burst of edits be applied before analysing
        // again.
        if (!reader.pending())
            server.refresh();
        if (!reader.next(body))
            return server.exitCode();
        server.handle(body);
        // A lost connection ends the loop as well, since nothing more could be answered.
        if (server.exited() || !connected)
            return server.exitCode();
    }
}

} // namespace korva::lsp
