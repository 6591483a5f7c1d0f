// The documents an editor has open and what the compiler makes of them. Each open document is
// compiled as a main program with the text the editor holds, its included files taken from the
// open documents where they are open and from the disk where not. A document that another open
// document includes is seen through that one (its globals, types and functions are known there).
#pragma once

#include "compiler/ast.h"
#include "compiler/commands.h"
#include "compiler/source.h"
#include "compiler/symbols.h"
#include "tools/lsp/text.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace korva::lsp {

struct Document {
    std::string uri;
    std::string path; // normalised; for a URI that is no file, the URI itself
    std::string text;
    int version = 0;
};

// One compile of a main program, up to the checker (no code is made). After parse errors the
// checker still runs, so that names are known, but only the parse errors are reported, as the
// compiler reports them.
struct Analysis {
    explicit Analysis(kc::FileReader reader) : sources(std::move(reader)) {
    }
    kc::SourceSet sources;
    kc::Program program;
    std::vector<kc::Diagnostic> errors;
    kc::SymbolIndex index;
    std::vector<std::string> paths; // each source file's normalised path

    // The index of a file among the sources, or -1.
    int fileOf(const std::string &path) const;
    const TextLines &lines(int file) const;

private:
    mutable std::map<int, TextLines> lineTables;
};

// What a request about a document looks at: the analysis that sees it and its file there.
struct View {
    const Document *document = nullptr;
    const Analysis *analysis = nullptr;
    int file = -1;
};

class Workspace {
public:
    Workspace(const kc::CommandSet &commands, kc::FileReader disk) : commands(commands), disk(std::move(disk)) {
    }

    void open(const std::string &uri, std::string text, int version);
    void change(const std::string &uri, std::string text, int version);
    void close(const std::string &uri);
    // A file was saved or changed on disk: everything is compiled again.
    void touchAll();

    // Compiles the documents changed since the last call and those that include them; false
    // when there was nothing to do.
    bool refresh();

    View view(const std::string &uri) const;
    // The URI of a source file of an analysis.
    std::string uriOf(const Analysis &analysis, int file) const;

    // A compile error in a file of an analysis.
    struct Placed {
        kc::Diagnostic diagnostic;
        const Analysis *analysis;
        int file;
    };
    // Every file that an analysis reads, by URI, with the compile errors placed in it (by the
    // analysis that sees it). Files without errors are there with none.
    std::map<std::string, std::vector<Placed>> diagnostics() const;

private:
    const kc::CommandSet &commands;
    kc::FileReader disk;
    std::map<std::string, Document> documents;                 // by path
    std::map<std::string, std::unique_ptr<Analysis>> analyses; // by the path of the main document
    std::set<std::string> dirty;

    const Document *find(const std::string &uri) const;
    std::unique_ptr<Analysis> analyse(const Document &main) const;
    // The main document whose analysis sees `path` (an open or an included file), or "".
    std::string owner(const std::string &path) const;
};

// The path an editor's URI names, normalised.
std::string documentPath(const std::string &uri);

} // namespace korva::lsp
