/*
 * Reads source files through a reader handed in at construction and keeps one record per distinct
 * file, so a file included a second time is reported instead of read again. openMain has to come
 * first: it stores the main file and its folder, which include later uses to shorten the names
 * shown in messages. include joins the written name to the includer's folder and normalises it. It
 * then compares the result with the normalised path of every file kept. format turns a
 * diagnostic's file index into that file's shown name.
 */
#include "compiler/source.h"

#include <fstream>
#include <iterator>

namespace kc {

FileReader diskReader() {
    return [](const std::string &path, std::string &text) {
        // Binary mode keeps the bytes exactly as stored, with no line-ending translation, so
        // offsets and columns match the file.
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Only a read error (badbit) makes this false; reaching the end of the file does not.
        return !in.bad();
    };
}

namespace {

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    // The trailing slash is kept so a name can be appended directly: "a/b.bb" gives "a/", and a
    // bare "b.bb" gives "".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace

std::string normalisePath(const std::string &path) {
    std::vector<std::string> parts;
    bool absolute = !path.empty() && path[0] == '/';
    size_t pos = 0;
    // The test is <= so the text after the last slash is still taken as a part; for example
    // "a//./b/../c" yields parts a, c and gives "a/c".
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(pos, slash - pos);
        if (part == "..") {
            // A relative path keeps leading ".." steps ("../x" stays "../x"), while an absolute
            // one drops them ("/../x" gives "/x").
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    // An empty relative result, as from "a/..", is written ".".
    return out.empty() ? "." : out;
}

int SourceSet::openMain(const std::string &path) {
    SourceFile f;
    f.path = path;
    if (!reader(path, f.text))
        return -1;
    // The folder is taken from the normalised path so that the prefix test in include compares
    // like with like.
    mainFolder = folderOf(normalisePath(path));
    size_t slash = path.rfind('/');
    f.name = slash == std::string::npos ? path : path.substr(slash + 1);
    files.push_back(std::move(f));
    return static_cast<int>(files.size()) - 1;
}

int SourceSet::include(int from, const std::string &name, bool &alreadyIncluded) {
    alreadyIncluded = false;
    std::string written = name;
    for (char &c : written)
        if (c == '\\')
            c = '/';
    // Absolute names are used as written; any other name is put after the includer's path as
    // opened, not normalised.
    std::string joined = !written.empty() && written[0] == '/' ? written : folderOf(file(from).path) + written;
    std::string key = normalisePath(joined);
    // The main file is in the list too, so including it reports alreadyIncluded.
    for (const SourceFile &f : files)
        if (normalisePath(f.path) == key) {
            alreadyIncluded = true;
            return -1;
        }
    SourceFile f;
    f.path = joined;
    // An unreadable file returns -1 with alreadyIncluded left false, which is how a caller tells
    // it from a repeat.
    if (!reader(joined, f.text))
        return -1;
    // Shown relative to the main file's folder where it lies below it.
    if (!mainFolder.empty() && key.compare(0, mainFolder.size(), mainFolder) == 0)
        f.name = key.substr(mainFolder.size());
    else
        f.name = key;
    files.push_back(std::move(f));
    return static_cast<int>(files.size()) - 1;
}

std::string SourceSet::format(const Diagnostic &d) const {
    // A diagnostic with no valid file index, such as -1, gets no place prefix.
    if (d.pos.file < 0 || static_cast<size_t>(d.pos.file) >= files.size())
        return d.message;
    return file(d.pos.file).name + ":" + std::to_string(d.pos.line) + ":" + std::to_string(d.pos.col) + ": " +
           d.message;
}

} // namespace kc
