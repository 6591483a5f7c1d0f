/*
 * Turns the bytes of one source file into the token list the parser reads. `run()` makes a single
 * pass, looks at the current byte and hands off to a scanner for names, decimal numbers, hex or
 * binary literals, strings or punctuation. Each scanner moves the shared index `i` forward and
 * appends tokens through `add`, which stamps the line and column kept in `line` and `lineStart`.
 * Errors go to Diagnostics and scanning goes on, so the list still ends with Tok::End. `describe`
 * and `lower` serve messages and case-insensitive names elsewhere.
 */
#include "compiler/lexer.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kc {

namespace {

// One table entry is read both ways: `keywordOf` goes from spelling to kind, and `describe` goes
// from kind back to spelling.
struct Keyword {
    const char *text; // as shown in messages
    Tok kind;
};

const Keyword KEYWORDS[] = {
    {"If", Tok::KwIf},         {"Then", Tok::KwThen},       {"Else", Tok::KwElse},
    {"ElseIf", Tok::KwElseIf}, {"EndIf", Tok::KwEndIf},     {"End", Tok::KwEnd},
    {"While", Tok::KwWhile},   {"Wend", Tok::KwWend},       {"Repeat", Tok::KwRepeat},
    {"Until", Tok::KwUntil},   {"Forever", Tok::KwForever}, {"For", Tok::KwFor},
    {"To", Tok::KwTo},         {"Step", Tok::KwStep},       {"Next", Tok::KwNext},
    {"Each", Tok::KwEach},     {"Exit", Tok::KwExit},       {"Select", Tok::KwSelect},
    {"Case", Tok::KwCase},     {"Default", Tok::KwDefault}, {"Goto", Tok::KwGoto},
    {"Gosub", Tok::KwGosub},   {"Return", Tok::KwReturn},   {"Data", Tok::KwData},
    {"Read", Tok::KwRead},     {"Restore", Tok::KwRestore}, {"Dim", Tok::KwDim},
    {"Global", Tok::KwGlobal}, {"Local", Tok::KwLocal},     {"Const", Tok::KwConst},
    {"Type", Tok::KwType},     {"Field", Tok::KwField},     {"Function", Tok::KwFunction},
    {"New", Tok::KwNew},       {"First", Tok::KwFirst},     {"Last", Tok::KwLast},
    {"After", Tok::KwAfter},   {"Before", Tok::KwBefore},   {"Delete", Tok::KwDelete},
    {"Insert", Tok::KwInsert}, {"Include", Tok::KwInclude}, {"Not", Tok::KwNot},
    {"And", Tok::KwAnd},       {"Or", Tok::KwOr},           {"Xor", Tok::KwXor},
    {"Mod", Tok::KwMod},       {"Shl", Tok::KwShl},         {"Shr", Tok::KwShr},
    {"Sar", Tok::KwSar},       {"True", Tok::KwTrue},       {"False", Tok::KwFalse},
    {"Pi", Tok::KwPi},         {"Null", Tok::KwNull},
};

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCII case-insensitive, whole-word comparison: "eLsE" matches "Else", but "Els" fails because
// `b[3]` is 'e' and not the terminator, and "ElseIf" is not "Else" because `a` runs out first.
bool sameWord(std::string_view a, const char *b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}

// A linear search of the table, so "wEnD" yields Tok::KwWend and any word that matches no entry is
// a name.
Tok keywordOf(std::string_view word) {
    for (const Keyword &k : KEYWORDS)
        if (sameWord(word, k.text))
            return k.kind;
    return Tok::Ident;
}

// The value a literal out of range stands for, once reported: not 0, so that the checks after the
// parser (a Step of 0) find no second mistake in it.
constexpr int STAND_IN = 1;

// Holds a reference to the text, so the text must outlive the Lexer; `lex` builds one and runs it
// at once.
class Lexer {
public:
    Lexer(const std::string &text, int file, Diagnostics &diags) : s(text), file(file), diags(diags) {
    }

    std::vector<Token> run() {
        bool lastBad = false; // a run of bad bytes is reported once
        // A UTF-8 byte order mark that some editors write is not part of the text; columns count
        // from after it, as the editor shows them.
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0)
            i = lineStart = 3;
        // Every branch either consumes at least one byte or calls a scanner that does, so the loop
        // always ends.
        while (i < s.size()) {
            char c = s[i];
            if (c == '\n') {
                add(Tok::Newline, i);
                ++i;
                ++line;
                lineStart = i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
            } else if (c == ';') {
                // The comment stops before the '\n', so its line still yields a Newline token.
                while (i < s.size() && s[i] != '\n')
                    ++i;
            } else if (isLetter(c)) {
                name();
            } else if (isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]))) {
                number();
            } else if (c == '$' && i + 1 < s.size() && hexDigit(s[i + 1]) >= 0) {
                based(16);
            } else if (c == '%' && i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '1')) {
                based(2);
            } else if (c == '"') {
                string();
            } else if (!punctuation()) {
                // Bad bytes in a row give one message, but any other byte resets `lastBad`, spaces
                // included, so "@ @" is reported twice.
                if (!lastBad) {
                    unsigned char u = static_cast<unsigned char>(c);
                    // Printable ASCII is quoted as a character; any other byte is shown as two hex
                    // digits, e.g. 0xC3 gives "unexpected byte 0xC3".
                    if (u >= 0x21 && u < 0x7f)
                        diags.error(at(i), std::string("unexpected character '") + c + "'");
                    else {
                        static const char HEX[] = "0123456789ABCDEF";
                        diags.error(at(i), std::string("unexpected byte 0x") + HEX[u >> 4] + HEX[u & 15]);
                    }
                }
                lastBad = true;
                ++i;
                continue;
            }
            lastBad = false;
        }
        add(Tok::End, i);
        return std::move(out);
    }

private:
    const std::string &s;
    int file;
    Diagnostics &diags;
    std::vector<Token> out;
    size_t i = 0;
    int line = 1;
    size_t lineStart = 0;

    // Columns count bytes from `lineStart`, starting at 1: offset 10 with `lineStart` 7 is column
    // 4, and a tab counts as one column.
    Pos at(size_t offset) const {
        return Pos{file, line, static_cast<int>(offset - lineStart + 1)};
    }

    Token &add(Tok kind, size_t start) {
        Token t;
        t.kind = kind;
        t.pos = at(start);
        out.push_back(std::move(t));
        return out.back();
    }

    void name() {
        size_t start = i;
        while (i < s.size() && (isLetter(s[i]) || isDigit(s[i]) || s[i] == '_'))
            ++i;
        std::string_view word(s.data() + start, i - start);
        Tok kind = keywordOf(word);
        Token &t = add(kind, start);
        // Keyword tokens carry no text and take no suffix; a '%' after "If" is scanned again by
        // the main loop.
        if (kind != Tok::Ident)
            return;
        t.text.assign(word);
        if (i < s.size() && (s[i] == '%' || s[i] == '#' || s[i] == '$'))
            t.suffix = s[i++];
    }

    // Decimal integers and floats: 12, 1.5, .5, 3., 1.5e3, 2E-4.
    void number() {
        size_t start = i;
        while (i < s.size() && isDigit(s[i]))
            ++i;
        bool isFloat = false;
        if (i < s.size() && s[i] == '.') {
            isFloat = true;
            ++i;
            while (i < s.size() && isDigit(s[i]))
                ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            size_t j = i + 1;
            if (j < s.size() && (s[j] == '+' || s[j] == '-'))
                ++j;
            if (j < s.size() && isDigit(s[j])) {
                isFloat = true;
                i = j;
                while (i < s.size() && isDigit(s[i]))
                    ++i;
            }
        }
        std::string digits = s.substr(start, i - start);
        if (isFloat) {
            Token &t = add(Tok::FloatLit, start);
            // The C library reads the number (the compiler never changes the C locale, so the
            // point is '.'), then it is rounded to a single as the program stores it.
            double d = std::strtod(digits.c_str(), nullptr);
            // Rounding to float can turn a huge double into infinity, which is the only case
            // reported here.
            t.floatValue = static_cast<float>(d);
            if (std::isinf(t.floatValue)) {
                diags.literalError(t.pos, "float literal too large");
                t.floatValue = STAND_IN;
            }
            return;
        }
        Token &t = add(Tok::IntLit, start);
        uint64_t v = 0;
        // Accumulation stops once `v` exceeds 2147483648, so any run of digits, however long,
        // stays far inside uint64_t.
        for (char c : digits) {
            v = v * 10 + static_cast<uint64_t>(c - '0');
            if (v > 2147483648u)
                break;
        }
        if (v > 2147483648u) {
            diags.literalError(t.pos, "integer literal too large");
            t.intValue = STAND_IN;
        } else if (v == 2147483648u) {
            t.needsMinus = true;
            t.intValue = INT32_MIN;
        } else {
            t.intValue = static_cast<int32_t>(v);
        }
    }

    // $1F and %1011: up to 32 bits, the top bit being the sign.
    void based(int base) {
        // The position stays at the '$' or '%', and the index skips past it.
        size_t start = i++;
        uint64_t v = 0;
        bool tooLarge = false;
        while (i < s.size()) {
            int d = base == 16 ? hexDigit(s[i]) : (s[i] == '0' || s[i] == '1' ? s[i] - '0' : -1);
            if (d < 0)
                break;
            v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            // On overflow `v` restarts at 0 so the sum cannot wrap, and the remaining digits are
            // still consumed so the literal stays a single token.
            if (v > 0xFFFFFFFFu) {
                tooLarge = true;
                v = 0;
            }
            ++i;
        }
        Token &t = add(Tok::IntLit, start);
        if (tooLarge) {
            diags.literalError(t.pos, "integer literal too large");
            t.intValue = STAND_IN;
        } else {
            // The top bit becomes the sign: $FFFFFFFF gives -1, and $80000000 gives INT32_MIN with
            // no need for a minus sign.
            t.intValue = static_cast<int32_t>(static_cast<uint32_t>(v));
        }
    }

    // "text": no escapes and no line break; an unterminated one keeps the rest of its line.
    void string() {
        size_t start = i++;
        size_t end = i;
        while (end < s.size() && s[end] != '"' && s[end] != '\n')
            ++end;
        Token &t = add(Tok::StrLit, start);
        if (end < s.size() && s[end] == '"') {
            t.text = s.substr(i, end - i);
            i = end + 1;
            return;
        }
        size_t textEnd = end;
        // Drops the '\r' of a CRLF line end, so an unterminated string does not keep it in its
        // text.
        if (textEnd > i && s[textEnd - 1] == '\r')
            --textEnd;
        t.text = s.substr(i, textEnd - i);
        diags.error(t.pos, "unterminated string");
        // Stops on the '\n' (or the end of the text), so the main loop still emits the Newline
        // token.
        i = end;
    }

    // Operators and punctuation; false when the byte is none of them.
    bool punctuation() {
        char c = s[i];
        // At the last byte `next` is 0, which matches no second character, so the operator is one
        // byte long.
        char next = i + 1 < s.size() ? s[i + 1] : 0;
        Tok kind = Tok::End;
        size_t length = 1;
        switch (c) {
        case ':':
            kind = Tok::Colon;
            break;
        case '(':
            kind = Tok::LParen;
            break;
        case ')':
            kind = Tok::RParen;
            break;
        case ',':
            kind = Tok::Comma;
            break;
        case '.':
            kind = Tok::Dot;
            break;
        case '\\':
            kind = Tok::Backslash;
            break;
        case '+':
            kind = Tok::Plus;
            break;
        case '-':
            kind = Tok::Minus;
            break;
        case '*':
            kind = Tok::Star;
            break;
        case '/':
            kind = Tok::Slash;
            break;
        case '^':
            kind = Tok::Caret;
            break;
        case '~':
            kind = Tok::Tilde;
            break;
        case '=':
            // '=' pairs in either order: "=<" reads as Le like "<=", and "=>" as Ge like ">=",
            // each consuming two bytes.
            kind = next == '<' ? Tok::Le : next == '>' ? Tok::Ge : Tok::Eq;
            length = kind == Tok::Eq ? 1 : 2;
            break;
        case '<':
            kind = next == '>' ? Tok::Ne : next == '=' ? Tok::Le : Tok::Lt;
            length = kind == Tok::Lt ? 1 : 2;
            break;
        case '>':
            kind = next == '=' ? Tok::Ge : Tok::Gt;
            length = kind == Tok::Gt ? 1 : 2;
            break;
        default:
            // Returning false lets `run` report the byte as unexpected.
            return false;
        }
        add(kind, i);
        i += length;
        return true;
    }
};

} // namespace

std::vector<Token> lex(const std::string &text, int file, Diagnostics &diags) {
    return Lexer(text, file, diags).run();
}

// Fixed texts for punctuation and structure come first; keywords are then looked up in the table
// and quoted as spelled there, so KwWend gives "'Wend'".
std::string describe(Tok kind) {
    switch (kind) {
    case Tok::End:
        return "end of file";
    case Tok::Newline:
        return "end of line";
    case Tok::Colon:
        return "':'";
    case Tok::Ident:
        return "a name";
    case Tok::IntLit:
    case Tok::FloatLit:
        return "a number";
    case Tok::StrLit:
        return "a string";
    case Tok::LParen:
        return "'('";
    case Tok::RParen:
        return "')'";
    case Tok::Comma:
        return "','";
    case Tok::Dot:
        return "'.'";
    case Tok::Backslash:
        return "'\\'";
    case Tok::Eq:
        return "'='";
    case Tok::Ne:
        return "'<>'";
    case Tok::Lt:
        return "'<'";
    case Tok::Gt:
        return "'>'";
    case Tok::Le:
        return "'<='";
    case Tok::Ge:
        return "'>='";
    case Tok::Plus:
        return "'+'";
    case Tok::Minus:
        return "'-'";
    case Tok::Star:
        return "'*'";
    case Tok::Slash:
        return "'/'";
    case Tok::Caret:
        return "'^'";
    case Tok::Tilde:
        return "'~'";
    default:
        break;
    }
    for (const Keyword &k : KEYWORDS)
        if (k.kind == kind)
            return std::string("'") + k.text + "'";
    return "a token";
}

// Only ASCII letters change; bytes of 0x80 and above pass through unchanged, so non-ASCII letters
// stay case-sensitive.
std::string lower(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace kc
