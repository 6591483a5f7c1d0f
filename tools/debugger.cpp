// The console debugger of `korva run --debug`.
//
// It follows the program through its debug hooks: a stack of frames (the main program's, then one
// per function call in progress), each with its current statement and, for a function, the EBP
// its entry stored in the program's frame word. At a statement where it stops (the first one, a
// breakpoint's line, the end of a step, Ctrl+C, the program's own Stop) it pauses the program
// through the Runtime: the program then waits in the runtime window's message loop, which keeps
// the window painted and answers its close box, and every message it takes passes through
// filterMessage, where the debugger reads the commands that have arrived. A runtime error stops
// inside showError, before the program is unwound, so that its variables can still be read.
//
// Commands, one a line, each answered with one line (where: one line per frame):
//   break FILE:LINE | b       breakpoint N at FILE:LINE (the first line with a statement from LINE on)
//   delete N                  deleted N
//   continue | c, step | s, next | n
//                             run on; the answer is the next "stopped at FILE:LINE[ in FUNCTION]",
//                             "error at FILE:LINE: MESSAGE" or "program ended"
//   print NAME | p            NAME = VALUE; NAME may index an array, grid(2,3), and name fields, a\b
//   where | bt                FILE:LINE in FUNCTION per function call, innermost first, then the
//                             main program's FILE:LINE
//   quit | q                  ends the program, also while it runs, as the end of the input does
//
// Commands typed while the program runs wait for its next stop, in order; a quit at their head,
// or the end of the input after them, ends the program at once.
#include "tools/debugger.h"

#include "tools/command_input.h"

#include "compiler/lexer.h"

#include "runtime/lang/strings.h"

#include <korva/program.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace korva {
namespace {

using kc::lower;

volatile sig_atomic_t interrupted = 0; // Ctrl+C: stop at the next statement

void onInterrupt(int) {
    interrupted = 1;
}

void say(const std::string &line) {
    fwrite(line.data(), 1, line.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

bool sameName(const std::string &a, const std::string &b) {
    return lower(a) == lower(b);
}

std::string trim(const std::string &s) {
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// A whole decimal number (with an optional minus sign) that fits in 32 bits.
bool parseInt(const std::string &s, int32_t &value) {
    if (s.empty() || s.size() > 11)
        return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i == s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    if (s[0] == '-')
        v = -v;
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

uint32_t wordAt(uintptr_t address) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
    return v;
}

// The messages of processor faults: the program's stack is already unwound when they are shown.
bool isFault(const char *message) {
    for (const char *fault : {"Illegal memory address", "Illegal instruction", "Integer divide by zero",
                              "Stack overflow!", "Unknown runtime exception"})
        if (strcmp(message, fault) == 0)
            return true;
    return false;
}

// The runtime's routines that give the texts the program itself would get from Str.
struct TextRoutines {
    RtString *(*fromFloat)(float) = nullptr;
    RtString *(*objectText)(RtObject *) = nullptr;
    void (*release)(RtString *) = nullptr;

    std::string take(RtString *s) const {
        std::string text = s ? s->text : std::string();
        if (s)
            release(s);
        return text;
    }
};

// A value read from the program: its type and its 32-bit word.
struct Value {
    kc::DebugType type;
    uint32_t word = 0;
};

class SourceDebugger final : public Debugger {
public:
    SourceDebugger(Runtime &runtime, const kc::DebugInfo &debug, uintptr_t code, TextRoutines text, CommandInput &input)
        : runtime(runtime), debug(debug), tables(debug.tables), code(code), text(text), input(input) {
        frames.push_back({});
    }

    bool initFailed = false;
    bool errorShown = false;

    void *window() override {
        return nullptr;
    }
    void running() override {
        if (!resuming && state == State::Stopped)
            state = State::Running; // the runtime resumed by itself
    }
    void stopped() override {
        if (pausing || state != State::Running)
            return;
        // The program paused itself (Stop).
        stopHere();
    }
    // A stopped program waits in its message loop: every message, and the wake message a new
    // command line posts in particular, gives the commands that have arrived their turn. A
    // running one takes its messages at every statement (the statement hook polls) and in the
    // commands that wait, so that a quit typed while it runs ends it there.
    bool filterMessage(const KvMessage *message) override {
        if (state == State::Stopped || state == State::Running)
            serve();
        return message->message == CommandInput::WAKE_MESSAGE;
    }
    void debugStmt(int32_t file, int32_t line) override {
        // A program's own DebugStmt report (a number that names none of its files) is no statement.
        if (file < 0 || static_cast<size_t>(file) >= debug.files.size())
            return;
        Frame &f = frames.back();
        bool newLine = !f.started || f.file != file || f.line != line;
        f.file = file;
        f.line = line;
        f.started = true;
        bool stop = interrupted;
        if (mode == Mode::Step || (mode == Mode::Next && backFromNext()))
            stop = true;
        if (newLine && breakpointAt(file, line))
            stop = true;
        if (!stop)
            return;
        state = State::Running;
        pausing = true;
        runtime.pause();
        pausing = false;
        stopHere();
    }
    void debugEnter(int32_t function, int32_t file, int32_t line) override {
        Frame f;
        f.function = function;
        f.file = file;
        f.line = line;
        f.ebp = wordAt(code + tables.frameWord);
        f.call = ++calls;
        frames.push_back(f);
    }
    void debugLeave() override {
        if (frames.size() > 1)
            frames.pop_back();
    }
    void showError(const char *message) override {
        fflush(stdout);
        if (strcmp(message, "Error initializing program") == 0) {
            initFailed = true;
            fprintf(stderr, "%s\n", message);
            fflush(stderr);
            return;
        }
        errorShown = true;
        say("error at " + placeOf(frames.back()) + ": " + message);
        // The stack of a program ended by a processor fault is gone: its locals cannot be read.
        stackLive = !isFault(message);
        state = State::AtError;
        std::string line;
        while (state == State::AtError && input.take(line))
            execute(line);
        state = State::Ended;
    }

private:
    // Starting: before the first statement, where the program stops; commands wait for that stop.
    enum class State { Starting, Running, Stopped, AtError, Ended };
    enum class Mode { Step, Next, Continue };

    struct Frame {
        int function = -1; // -1: the main program
        int file = -1, line = 0;
        bool started = false; // a statement of the frame has begun
        uint32_t ebp = 0;
        uint64_t call = 0; // which call: numbered from 1 in the order they began (0: the main program)
    };
    struct Breakpoint {
        int number, file, line;
    };

    // ---- stopping and running ----

    // Ctrl+C typed while the program is stopped takes effect when it runs on.
    void stopHere() {
        interrupted = 0;
        state = State::Stopped;
        const Frame &f = frames.back();
        std::string where = "stopped at " + placeOf(f);
        if (f.function >= 0)
            where += " in " + functionName(f.function);
        say(where);
        serve();
    }

    // Carries out the commands that have arrived. A stopped program takes them all, in order. A
    // running one takes only a quit at their head, or the end of the input after them, which end
    // it at once; any other command waits for the next stop, and the commands after it with it.
    void serve() {
        std::string line;
        while (state == State::Stopped) {
            if (!input.tryTake(line)) {
                if (input.finished())
                    quit();
                return;
            }
            execute(line);
        }
        if (state == State::Running && (input.finished() || (input.peek(line) && isQuit(line))))
            quit();
    }

    // Whether the statement reached ends a `next`: one of the call it was given in, or of a
    // caller once that call has returned (a call made after it, at the same depth, is another).
    bool backFromNext() const {
        return frames.size() < nextDepth || (frames.size() == nextDepth && frames.back().call == nextCall);
    }

    void run(Mode how) {
        if (state == State::AtError) {
            state = State::Ended; // the program ends with its error
            return;
        }
        mode = how;
        nextDepth = frames.size();
        nextCall = frames.back().call;
        state = State::Running;
        resuming = true;
        runtime.resume();
        resuming = false;
    }

    void quit() {
        if (state == State::AtError) {
            state = State::Ended;
            return;
        }
        state = State::Ended;
        runtime.asyncEnd();
    }

    bool breakpointAt(int file, int line) const {
        for (const Breakpoint &b : breakpoints)
            if (b.file == file && b.line == line)
                return true;
        return false;
    }

    // ---- commands ----

    // A command line's first word, in lower case, and the rest.
    static std::string commandOf(const std::string &text, std::string &arg) {
        std::string line = trim(text);
        size_t space = line.find_first_of(" \t");
        arg = space == std::string::npos ? std::string() : trim(line.substr(space));
        return lower(line.substr(0, space));
    }

    static bool isQuit(const std::string &text) {
        std::string arg;
        std::string command = commandOf(text, arg);
        return command == "quit" || command == "q";
    }

    void execute(const std::string &text) {
        std::string arg;
        std::string command = commandOf(text, arg);
        if (command.empty())
            return;
        if (command == "break" || command == "b")
            breakCommand(arg);
        else if (command == "delete" || command == "d")
            deleteCommand(arg);
        else if (command == "continue" || command == "c")
            run(Mode::Continue);
        else if (command == "step" || command == "s")
            run(Mode::Step);
        else if (command == "next" || command == "n")
            run(Mode::Next);
        else if (command == "print" || command == "p")
            printCommand(arg);
        else if (command == "where" || command == "bt")
            whereCommand();
        else if (isQuit(command))
            quit();
        else
            say("unknown command: " + command);
    }

    void breakCommand(const std::string &arg) {
        size_t colon = arg.rfind(':');
        std::string fileText = colon == std::string::npos ? std::string() : trim(arg.substr(0, colon));
        int32_t line;
        if (!parseInt(trim(colon == std::string::npos ? arg : arg.substr(colon + 1)), line)) {
            say("usage: break FILE:LINE");
            return;
        }
        int file = fileText.empty() ? std::max(frames.back().file, 0) : findFile(fileText);
        if (file < 0) {
            say("no file " + fileText + " in the program");
            return;
        }
        static const std::vector<int> none;
        const std::vector<int> &lines = static_cast<size_t>(file) < tables.lines.size() ? tables.lines[file] : none;
        auto at = std::lower_bound(lines.begin(), lines.end(), line);
        if (at == lines.end()) {
            say("no statement at or after " + debug.files[file] + ":" + std::to_string(line));
            return;
        }
        breakpoints.push_back({++lastBreakpoint, file, *at});
        say("breakpoint " + std::to_string(lastBreakpoint) + " at " + debug.files[file] + ":" + std::to_string(*at));
    }

    // A file of the program by its name as the program shows it, or by a path that ends in it.
    int findFile(const std::string &name) const {
        for (size_t i = 0; i < debug.files.size(); ++i)
            if (debug.files[i] == name)
                return static_cast<int>(i);
        int found = -1;
        for (size_t i = 0; i < debug.files.size(); ++i) {
            const std::string &f = debug.files[i];
            bool endsIn = name.size() > f.size() && name.compare(name.size() - f.size(), f.size(), f) == 0 &&
                          name[name.size() - f.size() - 1] == '/';
            bool tail = f.size() > name.size() && f.compare(f.size() - name.size(), name.size(), name) == 0 &&
                        f[f.size() - name.size() - 1] == '/';
            if (endsIn || tail) {
                if (found >= 0)
                    return -1; // ambiguous
                found = static_cast<int>(i);
            }
        }
        return found;
    }

    void deleteCommand(const std::string &arg) {
        int32_t number;
        if (!parseInt(arg, number)) {
            say("usage: delete N");
            return;
        }
        auto it = std::find_if(breakpoints.begin(), breakpoints.end(),
                               [&](const Breakpoint &b) { return b.number == number; });
        if (it == breakpoints.end()) {
            say("no breakpoint " + arg);
            return;
        }
        breakpoints.erase(it);
        say("deleted " + arg);
    }

    void whereCommand() {
        for (size_t i = frames.size(); i-- > 0;) {
            const Frame &f = frames[i];
            std::string line = placeOf(f);
            if (f.function >= 0)
                line += " in " + functionName(f.function);
            say(line);
        }
    }

    void printCommand(const std::string &arg) {
        if (arg.empty()) {
            say("usage: print NAME");
            return;
        }
        Value v;
        std::string error = evaluate(arg, v);
        say(error.empty() ? arg + " = " + show(v) : error);
    }

    // ---- reading the program's values ----

    // NAME, NAME(INDEX, ...) and either followed by \FIELD ...; an index is a number or an
    // integer variable. Gives an error text, or "" with the value.
    std::string evaluate(const std::string &expr, Value &out) {
        size_t i = 0;
        auto skipSpaces = [&] {
            while (i < expr.size() && (expr[i] == ' ' || expr[i] == '\t'))
                ++i;
        };
        auto name = [&] {
            skipSpaces();
            size_t start = i;
            while (i < expr.size() && (isalnum(static_cast<unsigned char>(expr[i])) || expr[i] == '_'))
                ++i;
            std::string n = expr.substr(start, i - start);
            if (i < expr.size() && (expr[i] == '%' || expr[i] == '#' || expr[i] == '$'))
                ++i; // a type suffix says nothing more
            return n;
        };
        std::string first = name();
        if (first.empty() || isdigit(static_cast<unsigned char>(first[0])))
            return "cannot read " + expr;
        skipSpaces();
        std::string error;
        if (i < expr.size() && expr[i] == '(') {
            ++i;
            std::vector<int32_t> indexes;
            for (;;) {
                skipSpaces();
                size_t start = i;
                while (i < expr.size() && expr[i] != ',' && expr[i] != ')')
                    ++i;
                if (i == expr.size())
                    return "cannot read " + expr;
                std::string index = trim(expr.substr(start, i - start));
                int32_t value;
                if (!parseInt(index, value)) {
                    Value v;
                    error = variable(index, v);
                    if (!error.empty())
                        return error;
                    if (v.type.base != kc::DebugType::Int)
                        return index + " is not an integer";
                    value = static_cast<int32_t>(v.word);
                }
                indexes.push_back(value);
                if (expr[i++] == ')')
                    break;
            }
            error = element(first, indexes, out);
        } else {
            error = variable(first, out);
        }
        if (!error.empty())
            return error;
        for (skipSpaces(); i < expr.size() && expr[i] == '\\'; skipSpaces()) {
            ++i;
            std::string fieldName = name();
            error = field(out, fieldName);
            if (!error.empty())
                return error;
        }
        if (i != expr.size())
            return "cannot read " + expr;
        return {};
    }

    // A local of the current function, a global or a main-program variable.
    std::string variable(const std::string &nameText, Value &out) {
        std::string n = nameText;
        while (!n.empty() && (n.back() == '%' || n.back() == '#' || n.back() == '$'))
            n.pop_back();
        const Frame &f = frames.back();
        if (f.function >= 0 && static_cast<size_t>(f.function) < tables.locals.size()) {
            for (const kc::DebugVariable &v : tables.locals[f.function]) {
                if (!sameName(v.name, n))
                    continue;
                if (!stackLive)
                    return "the locals of " + functionName(f.function) + " are gone after a processor fault";
                out = {v.type, v.touched ? wordAt(f.ebp + static_cast<uint32_t>(v.at)) : 0u};
                return {};
            }
        }
        for (const auto *list : {&tables.globals, &tables.mainVariables})
            for (const kc::DebugVariable &v : *list)
                if (sameName(v.name, n)) {
                    out = {v.type, wordAt(code + static_cast<uint32_t>(v.at))};
                    return {};
                }
        return "no variable " + nameText + " here";
    }

    std::string element(const std::string &n, const std::vector<int32_t> &indexes, Value &out) {
        for (const kc::DebugArray &a : tables.arrays) {
            if (!sameName(a.name, n))
                continue;
            if (indexes.size() != static_cast<size_t>(a.dims))
                return n + " has " + std::to_string(a.dims) + (a.dims == 1 ? " dimension" : " dimensions");
            uintptr_t descriptor = code + a.descriptor;
            // Element (i0, i1, ...) is storage[i0 + i1 * dims[0] + i2 * dims[1] + ...].
            uint32_t offset = 0;
            for (size_t d = 0; d < indexes.size(); ++d) {
                uint32_t count = wordAt(code + a.counts + 4 * d);
                if (indexes[d] < 0 || static_cast<uint32_t>(indexes[d]) >= count)
                    return "Array index out of bounds";
                uint32_t stride = d == 0 ? 1 : wordAt(descriptor + 12 + 4 * (d - 1));
                offset += static_cast<uint32_t>(indexes[d]) * stride;
            }
            uint32_t storage = wordAt(descriptor);
            if (storage == 0)
                return "Array index out of bounds";
            out = {a.element, wordAt(storage + 4 * offset)};
            return {};
        }
        return "no array " + n;
    }

    std::string field(Value &v, const std::string &fieldName) {
        if (v.type.base != kc::DebugType::Object || v.type.record < 0 ||
            static_cast<size_t>(v.type.record) >= tables.records.size())
            return "not an object: no field " + fieldName;
        const kc::DebugRecord &r = tables.records[v.type.record];
        auto *object = reinterpret_cast<RtObject *>(static_cast<uintptr_t>(v.word));
        for (size_t i = 0; i < r.fields.size(); ++i) {
            if (!sameName(r.fields[i].name, fieldName))
                continue;
            if (!object || !object->fields)
                return "Object does not exist";
            v = {r.fields[i].type, static_cast<uint32_t>(object->fields[i])};
            return {};
        }
        return r.name + " has no field " + fieldName;
    }

    std::string show(const Value &v) const {
        switch (v.type.base) {
        case kc::DebugType::Int:
            return std::to_string(static_cast<int32_t>(v.word));
        case kc::DebugType::Float: {
            float f;
            memcpy(&f, &v.word, sizeof f);
            return text.take(text.fromFloat(f));
        }
        case kc::DebugType::String: {
            auto *s = reinterpret_cast<RtString *>(static_cast<uintptr_t>(v.word));
            return "\"" + (s ? s->text : std::string()) + "\"";
        }
        case kc::DebugType::Object:
            return text.take(text.objectText(reinterpret_cast<RtObject *>(static_cast<uintptr_t>(v.word))));
        }
        return {};
    }

    // ---- names of places ----

    // "FILE:LINE" of a frame's current statement ("?" before the program's first one).
    std::string placeOf(const Frame &f) const {
        if (f.file < 0 || static_cast<size_t>(f.file) >= debug.files.size())
            return "?";
        return debug.files[f.file] + ":" + std::to_string(f.line);
    }

    std::string functionName(int function) const {
        if (function < 0 || static_cast<size_t>(function) >= debug.functions.size())
            return "?";
        return debug.functions[function];
    }

    Runtime &runtime;
    const kc::DebugInfo &debug;
    const kc::DebugTables &tables;
    uintptr_t code;
    TextRoutines text;
    CommandInput &input;

    std::vector<Frame> frames;
    std::vector<Breakpoint> breakpoints;
    int lastBreakpoint = 0;
    State state = State::Starting;
    Mode mode = Mode::Step; // the first statement stops
    size_t nextDepth = 0;   // Mode::Next: the number of frames when it was given ...
    uint64_t nextCall = 0;  // ... and the call of the innermost one
    uint64_t calls = 0;     // calls begun so far
    bool pausing = false;   // the debugger itself is pausing the program
    bool resuming = false;  // the debugger itself is resuming it
    bool stackLive = true;
};

template <typename F>
bool findRoutine(const std::vector<std::pair<std::string, uint32_t>> &symbols, const char *name, F &routine) {
    for (const auto &[symbol, address] : symbols)
        if (symbol == name) {
            routine = reinterpret_cast<F>(static_cast<uintptr_t>(address));
            return true;
        }
    fprintf(stderr, "korva: the runtime has no %s\n", name);
    return false;
}

} // namespace

int runDebugger(Runtime &runtime, void (*postMessage)(const KvMessage *), KvEntry entry, bool fullScreen,
                const kc::DebugInfo &debug, const std::vector<std::pair<std::string, uint32_t>> &runtimeSymbols) {
    TextRoutines text;
    if (!findRoutine(runtimeSymbols, "_kvStrFromFloat", text.fromFloat) ||
        !findRoutine(runtimeSymbols, "_kvObjToStr", text.objectText) ||
        !findRoutine(runtimeSymbols, "_kvStrRelease", text.release))
        return 3;
    // Ctrl+C is taken by the command reader's thread alone: the program's thread and the threads
    // the runtime starts (they inherit this thread's mask) go on undisturbed.
    struct sigaction onCtrlC;
    struct sigaction previous;
    memset(&onCtrlC, 0, sizeof onCtrlC);
    onCtrlC.sa_handler = onInterrupt;
    onCtrlC.sa_flags = SA_RESTART;
    sigemptyset(&onCtrlC.sa_mask);
    sigaction(SIGINT, &onCtrlC, &previous);
    sigset_t ctrlC, previousMask;
    sigemptyset(&ctrlC);
    sigaddset(&ctrlC, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ctrlC, &previousMask);
    CommandInput &input = CommandInput::start();
    input.wakeWith(postMessage);

    SourceDebugger debugger(runtime, debug, reinterpret_cast<uintptr_t>(entry), text, input);
    runtime.execute(entry, &debugger, fullScreen);
    input.wakeWith(nullptr);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    sigaction(SIGINT, &previous, nullptr);
    if (debugger.initFailed)
        return 3;
    say("program ended");
    return debugger.errorShown ? 2 : 0;
}

} // namespace korva
