// The lexer: the bytes of one source file into tokens.
#pragma once

#include "compiler/diagnostics.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kc {

enum class Tok {
    End,     // end of the file (always the last token)
    Newline, // end of a line; a comment runs up to it
    Colon,   // ':' statement separator
    Ident,   // a name, with its type suffix if one is written directly after it
    IntLit,  // decimal, $hex or %binary (the value in intValue)
    FloatLit,
    StrLit, // the bytes between the quotes in text
    // punctuation and operators
    LParen, RParen, Comma, Dot, Backslash,
    Eq, Ne, Lt, Gt, Le, Ge, // '=', '<>', '<', '>', '<=' or '=<', '>=' or '=>'
    Plus, Minus, Star, Slash, Caret, Tilde,
    // keywords (case-insensitive)
    KwIf, KwThen, KwElse, KwElseIf, KwEndIf, KwEnd, KwWhile, KwWend, KwRepeat, KwUntil, KwForever,
    KwFor, KwTo, KwStep, KwNext, KwEach, KwExit, KwSelect, KwCase, KwDefault, KwGoto, KwGosub,
    KwReturn, KwData, KwRead, KwRestore, KwDim, KwGlobal, KwLocal, KwConst, KwType, KwField,
    KwFunction, KwNew, KwFirst, KwLast, KwAfter, KwBefore, KwDelete, KwInsert, KwInclude,
    KwNot, KwAnd, KwOr, KwXor, KwMod, KwShl, KwShr, KwSar, KwTrue, KwFalse, KwPi, KwNull,
};

struct Token {
    Tok kind = Tok::End;
    Pos pos;
    std::string text; // Ident: the name as written, without its suffix; StrLit: the bytes
    char suffix = 0;  // Ident: '%', '#', '$' written directly after the name, else 0
    int32_t intValue = 0;
    float floatValue = 0;
    // IntLit 2147483648, which only a minus sign in front makes valid (intValue holds
    // -2147483648); the parser reports it anywhere else.
    bool needsMinus = false;
};

// Splits one file into tokens, ending with Tok::End. Errors (a bad character, an unterminated
// string, a literal out of range) are reported and the lexer goes on; a literal out of range is a
// Diagnostics::literalError and its token holds 1. A '%' or '$' directly
// before a digit starts a binary or hex literal, except right after a name, where it is a suffix.
std::vector<Token> lex(const std::string &text, int file, Diagnostics &diags);

// The text of a token kind for messages ("'Wend'", "end of line").
std::string describe(Tok kind);

// A name in lower case (ASCII letters only): names are the same whatever their case.
std::string lower(std::string_view name);

} // namespace kc
