// The command reference (docs/commands/*.md) against the runtime's command set as `korva symbols`
// lists it: every command has exactly one entry, whose signature says what the runtime's does
// (name, result type, parameter names, types and which are optional); no entry names anything
// else; every entry's example compiles; and `korva help` prints every entry.
#include "compiler/compiler.h"
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string KORVA = std::string(KORVA_BIN_DIR) + "/korva";

struct Entry {
    std::string place;                 // "graphics.md:12", for messages
    std::string name;                  // from "## Name"
    std::string signature;             // the first non-blank line, as written
    std::vector<std::string> lines;    // every line after the heading
    std::vector<std::string> examples; // the fenced blocks' contents
};

std::vector<std::string> splitLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string trim(const std::string &s) {
    size_t first = s.find_first_not_of(" \t\r"), last = s.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

bool isFence(const std::string &line) {
    return trim(line).starts_with("```");
}

// Every entry of every page, in page order (pages by file name).
const std::vector<Entry> &reference() {
    static const std::vector<Entry> entries = [] {
        std::vector<std::filesystem::path> pages;
        for (const auto &file : std::filesystem::directory_iterator(std::string(KORVA_SOURCE_DIR) + "/docs/commands"))
            if (file.path().extension() == ".md")
                pages.push_back(file.path());
        std::sort(pages.begin(), pages.end());
        std::vector<Entry> all;
        for (const auto &page : pages) {
            const size_t firstOfPage = all.size();
            bool inCode = false;
            std::vector<std::string> lines = splitLines(readFile(page.string()));
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string &line = lines[i];
                if (!inCode && line.starts_with("## ")) {
                    all.push_back(
                        {page.filename().string() + ":" + std::to_string(i + 1), trim(line.substr(3)), "", {}, {}});
                    continue;
                }
                if (all.size() == firstOfPage)
                    continue; // the page's title and paragraph
                Entry &entry = all.back();
                entry.lines.push_back(line);
                if (isFence(line)) {
                    if (!inCode)
                        entry.examples.emplace_back();
                    inCode = !inCode;
                } else if (inCode) {
                    entry.examples.back() += line + "\n";
                } else if (entry.signature.empty() && !trim(line).empty()) {
                    entry.signature = trim(line);
                }
            }
        }
        return all;
    }();
    return entries;
}

// The runtime's commands, by name: the symbols that `korva symbols` lists, internal routines
// (starting with "_") left out.
struct Runtime {
    std::vector<std::string> symbols;
    kc::CommandSet set;
    std::map<std::string, const kc::Command *> commands; // by exact name
};

const Runtime &runtime() {
    static const Runtime loaded = [] {
        Runtime r;
        ProgramRun run = runCommand({KORVA, "symbols"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        r.symbols = splitLines(run.out);
        r.set = kc::CommandSet::fromSymbols(r.symbols);
        for (const std::string &symbol : r.symbols) {
            if (symbol.empty() || symbol[0] == '_')
                continue;
            std::string name = symbol.substr(symbol[0] == '%' || symbol[0] == '#' || symbol[0] == '$' ? 1 : 0);
            name = name.substr(0, name.find_first_of("%#$"));
            const kc::Command *command = r.set.find(name);
            EXPECT_NE(command, nullptr) << "the compiler does not read the runtime's signature " << symbol;
            if (command)
                r.commands[command->name] = command;
        }
        return r;
    }();
    return loaded;
}

// A command's signature as the reference writes it: `Name(a, b$ [, c#])` for a command with a
// result (its name with the result's suffix when that is a string or a float), `Name a, b [, c]`
// for one without; optional parameters in nested brackets, each opening before its comma.
std::string writtenSignature(const kc::Command &command) {
    std::string s = command.name;
    if (command.result == '$' || command.result == '#')
        s += command.result;
    s += command.result ? "(" : command.params.empty() ? "" : " ";
    int open = 0;
    for (size_t i = 0; i < command.params.size(); ++i) {
        const kc::CommandParam &p = command.params[i];
        if (p.hasDefault) {
            s += i ? " [, " : "[";
            ++open;
        } else if (i) {
            s += ", ";
        }
        s += p.name;
        if (p.type != '%')
            s += p.type;
    }
    s += std::string(static_cast<size_t>(open), ']');
    if (command.result)
        s += ")";
    return s;
}

std::string withoutBackticks(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c != '`')
            out += c;
    return out;
}

std::string lower(std::string s) {
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TEST(CommandReference, EveryCommandHasExactlyOneEntry) {
    ASSERT_GT(runtime().commands.size(), 100u);
    for (const auto &[name, command] : runtime().commands) {
        std::vector<std::string> places;
        for (const Entry &entry : reference())
            if (lower(entry.name) == lower(name))
                places.push_back(entry.place + (entry.name == name ? "" : " (written " + entry.name + ")"));
        if (places.empty())
            ADD_FAILURE() << "the command " << name << " has no entry in docs/commands/: add `## " << name
                          << "` with the signature `" << writtenSignature(*command) << "` to its area's page";
        else if (places.size() > 1 || places[0].find(" (written ") != std::string::npos)
            ADD_FAILURE() << "the command " << name << " needs exactly one entry `## " << name << "`; found at "
                          << testing::PrintToString(places);
    }
}

TEST(CommandReference, NoEntryNamesSomethingElse) {
    for (const Entry &entry : reference())
        EXPECT_TRUE(runtime().commands.count(entry.name))
            << entry.place << ": `## " << entry.name << "` names no command of the runtime (korva symbols)";
}

TEST(CommandReference, SignaturesAreTheRuntimes) {
    for (const Entry &entry : reference()) {
        auto found = runtime().commands.find(entry.name);
        if (found == runtime().commands.end())
            continue;
        const kc::Command &command = *found->second;
        EXPECT_EQ(entry.signature, "`" + writtenSignature(command) + "`")
            << entry.place << ": the signature of " << entry.name << " must be the runtime's (" << command.signature
            << ") as the reference writes it";
    }
}

// Every example compiles against the runtime's command set, as `korva build` would compile it.
TEST(CommandReference, EveryEntryHasAnExampleThatCompiles) {
    for (const Entry &entry : reference()) {
        EXPECT_FALSE(entry.examples.empty()) << entry.place << ": " << entry.name << " has no example";
        for (const std::string &example : entry.examples) {
            kc::FileReader reader = [&](const std::string &path, std::string &text) {
                if (path.ends_with("example.kb"))
                    text = example;
                return path.ends_with("example.kb");
            };
            kc::CompileResult result = kc::compile("example.kb", runtime().set, {}, reader);
            EXPECT_TRUE(result.ok) << entry.place << ": the example of " << entry.name << " does not compile:\n"
                                   << testing::PrintToString(result.errors) << "\n"
                                   << example;
        }
    }
}

// `korva help NAME...` for every command at once (one run: under emulation each start of the tool
// costs a noticeable fraction of a second), the names in lower case: each entry comes out in turn,
// its signature first, then every line of it in order, without backticks and fences.
TEST(CommandReference, HelpPrintsEveryEntry) {
    std::vector<std::string> argv{KORVA, "help"};
    for (const Entry &entry : reference())
        argv.push_back(lower(entry.name));
    ProgramRun run = runCommand(argv);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> out = splitLines(run.out);
    size_t at = 0;
    for (const Entry &entry : reference()) {
        std::string signature = withoutBackticks(entry.signature);
        while (at < out.size() && out[at] != signature)
            ++at;
        ASSERT_LT(at, out.size()) << "korva help " << entry.name << " does not print its signature " << signature;
        for (const std::string &line : entry.lines) {
            std::string text = trim(withoutBackticks(line));
            if (text.empty() || isFence(line))
                continue;
            while (at < out.size() && trim(out[at]) != text)
                ++at;
            ASSERT_LT(at, out.size()) << "korva help " << entry.name << " leaves out the line: " << text;
        }
    }
}

TEST(CommandReference, HelpListsTheAreasAndFindsNamesInAnyCase) {
    ProgramRun list = runCommand({KORVA, "help"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    std::istringstream words(list.out);
    std::vector<std::string> listed{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    for (const auto &[name, command] : runtime().commands)
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << "korva help does not list " << name;

    struct Case {
        std::string asked, firstLine;
    };
    for (const Case &c : {Case{"LEFT$", "Left$(string$, count)"}, Case{"drawimage", "DrawImage image, x, y [, frame]"},
                          Case{"Rnd#", "Rnd#(from# [, to#])"}}) {
        ProgramRun run = runCommand({KORVA, "help", c.asked});
        EXPECT_EQ(run.exitCode, 0) << c.asked << ": " << run.err;
        EXPECT_EQ(splitLines(run.out).at(0), c.firstLine) << c.asked;
    }

    ProgramRun unknown = runCommand({KORVA, "help", "Sprite"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_NE(unknown.err.find("no command, keyword or built-in is called Sprite"), std::string::npos) << unknown.err;
}

// Keywords and built-ins have the section of docs/language.md that describes them; a name that is
// nothing suggests the names that look like it, commands and keywords alike.
TEST(CommandReference, HelpKnowsTheLanguage) {
    struct Case {
        std::string asked, firstLine, text;
    };
    for (const Case &c :
         {Case{"Dim", "Dim (the language guide, \"Dim and arrays\"):", "Dim name(highest [, highest ...])"},
          Case{"select", "Select (the language guide, \"Select\"):", "    Select key"},
          Case{"Str$", "Str (the language guide, \"Conversions\"):", "and Str(x) (also written Str$(x))"},
          Case{"For Each", "For Each (the language guide, \"Types and objects\"):", "For o = Each T"},
          Case{"INCLUDE", "Include (the language guide, \"Include\"):", "Include \"file.kb\" inserts"}}) {
        ProgramRun run = runCommand({KORVA, "help", c.asked});
        EXPECT_EQ(run.exitCode, 0) << c.asked << ": " << run.err;
        EXPECT_EQ(splitLines(run.out).at(0), c.firstLine) << c.asked;
        EXPECT_NE(run.out.find(c.text), std::string::npos) << c.asked << ": " << run.out;
        // One section only: it stops at the next heading.
        EXPECT_EQ(run.out.find("## "), std::string::npos) << c.asked;
    }
    struct Suggestion {
        std::string asked;
        std::vector<std::string> suggested;
    };
    for (const Suggestion &s : {Suggestion{"Selct", {"Select"}}, Suggestion{"Dimm", {"Dim"}},
                                Suggestion{"Prnt", {"Print"}}, Suggestion{"DrawImg", {"DrawImage"}}}) {
        ProgramRun run = runCommand({KORVA, "help", s.asked});
        EXPECT_EQ(run.exitCode, 1) << s.asked;
        size_t list = run.err.find("Names that look like it:\n");
        ASSERT_NE(list, std::string::npos) << s.asked << ": " << run.err;
        std::string names = " " + run.err.substr(list + 25) + " ";
        std::replace(names.begin(), names.end(), '\n', ' ');
        for (const std::string &name : s.suggested)
            EXPECT_NE(names.find(" " + name + " "), std::string::npos) << s.asked << ": " << run.err;
    }
}

} // namespace
