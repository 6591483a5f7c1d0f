// The symbol index: declarations are taken from the checked program's tables (types, functions
// with their variables and labels, globals, main-program variables, arrays) and from its Const
// statements; then every statement and expression is walked for the names written in it, each
// recorded with what the checker resolved it to. Constants leave no trace in expressions (the
// checker puts their values in their place): a name that is a constant is looked up by name.
#include "compiler/symbols.h"
#include "compiler/lexer.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <unordered_map>

namespace kc {

namespace {

// A float as a reader would write it in source ("0.5", "2.0").
std::string shortFloat(float v) {
    // With no format or precision given, std::to_chars writes the shortest text that reads back as
    // the same float.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    // Text with no point, exponent or inf/nan letters would read as an integer, so ".0" is added:
    // 2 gives "2.0", while 0.5 stays "0.5".
    if (s.find_first_of(".ein") == std::string::npos)
        s += ".0";
    return s;
}

// A constant (a literal, or Null converted to an object type) as source writes it.
std::string constantText(const Expr &e) {
    switch (e.kind) {
    case ExprKind::IntLit:
        return std::to_string(e.intValue);
    case ExprKind::FloatLit:
        return shortFloat(e.floatValue);
    case ExprKind::StrLit:
        return "\"" + e.text + "\"";
    default:
        return "Null";
    }
}

// The '.' suffix marks an object type and is written with its type name, as in ".Alien"; any other
// suffix character is written as itself, and 0 means no suffix.
std::string suffixOf(const TypedName &n) {
    if (n.suffix == '.')
        return "." + n.typeName;
    return n.suffix ? std::string(1, n.suffix) : std::string();
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Places compare by file, then line, then column.
bool before(Pos a, Pos b) {
    return std::tie(a.file, a.line, a.col) < std::tie(b.file, b.line, b.col);
}

} // namespace

std::string functionSignature(const Function &f) {
    std::string s = f.name.name + suffixOf(f.name) + "(";
    for (size_t i = 0; i < f.params.size(); ++i) {
        const Param &p = f.params[i];
        s += (i ? ", " : "") + p.name.name + suffixOf(p.name);
        if (p.defaultValue)
            s += " = " + constantText(*p.defaultValue);
    }
    return s + ")";
}

class SymbolIndex::Builder {
public:
    Builder(SymbolIndex &index, const Program &program, const SourceSet &sources)
        : index(index), program(program), sources(sources) {
    }

    // Every declaration is added before any body is walked, so the walk can turn each resolved
    // declaration pointer into a symbol index through the maps.
    void run() {
        // typeText looks a type's name up in this list by the type's index.
        for (const auto &t : program.types)
            index.typeNames.push_back(t->name);
        declareTypes();
        declareFunctions();
        for (const auto &v : program.globals)
            declareVariable(*v, SymbolKind::Global, -1);
        for (const auto &v : program.mainVariables)
            declareVariable(*v, SymbolKind::Variable, -1);
        for (const auto &a : program.arrays) {
            Symbol s;
            s.kind = SymbolKind::Array;
            s.name = a->name;
            s.type = a->element;
            s.pos = a->pos;
            s.dims = a->dims;
            // Dim statements and element expressions later find the array's symbol through
            // arraySymbols, keyed by the declaration pointer.
            arraySymbols[a.get()] = add(std::move(s), index.arrays, lower(a->name));
        }
        for (const auto &l : program.mainLabels)
            declareLabel(*l, -1);
        // Constants come from every body before the walk, since the walk sees no trace of them in
        // expressions.
        constants(program.main);
        for (const auto &f : program.functions)
            constants(f->body);

        block(program.main);
        for (const auto &f : program.functions)
            block(f->body);
        // References are gathered in walk order; the stable sort puts them in source order, as
        // referenceAt's binary search requires, and keeps references at equal places in the order
        // they were recorded.
        std::stable_sort(index.references.begin(), index.references.end(),
                         [](const Reference &a, const Reference &b) { return before(a.pos, b.pos); });
    }

private:
    SymbolIndex &index;
    const Program &program;
    const SourceSet &sources;
    std::unordered_map<const Variable *, int> variableSymbols;
    std::unordered_map<const Label *, int> labelSymbols;
    std::unordered_map<const ArrayDecl *, int> arraySymbols;
    std::vector<int> functionSymbols, typeSymbols;
    // This is a per-file cache of line-start offsets. It is mutable because locate, which fills
    // it, is const.
    mutable std::map<int, std::vector<size_t>> starts;

    // Adds a symbol; the first of a name is the one its table keeps (a later one is an error the
    // checker reports).
    template <typename Key>
    int add(Symbol s, std::map<Key, int> &table, Key key) {
        // The symbol is always appended, but emplace leaves an existing key alone: a later
        // duplicate keeps its own index and is never found by name.
        int i = static_cast<int>(index.symbols_.size());
        index.symbols_.push_back(std::move(s));
        table.emplace(std::move(key), i);
        return i;
    }

    void reference(Pos pos, size_t length, int symbol, const Command *command = nullptr) {
        // Places with no file are dropped, and so are unresolved names unless they stand for a
        // command.
        if (pos.file < 0 || (symbol < 0 && !command))
            return;
        index.references.push_back({pos, static_cast<int>(length), symbol, command});
    }

    // A name with its type suffix, and the record type after a '.' suffix.
    void name(const TypedName &n, int symbol) {
        // The length counts a one-character suffix but not a '.' suffix; the type name after the
        // '.' gets its own reference, searched for from the column just past the name.
        reference(n.pos, n.name.size() + (n.suffix && n.suffix != '.' ? 1 : 0), symbol);
        if (n.suffix == '.')
            typeName(locate(Pos{n.pos.file, n.pos.line, n.pos.col + static_cast<int>(n.name.size())}, n.typeName),
                     n.typeName);
    }

    void typeName(Pos pos, const std::string &written) {
        reference(pos, written.size(), index.findType(written));
    }

    // Where each line of a file starts (the first after a byte order mark, as columns count).
    const std::vector<size_t> &lineStarts(int file) const {
        // try_emplace computes the line starts only on the first request for a file.
        auto [it, added] = starts.try_emplace(file);
        if (added) {
            const std::string &text = sources.file(file).text;
            // Starting the first line after the three-byte mark makes column 1 the first byte
            // after it, as the columns count.
            it->second.push_back(text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0);
            for (size_t i = 0; i < text.size(); ++i)
                if (text[i] == '\n')
                    it->second.push_back(i + 1);
        }
        return it->second;
    }

    // Where `name` is next written on the line of `from`, at or after it (a whole word, in any
    // case); `from` itself when it is not.
    Pos locate(Pos from, std::string_view name) const {
        // An unknown file or line, or an empty name, leaves the place unchanged.
        if (from.file < 0 || static_cast<size_t>(from.file) >= sources.size() || name.empty())
            return from;
        const std::string &text = sources.file(from.file).text;
        const std::vector<size_t> &starts = lineStarts(from.file);
        if (from.line < 1 || static_cast<size_t>(from.line) > starts.size())
            return from;
        size_t lineStart = starts[static_cast<size_t>(from.line) - 1];
        // On the last line find returns npos, and min clamps the end to the text size.
        size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        std::string key = lower(name);
        // The search starts at the column's offset (columns are 1-based) and compares in lower
        // case; for example, locating "Alien" from column 5 of "Type Alien" starts at the space
        // and matches at column 6.
        for (size_t i = lineStart + static_cast<size_t>(std::max(from.col - 1, 0)); i + key.size() <= lineEnd; ++i) {
            if (lower(std::string_view(text).substr(i, key.size())) != key)
                continue;
            // The word test keeps "Al" from matching inside "Alien".
            bool startsWord = i == lineStart || !isNameChar(text[i - 1]);
            bool endsWord = i + key.size() == lineEnd || !isNameChar(text[i + key.size()]);
            if (startsWord && endsWord)
                return Pos{from.file, from.line, static_cast<int>(i - lineStart) + 1};
        }
        return from;
    }

    void declareTypes() {
        for (const auto &t : program.types) {
            Symbol s;
            s.kind = SymbolKind::Type;
            s.name = t->name;
            s.type = Type::of(BaseType::Object, t->index);
            // t->pos is where the keyword stands; +4 skips the four letters of "Type" before
            // looking for the name.
            s.pos = locate(Pos{t->pos.file, t->pos.line, t->pos.col + 4}, t->name); // after "Type"
            s.typeIndex = t->index;
            int symbol = add(std::move(s), index.types, lower(t->name));
            typeSymbols.push_back(symbol);
            // The declaration itself is recorded as a reference, so a place on the declared name
            // also resolves to its symbol.
            reference(index.symbols_[static_cast<size_t>(symbol)].pos, t->name.size(), symbol);
        }
        for (const auto &t : program.types) {
            for (const FieldDecl &f : t->fields) {
                Symbol s;
                s.kind = SymbolKind::Field;
                s.name = f.name.name;
                s.type = f.type;
                s.pos = f.name.pos;
                s.typeIndex = t->index;
                // Fields are keyed by type index and lower-case name, so a field name used in two
                // types gives two separate entries.
                name(f.name, add(std::move(s), index.fields, std::make_pair(t->index, lower(f.name.name))));
            }
        }
    }

    void declareFunctions() {
        for (const auto &f : program.functions) {
            Symbol s;
            s.kind = SymbolKind::Function;
            s.name = f->name.name;
            s.type = f->result;
            // A function whose name has no place is placed at the function itself and gets no name
            // reference.
            s.pos = f->name.pos.file >= 0 ? f->name.pos : f->pos;
            s.end = f->end;
            s.function = f->index;
            s.detail = functionSignature(*f);
            int symbol = add(std::move(s), index.functions, lower(f->name.name));
            functionSymbols.push_back(symbol);
            // functionSpans follows program.functions, and functionAt returns a position in this
            // list.
            index.functionSpans.push_back({f->pos, f->end});
            if (f->name.pos.file >= 0)
                name(f->name, symbol);
            for (const Param &p : f->params) {
                if (!p.var)
                    continue;
                // Parameters are declared first, as Param; the storage test below skips them in
                // f->variables, and the cache in declareVariable would return their existing
                // symbol anyway.
                int param = declareVariable(*p.var, SymbolKind::Param, f->index);
                name(p.name, param);
            }
            for (const auto &v : f->variables)
                if (v->storage != Storage::Param)
                    declareVariable(*v, SymbolKind::Variable, f->index);
            for (const auto &l : f->labels)
                declareLabel(*l, f->index);
        }
    }

    int declareVariable(const Variable &v, SymbolKind kind, int function) {
        // Each Variable gets exactly one symbol; a repeated call returns the one made first.
        auto known = variableSymbols.find(&v);
        if (known != variableSymbols.end())
            return known->second;
        Symbol s;
        s.kind = kind;
        s.name = v.name;
        s.type = v.type;
        s.pos = v.pos;
        s.function = function;
        // Globals are keyed by name alone, and every other variable by function index and name,
        // with -1 for the main program.
        int symbol = kind == SymbolKind::Global
                         ? add(std::move(s), index.globals, lower(v.name))
                         : add(std::move(s), index.variables, std::make_pair(function, lower(v.name)));
        variableSymbols[&v] = symbol;
        return symbol;
    }

    void declareLabel(const Label &l, int function) {
        Symbol s;
        s.kind = SymbolKind::Label;
        s.name = l.name;
        // l.pos is at the label's '.', so the search for the name starts one column later.
        s.pos = locate(Pos{l.pos.file, l.pos.line, l.pos.col + 1}, l.name); // after the '.'
        s.function = function;
        Pos at = s.pos;
        int symbol = add(std::move(s), index.labels, std::make_pair(function, lower(l.name)));
        labelSymbols[&l] = symbol;
        reference(at, l.name.size(), symbol);
    }

    // Every Const statement anywhere: a constant counts for the whole program.
    void constants(const Block &b) {
        for (const auto &st : b) {
            if (!st)
                continue;
            if (st->kind == StmtKind::Const) {
                for (const Decl &d : st->decls) {
                    Symbol s;
                    s.kind = SymbolKind::Const;
                    s.name = d.name.name;
                    s.pos = d.name.pos;
                    // Only a literal initialiser gives the constant a type and a detail text; any
                    // other keeps the default type and an empty detail.
                    if (d.init && (d.init->kind == ExprKind::IntLit || d.init->kind == ExprKind::FloatLit ||
                                   d.init->kind == ExprKind::StrLit)) {
                        s.type = d.init->type;
                        s.detail = constantText(*d.init);
                    }
                    name(d.name, add(std::move(s), index.consts, lower(d.name.name)));
                }
            }
            constants(st->body);
            constants(st->elseBody);
            for (const Case &c : st->cases)
                constants(c.body);
        }
    }

    // This returns -1 for a variable that was never declared, and the reference is then dropped.
    int symbolOf(const Variable *v) const {
        auto it = variableSymbols.find(v);
        return it == variableSymbols.end() ? -1 : it->second;
    }

    int symbolOf(const Label *l) const {
        auto it = labelSymbols.find(l);
        return it == labelSymbols.end() ? -1 : it->second;
    }

    void block(const Block &b) {
        for (const auto &st : b)
            if (st)
                stmt(*st);
    }

    void stmt(const Stmt &s) {
        // A statement's own expressions are walked before its kind-specific names and its nested
        // blocks.
        for (const ExprPtr *e : {&s.expr, &s.target, &s.limit, &s.step})
            expr(e->get());
        for (const ExprPtr &e : s.args)
            expr(e.get());
        for (const ExprPtr &e : s.targets)
            expr(e.get());
        switch (s.kind) {
        case StmtKind::Goto:
        case StmtKind::Gosub:
        case StmtKind::Restore:
            // A jump target gets a reference only when the checker resolved its label.
            if (s.label)
                reference(s.name.pos, s.name.name.size(), symbolOf(s.label));
            break;
        case StmtKind::ForEach:
        case StmtKind::DeleteEach:
            // The name in ForEach and Delete Each is a type name.
            typeName(s.name.pos, s.name.name);
            break;
        case StmtKind::Dim:
            if (s.array) {
                auto it = arraySymbols.find(s.array);
                name(s.name, it == arraySymbols.end() ? -1 : it->second);
            }
            break;
        case StmtKind::Local:
        case StmtKind::Global:
            for (const Decl &d : s.decls) {
                // Local and Global declarations refer to the variable the checker bound to each
                // name, and their initialisers are walked as well.
                name(d.name, symbolOf(d.var));
                expr(d.init.get());
            }
            break;
        default:
            break;
        }
        block(s.body);
        block(s.elseBody);
        for (const Case &c : s.cases) {
            for (const ExprPtr &v : c.values)
                expr(v.get());
            block(c.body);
        }
    }

    void expr(const Expr *e) {
        if (!e)
            return;
        // The reference goes where the name is written when that is known, otherwise at the
        // expression.
        Pos at = e->name.pos.file >= 0 ? e->name.pos : e->pos;
        // This length is counted the same way as in name().
        size_t length = e->name.name.size() + (e->name.suffix && e->name.suffix != '.' ? 1 : 0);
        switch (e->kind) {
        case ExprKind::Var:
            if (e->var)
                name(e->name, symbolOf(e->var));
            break;
        case ExprKind::Call:
            if (e->callee == CalleeKind::Function && e->function)
                reference(at, length, functionSymbols[static_cast<size_t>(e->function->index)]);
            else if (e->callee == CalleeKind::Command)
                reference(at, length, -1, e->command);
            break;
        case ExprKind::Element:
            if (e->array) {
                auto it = arraySymbols.find(e->array);
                reference(at, length, it == arraySymbols.end() ? -1 : it->second);
            }
            break;
        case ExprKind::Field:
            // A field reference needs an object operand and a field the checker resolved; it is
            // looked up by the operand's type index and the written name.
            if (e->operand && e->operand->type.base == BaseType::Object && e->fieldIndex >= 0)
                reference(at, length, index.findField(e->operand->type.typeIndex, e->name.name));
            break;
        case ExprKind::New:
        case ExprKind::First:
        case ExprKind::Last:
            // New, First and Last name a type, and that name is resolved like any type name.
            typeName(at, e->name.name);
            break;
        default:
            break;
        }
        // Every sub-expression is walked, whatever the kind of this one.
        expr(e->operand.get());
        expr(e->left.get());
        expr(e->right.get());
        for (const ExprPtr &a : e->args)
            expr(a.get());
    }
};

void SymbolIndex::build(const Program &program, const SourceSet &sources) {
    *this = SymbolIndex();
    // The index is reset first, so building twice leaves no symbols from the earlier program.
    Builder(*this, program, sources).run();
}

const Reference *SymbolIndex::referenceAt(Pos pos) const {
    // The last reference starting at or before pos, if pos is inside it.
    auto it = std::upper_bound(references.begin(), references.end(), pos,
                               [](Pos p, const Reference &r) { return before(p, r.pos); });
    // upper_bound gives the first reference starting after pos, and the loop steps back along the
    // same line. Example: references at column 3 (length 5) and column 10, with pos at column 6.
    // The search lands on the column-10 entry, steps back to column 3, and 6 < 8 matches. Column 9
    // fails that entry and steps back further.
    while (it != references.begin()) {
        --it;
        if (it->pos.file != pos.file || it->pos.line != pos.line)
            return nullptr;
        if (pos.col < it->pos.col + it->length)
            return &*it;
    }
    return nullptr;
}

int SymbolIndex::functionAt(Pos pos) const {
    for (size_t i = 0; i < functionSpans.size(); ++i) {
        const auto &[start, end] = functionSpans[i];
        // Pos matches when it is in the start's file, not before the start, and either the end
        // lies in another file or pos is on or above the end's line; the first function that
        // matches wins.
        if (start.file == pos.file && !before(pos, start) && (pos.file != end.file || pos.line <= end.line))
            return static_cast<int>(i);
    }
    return -1;
}

namespace {

template <typename Key>
int lookup(const std::map<Key, int> &table, const Key &key) {
    auto it = table.find(key);
    // A missing key gives -1, which every find method passes on.
    return it == table.end() ? -1 : it->second;
}

} // namespace

int SymbolIndex::findFunction(std::string_view name) const {
    return lookup(functions, lower(name));
}

int SymbolIndex::findType(std::string_view name) const {
    return lookup(types, lower(name));
}

int SymbolIndex::findArray(std::string_view name) const {
    return lookup(arrays, lower(name));
}

int SymbolIndex::findConst(std::string_view name) const {
    return lookup(consts, lower(name));
}

int SymbolIndex::findField(int typeIndex, std::string_view name) const {
    return lookup(fields, std::make_pair(typeIndex, lower(name)));
}

int SymbolIndex::findLabel(std::string_view name, int function) const {
    return lookup(labels, std::make_pair(function, lower(name)));
}

int SymbolIndex::findVariable(std::string_view name, int function) const {
    std::string key = lower(name);
    // A constant comes first, since the checker put its value in place of the name; then the
    // scope's own variable; then a global.
    int found = lookup(consts, key);
    if (found < 0)
        found = lookup(variables, std::make_pair(function, key));
    if (found < 0)
        found = lookup(globals, key);
    return found;
}

std::vector<int> SymbolIndex::fieldsOf(int typeIndex) const {
    std::vector<int> out;
    // This is a linear scan in symbol order, which for one type is its field order.
    for (size_t i = 0; i < symbols_.size(); ++i)
        if (symbols_[i].kind == SymbolKind::Field && symbols_[i].typeIndex == typeIndex)
            out.push_back(static_cast<int>(i));
    return out;
}

std::vector<int> SymbolIndex::variablesOf(int function) const {
    std::vector<int> out;
    for (size_t i = 0; i < symbols_.size(); ++i) {
        const Symbol &s = symbols_[i];
        // Only Variable and Param symbols are taken; globals have their own kind and are left out.
        if ((s.kind == SymbolKind::Variable || s.kind == SymbolKind::Param) && s.function == function)
            out.push_back(static_cast<int>(i));
    }
    return out;
}

std::string SymbolIndex::typeText(Type t) const {
    switch (t.base) {
    case BaseType::Int:
        return "integer";
    case BaseType::Float:
        return "float";
    case BaseType::String:
        return "string";
    case BaseType::Object:
        // An object type whose index has no name falls back to "object".
        return t.typeIndex >= 0 && static_cast<size_t>(t.typeIndex) < typeNames.size()
                   ? typeNames[static_cast<size_t>(t.typeIndex)]
                   : "object";
    case BaseType::Null:
        return "Null";
    default:
        return "";
    }
}

std::string SymbolIndex::typeSuffix(Type t) const {
    switch (t.base) {
    case BaseType::Int:
        return "%";
    case BaseType::Float:
        return "#";
    case BaseType::String:
        return "$";
    case BaseType::Object:
        // An object type is written as '.' followed by its type name.
        return "." + typeText(t);
    default:
        return "";
    }
}

} // namespace kc
