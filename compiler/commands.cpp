/*
 * Builds the command table from the runtime's symbol enumeration. parseSignature splits each
 * signature into an optional result type, a name and typed parameters with optional defaults.
 * fromSymbols keeps the signatures that parse, keyed by lower-case name, while find and describe
 * serve lookups and messages.
 */
#include "compiler/commands.h"
#include "compiler/lexer.h"

#include <cctype>

namespace kc {

namespace {

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isTypeChar(char c) {
    return c == '%' || c == '#' || c == '$';
}

// Reads "%LoadFont$fontname%height=12" into a command; false when the text does not follow the
// signature grammar.
bool parseSignature(const std::string &sig, Command &cmd) {
    size_t p = 0;
    cmd.signature = sig;
    // An optional leading type character is the result; without one, result stays 0.
    if (p < sig.size() && isTypeChar(sig[p]))
        cmd.result = sig[p++];
    // The name must start with a letter, so "%" alone or "%1x" is rejected.
    if (p >= sig.size() || !std::isalpha(static_cast<unsigned char>(sig[p])))
        return false;
    size_t start = p;
    while (p < sig.size() && isNameChar(sig[p]))
        ++p;
    cmd.name = sig.substr(start, p - start);
    // For example, LoadFont gives "_floadfont".
    cmd.linkName = "_f" + lower(cmd.name);
    while (p < sig.size()) {
        CommandParam param;
        if (!isTypeChar(sig[p]))
            return false;
        param.type = sig[p++];
        start = p;
        while (p < sig.size() && isNameChar(sig[p]))
            ++p;
        // A type character with no name after it makes the signature malformed.
        if (p == start)
            return false;
        param.name = sig.substr(start, p - start);
        if (p < sig.size() && sig[p] == '=') {
            ++p;
            param.hasDefault = true;
            // The empty-string default takes two characters and leaves defaultText empty; any
            // other default must be an integer.
            if (sig.compare(p, 2, "\"\"") == 0) {
                p += 2;
            } else {
                bool negative = p < sig.size() && sig[p] == '-';
                if (negative)
                    ++p;
                if (p >= sig.size() || !std::isdigit(static_cast<unsigned char>(sig[p])))
                    return false;
                int64_t v = 0;
                // The bound stops v from growing without limit; digits left unread are then taken
                // as the next parameter's type and make the parse fail.
                while (p < sig.size() && std::isdigit(static_cast<unsigned char>(sig[p])) && v < (int64_t(1) << 32))
                    v = v * 10 + (sig[p++] - '0');
                param.defaultInt = static_cast<int32_t>(negative ? -v : v);
            }
        }
        cmd.params.push_back(std::move(param));
    }
    return true;
}

} // namespace

CommandSet CommandSet::fromSymbols(const std::vector<std::string> &symbols) {
    CommandSet set;
    for (const std::string &sym : symbols) {
        // Parsing this literal signature succeeds, and the symbol itself is still skipped by the
        // underscore check below.
        if (sym == "_kvDebugStmt") {
            // The statement hook is also the command DebugStmt a, b: a program reports two numbers
            // to the host's debugger with it (`korva run --trace` prints "debugStmt a b").
            Command cmd;
            parseSignature("DebugStmt%a%b", cmd);
            cmd.linkName = "__kvDebugStmt";
            set.byName[lower(cmd.name)] = std::move(cmd);
        }
        // Map assignment means a later signature with the same lower-case name replaces an earlier
        // one.
        if (sym.empty() || sym[0] == '_')
            continue;
        Command cmd;
        if (parseSignature(sym, cmd))
            set.byName[lower(cmd.name)] = std::move(cmd);
    }
    return set;
}

const Command *CommandSet::find(const std::string &name) const {
    // Lowering the query makes lookup case-insensitive; the returned pointer refers into byName.
    auto it = byName.find(lower(name));
    return it == byName.end() ? nullptr : &it->second;
}

std::string CommandSet::describe(const Command &command) {
    std::string s = command.name + "(";
    for (size_t i = 0; i < command.params.size(); ++i) {
        const CommandParam &p = command.params[i];
        // Name then type, as in "x%".
        s += (i ? ", " : "") + p.name + p.type;
        if (p.hasDefault)
            s += p.type == '$' ? " = \"\"" : " = " + std::to_string(p.defaultInt);
    }
    return s + ")";
}

} // namespace kc
