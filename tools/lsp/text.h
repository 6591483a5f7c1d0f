// Places in a document as the compiler counts them (lines and byte columns from 1) and as the
// editor does (lines from 0, characters in UTF-16 code units or in UTF-8 bytes, as agreed when
// the session starts); and file URIs.
#pragma once

#include "compiler/diagnostics.h"

#include <string>
#include <string_view>
#include <vector>

namespace korva::lsp {

enum class Encoding { Utf16, Utf8 };

// An editor's place in a document.
struct Position {
    int line = 0;
    int character = 0;
};

// The lines of a text. The text must outlive it.
class TextLines {
public:
    explicit TextLines(std::string_view text);

    int count() const {
        return static_cast<int>(starts.size());
    }
    // Line `line` (from 0) without its line break; "" past the end.
    std::string_view line(int line) const;
    // The byte offset in the text of an editor's place, clamped to its line.
    size_t offset(Position p, Encoding e) const;
    // The compiler's place of an editor's place (file left -1).
    kc::Pos pos(Position p, Encoding e) const;
    // The editor's place of the compiler's (line, byte column), clamped to the text.
    Position position(int line, int column, Encoding e) const;

private:
    std::string_view text;
    std::vector<size_t> starts; // where each line starts (the first after a byte order mark)
};

// "file:///a%20b/c.kb" -> "/a b/c.kb"; a URI of another scheme is kept as it is.
std::string uriToPath(const std::string &uri);
// "/a b/c.kb" -> "file:///a%20b/c.kb"; a name that is no absolute path is kept as it is.
std::string pathToUri(const std::string &path);

} // namespace korva::lsp
