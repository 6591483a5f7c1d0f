// Compile errors: where they are and what they say. Reported as "file:line:column: message".
#pragma once

#include <algorithm>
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

// Collects compile errors and gives them sorted by place, in the order the program reads: by line
// and column, an included file's errors at the place of its Include, the errors of one place in
// the order they were found. Stages go on after an error where they can. Only the first `limit`
// errors by place are kept and the others counted, so that no input makes the output or the
// memory held grow without bound.
class Diagnostics {
public:
    explicit Diagnostics(size_t limit = 100) : limit(limit) {
    }
    // A mistake in the program: after one in its text, the parser's tree is not the program as
    // written (a statement cut short, a block closed early), so the checks that follow parsing
    // do not run on it.
    void error(Pos pos, std::string message) {
        ++treeErrors;
        add(pos, std::move(message));
    }
    // A literal out of range: the tree holds a stand-in value of the literal's type, so the checks
    // that follow parsing still run and report the program's other mistakes.
    void literalError(Pos pos, std::string message) {
        add(pos, std::move(message));
    }
    // File `file` is read at `at`, the place of its Include: its errors sort there. Told before
    // any error in the file.
    void included(int file, Pos at) {
        if (file < 0)
            return;
        if (static_cast<size_t>(file) >= includedAt.size())
            includedAt.resize(static_cast<size_t>(file) + 1);
        includedAt[static_cast<size_t>(file)] = at;
    }
    bool any() const {
        return count_ > 0;
    }
    // Whether the tree can be checked: every error so far was a literalError.
    bool treeComplete() const {
        return treeErrors == 0;
    }
    size_t count() const {
        return count_;
    }
    const std::vector<Diagnostic> &list() const {
        return list_;
    }

private:
    // The places from the main file down to `pos`: the Include of each file on the way, then pos.
    std::vector<Pos> chain(Pos pos) const {
        std::vector<Pos> out{pos};
        while (out.size() <= includedAt.size() && pos.file >= 0 && static_cast<size_t>(pos.file) < includedAt.size() &&
               includedAt[static_cast<size_t>(pos.file)].file >= 0) {
            pos = includedAt[static_cast<size_t>(pos.file)];
            out.push_back(pos);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    bool before(const Pos &a, const Pos &b) const {
        if (a.file == b.file)
            return a.line != b.line ? a.line < b.line : a.col < b.col;
        std::vector<Pos> x = chain(a), y = chain(b);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](const Pos &p, const Pos &q) {
            if (p.file != q.file)
                return p.file < q.file;
            return p.line != q.line ? p.line < q.line : p.col < q.col;
        });
    }

    void add(Pos pos, std::string message) {
        ++count_;
        // Errors mostly come in order: one comparison places them at the end, or past the limit.
        if (list_.empty() || !before(pos, list_.back().pos)) {
            if (list_.size() < limit)
                list_.push_back({pos, std::move(message)});
            return;
        }
        auto at = std::upper_bound(list_.begin(), list_.end(), pos,
                                   [this](const Pos &p, const Diagnostic &d) { return before(p, d.pos); });
        if (static_cast<size_t>(at - list_.begin()) >= limit)
            return;
        list_.insert(at, {pos, std::move(message)});
        if (list_.size() > limit)
            list_.pop_back();
    }

    size_t limit;
    size_t count_ = 0;
    size_t treeErrors = 0;
    std::vector<Diagnostic> list_;
    std::vector<Pos> includedAt; // by file: the place of its Include (file -1: none)
};

} // namespace kc
