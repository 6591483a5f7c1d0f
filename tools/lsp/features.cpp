// Each answer starts from the place asked about: the name written there, read from the line's
// text, is looked up in the symbol index of the last compile (where the checker resolved it), and
// where the line is half-typed (so that the compiler kept no tree for it) the compiler's lexer
// reads the line up to the place, and the tokens before the name tell what kind of name it
// must be: a field after '\', a type after New or '.', a label after Goto, a command or function
// whose arguments are being written.
#include "tools/lsp/features.h"

#include "compiler/lexer.h"
#include "tools/help.h"

#include <algorithm>
#include <tuple>

namespace korva::lsp {

namespace {

using kc::lower;

// The protocol's kinds.
enum CompletionKind {
    C_FUNCTION = 3,
    C_FIELD = 5,
    C_VARIABLE = 6,
    C_KEYWORD = 14,
    C_REFERENCE = 18,
    C_CONSTANT = 21,
    C_STRUCT = 22
};
// Symbol kinds for documentSymbols use the protocol's fixed numbers, listed out of numeric order;
// only the values matter, so each must stay as the protocol assigns it.
enum SymbolKindNumber {
    S_FUNCTION = 12,
    S_VARIABLE = 13,
    S_CONSTANT = 14,
    S_ARRAY = 18,
    S_KEY = 20,
    S_FIELD = 8,
    S_STRUCT = 23
};

// The functions the checker itself provides (a program function or a command of the same name
// replaces them).
struct Builtin {
    // The name is matched without regard to case by findBuiltin; the signature is shown in hover
    // and signature help and split into parameter ranges by paramSpans; the text is the markdown
    // body.
    const char *name;
    const char *signature;
    const char *text;
};

// findBuiltin searches these in order and completion lists them. An entry is hidden wherever a
// command or a program function of the same name exists, so adding one here cannot override
// either.
const Builtin BUILTINS[] = {
    {"Int", "Int(value)",
     "Converts to an integer: a float rounded to the nearest (halves to the even neighbour), a string read from the "
     "number it starts with."},
    {"Float", "Float(value)",
     "Converts to a float: an integer exactly up to 2^24, a string read from the number it "
     "starts with."},
    {"Str", "Str(value)",
     "Converts to a string: integers as plain decimals, floats with six decimals; an object gives its fields as text."},
    {"Abs", "Abs(number)", "The absolute value of an integer or a float, of the same type."},
    {"Sgn", "Sgn(number)", "The sign of an integer or a float (-1, 0 or 1), of the same type."},
};

// Only ASCII letters count. Bytes of a UTF-8 sequence are neither letters nor name characters, so
// a non-ASCII character ends a name.
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isNameChar(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

// These are the type suffixes that may follow a name. wordAt and diagnostic count one in a name's
// range but keep it out of Word::text.
bool isSuffix(char c) {
    return c == '%' || c == '#' || c == '$';
}

// A linear search that lowers both sides on each comparison, so "INT" and "int" both find the Int
// entry.
const Builtin *findBuiltin(std::string_view name) {
    for (const Builtin &b : BUILTINS)
        if (lower(b.name) == lower(name))
            return &b;
    return nullptr;
}

// Whether byte `at` of a line lies in a comment or a string.
bool inCommentOrString(std::string_view line, size_t at) {
    // Each double quote flips the state, so a doubled quote inside a string flips it twice and
    // leaves it unchanged.
    bool inString = false;
    for (size_t i = 0; i < at && i < line.size(); ++i) {
        // The byte at `at` itself is not examined, so a cursor just after a closing quote counts
        // as outside the string.
        if (line[i] == '"')
            inString = !inString;
        else if (line[i] == ';' && !inString)
            return true;
    }
    // A quote left open before `at` means the place is inside a half-typed string.
    return inString;
}

// A name written on a line: [start, end) without its suffix.
struct Word {
    // The offsets are bytes of the line. `text` views the line's storage and is valid only while
    // that storage lives. `suffix` is 0 when no suffix follows.
    size_t start = 0, end = 0;
    char suffix = 0;
    std::string_view text;
    // A default Word has start == end == 0, so every early return in wordAt yields an empty word.
    bool empty() const {
        return start == end;
    }
};

// The name that the byte at `at` belongs to, or that ends right before it.
Word wordAt(std::string_view line, size_t at) {
    Word w;
    // A cursor on a suffix that ends a name, such as the '%' of `x%`, steps back onto the name.
    if (at < line.size() && isSuffix(line[at]) && at > 0 && isNameChar(line[at - 1]))
        --at;
    // A cursor just past a name, at the line's end or on a blank or operator, steps back one byte.
    // With "a = score" and at 9 (the size), at becomes 8, inside `score`.
    if ((at >= line.size() || !isNameChar(line[at])) && at > 0 && at <= line.size() && isNameChar(line[at - 1]))
        --at;
    // Neither on a name nor right after one.
    if (at >= line.size() || !isNameChar(line[at]))
        return w;
    size_t start = at, end = at;
    // The name is widened both ways over name characters, so any byte of it gives the same word.
    while (start > 0 && isNameChar(line[start - 1]))
        --start;
    while (end < line.size() && isNameChar(line[end]))
        ++end;
    // A number, or the digits of a $hex or %binary literal, is no name.
    if (!isLetter(line[start]))
        return w;
    // Digits or letters straight after a '$' or '%' that does not itself follow a name character
    // form a literal such as `$FF`. In `a$b` the '$' is a's suffix, so `b` stays a name.
    if (start > 0 && (line[start - 1] == '$' || line[start - 1] == '%') && (start == 1 || !isNameChar(line[start - 2])))
        return w;
    w.start = start;
    w.end = end;
    w.text = line.substr(start, end - start);
    // The suffix is recorded but left out of [start, end); hover and diagnostic add one byte for
    // it.
    w.suffix = end < line.size() && isSuffix(line[end]) ? line[end] : 0;
    return w;
}

// The tokens of a line's beginning, by the compiler's lexer (without the end-of-file token).
std::vector<kc::Token> tokensOf(std::string_view text) {
    // Lexing a half-typed line may report errors; they are dropped, since only the tokens are
    // wanted.
    kc::Diagnostics ignored;
    std::vector<kc::Token> tokens = kc::lex(std::string(text), 0, ignored);
    // Trailing Newline and End tokens are dropped so that back() is the last token actually
    // written.
    while (!tokens.empty() && (tokens.back().kind == kc::Tok::End || tokens.back().kind == kc::Tok::Newline))
        tokens.pop_back();
    return tokens;
}

// The tokens of the statement the line ends in: after the last ':', Then or Else.
std::vector<kc::Token> statementOf(std::vector<kc::Token> tokens) {
    // The scan runs from the end, so only the last separator counts. For `If x Then DrawImage img,
    // 1,` the tokens after Then are kept. With no separator, the whole list is returned.
    for (size_t i = tokens.size(); i-- > 0;) {
        kc::Tok k = tokens[i].kind;
        if (k == kc::Tok::Colon || k == kc::Tok::KwThen || k == kc::Tok::KwElse) {
            tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            break;
        }
    }
    return tokens;
}

bool isOpen(const View &view) {
    // Every feature first checks this. A view without its document, analysis or file number gets a
    // null or empty answer.
    return view.document && view.analysis && view.file >= 0;
}

// The place asked about in a document: its line and the byte in it.
struct Cursor {
    std::string_view line;
    size_t at = 0;
    kc::Pos pos; // of the byte at `at`
    int function = -1;
};

// lines.pos converts the protocol position, under the negotiated encoding, into a 1-based line and
// column. `at` is the 0-based byte index of that column in the line. `function` is what functionAt
// gives for the place, and later lookups of variables and labels are scoped by it.
Cursor cursorOf(const View &view, Position p, Encoding e) {
    const TextLines &lines = view.analysis->lines(view.file);
    Cursor c;
    c.pos = lines.pos(p, e);
    c.pos.file = view.file;
    c.line = lines.line(c.pos.line - 1);
    c.at = static_cast<size_t>(c.pos.col - 1);
    c.function = view.analysis->index.functionAt(c.pos);
    return c;
}

// The length of a UTF-8 text in UTF-16 code units.
int utf16Length(std::string_view s) {
    int n = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Every byte that is not a continuation byte (10xxxxxx) starts a character. A lead byte of
        // 0xF0 or more starts a four-byte sequence, which needs a surrogate pair: "é" counts 1 and
        // a four-byte emoji counts 2.
        unsigned char b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80)
            n += b >= 0xF0 ? 2 : 1;
    }
    return n;
}

// The type of the value that tokens[0..end) end with: `p`, `p.Player`, `p\next`, `list(3)`,
// `Find(x)`, `New T`. Void when it cannot be told.
kc::Type operandType(const Analysis &a, const std::vector<kc::Token> &t, size_t end, int function, int depth = 0) {
    const kc::Type none;
    // The depth limit bounds the recursion that a long chain such as `a\b\c\d...` makes through
    // the backslash case.
    if (end == 0 || depth > 50)
        return none;
    const kc::SymbolIndex &index = a.index;
    size_t i = end - 1;
    // For a closing parenthesis, the scan walks back to its match, counting the level. For
    // `list(3)` with end 4, j visits 3 (level 1), then 2, then 1 (the LParen, level 0), and t[0]
    // `list` names it.
    if (t[i].kind == kc::Tok::RParen) {
        int level = 0;
        size_t j = i + 1;
        while (j-- > 0) {
            if (t[j].kind == kc::Tok::RParen)
                ++level;
            else if (t[j].kind == kc::Tok::LParen && --level == 0)
                break;
        }
        // If j wraps to size_t(-1), no opening parenthesis matched. If j is 0 or the token before
        // is not a name, the parenthesis is an expression's own.
        if (j == static_cast<size_t>(-1) || j == 0 || t[j - 1].kind != kc::Tok::Ident)
            return none;
        const std::string &name = t[j - 1].text;
        // Arrays are looked up before functions, so an array and a function of one name resolve to
        // the array.
        if (int s = index.findArray(name); s >= 0)
            return index.symbol(s).type;
        if (int s = index.findFunction(name); s >= 0)
            return index.symbol(s).type;
        return none;
    }
    if (t[i].kind != kc::Tok::Ident)
        return none;
    const std::string &name = t[i].text;
    // In `p\next` the type of everything before the backslash is found recursively. Then the name
    // is looked up as a field of that object type; non-objects give none.
    if (i >= 2 && t[i - 1].kind == kc::Tok::Backslash) {
        kc::Type parent = operandType(a, t, i - 1, function, depth + 1);
        if (parent.base != kc::BaseType::Object)
            return none;
        int field = index.findField(parent.typeIndex, name);
        return field < 0 ? none : index.symbol(field).type;
    }
    // After New, First or Last, or in `p.Player` where a dot follows a name, the name is a type,
    // and the type's own symbol type is returned.
    if (i >= 1 &&
        (t[i - 1].kind == kc::Tok::KwNew || t[i - 1].kind == kc::Tok::KwFirst || t[i - 1].kind == kc::Tok::KwLast ||
         (i >= 2 && t[i - 1].kind == kc::Tok::Dot && t[i - 2].kind == kc::Tok::Ident))) {
        int type = index.findType(name);
        return type < 0 ? none : index.symbol(type).type;
    }
    // Otherwise the name is a variable, looked up in the cursor's function scope.
    int v = index.findVariable(name, function);
    return v < 0 ? none : index.symbol(v).type;
}

// The places of a signature's parameters in it: [start, end) in UTF-16 units, the parameters
// being what stands between its parentheses, split at commas outside quotes.
std::vector<std::pair<int, int>> paramSpans(const std::string &label) {
    // The spans count UTF-16 units because the protocol reads a parameter label given as offsets
    // in those units.
    std::vector<std::pair<int, int>> spans;
    size_t open = label.find('(');
    if (open == std::string::npos)
        return spans;
    size_t start = open + 1;
    bool quoted = false;
    for (size_t i = start; i < label.size(); ++i) {
        char c = label[i];
        if (c == '"')
            quoted = !quoted;
        // A comma or ')' inside quotes, as in a quoted default value, does not split or end the
        // list.
        if (quoted || (c != ',' && c != ')'))
            continue;
        size_t s = start;
        // Leading blanks are skipped; trailing ones stay in the span. For "F(a, b)" the spans are
        // {2,3} and {5,6}, while "F()" gives none, since s reaches i.
        while (s < i && label[s] == ' ')
            ++s;
        if (s < i)
            spans.push_back(
                {utf16Length(std::string_view(label).substr(0, s)), utf16Length(std::string_view(label).substr(0, i))});
        start = i + 1;
        if (c == ')')
            break;
    }
    return spans;
}

} // namespace

// The end is the same line at col + length, so a range never spans lines. `length` is in bytes and
// is converted with the rest by lines.position.
json Features::range(const Analysis &analysis, kc::Pos pos, size_t length) const {
    const TextLines &lines = analysis.lines(pos.file);
    Position from = lines.position(pos.line, pos.col, encoding);
    Position to = lines.position(pos.line, pos.col + static_cast<int>(length), encoding);
    return {{"start", {{"line", from.line}, {"character", from.character}}},
            {"end", {{"line", to.line}, {"character", to.character}}}};
}

// The range covers the symbol's name from its declaration place; the file number becomes a URI
// through the workspace.
json Features::location(const Analysis &analysis, const kc::Symbol &symbol) const {
    return {{"uri", workspace.uriOf(analysis, symbol.pos.file)},
            {"range", range(analysis, symbol.pos, symbol.name.size())}};
}

// A command with no entry in the reference falls back to its signature, as describe gives it, in
// backticks.
json Features::commandDocumentation(const kc::Command &command) const {
    std::string entry = commandEntry(command.name);
    if (entry.empty())
        entry = "`" + kc::CommandSet::describe(command) + "`\n";
    return {{"kind", "markdown"}, {"value", entry}};
}

json Features::diagnostic(const kc::Diagnostic &d, const Analysis &analysis, int file) const {
    kc::Pos pos = d.pos.file < 0 ? kc::Pos{file, 1, 1} : d.pos;
    // The range covers the name or the character where the error was found.
    std::string_view line = analysis.lines(file).line(pos.line - 1);
    size_t at = static_cast<size_t>(std::max(pos.col - 1, 0));
    size_t length = 1;
    // On a name, the range covers the name plus one suffix: an error on `score#` covers 6 bytes.
    // Anywhere else it covers the one character. Severity 1 is the protocol's Error.
    if (at < line.size() && isNameChar(line[at])) {
        while (at + length < line.size() && isNameChar(line[at + length]))
            ++length;
        if (at + length < line.size() && isSuffix(line[at + length]))
            ++length;
    }
    return {{"range", range(analysis, pos, length)}, {"severity", 1}, {"source", "korva"}, {"message", d.message}};
}

namespace {

// A fenced block tagged kb, so editors can colour the declaration.
std::string markdownCode(const std::string &code) {
    return "```kb\n" + code + "\n```\n";
}

// "an integer", "a float", "a string", "an object of type `Alien`".
std::string described(const kc::SymbolIndex &index, kc::Type t) {
    // Returns the bare noun with no article; callers put it after a colon or "of". Void and any
    // other base give "of unknown type".
    switch (t.base) {
    case kc::BaseType::Int:
        return "integer";
    case kc::BaseType::Float:
        return "float";
    case kc::BaseType::String:
        return "string";
    case kc::BaseType::Object:
        return "object of type `" + index.typeText(t) + "`";
    default:
        return "of unknown type";
    }
}

// A linear scan for the Function symbol whose function number matches; "?" when none is found.
std::string functionName(const Analysis &a, int function) {
    for (const kc::Symbol &s : a.index.symbols())
        if (s.kind == kc::SymbolKind::Function && s.function == function)
            return s.name;
    return "?";
}

// The symbol's declaration as source writes it, for completion details.
std::string declaration(const Analysis &a, const kc::Symbol &s) {
    const kc::SymbolIndex &index = a.index;
    // The name with its type suffix, as declarations write it.
    std::string typed = s.name + index.typeSuffix(s.type);
    switch (s.kind) {
    case kc::SymbolKind::Function:
        return "Function " + s.detail;
    case kc::SymbolKind::Type:
        return "Type " + s.name;
    case kc::SymbolKind::Field:
        return "Field " + typed;
    case kc::SymbolKind::Global:
        return "Global " + typed;
    case kc::SymbolKind::Variable:
        // Only a variable inside a function is shown as Local; one of the main program is shown
        // bare.
        return s.function >= 0 ? "Local " + typed : typed;
    case kc::SymbolKind::Param:
        return typed;
    case kc::SymbolKind::Const:
        return "Const " + typed + (s.detail.empty() ? "" : " = " + s.detail);
    case kc::SymbolKind::Array:
        // An array of n dimensions shows n-1 commas: three dimensions give "Dim grid%(,,)". The
        // max keeps zero dimensions at "()".
        return "Dim " + typed + "(" + std::string(static_cast<size_t>(std::max(s.dims - 1, 0)), ',') + ")";
    case kc::SymbolKind::Label:
        return "." + s.name;
    }
    // Reached only for a kind the switch does not name.
    return s.name;
}

} // namespace

json Features::symbolHover(const Analysis &a, const kc::Symbol &s) const {
    const kc::SymbolIndex &index = a.index;
    std::string code = declaration(a, s), text;
    // This phrase is used only by the Variable, Param and Label texts.
    std::string in = s.function >= 0 ? " of `" + functionName(a, s.function) + "`" : " of the main program";
    switch (s.kind) {
    case kc::SymbolKind::Type:
        // A type's hover shows its whole declaration, each field with its suffix, closed by End
        // Type.
        for (int f : index.fieldsOf(s.typeIndex)) {
            const kc::Symbol &field = index.symbol(f);
            code += "\n  Field " + field.name + index.typeSuffix(field.type);
        }
        code += "\nEnd Type";
        break;
    case kc::SymbolKind::Field:
        text = "Field of `" + index.typeText(kc::Type::of(kc::BaseType::Object, s.typeIndex)) +
               "`: " + described(index, s.type) + ".";
        break;
    case kc::SymbolKind::Global:
        text = "Global variable: " + described(index, s.type) + ".";
        break;
    case kc::SymbolKind::Variable:
        text = (s.function >= 0 ? "Local variable" : "Variable") + in + ": " + described(index, s.type) + ".";
        break;
    case kc::SymbolKind::Param:
        text = "Parameter" + in + ": " + described(index, s.type) + ".";
        break;
    case kc::SymbolKind::Const:
        text = "Constant: " + described(index, s.type) + ".";
        break;
    case kc::SymbolKind::Array:
        text = "Array of " + described(index, s.type) + " elements, " + std::to_string(s.dims) +
               (s.dims == 1 ? " dimension." : " dimensions.");
        break;
    case kc::SymbolKind::Label:
        text = "Label" + in + ".";
        break;
    case kc::SymbolKind::Function:
        // A function without a return type gets no text, so "Declared at" then needs no leading
        // space.
        text = s.type.base == kc::BaseType::Void ? "" : "Returns " + described(index, s.type) + ".";
        break;
    }
    // The declaring file is named only when its number indexes the sources.
    if (s.pos.file >= 0 && static_cast<size_t>(s.pos.file) < a.sources.size())
        text += (text.empty() ? "" : " ") + std::string("Declared at ") + a.sources.file(s.pos.file).name + ":" +
                std::to_string(s.pos.line) + ".";
    return {{"contents", {{"kind", "markdown"}, {"value", markdownCode(code) + text}}}};
}

namespace {

// What the name at a place means: a symbol of the program, a command or a built-in.
struct Meaning {
    // meaningOf sets one of these in most cases. A resolved reference copies both its symbol and
    // its command.
    int symbol = -1;
    const kc::Command *command = nullptr;
    const Builtin *builtin = nullptr;
    bool found() const {
        return symbol >= 0 || command || builtin;
    }
};

Meaning meaningOf(const Analysis &a, const kc::CommandSet &commands, const Cursor &c, const Word &w) {
    const kc::SymbolIndex &index = a.index;
    Meaning m;
    // The 1-based column of the word's first byte, matched against the references that the checker
    // recorded where it resolved names. A hit wins over every guess below.
    kc::Pos at{c.pos.file, c.pos.line, static_cast<int>(w.start) + 1};
    if (const kc::Reference *r = index.referenceAt(at)) {
        m.symbol = r->symbol;
        m.command = r->command;
        return m;
    }
    std::string name(w.text);
    // Without a reference, only the tokens before the word decide what kind of name it is.
    std::vector<kc::Token> before = tokensOf(c.line.substr(0, w.start));
    kc::Tok last = before.empty() ? kc::Tok::Newline : before.back().kind;
    if (last == kc::Tok::Backslash) {
        // before.size() - 1 leaves out the backslash, so the operand's type is found. Here the
        // name can only be a field, found or not.
        kc::Type t = operandType(a, before, before.size() - 1, c.function);
        if (t.base == kc::BaseType::Object)
            m.symbol = index.findField(t.typeIndex, name);
        return m;
    }
    // `p.Player` has a name character right before the dot, so the name is a type. `.label` after
    // a blank or at a statement's start is a label.
    bool typedName = last == kc::Tok::Dot && before.size() >= 2 && before[before.size() - 2].kind == kc::Tok::Ident &&
                     w.start >= 2 && isNameChar(c.line[w.start - 2]);
    if (typedName || last == kc::Tok::KwNew || last == kc::Tok::KwFirst || last == kc::Tok::KwLast ||
        last == kc::Tok::KwEach || last == kc::Tok::KwType) {
        m.symbol = index.findType(name);
        return m;
    }
    if (last == kc::Tok::Dot || last == kc::Tok::KwGoto || last == kc::Tok::KwGosub || last == kc::Tok::KwRestore) {
        // A label is looked for in the cursor's function first, then among those of the main
        // program.
        m.symbol = index.findLabel(name, c.function);
        if (m.symbol < 0)
            m.symbol = index.findLabel(name, -1);
        return m;
    }
    // The check looks past the suffix and blanks for '('. A call or an index skips variables, so
    // `Foo(` finds an array or function even if a variable Foo exists.
    size_t next = w.end + (w.suffix ? 1 : 0);
    while (next < c.line.size() && (c.line[next] == ' ' || c.line[next] == '\t'))
        ++next;
    bool called = next < c.line.size() && c.line[next] == '(';
    if (!called && (m.symbol = index.findVariable(name, c.function)) >= 0)
        return m;
    if ((m.symbol = index.findArray(name)) >= 0 || (m.symbol = index.findFunction(name)) >= 0)
        return m;
    // A built-in counts only when no command has its name.
    if ((m.builtin = findBuiltin(name)) && !commands.find(name))
        return m;
    // The failed condition above may have left a built-in set, so it is cleared before commands
    // are tried.
    m.builtin = nullptr;
    if ((m.command = commands.find(name)))
        return m;
    // The last resort is a type name, as in a hover on a declaration's type.
    m.symbol = index.findType(name);
    return m;
}

} // namespace

json Features::hover(const View &view, Position p) const {
    if (!isOpen(view))
        return nullptr;
    Cursor c = cursorOf(view, p, encoding);
    if (inCommentOrString(c.line, c.at))
        return nullptr;
    Word w = wordAt(c.line, c.at);
    if (w.empty())
        return nullptr;
    Meaning m = meaningOf(*view.analysis, commands, c, w);
    json out;
    if (m.symbol >= 0)
        out = symbolHover(*view.analysis, view.analysis->index.symbol(m.symbol));
    else if (m.command)
        out = {{"contents", commandDocumentation(*m.command)}};
    else if (m.builtin)
        out = {{"contents", {{"kind", "markdown"}, {"value", markdownCode(m.builtin->signature) + m.builtin->text}}}};
    else
        return nullptr;
    kc::Pos start{view.file, c.pos.line, static_cast<int>(w.start) + 1};
    // The range covers the whole name and its suffix, so the editor highlights exactly the hovered
    // word.
    out["range"] = range(*view.analysis, start, w.end - w.start + (w.suffix ? 1 : 0));
    return out;
}

json Features::definition(const View &view, Position p) const {
    if (!isOpen(view))
        return nullptr;
    const Analysis &a = *view.analysis;
    Cursor c = cursorOf(view, p, encoding);
    // The file named by an Include.
    std::vector<kc::Token> tokens = tokensOf(c.line);
    // The Include case applies when the cursor is at or after the start column of a string literal
    // that follows Include.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const kc::Token &name = tokens[i + 1];
        if (tokens[i].kind != kc::Tok::KwInclude || name.kind != kc::Tok::StrLit ||
            c.at + 1 < static_cast<size_t>(name.pos.col))
            continue;
        std::string path = a.paths[static_cast<size_t>(view.file)];
        std::string written = name.text;
        // Backslashes become slashes. An absolute path is kept; any other is taken relative to the
        // including file's folder, then normalised and matched against the analysed files.
        std::replace(written.begin(), written.end(), '\\', '/');
        size_t slash = path.rfind('/');
        std::string target = !written.empty() && written[0] == '/' ? written
                             : slash == std::string::npos          ? written
                                                                   : path.substr(0, slash + 1) + written;
        int file = a.fileOf(kc::normalisePath(target));
        if (file < 0)
            return nullptr;
        return json::array(
            {{{"uri", workspace.uriOf(a, file)},
              {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}}});
    }
    if (inCommentOrString(c.line, c.at))
        return nullptr;
    Word w = wordAt(c.line, c.at);
    if (w.empty())
        return nullptr;
    Meaning m = meaningOf(a, commands, c, w);
    // Only program symbols have a place to go to; commands and built-ins give null.
    if (m.symbol < 0)
        return nullptr;
    const kc::Symbol &s = a.index.symbol(m.symbol);
    if (s.pos.file < 0)
        return nullptr;
    return json::array({location(a, s)});
}

json Features::signatureHelp(const View &view, Position p) const {
    if (!isOpen(view))
        return nullptr;
    const Analysis &a = *view.analysis;
    Cursor c = cursorOf(view, p, encoding);
    if (inCommentOrString(c.line, c.at))
        return nullptr;
    // Only the statement before the cursor is read, so `a = 1 : Text x, ` starts at Text.
    std::vector<kc::Token> t = statementOf(tokensOf(c.line.substr(0, c.at)));
    // The innermost parenthesis still open, and the commas after it at its own level.
    std::vector<size_t> open;
    // commas[0] counts commas outside every parenthesis, and commas[k+1] belongs to open[k]. A ')'
    // with nothing open is ignored.
    std::vector<int> commas{0};
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == kc::Tok::LParen) {
            open.push_back(i);
            commas.push_back(0);
        } else if (t[i].kind == kc::Tok::RParen && !open.empty()) {
            open.pop_back();
            commas.pop_back();
        } else if (t[i].kind == kc::Tok::Comma) {
            ++commas.back();
        }
    }
    // Going outwards, the first parenthesis that follows the name of a function or command (not
    // an array's, not an expression's own) holds the arguments.
    std::string name;
    int active = 0;
    // For `DrawImage img, Rand(1, ` the innermost open parenthesis follows Rand, so Rand is named
    // with active parameter 1. An array's parenthesis is passed over, outward.
    for (size_t k = open.size(); k-- > 0;) {
        size_t at = open[k];
        if (at > 0 && t[at - 1].kind == kc::Tok::Ident && a.index.findArray(t[at - 1].text) < 0) {
            name = t[at - 1].text;
            active = commas[k + 1];
            break;
        }
    }
    // A statement that calls a command or function without parentheses: `DrawImage img, 10, `.
    if (name.empty() && !t.empty() && t[0].kind == kc::Tok::Ident &&
        !(t.size() > 1 && (t[1].kind == kc::Tok::Eq || t[1].kind == kc::Tok::Backslash))) {
        name = t[0].text;
        active = commas[0];
    }
    if (name.empty() || t.empty())
        return nullptr;

    std::string label;
    json documentation;
    // A program function comes before a command, and a command before a built-in, so the signature
    // shown is that of the name that takes effect.
    if (int f = a.index.findFunction(name); f >= 0) {
        label = a.index.symbol(f).detail;
    } else if (const kc::Command *command = commands.find(name)) {
        label = kc::CommandSet::describe(*command);
        documentation = commandDocumentation(*command);
    } else if (const Builtin *b = findBuiltin(name)) {
        label = b->signature;
        documentation = {{"kind", "markdown"}, {"value", b->text}};
    } else {
        return nullptr;
    }
    json params = json::array();
    for (auto [from, to] : paramSpans(label))
        params.push_back({{"label", {from, to}}});
    json info = {{"label", label}, {"parameters", params}};
    if (!documentation.is_null())
        info["documentation"] = documentation;
    // activeParameter is never negative.
    return {{"signatures", json::array({info})}, {"activeSignature", 0}, {"activeParameter", std::max(active, 0)}};
}

json Features::resolveCompletion(json item) const {
    if (!item.is_object())
        return item;
    // Only items whose data names a command get documentation; any other item comes back
    // unchanged.
    auto data = item.find("data");
    if (data != item.end() && data->is_object() && data->contains("command") && (*data)["command"].is_string())
        if (const kc::Command *c = commands.find((*data)["command"].get<std::string>()))
            item["documentation"] = commandDocumentation(*c);
    return item;
}

json Features::completion(const View &view, Position p) const {
    json items = json::array();
    if (!isOpen(view))
        return items;
    const Analysis &a = *view.analysis;
    const kc::SymbolIndex &index = a.index;
    Cursor c = cursorOf(view, p, encoding);
    if (inCommentOrString(c.line, c.at))
        return items;
    // `start` is the first byte of the name being typed. The lowered prefix is used only to choose
    // which commands carry documentation now.
    size_t start = c.at;
    while (start > 0 && isNameChar(c.line[start - 1]))
        --start;
    std::string typed = lower(c.line.substr(start, c.at - start));
    std::vector<kc::Token> before = tokensOf(c.line.substr(0, start));
    kc::Tok last = before.empty() ? kc::Tok::Newline : before.back().kind;

    // The reference returned points into `items`. It is valid only until the next push, which may
    // reallocate, so it must be used at once.
    auto add = [&](const std::string &label, int kind, const std::string &detail) -> json & {
        json item = {{"label", label}, {"kind", kind}};
        if (!detail.empty())
            item["detail"] = detail;
        items.push_back(std::move(item));
        return items.back();
    };
    auto addSymbol = [&](int i, int kind) {
        const kc::Symbol &s = index.symbol(i);
        add(s.name, kind, declaration(a, s));
    };
    auto addTypes = [&] {
        for (size_t i = 0; i < index.symbols().size(); ++i)
            if (index.symbols()[i].kind == kc::SymbolKind::Type)
                addSymbol(static_cast<int>(i), C_STRUCT);
    };

    // After '\': the fields of the object's type.
    if (last == kc::Tok::Backslash) {
        // As in meaningOf, the operand before the backslash gives the type whose fields are
        // offered.
        kc::Type t = operandType(a, before, before.size() - 1, c.function);
        if (t.base == kc::BaseType::Object)
            for (int f : index.fieldsOf(t.typeIndex))
                addSymbol(f, C_FIELD);
        return items;
    }
    bool typedName = last == kc::Tok::Dot && before.size() >= 2 && before[before.size() - 2].kind == kc::Tok::Ident &&
                     start >= 2 && isNameChar(c.line[start - 2]);
    if (typedName || last == kc::Tok::KwNew || last == kc::Tok::KwFirst || last == kc::Tok::KwLast ||
        last == kc::Tok::KwEach) {
        addTypes();
        return items;
    }
    if (last == kc::Tok::Dot || last == kc::Tok::KwGoto || last == kc::Tok::KwGosub || last == kc::Tok::KwRestore) {
        for (size_t i = 0; i < index.symbols().size(); ++i) {
            const kc::Symbol &s = index.symbols()[i];
            // Goto and Gosub offer the labels of the cursor's own function; Restore offers every
            // label.
            if (s.kind == kc::SymbolKind::Label && (s.function == c.function || last == kc::Tok::KwRestore))
                addSymbol(static_cast<int>(i), C_REFERENCE);
        }
        return items;
    }
    // A name being declared takes nothing from the list.
    if (last == kc::Tok::KwFunction || last == kc::Tok::KwType || last == kc::Tok::KwField)
        return items;

    // The keywords are taken in enumeration order from KwIf to KwNull, dropping the first and last
    // character of each keyword's described text.
    for (int k = static_cast<int>(kc::Tok::KwIf); k <= static_cast<int>(kc::Tok::KwNull); ++k) {
        std::string word = kc::describe(static_cast<kc::Tok>(k));
        add(word.substr(1, word.size() - 2), C_KEYWORD, "");
    }
    // Commands are listed whatever is typed; only their documentation depends on the prefix. Keys
    // are compared with the lowered prefix.
    for (const auto &[key, command] : commands.all()) {
        if (index.findFunction(key) >= 0)
            continue; // the program's own function replaces it
        json &item = add(command.name, C_FUNCTION, kc::CommandSet::describe(command));
        // Documentation comes with the items that match what is typed, and on request for the rest.
        if (!typed.empty() && key.compare(0, typed.size(), typed) == 0)
            item["documentation"] = commandDocumentation(command);
        else
            item["data"] = {{"command", command.name}};
    }
    // A built-in is listed only where no command and no program function has its name.
    for (const Builtin &b : BUILTINS)
        if (!commands.find(b.name) && index.findFunction(b.name) < 0)
            add(b.name, C_FUNCTION, b.signature)["documentation"] = {{"kind", "markdown"}, {"value", b.text}};
    for (size_t i = 0; i < index.symbols().size(); ++i) {
        const kc::Symbol &s = index.symbols()[i];
        switch (s.kind) {
        case kc::SymbolKind::Function:
            addSymbol(static_cast<int>(i), C_FUNCTION);
            break;
        case kc::SymbolKind::Const:
            addSymbol(static_cast<int>(i), C_CONSTANT);
            break;
        case kc::SymbolKind::Global:
        case kc::SymbolKind::Array:
            addSymbol(static_cast<int>(i), C_VARIABLE);
            break;
        case kc::SymbolKind::Variable:
        case kc::SymbolKind::Param:
            // Locals and parameters come only from the cursor's function, and only the symbol
            // findVariable resolves to, so a name declared twice is listed once.
            if (s.function == c.function && index.findVariable(s.name, c.function) == static_cast<int>(i))
                addSymbol(static_cast<int>(i), C_VARIABLE);
            break;
        default:
            break;
        }
    }
    return items;
}

json Features::documentSymbols(const View &view, bool hierarchical) const {
    json out = json::array();
    if (!isOpen(view))
        return out;
    const Analysis &a = *view.analysis;
    const kc::SymbolIndex &index = a.index;
    auto kindOf = [](const kc::Symbol &s) {
        switch (s.kind) {
        case kc::SymbolKind::Function:
            return S_FUNCTION;
        case kc::SymbolKind::Type:
            return S_STRUCT;
        case kc::SymbolKind::Field:
            return S_FIELD;
        case kc::SymbolKind::Const:
            return S_CONSTANT;
        case kc::SymbolKind::Array:
            return S_ARRAY;
        case kc::SymbolKind::Label:
            return S_KEY;
        default:
            return S_VARIABLE;
        }
    };
    auto listed = [&](const kc::Symbol &s) {
        // Symbols declared in this document are listed, except locals and parameters.
        return s.pos.file == view.file && s.kind != kc::SymbolKind::Variable && s.kind != kc::SymbolKind::Param;
    };
    // In the order the document declares them.
    std::vector<const kc::Symbol *> ordered;
    for (const kc::Symbol &s : index.symbols())
        if (listed(s))
            ordered.push_back(&s);
    // The sort is stable, so symbols at the same line and column keep the index's order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const kc::Symbol *x, const kc::Symbol *y) {
        return std::tie(x->pos.line, x->pos.col) < std::tie(y->pos.line, y->pos.col);
    });
    auto documentSymbol = [&](const kc::Symbol &s) {
        json selection = range(a, s.pos, s.name.size());
        json whole = selection;
        // A function's range runs from column 0 of its header line to one past the last byte of
        // its End Function line; other symbols use the name's range for both.
        if (s.kind == kc::SymbolKind::Function && s.end.file == s.pos.file && s.end.line >= s.pos.line) {
            // From the start of the line of 'Function' to the end of the line of its End Function.
            const TextLines &lines = a.lines(s.pos.file);
            Position end =
                lines.position(s.end.line, static_cast<int>(lines.line(s.end.line - 1).size()) + 1, encoding);
            whole["start"]["character"] = 0;
            whole["end"] = {{"line", end.line}, {"character", end.character}};
        }
        json item = {{"name", s.name}, {"kind", kindOf(s)}, {"range", whole}, {"selectionRange", selection}};
        std::string detail = declaration(a, s);
        // Detail is left out where the declaration would only repeat the name.
        if (detail != s.name)
            item["detail"] = detail;
        return item;
    };
    // The flat form gives each symbol its location in this document, without nesting.
    if (!hierarchical) {
        for (const kc::Symbol *s : ordered)
            out.push_back({{"name", s->name},
                           {"kind", kindOf(*s)},
                           {"location", {{"uri", view.document->uri}, {"range", range(a, s->pos, s->name.size())}}}});
        return out;
    }
    // Fields inside their types, labels of a function inside the function.
    for (const kc::Symbol *sp : ordered) {
        const kc::Symbol &s = *sp;
        // Fields and function labels appear only as children. Labels of the main program stay at
        // the top level.
        if (s.kind == kc::SymbolKind::Field || (s.kind == kc::SymbolKind::Label && s.function >= 0))
            continue;
        json item = documentSymbol(s);
        json children = json::array();
        // For each parent every listed symbol is scanned, so nesting costs the square of the
        // number of listed symbols.
        for (const kc::Symbol *inner : ordered) {
            bool field = s.kind == kc::SymbolKind::Type && inner->kind == kc::SymbolKind::Field &&
                         inner->typeIndex == s.typeIndex;
            bool label = s.kind == kc::SymbolKind::Function && inner->kind == kc::SymbolKind::Label &&
                         inner->function == s.function;
            if (field || label)
                children.push_back(documentSymbol(*inner));
        }
        if (!children.empty())
            item["children"] = children;
        out.push_back(item);
    }
    return out;
}

} // namespace korva::lsp
