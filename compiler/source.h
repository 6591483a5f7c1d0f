// The source files of one program: the main file and the files it includes, each read once.
#pragma once

#include "compiler/diagnostics.h"

#include <functional>
#include <string>
#include <vector>

namespace kc {

struct SourceFile {
    std::string path; // as opened: the main file as given, an included one joined to its includer's folder
    std::string name; // as shown in messages and debug tables: the path relative to the main file's folder
    std::string text; // the bytes as read
};

// Reads a whole file; false when it cannot be read. Tests and fuzzers hand in their own.
using FileReader = std::function<bool(const std::string &path, std::string &text)>;
FileReader diskReader();

// A path with its "." and "name/.." steps and doubled slashes folded, so that one file has one
// spelling: the form in which SourceSet tells whether a file was included before.
std::string normalisePath(const std::string &path);

class SourceSet {
public:
    explicit SourceSet(FileReader reader) : reader(std::move(reader)) {
    }

    // Opens the main file; -1 (and nothing added) when it cannot be read.
    int openMain(const std::string &path);

    // `Include "name"` in file `from`: the path is relative to the including file's folder
    // (backslashes taken as slashes). Returns the new file's index, or -1 with `alreadyIncluded`
    // set when the same file was included (or is the main file) before, or -1 when it cannot be
    // read. A file counts as the same when its joined, normalised path is the same.
    int include(int from, const std::string &name, bool &alreadyIncluded);

    const SourceFile &file(int index) const {
        return files[static_cast<size_t>(index)];
    }
    size_t size() const {
        return files.size();
    }
    // "name:line:col: message" for a diagnostic (just the message when it has no place).
    std::string format(const Diagnostic &d) const;

private:
    FileReader reader;
    std::vector<SourceFile> files;
    std::string mainFolder;
};

} // namespace kc
