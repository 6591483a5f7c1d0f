// The parser: a recursive descent over the tokens of one file at a time. An Include lexes the
// named file and parses its statements into the block where the Include stands.
//
// Blocks: each construct that holds statements (If, While, For, Function ...) pushes a frame and
// parses statements until a token that closes it or one of the frames around it; a closing
// token that belongs to no open frame is reported and skipped. A construct whose closing token
// is missing reports it and leaves the token that stopped it to the frame it belongs to.
//
// Errors: the first error in a statement is reported and the rest of the statement (up to ':'
// or the end of the line) is skipped. Nesting is bounded, so that no input runs the parser, the
// stages after it or the tree's destructors out of stack.
#include "compiler/parser.h"

#include "compiler/lexer.h"

#include <algorithm>
#include <map>

namespace kc {

namespace {

// Blocks and expressions nested in the source (each level is a recursion of the parser).
const int MAX_NESTING = 200;
// The depth of the trees built: statements inside statements (ElseIf chains included) and the
// height of an expression (a long chain of operators builds a tall tree without nesting).
// The checker, the code generator and the tree's destructors recurse over the tree without bounds
// of their own: the tallest trees these two bounds let through (an ElseIf chain at the bound
// around an expression of calls nested to the bound, or of operators whose every operand the
// checker converts) take under half a megabyte of stack from parsing to code in the i386 tool,
// against the 8 MB of its main thread.
const int MAX_TREE = 500;

// What a token at the start of a statement closes, if anything.
enum class Closer {
    None,
    Eof,
    Wend,
    Until,
    Forever,
    Next,
    EndIf,
    Else,
    ElseIf,
    Case,
    Default,
    EndSelect,
    EndFunction,
    EndType,
    Function, // a definition only allowed outside blocks: it ends every open block
    Type,
};

enum class FrameKind { File, Function, If, OneLineIf, While, Repeat, For, Select };

struct Frame {
    FrameKind kind;
    bool elsePart = false; // If: past its Else
};

bool frameAccepts(const Frame &f, Closer c) {
    switch (f.kind) {
    case FrameKind::Function:
        return c == Closer::EndFunction;
    case FrameKind::If:
        return c == Closer::EndIf || (!f.elsePart && (c == Closer::Else || c == Closer::ElseIf));
    case FrameKind::While:
        return c == Closer::Wend;
    case FrameKind::Repeat:
        return c == Closer::Until || c == Closer::Forever;
    case FrameKind::For:
        return c == Closer::Next;
    case FrameKind::Select:
        return c == Closer::Case || c == Closer::Default || c == Closer::EndSelect;
    default:
        return false;
    }
}

std::string strayMessage(Closer c) {
    switch (c) {
    case Closer::Wend:
        return "'Wend' without 'While'";
    case Closer::Until:
        return "'Until' without 'Repeat'";
    case Closer::Forever:
        return "'Forever' without 'Repeat'";
    case Closer::Next:
        return "'Next' without 'For'";
    case Closer::EndIf:
        return "'EndIf' without 'If'";
    case Closer::Else:
        return "unexpected 'Else'";
    case Closer::ElseIf:
        return "unexpected 'ElseIf'";
    case Closer::Case:
        return "'Case' without 'Select'";
    case Closer::Default:
        return "'Default' without 'Select'";
    case Closer::EndSelect:
        return "'End Select' without 'Select'";
    case Closer::EndFunction:
        return "'End Function' without 'Function'";
    case Closer::EndType:
        return "'End Type' without 'Type'";
    default:
        return "unexpected statement";
    }
}

ExprPtr node(ExprKind kind, Pos pos) {
    return std::make_unique<Expr>(kind, pos);
}

// An expression being built and the height of its tree.
struct Sub {
    ExprPtr e;
    int height = 1;
};

// Counts one level of nesting for as long as it lives.
struct Nest {
    int &depth;
    explicit Nest(int &depth) : depth(depth) {
        ++depth;
    }
    ~Nest() {
        --depth;
    }
};

class Parser {
public:
    Parser(SourceSet &sources, Program &program, Diagnostics &diags)
        : sources(sources), program(program), diags(diags) {
    }

    // Parses a whole file into `out` (the main program, or the block holding the Include).
    void parseFile(int file, Block &out) {
        std::vector<Token> savedToks = std::move(toks);
        size_t savedP = p;
        int savedFile = currentFile;
        bool savedInError = inError;
        toks = lex(sources.file(file).text, file, diags);
        p = 0;
        currentFile = file;
        inError = false;
        frames.push_back({FrameKind::File});
        parseBlock(out); // a file's own frame only ends at the end of the file
        frames.pop_back();
        abandoned = false;
        toks = std::move(savedToks);
        p = savedP;
        currentFile = savedFile;
        inError = savedInError;
    }

private:
    SourceSet &sources;
    Program &program;
    Diagnostics &diags;

    std::vector<Token> toks; // the current file's tokens, ending with Tok::End
    size_t p = 0;
    int currentFile = -1;
    std::vector<Frame> frames;
    Function *function = nullptr;                // the function being parsed, if any
    std::map<std::string, const Label *> labels; // the current scope's labels by lower-case name
    std::map<std::string, const Label *> mainLabels;
    int nextLabelId = 0;

    int stmtDepth = 0; // statements inside statements (parser recursion)
    int treeDepth = 0; // the same, plus the Ifs an ElseIf chain nests
    int exprDepth = 0;

    bool inError = false;   // an error was reported in this statement: skip the rest of it
    bool abandoned = false; // nesting too deep: the rest of the file is skipped, silently
    bool trial = false;     // parsing ahead to choose between two readings: errors only fail it
    bool trialFailed = false;
    std::vector<Diagnostic> trialLiterals; // literals out of range met while parsing ahead

    // ---- tokens ----

    const Token &tok() const {
        return toks[p];
    }
    const Token &peek(size_t ahead = 1) const {
        return toks[std::min(p + ahead, toks.size() - 1)];
    }
    bool at(Tok kind) const {
        return tok().kind == kind;
    }
    void advance() {
        if (!at(Tok::End))
            ++p;
    }
    bool accept(Tok kind) {
        if (!at(kind))
            return false;
        advance();
        return true;
    }
    bool expect(Tok kind) {
        if (accept(kind))
            return true;
        error(tok().pos, "expected " + describe(kind) + ", found " + found());
        return false;
    }

    // The current token for messages: a name as written, else its kind.
    std::string found() const {
        const Token &t = tok();
        if (t.kind == Tok::Ident)
            return "'" + t.text + (t.suffix ? std::string(1, t.suffix) : std::string()) + "'";
        return describe(t.kind);
    }

    // "line 3", or "inc.kb:3" for a place in another file.
    std::string where(Pos pos) const {
        if (pos.file == currentFile || pos.file < 0)
            return "line " + std::to_string(pos.line);
        return sources.file(pos.file).name + ":" + std::to_string(pos.line);
    }

    // ---- errors ----

    // An error inside a statement: reported unless one already was; the statement's rest is
    // skipped by endStatement.
    void error(Pos pos, const std::string &message) {
        if (trial) {
            trialFailed = true;
            return;
        }
        if (!inError)
            report(pos, message);
        inError = true;
    }

    // A literal out of range: the statement goes on (the literal holds a stand-in value). Parsing
    // ahead keeps it until that reading is taken.
    void literalError(Pos pos, const std::string &message) {
        if (trial)
            trialLiterals.push_back({pos, message});
        else if (!abandoned)
            diags.literalError(pos, message);
    }

    // An error between statements (a block's structure): parsing goes on where it is.
    void report(Pos pos, const std::string &message) {
        if (!abandoned)
            diags.error(pos, message);
    }

    void missing(const char *closer, const char *opener, Pos openPos) {
        report(tok().pos, std::string("expected ") + closer + " to close " + opener + " at " + where(openPos));
    }

    // Nesting beyond the bounds: the rest of the file is skipped without further messages, so
    // that every open block unwinds at its end.
    void tooDeep() {
        report(tok().pos, "nesting too deep");
        abandoned = true;
        p = toks.size() - 1;
    }

    // ---- statements and blocks ----

    bool atStatementStart() const {
        return p == 0 || toks[p - 1].kind == Tok::Newline || toks[p - 1].kind == Tok::Colon;
    }

    bool atStatementEnd() const {
        Tok k = tok().kind;
        if (k == Tok::Colon || k == Tok::Newline || k == Tok::End)
            return true;
        if (k == Tok::KwElse && frames.back().kind == FrameKind::OneLineIf)
            return true;
        // A block that stopped at a token which is not its own stands before the next statement.
        return atStatementStart();
    }

    void skipStatement() {
        while (!at(Tok::Colon) && !at(Tok::Newline) && !at(Tok::End))
            advance();
    }

    void endStatement() {
        if (!inError && !atStatementEnd())
            error(tok().pos, "expected end of statement, found " + found());
        if (inError) {
            skipStatement();
            inError = false;
        }
    }

    // Whether the If at index `at` has something after its Then on the same line.
    bool oneLineIfAt(size_t index) const {
        for (size_t i = index + 1; i < toks.size(); ++i) {
            Tok k = toks[i].kind;
            if (k == Tok::Newline || k == Tok::End || k == Tok::Colon)
                return false;
            if (k == Tok::KwThen) {
                Tok next = toks[std::min(i + 1, toks.size() - 1)].kind;
                return next != Tok::Newline && next != Tok::End;
            }
        }
        return false;
    }

    Closer closerHere() const {
        switch (tok().kind) {
        case Tok::End:
            return Closer::Eof;
        case Tok::KwWend:
            return Closer::Wend;
        case Tok::KwUntil:
            return Closer::Until;
        case Tok::KwForever:
            return Closer::Forever;
        case Tok::KwNext:
            return Closer::Next;
        case Tok::KwEndIf:
            return Closer::EndIf;
        case Tok::KwElseIf:
            return Closer::ElseIf;
        case Tok::KwCase:
            return Closer::Case;
        case Tok::KwDefault:
            return Closer::Default;
        case Tok::KwFunction:
            return Closer::Function;
        case Tok::KwType:
            return Closer::Type;
        case Tok::KwElse:
            // "Else If c" is ElseIf, except when that If is a one-line If of the Else part.
            return peek().kind == Tok::KwIf && !oneLineIfAt(p + 1) ? Closer::ElseIf : Closer::Else;
        case Tok::KwEnd:
            switch (peek().kind) {
            case Tok::KwIf:
                return Closer::EndIf;
            case Tok::KwSelect:
                return Closer::EndSelect;
            case Tok::KwFunction:
                return Closer::EndFunction;
            case Tok::KwType:
                return Closer::EndType;
            default:
                return Closer::None;
            }
        default:
            return Closer::None;
        }
    }

    // Consumes a closer of one or two tokens ("End If", "Else If").
    void takeCloser() {
        if (at(Tok::KwEnd) || (at(Tok::KwElse) && peek().kind == Tok::KwIf))
            advance();
        advance();
    }

    // Whether an open frame takes this closer (frames of an including file and blocks around a
    // one-line If do not: their closers must come in the same file, and after the line).
    bool accepted(Closer c) const {
        for (size_t i = frames.size(); i-- > 0;) {
            const Frame &f = frames[i];
            if (f.kind == FrameKind::File || f.kind == FrameKind::OneLineIf)
                return false;
            if (frameAccepts(f, c))
                return true;
        }
        return false;
    }

    // Statements until the end of the file or a closer of an open frame, which is returned
    // (and not consumed).
    Closer parseBlock(Block &out) {
        for (;;) {
            while (at(Tok::Newline) || at(Tok::Colon))
                advance();
            Closer c = closerHere();
            if (c == Closer::Eof)
                return c;
            if (c == Closer::Function || c == Closer::Type) {
                if (frames.back().kind != FrameKind::File)
                    return c;
            } else if (c != Closer::None) {
                if (accepted(c))
                    return c;
                report(tok().pos, strayMessage(c));
                skipStatement();
                continue;
            }
            size_t before = p;
            parseStatement(out);
            endStatement();
            if (p == before)
                advance();
        }
    }

    // A frame around a block: pushed for as long as it lives.
    struct Open {
        std::vector<Frame> &frames;
        Open(std::vector<Frame> &frames, FrameKind kind) : frames(frames) {
            frames.push_back({kind});
        }
        ~Open() {
            frames.pop_back();
        }
    };

    StmtPtr stmt(StmtKind kind, Pos pos) {
        return std::make_unique<Stmt>(kind, pos);
    }

    void parseStatement(Block &out) {
        Nest nest(stmtDepth), tree(treeDepth);
        if (stmtDepth > MAX_NESTING || treeDepth > MAX_TREE) {
            tooDeep();
            return;
        }
        Pos pos = tok().pos;
        switch (tok().kind) {
        case Tok::Ident:
            parseAssignOrCall(out);
            return;
        case Tok::Dot:
            parseLabel(out);
            return;
        case Tok::KwIf:
            out.push_back(parseIf());
            return;
        case Tok::KwWhile:
            out.push_back(parseWhile());
            return;
        case Tok::KwRepeat:
            out.push_back(parseRepeat());
            return;
        case Tok::KwFor:
            out.push_back(parseFor());
            return;
        case Tok::KwSelect:
            out.push_back(parseSelect());
            return;
        case Tok::KwExit: {
            advance();
            if (!insideLoop())
                error(pos, "'Exit' outside a loop");
            out.push_back(stmt(StmtKind::Exit, pos));
            return;
        }
        case Tok::KwGoto:
        case Tok::KwGosub: {
            auto s = stmt(at(Tok::KwGoto) ? StmtKind::Goto : StmtKind::Gosub, pos);
            std::string keyword = describe(tok().kind);
            advance();
            labelName(s->name, keyword);
            out.push_back(std::move(s));
            return;
        }
        case Tok::KwReturn: {
            advance();
            auto s = stmt(StmtKind::Return, pos);
            if (!atStatementEnd())
                s->expr = expr();
            out.push_back(std::move(s));
            return;
        }
        case Tok::KwEnd:
            advance();
            out.push_back(stmt(StmtKind::End, pos));
            return;
        case Tok::KwData: {
            advance();
            do
                program.data.push_back(expr());
            while (accept(Tok::Comma));
            out.push_back(stmt(StmtKind::Data, pos));
            return;
        }
        case Tok::KwRead: {
            advance();
            auto s = stmt(StmtKind::Read, pos);
            do
                s->targets.push_back(target());
            while (accept(Tok::Comma));
            out.push_back(std::move(s));
            return;
        }
        case Tok::KwRestore: {
            advance();
            auto s = stmt(StmtKind::Restore, pos);
            if (!atStatementEnd())
                labelName(s->name, "'Restore'");
            out.push_back(std::move(s));
            return;
        }
        case Tok::KwDim:
            parseDim(out);
            return;
        case Tok::KwGlobal:
        case Tok::KwLocal:
        case Tok::KwConst:
            out.push_back(parseDecls());
            return;
        case Tok::KwType:
        case Tok::KwFunction:
            // Reached when a definition stands inside a block: in an included file, or after
            // Then. Elsewhere in a block it ends the block (see parseBlock).
            if (insideBlock()) {
                error(pos, describe(tok().kind) + " must stand outside functions and blocks");
                return;
            }
            if (at(Tok::KwType))
                parseType();
            else
                parseFunction();
            return;
        case Tok::KwField:
            error(pos, "'Field' outside 'Type'");
            return;
        case Tok::KwDelete: {
            advance();
            if (accept(Tok::KwEach)) {
                auto s = stmt(StmtKind::DeleteEach, pos);
                typeName(s->name, "'Each'");
                out.push_back(std::move(s));
            } else {
                auto s = stmt(StmtKind::Delete, pos);
                s->expr = expr();
                out.push_back(std::move(s));
            }
            return;
        }
        case Tok::KwInsert: {
            advance();
            auto s = stmt(StmtKind::Insert, pos);
            s->expr = expr();
            if (accept(Tok::KwBefore))
                s->before = true;
            else if (!accept(Tok::KwAfter))
                error(tok().pos, "expected 'Before' or 'After', found " + found());
            s->target = expr();
            out.push_back(std::move(s));
            return;
        }
        case Tok::KwInclude:
            parseInclude(out);
            return;
        default:
            break;
        }
        Closer c = closerHere();
        if (c != Closer::None && c != Closer::Eof)
            error(pos, strayMessage(c));
        else
            error(pos, "expected a statement, found " + found());
    }

    bool insideLoop() const {
        for (size_t i = frames.size(); i-- > 0;) {
            FrameKind k = frames[i].kind;
            if (k == FrameKind::While || k == FrameKind::Repeat || k == FrameKind::For)
                return true;
            if (k == FrameKind::Function)
                return false;
        }
        return false;
    }

    bool insideBlock() const {
        for (const Frame &f : frames)
            if (f.kind != FrameKind::File)
                return true;
        return false;
    }

    // `name = e`, `a(i) = e`, `o\f = e`, or a call: `Name`, `Name a, b`, `Name(a, b)`.
    void parseAssignOrCall(Block &out) {
        Pos pos = tok().pos;
        TypedName name;
        typedName(name);
        if (at(Tok::Eq) || at(Tok::Backslash)) {
            Sub target{var(name)};
            while (at(Tok::Backslash))
                target = field(std::move(target));
            out.push_back(assignment(pos, std::move(target.e)));
            return;
        }
        if (at(Tok::LParen)) {
            // "Name(a, b)" is the whole argument list, an element (before '=') or an object
            // (before '\'); otherwise the parenthesis begins the first argument, as in
            // "Name (a + 1) * 2, b". The first reading is tried without reporting anything.
            size_t start = p;
            trial = true;
            trialFailed = false;
            trialLiterals.clear();
            Sub call{node(ExprKind::Call, pos)};
            call.e->name = name;
            int height = args(call.e->args);
            call = made(std::move(call.e), height);
            bool assign = false;
            if (!trialFailed && at(Tok::Backslash)) {
                while (at(Tok::Backslash))
                    call = field(std::move(call));
                assign = at(Tok::Eq);
            } else {
                assign = at(Tok::Eq);
            }
            bool whole = !trialFailed && (assign || atStatementEnd());
            trial = false;
            if (whole) {
                for (const Diagnostic &d : trialLiterals)
                    literalError(d.pos, d.message);
                if (assign) {
                    out.push_back(assignment(pos, std::move(call.e)));
                } else {
                    auto s = stmt(StmtKind::ExprStmt, pos);
                    s->expr = std::move(call.e);
                    out.push_back(std::move(s));
                }
                return;
            }
            p = start;
        }
        auto call = node(ExprKind::Call, pos);
        call->name = name;
        if (!atStatementEnd()) {
            do
                call->args.push_back(expr());
            while (accept(Tok::Comma));
        }
        auto s = stmt(StmtKind::ExprStmt, pos);
        s->expr = std::move(call);
        out.push_back(std::move(s));
    }

    StmtPtr assignment(Pos pos, ExprPtr target) {
        auto s = stmt(StmtKind::Assign, pos);
        s->target = std::move(target);
        expect(Tok::Eq);
        s->expr = expr();
        return s;
    }

    // A place to store into: a variable, an array element or a field.
    ExprPtr target() {
        if (!at(Tok::Ident)) {
            error(tok().pos, "expected a variable, found " + found());
            return node(ExprKind::IntLit, tok().pos);
        }
        TypedName name;
        typedName(name);
        Sub e{var(name)};
        if (at(Tok::LParen)) {
            e.e->kind = ExprKind::Call;
            int height = args(e.e->args);
            e = made(std::move(e.e), height);
        }
        while (at(Tok::Backslash))
            e = field(std::move(e));
        return std::move(e.e);
    }

    void parseLabel(Block &out) {
        Pos pos = tok().pos;
        bool first = p == 0 || toks[p - 1].kind == Tok::Newline;
        advance();
        if (!at(Tok::Ident)) {
            error(tok().pos, "expected a label name after '.', found " + found());
            return;
        }
        if (!first) {
            error(pos, "a label must be the first thing on its line");
            return;
        }
        if (tok().suffix) {
            error(tok().pos, "a label name takes no type suffix");
            return;
        }
        std::string name = tok().text;
        advance();
        auto &scope = function ? labels : mainLabels;
        auto known = scope.find(lower(name));
        if (known != scope.end()) {
            error(pos, "label '" + name + "' is already defined at " + where(known->second->pos));
            return;
        }
        auto label = std::make_unique<Label>();
        label->name = name;
        label->pos = pos;
        label->owner = function;
        label->dataIndex = static_cast<int>(program.data.size());
        label->id = nextLabelId++;
        scope[lower(name)] = label.get();
        auto s = stmt(StmtKind::Label, pos);
        s->label = label.get();
        (function ? function->labels : program.mainLabels).push_back(std::move(label));
        out.push_back(std::move(s));
    }

    // A label named by Goto, Gosub or Restore: "name" or ".name".
    void labelName(TypedName &out, const std::string &after) {
        accept(Tok::Dot);
        if (!at(Tok::Ident) || tok().suffix) {
            error(tok().pos, "expected a label name after " + after + ", found " + found());
            return;
        }
        out.name = tok().text;
        out.pos = tok().pos;
        advance();
    }

    StmtPtr parseIf() {
        Pos pos = tok().pos;
        advance();
        auto s = stmt(StmtKind::If, pos);
        s->expr = expr();
        bool then = accept(Tok::KwThen);
        bool lineEnd = at(Tok::Newline) || at(Tok::End);
        if (then && !lineEnd) {
            parseOneLineIf(*s);
            return s;
        }
        if (!then && !lineEnd && !at(Tok::Colon)) {
            error(tok().pos, "expected 'Then', found " + found());
            parseOneLineIf(*s);
            return s;
        }
        endStatement();
        Open open(frames, FrameKind::If);
        int savedTree = treeDepth;
        Stmt *current = s.get();
        Closer c = parseBlock(current->body);
        for (;;) {
            if (c == Closer::ElseIf) {
                if (++treeDepth > MAX_TREE) {
                    tooDeep();
                    break;
                }
                auto next = stmt(StmtKind::If, tok().pos);
                takeCloser();
                next->expr = expr();
                if (!accept(Tok::KwThen) || inError)
                    endStatement();
                Stmt *inner = next.get();
                current->elseBody.push_back(std::move(next));
                current = inner;
                c = parseBlock(current->body);
            } else if (c == Closer::Else) {
                advance();
                frames.back().elsePart = true;
                c = parseBlock(current->elseBody);
            } else if (c == Closer::EndIf) {
                takeCloser();
                break;
            } else {
                missing("'EndIf'", "'If'", pos);
                break;
            }
        }
        treeDepth = savedTree;
        return s;
    }

    // The statements after Then up to the end of the line, and after Else.
    void parseOneLineIf(Stmt &s) {
        Open open(frames, FrameKind::OneLineIf);
        parseLine(s.body);
        if (accept(Tok::KwElse))
            parseLine(s.elseBody);
    }

    void parseLine(Block &out) {
        for (;;) {
            if (at(Tok::Newline) || at(Tok::End) || at(Tok::KwElse))
                return;
            if (accept(Tok::Colon))
                continue;
            size_t before = p;
            parseStatement(out);
            endStatement();
            if (p == before)
                advance();
        }
    }

    StmtPtr parseWhile() {
        Pos pos = tok().pos;
        advance();
        auto s = stmt(StmtKind::While, pos);
        s->expr = expr();
        endStatement();
        Open open(frames, FrameKind::While);
        if (parseBlock(s->body) == Closer::Wend)
            advance();
        else
            missing("'Wend'", "'While'", pos);
        return s;
    }

    StmtPtr parseRepeat() {
        Pos pos = tok().pos;
        advance();
        auto s = stmt(StmtKind::Repeat, pos);
        endStatement();
        Open open(frames, FrameKind::Repeat);
        Closer c = parseBlock(s->body);
        if (c == Closer::Until) {
            advance();
            s->expr = expr();
        } else if (c == Closer::Forever) {
            advance();
        } else {
            missing("'Until' or 'Forever'", "'Repeat'", pos);
        }
        return s;
    }

    StmtPtr parseFor() {
        Pos pos = tok().pos;
        advance();
        auto s = stmt(StmtKind::For, pos);
        TypedName name;
        if (at(Tok::Ident))
            typedName(name);
        else
            error(tok().pos, "expected a variable after 'For', found " + found());
        s->target = var(name);
        expect(Tok::Eq);
        if (accept(Tok::KwEach)) {
            s->kind = StmtKind::ForEach;
            typeName(s->name, "'Each'");
        } else {
            s->expr = expr();
            expect(Tok::KwTo);
            s->limit = expr();
            if (accept(Tok::KwStep))
                s->step = expr();
        }
        endStatement();
        Open open(frames, FrameKind::For);
        if (parseBlock(s->body) == Closer::Next) {
            advance();
            if (at(Tok::Ident)) {
                TypedName next;
                typedName(next);
                if (lower(next.name) != lower(name.name))
                    error(next.pos, "'Next " + next.name + "' does not match 'For " + name.name + "' at " + where(pos));
            }
        } else {
            missing("'Next'", "'For'", pos);
        }
        return s;
    }

    StmtPtr parseSelect() {
        Pos pos = tok().pos;
        advance();
        auto s = stmt(StmtKind::Select, pos);
        s->expr = expr();
        endStatement();
        Open open(frames, FrameKind::Select);
        Block before;
        Closer c = parseBlock(before);
        if (!before.empty())
            report(before.front()->pos, "expected 'Case' before the statements of 'Select'");
        for (;;) {
            if (c == Closer::Case) {
                Case one;
                one.pos = tok().pos;
                advance();
                do
                    one.values.push_back(expr());
                while (accept(Tok::Comma));
                endStatement();
                c = parseBlock(one.body);
                s->cases.push_back(std::move(one));
            } else if (c == Closer::Default) {
                Pos defaultPos = tok().pos;
                advance();
                endStatement();
                if (s->hasDefault) {
                    report(defaultPos, "a second 'Default' in 'Select'");
                    Block ignored;
                    c = parseBlock(ignored);
                } else {
                    s->hasDefault = true;
                    c = parseBlock(s->elseBody);
                }
            } else if (c == Closer::EndSelect) {
                takeCloser();
                break;
            } else {
                missing("'End Select'", "'Select'", pos);
                break;
            }
        }
        return s;
    }

    // Dim a(10), b$(5, 5): one Dim statement per array.
    void parseDim(Block &out) {
        Pos pos = tok().pos;
        advance();
        bool first = true;
        do {
            auto s = stmt(StmtKind::Dim, first ? pos : tok().pos);
            first = false;
            if (!at(Tok::Ident)) {
                error(tok().pos, "expected an array name after 'Dim', found " + found());
                return;
            }
            typedName(s->name);
            if (!at(Tok::LParen)) {
                error(tok().pos, "expected '(' after the array's name, found " + found());
                return;
            }
            Pos open = tok().pos;
            args(s->args);
            if (s->args.empty())
                error(open, "expected the array's highest index");
            out.push_back(std::move(s));
        } while (accept(Tok::Comma));
    }

    StmtPtr parseDecls() {
        Pos pos = tok().pos;
        Tok keyword = tok().kind;
        StmtKind kind = keyword == Tok::KwGlobal  ? StmtKind::Global
                        : keyword == Tok::KwLocal ? StmtKind::Local
                                                  : StmtKind::Const;
        advance();
        auto s = stmt(kind, pos);
        if (kind == StmtKind::Global && function)
            error(pos, "'Global' is not allowed inside a function");
        do {
            Decl d;
            if (!at(Tok::Ident)) {
                error(tok().pos, "expected a name after " + describe(keyword) + ", found " + found());
                break;
            }
            typedName(d.name);
            if (accept(Tok::Eq))
                d.init = expr();
            else if (kind == StmtKind::Const)
                error(tok().pos, "expected '=' and the constant's value, found " + found());
            s->decls.push_back(std::move(d));
        } while (accept(Tok::Comma));
        return s;
    }

    void parseType() {
        Pos pos = tok().pos;
        advance();
        auto type = std::make_unique<TypeDecl>();
        type->pos = pos;
        type->index = static_cast<int>(program.types.size());
        TypedName name;
        typeName(name, "'Type'");
        type->name = name.name;
        endStatement();
        for (;;) {
            while (at(Tok::Newline) || at(Tok::Colon))
                advance();
            if (accept(Tok::KwField)) {
                do {
                    FieldDecl f;
                    if (!at(Tok::Ident)) {
                        error(tok().pos, "expected a field name, found " + found());
                        break;
                    }
                    typedName(f.name);
                    type->fields.push_back(std::move(f));
                } while (accept(Tok::Comma));
                endStatement();
                continue;
            }
            if (closerHere() == Closer::EndType)
                takeCloser();
            else
                missing("'End Type'", "'Type'", pos);
            break;
        }
        program.types.push_back(std::move(type));
    }

    void parseFunction() {
        Pos pos = tok().pos;
        advance();
        auto f = std::make_unique<Function>();
        f->pos = pos;
        if (at(Tok::Ident))
            typedName(f->name);
        else
            error(tok().pos, "expected the function's name, found " + found());
        if (accept(Tok::LParen) && !accept(Tok::RParen)) {
            do {
                Param param;
                if (!at(Tok::Ident)) {
                    error(tok().pos, "expected a parameter name, found " + found());
                    break;
                }
                typedName(param.name);
                if (accept(Tok::Eq))
                    param.defaultValue = expr();
                f->params.push_back(std::move(param));
            } while (accept(Tok::Comma));
            expect(Tok::RParen);
        }
        endStatement();
        f->index = static_cast<int>(program.functions.size());
        function = f.get();
        program.functions.push_back(std::move(f));
        labels.clear();
        Open open(frames, FrameKind::Function);
        Closer closer = parseBlock(function->body);
        function->end = tok().pos;
        if (closer == Closer::EndFunction)
            takeCloser();
        else
            missing("'End Function'", "'Function'", pos);
        function = nullptr;
        labels.clear();
    }

    void parseInclude(Block &out) {
        Pos pos = tok().pos;
        advance();
        if (!at(Tok::StrLit)) {
            error(tok().pos, "expected the file's name in quotes after 'Include', found " + found());
            return;
        }
        std::string name = tok().text;
        advance();
        endStatement();
        bool already = false;
        int file = sources.include(currentFile, name, already);
        if (file >= 0) {
            diags.included(file, pos);
            parseFile(file, out);
        }
        else if (!already)
            report(pos, "cannot read the included file '" + name + "'");
    }

    // ---- names ----

    // A name with its suffix, and ".Type" after it. The current token is a name.
    void typedName(TypedName &out) {
        out.name = tok().text;
        out.suffix = tok().suffix;
        out.pos = tok().pos;
        advance();
        if (!out.suffix && at(Tok::Dot) && peek().kind == Tok::Ident) {
            advance();
            out.suffix = '.';
            out.typeName = tok().text;
            if (tok().suffix)
                error(tok().pos, "a type name takes no suffix");
            advance();
        }
    }

    // A record type's name after New, First, Last, Each, Type.
    void typeName(TypedName &out, const std::string &after) {
        if (!at(Tok::Ident)) {
            error(tok().pos, "expected a type name after " + after + ", found " + found());
            return;
        }
        out.name = tok().text;
        out.pos = tok().pos;
        if (tok().suffix)
            error(tok().pos, "a type name takes no suffix");
        advance();
    }

    ExprPtr var(const TypedName &name) {
        auto e = node(ExprKind::Var, name.pos);
        e->name = name;
        return e;
    }

    // ---- expressions ----

    ExprPtr expr() {
        return std::move(parseExpr().e);
    }

    // A node over its operands, checked for height: a tree beyond the bound is reported and
    // replaced by a leaf, so that the tree stops growing while the statement is read to its end.
    Sub made(ExprPtr e, int childHeight) {
        Sub s{std::move(e), childHeight + 1};
        if (s.height > MAX_TREE) {
            error(s.e->pos, "expression too complex");
            return Sub{node(ExprKind::IntLit, s.e->pos)};
        }
        return s;
    }

    Sub binary(BinaryOp op, Pos pos, Sub left, Sub right) {
        auto e = node(ExprKind::Binary, pos);
        e->binaryOp = op;
        int h = std::max(left.height, right.height);
        e->left = std::move(left.e);
        e->right = std::move(right.e);
        return made(std::move(e), h);
    }

    Sub unary(UnaryOp op, Pos pos, Sub operand) {
        auto e = node(ExprKind::Unary, pos);
        e->unaryOp = op;
        e->operand = std::move(operand.e);
        return made(std::move(e), operand.height);
    }

    Sub field(Sub operand) {
        advance(); // '\'
        if (!at(Tok::Ident)) {
            error(tok().pos, "expected a field name after '\\', found " + found());
            return operand;
        }
        auto e = node(ExprKind::Field, tok().pos);
        e->name.name = tok().text;
        e->name.suffix = tok().suffix;
        e->name.pos = tok().pos;
        advance();
        e->operand = std::move(operand.e);
        return made(std::move(e), operand.height);
    }

    // "(a, b)" into `out`; gives the height of the tallest argument (0 for none).
    int args(std::vector<ExprPtr> &out) {
        int height = 0;
        advance(); // '('
        if (accept(Tok::RParen))
            return height;
        do {
            Sub a = parseExpr();
            height = std::max(height, a.height);
            out.push_back(std::move(a.e));
        } while (accept(Tok::Comma));
        expect(Tok::RParen);
        return height;
    }

    // Every recursion of the expression parser goes through here: `parse` is read one level
    // deeper, and beyond the bound "nesting too deep" is reported at `pos` and a leaf stands in.
    Sub deeper(Pos pos, Sub (Parser::*parse)()) {
        Nest nest(exprDepth);
        if (exprDepth > MAX_NESTING) {
            error(pos, "nesting too deep");
            return Sub{node(ExprKind::IntLit, pos)};
        }
        return (this->*parse)();
    }

    Sub parseExpr() {
        return deeper(tok().pos, &Parser::parseOr);
    }

    Sub parseOr() {
        Sub left = parseAnd();
        while (at(Tok::KwOr) || at(Tok::KwXor)) {
            BinaryOp op = at(Tok::KwOr) ? BinaryOp::Or : BinaryOp::Xor;
            Pos pos = tok().pos;
            advance();
            left = binary(op, pos, std::move(left), parseAnd());
        }
        return left;
    }

    Sub parseAnd() {
        Sub left = parseNot();
        while (at(Tok::KwAnd)) {
            Pos pos = tok().pos;
            advance();
            left = binary(BinaryOp::And, pos, std::move(left), parseNot());
        }
        return left;
    }

    // Not binds looser than the comparisons: Not a = b is Not (a = b).
    Sub parseNot() {
        if (!at(Tok::KwNot))
            return parseCompare();
        Pos pos = tok().pos;
        advance();
        return unary(UnaryOp::Not, pos, deeper(pos, &Parser::parseNot));
    }

    Sub parseCompare() {
        Sub left = parseAdd();
        for (;;) {
            BinaryOp op;
            switch (tok().kind) {
            case Tok::Eq:
                op = BinaryOp::Eq;
                break;
            case Tok::Ne:
                op = BinaryOp::Ne;
                break;
            case Tok::Lt:
                op = BinaryOp::Lt;
                break;
            case Tok::Gt:
                op = BinaryOp::Gt;
                break;
            case Tok::Le:
                op = BinaryOp::Le;
                break;
            case Tok::Ge:
                op = BinaryOp::Ge;
                break;
            default:
                return left;
            }
            Pos pos = tok().pos;
            advance();
            left = binary(op, pos, std::move(left), parseAdd());
        }
    }

    Sub parseAdd() {
        Sub left = parseMul();
        while (at(Tok::Plus) || at(Tok::Minus)) {
            BinaryOp op = at(Tok::Plus) ? BinaryOp::Add : BinaryOp::Sub;
            Pos pos = tok().pos;
            advance();
            left = binary(op, pos, std::move(left), parseMul());
        }
        return left;
    }

    Sub parseMul() {
        Sub left = parseUnary();
        for (;;) {
            BinaryOp op;
            switch (tok().kind) {
            case Tok::Star:
                op = BinaryOp::Mul;
                break;
            case Tok::Slash:
                op = BinaryOp::Div;
                break;
            case Tok::KwMod:
                op = BinaryOp::Mod;
                break;
            case Tok::KwShl:
                op = BinaryOp::Shl;
                break;
            case Tok::KwShr:
                op = BinaryOp::Shr;
                break;
            case Tok::KwSar:
                op = BinaryOp::Sar;
                break;
            default:
                return left;
            }
            Pos pos = tok().pos;
            advance();
            left = binary(op, pos, std::move(left), parseUnary());
        }
    }

    // A sign binds looser than ^ (-2 ^ 2 is -(2 ^ 2)). Not is accepted here too, with its own
    // reach, so that an operand like "a + Not b" reads as "a + (Not b)".
    Sub parseUnary() {
        Tok k = tok().kind;
        if (k == Tok::KwNot)
            return parseNot();
        if (k != Tok::Minus && k != Tok::Plus && k != Tok::Tilde)
            return parsePow();
        Pos pos = tok().pos;
        // -2147483648: the one literal that needs its sign.
        if (k == Tok::Minus && peek().kind == Tok::IntLit && peek().needsMinus && peek(2).kind != Tok::Caret) {
            advance();
            advance();
            auto e = node(ExprKind::IntLit, pos);
            e->intValue = INT32_MIN;
            return Sub{std::move(e)};
        }
        advance();
        UnaryOp op = k == Tok::Minus ? UnaryOp::Neg : k == Tok::Plus ? UnaryOp::Plus : UnaryOp::BitNot;
        return unary(op, pos, deeper(pos, &Parser::parseUnary));
    }

    // ^ is right-associative, and its right operand may carry a sign: 2 ^ -1.
    Sub parsePow() {
        Sub base = parsePostfix();
        if (!at(Tok::Caret))
            return base;
        Pos pos = tok().pos;
        advance();
        return binary(BinaryOp::Pow, pos, std::move(base), deeper(pos, &Parser::parseUnary));
    }

    Sub parsePostfix() {
        Sub e = parsePrimary();
        while (at(Tok::Backslash))
            e = field(std::move(e));
        return e;
    }

    Sub parsePrimary() {
        const Token &t = tok();
        Pos pos = t.pos;
        ExprPtr e;
        switch (t.kind) {
        case Tok::IntLit:
            if (t.needsMinus)
                literalError(pos, "integer literal too large");
            e = node(ExprKind::IntLit, pos);
            e->intValue = t.intValue;
            advance();
            return Sub{std::move(e)};
        case Tok::FloatLit:
            e = node(ExprKind::FloatLit, pos);
            e->floatValue = t.floatValue;
            advance();
            return Sub{std::move(e)};
        case Tok::StrLit:
            e = node(ExprKind::StrLit, pos);
            e->text = t.text;
            advance();
            return Sub{std::move(e)};
        case Tok::KwTrue:
        case Tok::KwFalse:
            e = node(ExprKind::IntLit, pos);
            e->intValue = t.kind == Tok::KwTrue ? 1 : 0;
            advance();
            return Sub{std::move(e)};
        case Tok::KwPi:
            e = node(ExprKind::FloatLit, pos);
            e->floatValue = 3.14159274f;
            advance();
            return Sub{std::move(e)};
        case Tok::KwNull:
            advance();
            return Sub{node(ExprKind::NullLit, pos)};
        case Tok::LParen: {
            advance();
            Sub inner = parseExpr();
            expect(Tok::RParen);
            return inner;
        }
        case Tok::Ident: {
            TypedName name;
            typedName(name);
            Sub s{var(name)};
            if (at(Tok::LParen)) {
                s.e->kind = ExprKind::Call;
                int h = args(s.e->args);
                s = made(std::move(s.e), h);
            }
            return s;
        }
        case Tok::KwNew:
        case Tok::KwFirst:
        case Tok::KwLast: {
            ExprKind kind = t.kind == Tok::KwNew     ? ExprKind::New
                            : t.kind == Tok::KwFirst ? ExprKind::First
                                                     : ExprKind::Last;
            std::string keyword = describe(t.kind);
            advance();
            e = node(kind, pos);
            typeName(e->name, keyword);
            return Sub{std::move(e)};
        }
        case Tok::KwAfter:
        case Tok::KwBefore: {
            e = node(t.kind == Tok::KwAfter ? ExprKind::After : ExprKind::Before, pos);
            advance();
            Sub operand = deeper(pos, &Parser::parsePostfix);
            e->operand = std::move(operand.e);
            return made(std::move(e), operand.height);
        }
        default:
            error(pos, "expected an expression, found " + found());
            return Sub{node(ExprKind::IntLit, pos)};
        }
    }
};

} // namespace

void parseProgram(SourceSet &sources, int mainFile, Program &program, Diagnostics &diags) {
    Parser parser(sources, program, diags);
    parser.parseFile(mainFile, program.main);
    for (size_t i = 0; i < sources.size(); ++i)
        program.fileNames.push_back(sources.file(static_cast<int>(i)).name);
}

} // namespace kc
