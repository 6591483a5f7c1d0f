/*
 * Converts between the editor's places and the compiler's, and between file URIs and paths. A
 * TextLines notes where each line starts once; `line` cuts one line out and drops its break,
 * `offset` walks a line's UTF-8 sequences summing editor units until it reaches the wanted
 * character, and `pos` and `position` turn that into the compiler's line and byte column and back.
 */
#include "tools/lsp/text.h"

#include <algorithm>

namespace korva::lsp {

namespace {

// The length in bytes of the UTF-8 sequence starting with byte b (1 for a byte that starts none).
size_t sequenceLength(unsigned char b) {
    // 0xF0 to 0xF7 lead 4 bytes; 0xF8 and above reach the next test and get 1 there, as
    // continuation bytes (0x80 to 0xBF) do at the end.
    if (b >= 0xF0 && b < 0xF8)
        return 4;
    if (b >= 0xE0)
        return b < 0xF0 ? 3 : 1;
    if (b >= 0xC0)
        return 2;
    return 1;
}

// Editor characters taken by the sequence of `length` bytes.
int units(size_t length, Encoding e) {
    if (e == Encoding::Utf8)
        return static_cast<int>(length);
    // In UTF-16 only a 4-byte sequence takes two units (a surrogate pair); a lone or broken byte
    // counts as one.
    return length == 4 ? 2 : 1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

TextLines::TextLines(std::string_view text) : text(text) {
    starts.push_back(text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            starts.push_back(i + 1);
}

std::string_view TextLines::line(int line) const {
    if (line < 0 || line >= count())
        return {};
    size_t start = starts[static_cast<size_t>(line)];
    // The next line's start minus one leaves out the '\n'.
    size_t end = line + 1 < count() ? starts[static_cast<size_t>(line) + 1] - 1 : text.size();
    std::string_view s = text.substr(start, end - start);
    if (!s.empty() && s.back() == '\r')
        s.remove_suffix(1);
    return s;
}

size_t TextLines::offset(Position p, Encoding e) const {
    if (p.line < 0)
        return starts[0];
    if (p.line >= count())
        return text.size();
    std::string_view s = line(p.line);
    size_t i = 0;
    int at = 0;
    // Stops at the line's end when `character` goes past it. A character that lands inside a
    // sequence moves to its end: in "aé", UTF-16 character 2 gives byte 3.
    while (i < s.size() && at < p.character) {
        // The min keeps a sequence cut short at the line's end from reading beyond it.
        size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        at += units(n, e);
        i += n;
    }
    return starts[static_cast<size_t>(p.line)] + i;
}

kc::Pos TextLines::pos(Position p, Encoding e) const {
    int line = std::clamp(p.line, 0, count() - 1);
    size_t at = offset({line, p.character}, e);
    return kc::Pos{-1, line + 1, static_cast<int>(at - starts[static_cast<size_t>(line)]) + 1};
}

Position TextLines::position(int line, int column, Encoding e) const {
    int l = std::clamp(line - 1, 0, count() - 1);
    std::string_view s = this->line(l);
    // Example: column 4 in "aé b" covers 3 bytes, 'a' and then 'é', giving UTF-16 character 2. A
    // column of 0 or less counts no bytes.
    size_t bytes = std::min(static_cast<size_t>(std::max(column - 1, 0)), s.size());
    int character = 0;
    for (size_t i = 0; i < bytes;) {
        size_t n = std::min(sequenceLength(static_cast<unsigned char>(s[i])), s.size() - i);
        character += units(n, e);
        i += n;
    }
    return {l, character};
}

std::string uriToPath(const std::string &uri) {
    if (uri.compare(0, 7, "file://") != 0)
        return uri;
    std::string rest = uri.substr(7);
    size_t slash = rest.find('/');
    rest = slash == std::string::npos ? "/" : rest.substr(slash); // the host part (if any) dropped
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        int hi, lo;
        // A '%' without two hex digits after it is copied as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && (hi = hexValue(rest[i + 1])) >= 0 &&
            (lo = hexValue(rest[i + 2])) >= 0) {
            path += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string pathToUri(const std::string &path) {
    if (path.empty() || path[0] != '/')
        return path;
    static const char HEX[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        // Anything else, each byte of a UTF-8 character included, is written as %XX: a space
        // (0x20) becomes "%20".
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += HEX[u >> 4];
            uri += HEX[u & 15];
        }
    }
    return uri;
}

} // namespace korva::lsp
