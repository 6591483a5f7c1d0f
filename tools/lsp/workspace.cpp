/*
 * Keeps the open documents by normalised path and compiles each as a main program, reading open
 * files from the editor's text and the rest from disk. Edits only mark paths dirty, and `refresh`
 * later recompiles every open document that is dirty or whose last analysis read a dirty file. A
 * request's URI is mapped to the analysis that sees it through `owner`, and `diagnostics` groups
 * each analysis's errors by the URI of the file they lie in.
 */
#include "tools/lsp/workspace.h"

#include "compiler/checker.h"
#include "compiler/parser.h"

namespace korva::lsp {

std::string documentPath(const std::string &uri) {
    std::string path = uriToPath(uri);
    // A URI of another scheme stays as it is, so such a document is still found by its URI.
    return path.empty() || path[0] != '/' ? path : kc::normalisePath(path);
}

int Analysis::fileOf(const std::string &path) const {
    for (size_t i = 0; i < paths.size(); ++i)
        if (paths[i] == path)
            return static_cast<int>(i);
    return -1;
}

// Line tables are built only when asked for and then kept. A std::map does not move its elements
// when one is added, so references already handed out stay valid.
const TextLines &Analysis::lines(int file) const {
    auto it = lineTables.find(file);
    if (it == lineTables.end())
        it = lineTables.emplace(file, TextLines(sources.file(file).text)).first;
    return it->second;
}

void Workspace::open(const std::string &uri, std::string text, int version) {
    std::string path = documentPath(uri);
    documents[path] = Document{uri, path, std::move(text), version};
    dirty.insert(path);
}

void Workspace::change(const std::string &uri, std::string text, int version) {
    std::string path = documentPath(uri);
    auto it = documents.find(path);
    // A change to a document that was never opened is taken as an open.
    if (it == documents.end()) {
        open(uri, std::move(text), version);
        return;
    }
    it->second.text = std::move(text);
    it->second.version = version;
    dirty.insert(path);
}

void Workspace::close(const std::string &uri) {
    std::string path = documentPath(uri);
    documents.erase(path);
    analyses.erase(path);
    dirty.insert(path); // those that include it read it from the disk again
}

void Workspace::touchAll() {
    for (const auto &[path, document] : documents)
        dirty.insert(path);
}

bool Workspace::refresh() {
    if (dirty.empty())
        return false;
    std::set<std::string> redo;
    // A dirty path is redone itself if it is open, and so is every main whose analysis read it.
    for (const std::string &path : dirty) {
        if (documents.count(path))
            redo.insert(path);
        for (const auto &[main, analysis] : analyses)
            if (analysis->fileOf(path) >= 0)
                redo.insert(main);
    }
    // Cleared before compiling, so only edits made after this call mark paths again.
    dirty.clear();
    for (const std::string &path : redo) {
        auto document = documents.find(path);
        // Only open documents get an analysis, so a dirty closed path just causes the mains that
        // include it to be redone.
        if (document != documents.end())
            analyses[path] = analyse(document->second);
    }
    return true;
}

std::unique_ptr<Analysis> Workspace::analyse(const Document &main) const {
    // Open documents are read as the editor holds them, other files from the disk.
    kc::FileReader reader = [this](const std::string &path, std::string &text) {
        // Normalised like the document keys, so an include written another way still finds the
        // open text.
        auto open = documents.find(path.empty() || path[0] != '/' ? path : kc::normalisePath(path));
        if (open != documents.end()) {
            text = open->second.text;
            return true;
        }
        return disk(path, text);
    };
    auto a = std::make_unique<Analysis>(reader);
    int file = a->sources.openMain(main.path);
    // When the main cannot be read, the analysis has no files and no errors.
    if (file < 0)
        return a;
    // As kc::analyse, except that a broken tree is checked as well (its errors not shown): the
    // names it does declare still complete and lead to their definitions.
    kc::Diagnostics diags, ignored;
    kc::parseProgram(a->sources, file, a->program, diags);
    kc::check(a->program, commands, diags.treeComplete() ? diags : ignored);
    a->errors = diags.list();
    a->index.build(a->program, a->sources);
    for (size_t i = 0; i < a->sources.size(); ++i) {
        const std::string &p = a->sources.file(static_cast<int>(i)).path;
        // Kept in the order of the source indices, so `fileOf` gives the index that diagnostics
        // use.
        a->paths.push_back(p.empty() || p[0] != '/' ? p : kc::normalisePath(p));
    }
    return a;
}

const Document *Workspace::find(const std::string &uri) const {
    auto it = documents.find(documentPath(uri));
    return it == documents.end() ? nullptr : &it->second;
}

std::string Workspace::owner(const std::string &path) const {
    // A main document that includes the file (and that the file does not include in turn).
    for (const auto &[main, analysis] : analyses) {
        if (main == path || analysis->fileOf(path) < 0)
            continue;
        auto own = analyses.find(path);
        // If A and B include each other, B's own analysis reads A, so A is passed over and B is
        // seen by itself. Among several includers, the first main in path order wins.
        if (own == analyses.end() || own->second->fileOf(main) < 0)
            return main;
    }
    return analyses.count(path) ? path : std::string();
}

View Workspace::view(const std::string &uri) const {
    View v;
    v.document = find(uri);
    if (!v.document)
        return v;
    auto it = analyses.find(owner(v.document->path));
    if (it == analyses.end())
        return v;
    v.analysis = it->second.get();
    v.file = v.analysis->fileOf(v.document->path);
    // The owner's analysis can lack the file, for example when its main could not be read, and
    // then no analysis is given.
    if (v.file < 0)
        v.analysis = nullptr;
    return v;
}

std::string Workspace::uriOf(const Analysis &analysis, int file) const {
    const std::string &path = analysis.paths[static_cast<size_t>(file)];
    auto open = documents.find(path);
    return open != documents.end() ? open->second.uri : pathToUri(path);
}

std::map<std::string, std::vector<Workspace::Placed>> Workspace::diagnostics() const {
    std::map<std::string, std::vector<Placed>> out;
    std::set<std::string> done;
    for (const auto &[main, analysis] : analyses) {
        for (size_t i = 0; i < analysis->paths.size(); ++i) {
            const std::string &path = analysis->paths[i];
            // A file read by several analyses is handled once, with its errors taken from the
            // analysis that owns it, so none is reported twice.
            if (!done.insert(path).second)
                continue;
            auto seer = analyses.find(owner(path));
            if (seer == analyses.end())
                continue;
            const Analysis &a = *seer->second;
            int file = a.fileOf(path);
            // The entry is made even when no error matches, so a file whose errors are gone gets
            // an empty list.
            auto &list = out[uriOf(a, file)];
            for (const kc::Diagnostic &d : a.errors)
                if (d.pos.file == file || (d.pos.file < 0 && file == 0))
                    list.push_back({d, &a, file});
        }
    }
    return out;
}

} // namespace korva::lsp
