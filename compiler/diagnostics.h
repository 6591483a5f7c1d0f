// Compile errors: where they are and what they say. Reported as "file:line:column: message".
#pragma once

#include <string>
#include <vector>

namespace kc {

// A place in the source: an index into SourceSet's files, a line and a column (both from 1; the
// column counts bytes). file -1 names no place.
struct Pos {
    int file = -1;
    int line = 0;
    int col = 0;
};

struct Diagnostic {
    Pos pos;
    std::string message;
};

// Collects compile errors in the order they are found. Stages go on after an error where they
// can; past `limit` errors further ones are dropped, so that no input makes the output grow
// without bound.
class Diagnostics {
public:
    explicit Diagnostics(size_t limit = 100) : limit(limit) {
    }
    void error(Pos pos, std::string message) {
        ++count_;
        if (list_.size() < limit)
            list_.push_back({pos, std::move(message)});
    }
    bool any() const {
        return count_ > 0;
    }
    size_t count() const {
        return count_;
    }
    const std::vector<Diagnostic> &list() const {
        return list_;
    }

private:
    size_t limit;
    size_t count_ = 0;
    std::vector<Diagnostic> list_;
};

} // namespace kc
