// korva lsp driven through its protocol as an editor drives it: a child process spoken to over
// pipes with Content-Length framed JSON-RPC. Every wait for a message is bounded (the server runs
// under an emulator here), so that a server that hangs fails the test instead of stopping it.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using json = nlohmann::json;

namespace {

const std::string KORVA = std::string(KORVA_BIN_DIR) + "/korva";
// Longer than any answer takes under the emulator: reaching it means the server hangs.
constexpr int WAIT_MS = 60000;

std::string uriOf(const std::string &path) {
    return "file://" + path; // the scratch folders' paths need no escaping
}

json at(int line, int character) {
    return {{"line", line}, {"character", character}};
}

class Client {
public:
    Client() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execl(KORVA.c_str(), "korva", "lsp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toServer = in[1];
        fromServer = out[0];
        signal(SIGPIPE, SIG_IGN);
    }

    ~Client() {
        if (toServer >= 0)
            close(toServer);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(fromServer);
    }

    // initialize and initialized, with the client's capabilities.
    json start(json capabilities = json::object()) {
        json reply =
            request("initialize", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", capabilities}});
        notify("initialized", json::object());
        return reply;
    }

    void sendRaw(const std::string &bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(toServer, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

    void send(const json &message) {
        // A test program with bytes that are no UTF-8 goes with replacement characters, as JSON must.
        std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
        sendRaw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    void notify(const std::string &method, json params) {
        send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
    }

    // The whole response to a request (null when none came in time).
    json request(const std::string &method, json params) {
        int id = nextId++;
        send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
        return waitFor([&](const json &m) { return m.contains("id") && m["id"] == id && !m.contains("method"); });
    }

    // The result of a request that must succeed.
    json result(const std::string &method, json params) {
        json reply = request(method, std::move(params));
        EXPECT_TRUE(reply.contains("result")) << method << " gave " << reply.dump();
        return reply.value("result", json());
    }

    void open(const std::string &path, const std::string &text) {
        notify("textDocument/didOpen",
               {{"textDocument", {{"uri", uriOf(path)}, {"languageId", "korva"}, {"version", 1}, {"text", text}}}});
    }

    void change(const std::string &path, const std::string &text) {
        notify("textDocument/didChange", {{"textDocument", {{"uri", uriOf(path)}, {"version", ++version}}},
                                          {"contentChanges", json::array({{{"text", text}}})}});
    }

    // The diagnostics last published for a file, once they satisfy `wanted`; fails with the last
    // ones published when they do not in time.
    json diagnostics(const std::string &path, const std::function<bool(const json &)> &wanted) {
        std::string uri = uriOf(path);
        auto fits = [&] { return published.count(uri) && wanted(published[uri]); };
        if (!fits())
            waitFor([&](const json &) { return fits(); });
        EXPECT_TRUE(fits()) << "no fitting diagnostics for " << path << "; last: " << published[uri].dump();
        return fits() ? published[uri] : json::array();
    }

    // Waits for the process to end, at most WAIT_MS; its exit status, or -1.
    int exitStatus() {
        close(toServer);
        toServer = -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Drains what the server still writes, so that it never blocks on a full pipe.
            readMessage(50);
        }
        return -1;
    }

private:
    pid_t pid = -1;
    int toServer = -1, fromServer = -1;
    std::string buffer;
    std::map<std::string, json> published; // the diagnostics last published, by URI
    int nextId = 1;
    int version = 1;

    json waitFor(const std::function<bool(const json &)> &wanted) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return nullptr;
            std::optional<json> m = readMessage(static_cast<int>(left.count()));
            if (!m)
                continue;
            if (m->is_null())
                return nullptr; // the server's output ended
            if (wanted(*m))
                return *m;
        }
    }

    // The next message; nullopt when none came within `ms`; null at the end of the output.
    std::optional<json> readMessage(int ms) {
        for (;;) {
            size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                size_t colon = buffer.find(':');
                size_t length = std::stoul(buffer.substr(colon + 1, end - colon - 1));
                if (buffer.size() >= end + 4 + length) {
                    json m = json::parse(buffer.substr(end + 4, length));
                    buffer.erase(0, end + 4 + length);
                    if (m.value("method", "") == "textDocument/publishDiagnostics")
                        published[m["params"]["uri"]] = m["params"]["diagnostics"];
                    return m;
                }
            }
            pollfd p{fromServer, POLLIN, 0};
            if (poll(&p, 1, ms) <= 0)
                return std::nullopt;
            char chunk[65536];
            ssize_t n = read(fromServer, chunk, sizeof chunk);
            if (n <= 0)
                return json(nullptr);
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }
};

bool isEmpty(const json &list) {
    return list.is_array() && list.empty();
}

const json *itemNamed(const json &items, const std::string &label) {
    for (const json &item : items)
        if (item.value("label", "") == label)
            return &item;
    return nullptr;
}

std::vector<std::string> labels(const json &items) {
    std::vector<std::string> out;
    for (const json &item : items)
        out.push_back(item.value("label", ""));
    return out;
}

bool has(const std::vector<std::string> &list, const std::string &name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// A compile error appears where the compiler finds it, in the file it is in, for the text the
// editor holds (saved or not), and goes when it is fixed.
TEST(LanguageServer, DiagnosticsFollowTheEditorsText) {
    std::string dir = scratchDir("lsp_diagnostics");
    std::string main = dir + "/main.kb", lib = dir + "/lib.kb";
    writeFile(lib, "Function Twice(x)\n  Return x * 2\nEnd Function\nWend\n"); // on disk: a stray Wend
    Client client;
    client.start();
    client.open(main, "Include \"lib.kb\"\nx = Twice(4)\ny = x +\nPrint y\n");

    json errors = client.diagnostics(main, [](const json &d) { return !isEmpty(d); });
    ASSERT_EQ(errors.size(), 1u) << errors.dump();
    EXPECT_EQ(errors[0]["range"]["start"], at(2, 7));
    EXPECT_EQ(errors[0]["message"], "expected an expression, found end of line");
    EXPECT_EQ(errors[0]["severity"], 1);
    // The included file's own error, read from the disk, is placed in that file.
    json inLib = client.diagnostics(lib, [](const json &d) { return !isEmpty(d); });
    ASSERT_EQ(inLib.size(), 1u) << inLib.dump();
    EXPECT_EQ(inLib[0]["range"]["start"], at(3, 0));
    EXPECT_EQ(inLib[0]["message"], "'Wend' without 'While'");

    client.change(main, "Include \"lib.kb\"\nx = Twice(4)\ny = x + 1\nPrint y\n");
    client.diagnostics(main, isEmpty);
    // A client that sends the changed range only (though the server asks for full text) is
    // understood too: " 1" taken off line 2 breaks it again.
    client.notify(
        "textDocument/didChange",
        {{"textDocument", {{"uri", uriOf(main)}, {"version", 50}}},
         {"contentChanges", json::array({{{"range", {{"start", at(2, 7)}, {"end", at(2, 9)}}}, {"text", ""}}})}});
    json again = client.diagnostics(main, [](const json &d) { return !isEmpty(d); });
    EXPECT_EQ(again[0]["range"]["start"], at(2, 7));
    client.change(main, "Include \"lib.kb\"\nx = Twice(4)\ny = x + 1\nPrint y\n");
    client.diagnostics(main, isEmpty);

    // The editor's unsaved text of the included file counts, not the disk's.
    client.open(lib, "Function Twice(x)\n  Return x * 2\nEnd Function\n");
    client.diagnostics(lib, isEmpty);
    client.change(lib, "Function Twice(x)\n  Return x * Twice$(1)\nEnd Function\n");
    json typed = client.diagnostics(lib, [](const json &d) { return !isEmpty(d); });
    ASSERT_EQ(typed.size(), 1u) << typed.dump();
    EXPECT_EQ(typed[0]["range"]["start"], at(1, 13));
    EXPECT_EQ(typed[0]["message"], "'Twice' returns an integer; it cannot be used with '$'");
}

const char *const COMMANDS_PROGRAM = "img = LoadImage(\"ship.png\")\n"
                                     "Dra\n"
                                     "DrawImage img, 10, \n"
                                     "DrawImage(img, \n"
                                     "DrawImage img, Rnd(1, \n"
                                     "If KeyHit(1) Then DrawImage img, 0\n"
                                     "x = Left(\"abc\", \n";

// Commands come with their signature and reference entry: in completion, on hover and while
// their arguments are written.
TEST(LanguageServer, CommandsShowSignatureAndReference) {
    std::string dir = scratchDir("lsp_commands");
    std::string main = dir + "/main.kb";
    Client client;
    client.start();
    client.open(main, COMMANDS_PROGRAM);
    std::string uri = uriOf(main);
    auto where = [&](int line, int character) {
        return json{{"textDocument", {{"uri", uri}}}, {"position", at(line, character)}};
    };

    json items = client.result("textDocument/completion", where(1, 3));
    const json *drawImage = itemNamed(items, "DrawImage");
    ASSERT_NE(drawImage, nullptr);
    EXPECT_EQ((*drawImage)["detail"], "DrawImage(image%, x%, y%, frame% = 0)");
    EXPECT_NE((*drawImage)["documentation"]["value"].get<std::string>().find("Draws a frame of an image"),
              std::string::npos);
    // Items that do not match what is typed get their documentation when the editor asks.
    const json *cls = itemNamed(items, "Cls");
    ASSERT_NE(cls, nullptr);
    json resolved = client.result("completionItem/resolve", *cls);
    EXPECT_NE(resolved["documentation"]["value"].get<std::string>().find("`Cls`"), std::string::npos)
        << resolved.dump();
    EXPECT_TRUE(has(labels(items), "While")) << "keywords are offered";

    json hover = client.result("textDocument/hover", where(2, 4));
    std::string entry = hover["contents"]["value"];
    EXPECT_EQ(entry.rfind("`DrawImage image, x, y [, frame]`", 0), 0u) << entry;
    EXPECT_NE(entry.find("Frame number out of range"), std::string::npos);

    struct Case {
        int line, character;
        std::string label;
        int active;
        std::string parameter;
    } cases[] = {
        {2, 19, "DrawImage(image%, x%, y%, frame% = 0)", 2, "y%"},
        {3, 15, "DrawImage(image%, x%, y%, frame% = 0)", 1, "x%"},
        {4, 22, "Rnd(from#, to# = 0)", 1, "to# = 0"},
        {5, 34, "DrawImage(image%, x%, y%, frame% = 0)", 1, "x%"},
        {6, 16, "Left(string$, count%)", 1, "count%"},
    };
    for (const Case &c : cases) {
        json help = client.result("textDocument/signatureHelp", where(c.line, c.character));
        ASSERT_TRUE(help.is_object()) << "line " << c.line << ": " << help.dump();
        const json &signature = help["signatures"][0];
        std::string label = signature["label"];
        EXPECT_EQ(label.rfind(c.label, 0), 0u) << label;
        ASSERT_EQ(help["activeParameter"], c.active) << "line " << c.line;
        const json &span = signature["parameters"][c.active]["label"];
        EXPECT_EQ(label.substr(span[0], span[1].get<size_t>() - span[0].get<size_t>()), c.parameter) << label;
    }
    // Outside any call there is no signature to show.
    EXPECT_TRUE(client.result("textDocument/signatureHelp", where(0, 2)).is_null());
}

const char *const SHIPS_PROGRAM = "Type Ship\n"                            // 0
                                  "  Field x#, y#, fuel\n"                 // 1
                                  "  Field wing.Ship\n"                    // 2
                                  "End Type\n"                             // 3
                                  "Global lives = 3\n"                     // 4
                                  "Const TOP = 10\n"                       // 5
                                  "Dim board(8, 8)\n"                      // 6
                                  "Function Steer#(s.Ship, turn# = 0.5)\n" // 7
                                  "  Local speed# = 2\n"                   // 8
                                  "  \n"                                   // 9
                                  "  Return speed * turn\n"                // 10
                                  "End Function\n"                         // 11
                                  "hero.Ship = New Ship\n"                 // 12
                                  "hero\\wing = New Ship\n"                // 13
                                  "score = Steer(hero)\n"                  // 14
                                  "hero\\\n"                               // 15
                                  "hero\\wing\\\n"                         // 16
                                  "\n";                                    // 17

// The program's own names: those in scope where completion is asked, the fields of an object's
// type after '\', and what hover says of them.
TEST(LanguageServer, ProgramNamesInScope) {
    std::string dir = scratchDir("lsp_names");
    std::string main = dir + "/main.kb";
    Client client;
    client.start();
    client.open(main, SHIPS_PROGRAM);
    std::string uri = uriOf(main);
    auto where = [&](int line, int character) {
        return json{{"textDocument", {{"uri", uri}}}, {"position", at(line, character)}};
    };

    std::vector<std::string> inFunction = labels(client.result("textDocument/completion", where(9, 2)));
    for (const char *name : {"speed", "s", "turn", "lives", "TOP", "board", "Steer", "DrawImage", "If"})
        EXPECT_TRUE(has(inFunction, name)) << name;
    EXPECT_FALSE(has(inFunction, "hero")) << "a main-program variable is not seen in a function";

    std::vector<std::string> inMain = labels(client.result("textDocument/completion", where(17, 0)));
    for (const char *name : {"hero", "score", "lives", "Steer"})
        EXPECT_TRUE(has(inMain, name)) << name;
    EXPECT_FALSE(has(inMain, "speed")) << "a function's local is not seen outside it";

    EXPECT_EQ(labels(client.result("textDocument/completion", where(15, 5))),
              (std::vector<std::string>{"x", "y", "fuel", "wing"}));
    EXPECT_EQ(labels(client.result("textDocument/completion", where(16, 10))),
              (std::vector<std::string>{"x", "y", "fuel", "wing"}));
    EXPECT_TRUE(has(labels(client.result("textDocument/completion", where(12, 17))), "Ship")) << "types after New";

    struct Case {
        int line, character;
        std::string shows;
    } hovers[] = {
        {4, 8, "Global variable: integer."},
        {10, 10, "Local variable of `Steer`: float."},
        {10, 18, "Parameter of `Steer`: float."},
        {13, 7, "Field of `Ship`: object of type `Ship`."},
        {14, 9, "Function Steer#(s.Ship, turn# = 0.5)"},
        {5, 7, "Const TOP% = 10"},
        {0, 6, "Field fuel%"},
    };
    for (const Case &c : hovers) {
        json hover = client.result("textDocument/hover", where(c.line, c.character));
        std::string text = hover.is_object() ? hover["contents"]["value"].get<std::string>() : hover.dump();
        EXPECT_NE(text.find(c.shows), std::string::npos) << "line " << c.line << ": " << text;
    }
}

const char *const DEFINITIONS_PROGRAM = "Include \"lib.kb\"\n"        // 0
                                        "Type Ship\n"                 // 1
                                        "  Field x#\n"                // 2
                                        "End Type\n"                  // 3
                                        "Function Bump(a)\n"          // 4
                                        "  Return a + 1\n"            // 5
                                        "End Function\n"              // 6
                                        "s.Ship = New Ship\n"         // 7
                                        "s\\x = Bump(1) + Twice(2)\n" // 8
                                        ".again\n"                    // 9
                                        "Dim cells(4)\n"              // 10
                                        "cells(1) = LIMIT\n"          // 11
                                        "Goto again\n";               // 12
const char *const DEFINITIONS_LIB = "; a library\n"
                                    "Function Twice(x)\n"
                                    "  Return x * 2\n"
                                    "End Function\n"
                                    "Const LIMIT = 9\n";

// Go to definition, in the file and across Include; document symbols of each file.
TEST(LanguageServer, DefinitionsAndSymbols) {
    std::string dir = scratchDir("lsp_definitions");
    std::string main = dir + "/main.kb", lib = dir + "/lib.kb";
    writeFile(lib, DEFINITIONS_LIB);
    Client client;
    client.start({{"textDocument", {{"documentSymbol", {{"hierarchicalDocumentSymbolSupport", true}}}}}});
    client.open(main, DEFINITIONS_PROGRAM);
    std::string uri = uriOf(main);
    auto where = [&](int line, int character) {
        return json{{"textDocument", {{"uri", uri}}}, {"position", at(line, character)}};
    };

    struct Case {
        int line, character;
        std::string file;
        int toLine, toCharacter;
    } cases[] = {
        {8, 7, main, 4, 9},   // a function called in the file
        {8, 18, lib, 1, 9},   // one defined in the included file
        {8, 2, main, 2, 8},   // a field
        {7, 14, main, 1, 5},  // a type after New
        {7, 3, main, 1, 5},   // a type after a variable's '.'
        {8, 0, main, 7, 0},   // a variable: its first use
        {12, 6, main, 9, 1},  // a label
        {11, 1, main, 10, 4}, // an array
        {11, 13, lib, 4, 6},  // a constant of the included file
        {0, 10, lib, 0, 0},   // the included file itself
    };
    for (const Case &c : cases) {
        json found = client.result("textDocument/definition", where(c.line, c.character));
        ASSERT_TRUE(found.is_array() && found.size() == 1) << "line " << c.line << ": " << found.dump();
        EXPECT_EQ(found[0]["uri"], uriOf(c.file)) << "line " << c.line;
        EXPECT_EQ(found[0]["range"]["start"], at(c.toLine, c.toCharacter)) << "line " << c.line;
    }
    // A keyword has no definition.
    EXPECT_TRUE(client.result("textDocument/definition", where(12, 4)).is_null());

    json symbols = client.result("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
    std::vector<std::pair<std::string, int>> listed;
    for (const json &s : symbols)
        listed.push_back({s["name"], s["kind"]});
    EXPECT_EQ(listed,
              (std::vector<std::pair<std::string, int>>{{"Ship", 23}, {"Bump", 12}, {"again", 20}, {"cells", 18}}));
    ASSERT_EQ(symbols[0]["children"].size(), 1u);
    EXPECT_EQ(symbols[0]["children"][0]["name"], "x");
    EXPECT_EQ(symbols[1]["range"]["start"], at(4, 0));
    EXPECT_EQ(symbols[1]["range"]["end"]["line"], 6);

    // The included file, opened, lists its own declarations only.
    client.open(lib, DEFINITIONS_LIB);
    json libSymbols = client.result("textDocument/documentSymbol", {{"textDocument", {{"uri", uriOf(lib)}}}});
    ASSERT_EQ(libSymbols.size(), 2u) << libSymbols.dump();
    EXPECT_EQ(libSymbols[0]["name"], "Twice");
    EXPECT_EQ(libSymbols[1]["name"], "LIMIT");
}

TEST(LanguageServer, ShutdownAndExit) {
    {
        Client client;
        client.start();
        EXPECT_TRUE(client.result("shutdown", nullptr).is_null());
        // After shutdown, requests are refused.
        EXPECT_TRUE(client.request("textDocument/hover", json::object()).contains("error"));
        client.notify("exit", nullptr);
        EXPECT_EQ(client.exitStatus(), 0);
    }
    {
        Client client; // exit without shutdown
        client.start();
        client.notify("exit", nullptr);
        EXPECT_EQ(client.exitStatus(), 1);
    }
    {
        Client client; // the editor goes away
        client.start();
        EXPECT_EQ(client.exitStatus(), 1);
    }
}

// Wrong messages get errors, requests it cannot work out get empty results, and the server goes
// on answering.
TEST(LanguageServer, AnswersWhatItCannotWorkOut) {
    Client client;
    json early = client.request("textDocument/hover", json::object());
    EXPECT_EQ(early["error"]["code"], -32002) << "before initialize";
    client.start();
    std::string broken = "{\"jsonrp";
    client.sendRaw("Content-Length: " + std::to_string(broken.size()) + "\r\n\r\n" + broken);
    EXPECT_TRUE(client.request("textDocument/hover", json::object()).contains("result"))
        << "after a message that is no JSON";
    EXPECT_EQ(client.request("workspace/noSuchThing", json::object())["error"]["code"], -32601);
    std::string dir = scratchDir("lsp_robust");
    std::string main = dir + "/main.kb";
    client.open(main, "; just a comment\nPrint \"Dra\"\n\n");
    std::string uri = uriOf(main);
    struct Case {
        const char *method;
        json params;
    } cases[] = {
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", at(0, 5)}}},        // a comment
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", at(1, 9)}}},        // a string
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", at(2, 0)}}},        // a blank line
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", at(900, 900)}}},    // past the end
        {"textDocument/definition", {{"textDocument", {{"uri", uri}}}, {"position", at(-4, -1)}}}, // before the start
        {"textDocument/signatureHelp", {{"textDocument", {{"uri", uri + "x"}}}, {"position", at(0, 0)}}}, // not open
        {"textDocument/hover", {{"textDocument", {{"uri", uri}}}}},                                       // no position
        {"textDocument/hover", {{"textDocument", 7}, {"position", "here"}}},                              // nonsense
    };
    for (const Case &c : cases) {
        json reply = client.request(c.method, c.params);
        ASSERT_TRUE(reply.contains("result")) << c.params.dump() << ": " << reply.dump();
        EXPECT_TRUE(reply["result"].is_null() || isEmpty(reply["result"])) << c.params.dump() << ": " << reply.dump();
    }
    EXPECT_TRUE(
        isEmpty(client.result("textDocument/completion", {{"textDocument", {{"uri", uri}}}, {"position", at(1, 9)}})))
        << "no completion inside a string";
    EXPECT_EQ(client.result("shutdown", nullptr), nullptr);
}

// Programs cut anywhere, as they are while being typed, a line nested as deep as text can go
// and a very long line never stop the server: every request is answered.
TEST(LanguageServer, SurvivesHalfTypedPrograms) {
    std::vector<std::string> texts;
    for (const char *folder : {"/tests/kb", "/examples"})
        for (const auto &entry : std::filesystem::recursive_directory_iterator(std::string(KORVA_SOURCE_DIR) + folder))
            if (entry.path().extension() == ".kb")
                texts.push_back(readFile(entry.path().string()));
    texts.push_back(std::string(100000, '(') + "\n" + std::string(100000, ')'));
    texts.push_back("x = " + std::string(1 << 20, '1') + "\n");
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "If a Then\nWhile b\n";
    texts.push_back(deep);

    std::string dir = scratchDir("lsp_half_typed");
    std::string main = dir + "/main.kb";
    writeFile(dir + "/lib.kb", "Function Lib(x)\n  Return x\nEnd Function\n");
    Client client;
    client.start();
    client.open(main, "");
    std::string uri = uriOf(main);
    size_t requests = 0;
    for (const std::string &text : texts) {
        for (size_t cut : {text.size() / 3, text.size() * 2 / 3 + 1, text.size()}) {
            std::string typed = text.substr(0, std::min(cut, text.size()));
            client.change(main, typed);
            int line = static_cast<int>(std::count(typed.begin(), typed.end(), '\n'));
            int character = static_cast<int>(typed.size() - (typed.rfind('\n') + 1));
            json where = {{"textDocument", {{"uri", uri}}}, {"position", at(line, character)}};
            for (const char *method : {"textDocument/hover", "textDocument/signatureHelp", "textDocument/definition",
                                       "textDocument/completion"}) {
                json reply = client.request(method, where);
                ASSERT_TRUE(reply.contains("result")) << method << " after " << typed.substr(0, 200);
                ++requests;
            }
        }
        json symbols = client.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
        ASSERT_TRUE(symbols.contains("result"));
    }
    EXPECT_GT(requests, 100u);
    EXPECT_EQ(client.result("shutdown", nullptr), nullptr);
    client.notify("exit", nullptr);
    EXPECT_EQ(client.exitStatus(), 0);
}

} // namespace
