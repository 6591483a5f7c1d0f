// korva-randprog: random Korva Basic programs, each compiled and run in several ways that must give
// the same output, since the language leaves nothing undefined. A disagreement is reported with its
// seed and the program cut down to what still disagrees.
//
//   korva-randprog [--seed S] [--count N | --seconds T] [--no-reduce] [--save DIR] [--timeout S]
//                  [--ways N,N...] [--tame]
//   korva-randprog --show SEED [--way N] [--tame]     the program of a seed, as way N writes it
//
// Programs are compiled here (the compiler is linked in) and run by the runtime library next to
// this tool, in a child process that starts the runtime once and runs image after image, each
// writing to a file of its own through the program's stream on /dev/stdout. A child that faults or
// hangs (an alarm ends it) costs only the image it was running; a new child runs the rest.
#include "compiler/compiler.h"
#include "runtime/core/linker.h"
#include "tests/random/program.h"

#include <korva/runtime.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using randprog::Literals;
using randprog::Program;

// The ways a program is compiled and run; every one must give the output of the first. A new code
// generator is one more line here (and a field saying which generator).
struct Way {
    const char *name;
    Literals literals;
    bool debugHooks;
};
constexpr Way WAYS[] = {
    {"folded, debug hooks", Literals::Inline, true},
    {"variables, debug hooks", Literals::Globals, true},
    {"folded", Literals::Inline, false},
    {"variables", Literals::Globals, false},
    {"constants", Literals::Consts, false},
    {"half folded", Literals::Mixed, false},
};
constexpr size_t WAY_COUNT = std::size(WAYS);

int timeoutSeconds = 30;
// Set by Ctrl+C or SIGTERM: the run ends after the program in progress, with its summary.
volatile sig_atomic_t stopRequested = 0;
double compileSeconds = 0, runSeconds = 0; // where the time goes

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ownDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

std::string readFile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

void writeText(const std::string &name, const std::string &text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
}

// The runtime library, its command set and link table.
struct Host {
    Runtime *runtime = nullptr;
    kc::CommandSet commands;
    std::map<std::string, uint32_t> table;
    std::string dir; // scratch files of the runs
};

bool loadHost(Host &host) {
    std::string lib = ownDirectory() + "/libkorvaruntime.so";
    void *handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        fprintf(stderr, "korva-randprog: cannot load the runtime: %s\n", dlerror());
        return false;
    }
    auto get = reinterpret_cast<Runtime *(*)()>(dlsym(handle, "runtimeGetRuntime"));
    if (!get) {
        fprintf(stderr, "korva-randprog: %s does not export runtimeGetRuntime\n", lib.c_str());
        return false;
    }
    host.runtime = get();
    auto symbols = linker::runtimeSymbols(*host.runtime);
    std::vector<std::string> names;
    for (const auto &sym : symbols)
        names.push_back(sym.first);
    host.commands = kc::CommandSet::fromSymbols(names);
    host.table = linker::linkTable(symbols);
    char dir[] = "/tmp/korva-randprog-XXXXXX";
    if (!mkdtemp(dir)) {
        perror("korva-randprog: mkdtemp");
        return false;
    }
    host.dir = dir;
    return true;
}

// Records the runtime error that ends a program; the hooks are not followed.
class ErrorRecorder final : public Debugger {
public:
    std::string error;

    void *window() override {
        return nullptr;
    }
    void running() override {
    }
    void stopped() override {
    }
    bool filterMessage(const KvMessage *) override {
        return false;
    }
    void debugStmt(int32_t, int32_t) override {
    }
    void debugEnter(int32_t, int32_t, int32_t) override {
    }
    void debugLeave() override {
    }
    void showError(const char *text) override {
        error += text;
    }
};

// One way's result: what the program wrote, then how it ended when it did not end normally.
struct Outcome {
    enum Kind { Ended, RuntimeError, Killed, CompileError } kind = Ended;
    std::string text;
};

std::string outPath(const Host &host, size_t i) {
    return host.dir + "/out" + std::to_string(i);
}
std::string endPath(const Host &host, size_t i) {
    return host.dir + "/end" + std::to_string(i);
}

bool readAll(int fd, void *data, size_t size) {
    auto *p = static_cast<uint8_t *>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void *data, size_t size) {
    auto *p = static_cast<const uint8_t *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The child: starts the runtime once, then runs the images it is sent (a slot number, a size and
// the bytes each) until its input ends. After each it writes the slot number back. The alarm ends
// a program that runs too long, and the child with it.
[[noreturn]] void serve(Host &host, int in, int out) {
    int err = open((host.dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0)
        dup2(err, 2);
    host.runtime->startup(nullptr);
    uint32_t slot, size;
    while (readAll(in, &slot, 4) && readAll(in, &size, 4)) {
        std::vector<uint8_t> image(size);
        if (!readAll(in, image.data(), size))
            break;
        int fd = open(outPath(host, slot).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            _exit(3);
        dup2(fd, 1);
        close(fd);
        alarm(static_cast<unsigned>(timeoutSeconds));
        linker::Result linked = linker::link(image.data(), image.size(), host.table);
        ErrorRecorder recorder;
        if (linked.status == linker::Result::Linked)
            host.runtime->execute(reinterpret_cast<KvEntry>(linked.entry), &recorder, false);
        else
            recorder.error = "cannot link: " + linked.detail;
        alarm(0);
        writeText(endPath(host, slot), recorder.error);
        if (!writeAll(out, &slot, 4))
            break;
    }
    host.runtime->shutdown();
    _exit(0);
}

std::string describeStatus(int status) {
    if (WIFSIGNALED(status))
        return WTERMSIG(status) == SIGALRM ? "no end within " + std::to_string(timeoutSeconds) + " s"
                                           : std::string("killed by ") + strsignal(WTERMSIG(status));
    return "the runner ended with status " + std::to_string(WEXITSTATUS(status));
}

// The child process that runs programs. It is started again after it dies and after every
// RESTART_AFTER images, since linked code is never freed.
class Runner {
public:
    explicit Runner(Host &host) : host(host) {
    }
    ~Runner() {
        stop();
    }

    // Runs the images (an empty one is skipped) and fills in their outcomes.
    void run(const std::vector<std::vector<uint8_t>> &images, std::vector<Outcome> &outcomes) {
        std::vector<uint32_t> pending;
        for (size_t i = 0; i < images.size(); ++i)
            if (!images[i].empty())
                pending.push_back(static_cast<uint32_t>(i));
        while (!pending.empty()) {
            if (pid > 0 && sent >= RESTART_AFTER)
                stop();
            if (pid < 0)
                start();
            for (uint32_t slot : pending) {
                unlink(outPath(host, slot).c_str());
                unlink(endPath(host, slot).c_str());
                uint32_t size = static_cast<uint32_t>(images[slot].size());
                writeAll(toChild, &slot, 4);
                writeAll(toChild, &size, 4);
                writeAll(toChild, images[slot].data(), size);
                ++sent;
            }
            size_t done = 0;
            uint32_t slot;
            while (done < pending.size() && readAll(fromChild, &slot, 4)) {
                Outcome &o = outcomes[slot];
                o.text = readFile(outPath(host, slot));
                std::string error = readFile(endPath(host, slot));
                if (!error.empty()) {
                    o.kind = Outcome::RuntimeError;
                    o.text += "[runtime error: " + error + "]\n";
                }
                ++done;
            }
            if (done == pending.size() || stopRequested)
                break;
            // The child died in the program after the last one it finished.
            int status = stop();
            uint32_t failed = pending[done];
            outcomes[failed].kind = Outcome::Killed;
            outcomes[failed].text = readFile(outPath(host, failed)) + "[" + describeStatus(status) + "]\n";
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(done) + 1);
        }
    }

private:
    static constexpr int RESTART_AFTER = 600;
    Host &host;
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
    int sent = 0;

    void start() {
        int jobs[2], results[2];
        if (pipe(jobs) != 0 || pipe(results) != 0) {
            perror("korva-randprog: pipe");
            exit(3);
        }
        fflush(stdout);
        fflush(stderr);
        pid = fork();
        if (pid == 0) {
            close(jobs[1]);
            close(results[0]);
            serve(host, jobs[0], results[1]);
        }
        close(jobs[0]);
        close(results[1]);
        toChild = jobs[1];
        fromChild = results[0];
        sent = 0;
    }

public:
    // Ends the child (its input closed: it shuts the runtime down); its wait status.
    int stop() {
        if (pid < 0)
            return 0;
        close(toChild);
        close(fromChild);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }
};

Runner *runner = nullptr;

// Compiles the program in the ways listed and runs them; the outcomes in the same order.
std::vector<Outcome> runWays(Host &host, const Program &program, const std::vector<size_t> &ways) {
    std::vector<Outcome> outcomes(ways.size());
    std::vector<std::vector<uint8_t>> images(ways.size());
    double t0 = now();
    for (size_t k = 0; k < ways.size(); ++k) {
        const Way &way = WAYS[ways[k]];
        std::string source = randprog::render(program, way.literals);
        kc::FileReader reader = [&](const std::string &path, std::string &text) {
            if (path != "random.kb")
                return false;
            text = source;
            return true;
        };
        kc::CompileResult compiled =
            kc::compile("random.kb", host.commands, kc::CompileOptions{.debugHooks = way.debugHooks}, reader);
        if (!compiled.ok) {
            outcomes[k].kind = Outcome::CompileError;
            for (const std::string &e : compiled.errors)
                outcomes[k].text += e + "\n";
            continue;
        }
        images[k] = std::move(compiled.image);
    }
    double t1 = now();
    compileSeconds += t1 - t0;
    runner->run(images, outcomes);
    runSeconds += now() - t1;
    return outcomes;
}

// The first line where two outputs differ, both sides.
std::string firstDifference(const std::string &a, const std::string &b) {
    std::istringstream x(a), y(b);
    std::string lx, ly;
    while (true) {
        bool gx = static_cast<bool>(std::getline(x, lx)), gy = static_cast<bool>(std::getline(y, ly));
        if (!gx && !gy)
            return "";
        if (!gx)
            lx = "(no more lines)";
        if (!gy)
            ly = "(no more lines)";
        if (!gx || !gy || lx != ly)
            return lx + "\n  vs  " + ly;
    }
}

// ---- reducing ----

using randprog::Expr;
using randprog::Stmt;

void collectBlocks(std::vector<Stmt> &b, std::vector<std::vector<Stmt> *> &out) {
    out.push_back(&b);
    for (Stmt &s : b)
        for (auto &inner : s.blocks)
            collectBlocks(inner, out);
}

std::vector<std::vector<Stmt> *> blocksOf(Program &p) {
    std::vector<std::vector<Stmt> *> out;
    collectBlocks(p.main, out);
    for (auto &f : p.functions)
        collectBlocks(f.body, out);
    return out;
}

struct ExprSlot {
    Expr *e;
    bool guarded; // a literal inside a guard: kept as it is
};

void collectExprs(Expr &e, bool parentFixed, std::vector<ExprSlot> &out) {
    out.push_back({&e, parentFixed && e.kind == Expr::Lit});
    for (Expr &a : e.args)
        collectExprs(a, e.fixed, out);
}

void collectStmtExprs(std::vector<Stmt> &b, std::vector<ExprSlot> &out) {
    for (Stmt &s : b) {
        for (size_t i = 0; i < s.exprs.size() && s.kind != Stmt::Read; ++i) {
            Expr &e = s.exprs[i];
            if (s.kind == Stmt::Assign && i == 0) {
                // The place assigned stays a place; only its index may be cut down.
                for (Expr &a : e.args)
                    collectExprs(a, false, out);
                continue;
            }
            collectExprs(e, false, out);
        }
        for (auto &inner : s.blocks)
            collectStmtExprs(inner, out);
    }
}

std::vector<ExprSlot> exprsOf(Program &p) {
    std::vector<ExprSlot> out;
    collectStmtExprs(p.main, out);
    for (auto &f : p.functions) {
        collectStmtExprs(f.body, out);
        collectExprs(f.result_expr, false, out);
    }
    return out;
}

// Simpler expressions to put in place of e: its operands of the same type, then a plain literal.
std::vector<Expr> simpler(Program &p, const Expr &e) {
    std::vector<Expr> out;
    if (e.kind == Expr::Lit && e.fixed)
        return out;
    if (!e.fixed)
        for (const Expr &a : e.args)
            if (a.type == e.type)
                out.push_back(a);
    randprog::Literal l;
    l.type = e.type;
    bool plain = e.kind == Expr::Lit && p.literals[static_cast<size_t>(e.literal)].i == 0 &&
                 p.literals[static_cast<size_t>(e.literal)].f == 0 &&
                 p.literals[static_cast<size_t>(e.literal)].s.empty();
    if (!plain && !(e.kind == Expr::Lit && e.fixed)) {
        Expr lit;
        lit.kind = Expr::Lit;
        lit.type = e.type;
        lit.literal = static_cast<int>(p.literals.size());
        p.literals.push_back(l);
        out.push_back(lit);
    }
    return out;
}

// Drops the literals nothing uses and numbers the rest in order of use.
void collectConstants(std::vector<Stmt> &b, std::vector<Expr *> &out) {
    for (Stmt &s : b) {
        for (Expr &e : s.data)
            out.push_back(&e);
        for (auto &inner : s.blocks)
            collectConstants(inner, out);
    }
}

void compactLiterals(Program &p) {
    std::vector<Expr *> uses;
    for (const ExprSlot &s : exprsOf(p))
        if (s.e->kind == Expr::Lit)
            uses.push_back(s.e);
    collectConstants(p.main, uses);
    for (auto &f : p.functions)
        for (Expr &d : f.defaults)
            if (d.literal >= 0)
                uses.push_back(&d);
    std::vector<randprog::Literal> literals;
    std::vector<int> map(p.literals.size(), -1);
    for (Expr *e : uses) {
        int &m = map[static_cast<size_t>(e->literal)];
        if (m < 0) {
            m = static_cast<int>(literals.size());
            literals.push_back(p.literals[static_cast<size_t>(e->literal)]);
        }
        e->literal = m;
    }
    p.literals = std::move(literals);
}

struct Reducer {
    Host &host;
    std::vector<size_t> ways; // the first way and the one that disagreed
    Outcome::Kind kinds[2];
    int tries = 0, maxTries;

    bool disagrees(const Program &p) {
        if (tries >= maxTries || stopRequested)
            return false;
        ++tries;
        std::vector<Outcome> o = runWays(host, p, ways);
        return o[0].text != o[1].text && o[0].kind == kinds[0] && o[1].kind == kinds[1];
    }

    // Deletes chunks of statements (halves first), then single statements, in every block.
    bool deleteStatements(Program &best) {
        bool changed = false;
        for (size_t b = 0;; ++b) {
            Program probe = best;
            if (b >= blocksOf(probe).size())
                break;
            size_t n = blocksOf(best)[b]->size();
            for (size_t chunk = std::max<size_t>(n / 2, 1); chunk >= 1; chunk /= 2) {
                for (size_t at = 0; at < blocksOf(best)[b]->size();) {
                    Program q = best;
                    std::vector<Stmt> &blk = *blocksOf(q)[b];
                    size_t end = std::min(at + chunk, blk.size());
                    blk.erase(blk.begin() + static_cast<long>(at), blk.begin() + static_cast<long>(end));
                    if (disagrees(q)) {
                        best = std::move(q);
                        changed = true;
                    } else {
                        at += chunk;
                    }
                }
                if (chunk == 1)
                    break;
            }
        }
        return changed;
    }

    // Puts a compound statement's blocks in its place.
    bool flatten(Program &best) {
        bool changed = false;
        for (size_t b = 0; b < blocksOf(best).size(); ++b) {
            for (size_t i = 0; i < blocksOf(best)[b]->size(); ++i) {
                Program q = best;
                std::vector<Stmt> &blk = *blocksOf(q)[b];
                Stmt s = blk[i];
                if (s.blocks.empty())
                    continue;
                std::vector<Stmt> inner;
                for (auto &x : s.blocks)
                    inner.insert(inner.end(), x.begin(), x.end());
                blk.erase(blk.begin() + static_cast<long>(i));
                blk.insert(blk.begin() + static_cast<long>(i), inner.begin(), inner.end());
                if (disagrees(q)) {
                    best = std::move(q);
                    changed = true;
                }
            }
        }
        return changed;
    }

    bool simplifyExprs(Program &best) {
        bool changed = false;
        for (size_t i = 0; i < exprsOf(best).size(); ++i) {
            Program probe = best;
            ExprSlot slot = exprsOf(probe)[i];
            if (slot.guarded)
                continue;
            std::vector<Expr> options = simpler(probe, *slot.e);
            for (Expr &o : options) {
                Program q = probe;
                *exprsOf(q)[i].e = o;
                if (disagrees(q)) {
                    best = std::move(q);
                    changed = true;
                    break;
                }
            }
        }
        return changed;
    }

    bool deleteFunctions(Program &best) {
        bool changed = false;
        for (size_t i = 0; i < best.functions.size();) {
            Program q = best;
            q.functions.erase(q.functions.begin() + static_cast<long>(i));
            if (disagrees(q)) {
                best = std::move(q);
                changed = true;
            } else {
                ++i;
            }
        }
        return changed;
    }

    Program reduce(Program best) {
        bool changed = true;
        while (changed && tries < maxTries) {
            changed = deleteStatements(best);
            changed |= flatten(best);
            changed |= simplifyExprs(best);
            changed |= deleteFunctions(best);
        }
        compactLiterals(best);
        return best;
    }
};

struct Options {
    uint32_t seed = 1;
    long count = -1;
    double seconds = -1;
    bool reduce = true;
    int reduceTries = 3000;
    std::string saveDir;
    long show = -1;
    size_t showWay = 0;
    std::vector<size_t> ways; // the first is the reference
    bool tame = false;
};

int usage() {
    fprintf(stderr, "usage:\n"
                    "  korva-randprog [--seed S] [--count N | --seconds T] [--no-reduce] [--reduce-tries N]\n"
                    "                 [--save DIR] [--timeout SECONDS] [--ways N,N...] [--tame]\n"
                    "  korva-randprog --show SEED [--way N] [--tame]\n"
                    "--tame: integers that meet floats stay below 2^16, floats far from the ends of their range\n"
                    "ways:\n");
    for (size_t i = 0; i < WAY_COUNT; ++i)
        fprintf(stderr, "  %zu %s\n", i, WAYS[i].name);
    return 2;
}

bool parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--seed" && more)
            o.seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        else if (a == "--count" && more)
            o.count = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--seconds" && more)
            o.seconds = std::strtod(argv[++i], nullptr);
        else if (a == "--tame")
            o.tame = true;
        else if (a == "--no-reduce")
            o.reduce = false;
        else if (a == "--reduce-tries" && more)
            o.reduceTries = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        else if (a == "--save" && more)
            o.saveDir = argv[++i];
        else if (a == "--timeout" && more)
            timeoutSeconds = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
        else if (a == "--ways" && more) {
            o.ways.clear();
            for (const char *w = argv[++i]; *w;) {
                char *end;
                o.ways.push_back(std::strtoul(w, &end, 10));
                if (end == w || o.ways.back() >= WAY_COUNT)
                    return false;
                w = *end == ',' ? end + 1 : end;
            }
        } else if (a == "--show" && more)
            o.show = std::strtol(argv[++i], nullptr, 10);
        else if (a == "--way" && more)
            o.showWay = static_cast<size_t>(std::strtoul(argv[++i], nullptr, 10));
        else
            return false;
    }
    return o.showWay < WAY_COUNT;
}

void removeDir(const std::string &dir) {
    for (size_t i = 0; i < WAY_COUNT; ++i) {
        unlink((dir + "/out" + std::to_string(i)).c_str());
        unlink((dir + "/end" + std::to_string(i)).c_str());
    }
    unlink((dir + "/stderr").c_str());
    rmdir(dir.c_str());
}

} // namespace

int main(int argc, char **argv) {
    Options o;
    if (!parse(argc, argv, o))
        return usage();
    if (o.show >= 0) {
        fputs(randprog::render(randprog::generate(static_cast<uint32_t>(o.show), o.tame), WAYS[o.showWay].literals)
                  .c_str(),
              stdout);
        return 0;
    }
    if (o.count < 0 && o.seconds < 0)
        o.count = 100;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    Host host;
    if (!loadHost(host))
        return 3;
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = [](int) { stopRequested = 1; };
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    Runner theRunner(host);
    runner = &theRunner;
    if (!o.saveDir.empty())
        mkdir(o.saveDir.c_str(), 0755);

    std::vector<size_t> all = o.ways;
    if (all.empty())
        for (size_t i = 0; i < WAY_COUNT; ++i)
            all.push_back(i);
    auto startTime = std::chrono::steady_clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count(); };
    long programs = 0, lines = 0, disagreements = 0, invalid = 0;
    for (uint32_t seed = o.seed;; ++seed) {
        if (o.count >= 0 && programs >= o.count)
            break;
        if (o.seconds >= 0 && elapsed() >= o.seconds)
            break;
        Program program = randprog::generate(seed, o.tame);
        std::vector<Outcome> outcomes = runWays(host, program, all);
        if (stopRequested)
            break; // the program interrupted is not counted
        ++programs;
        lines += std::count(outcomes[0].text.begin(), outcomes[0].text.end(), '\n');
        if (outcomes[0].kind == Outcome::CompileError) {
            // The generator made a program the compiler refuses: a fault of the generator or of
            // the compiler, shown like a disagreement.
            ++invalid;
            printf("seed %u: the program does not compile:\n%s", seed, outcomes[0].text.c_str());
            continue;
        }
        for (size_t k = 1; k < all.size(); ++k) {
            size_t w = all[k];
            if (outcomes[k].text == outcomes[0].text)
                continue;
            ++disagreements;
            printf("==== seed %u: \"%s\" disagrees with \"%s\"\n  %s\n", seed, WAYS[w].name, WAYS[all[0]].name,
                   firstDifference(outcomes[0].text, outcomes[k].text).c_str());
            Program shown = program;
            if (o.reduce) {
                Reducer r{host, {all[0], w}, {outcomes[0].kind, outcomes[k].kind}, 0, o.reduceTries};
                shown = r.reduce(program);
                std::vector<Outcome> again = runWays(host, shown, {all[0], w});
                printf("reduced in %d runs; it gives\n  %s\n", r.tries,
                       firstDifference(again[0].text, again[1].text).c_str());
            }
            std::string text0 = randprog::render(shown, WAYS[all[0]].literals);
            std::string textW = randprog::render(shown, WAYS[w].literals);
            printf("---- as \"%s\" writes it:\n%s", WAYS[all[0]].name, text0.c_str());
            if (textW != text0)
                printf("---- as \"%s\" writes it:\n%s", WAYS[w].name, textW.c_str());
            printf("====\n");
            fflush(stdout);
            if (!o.saveDir.empty()) {
                writeText(o.saveDir + "/seed" + std::to_string(seed) + ".kb", text0);
                if (textW != text0)
                    writeText(o.saveDir + "/seed" + std::to_string(seed) + "-way" + std::to_string(w) + ".kb", textW);
            }
            break; // one report per program: the first way that disagrees
        }
    }
    double seconds = elapsed();
    printf("%ld programs (seeds %u to %ld), %ld lines of output each way, %ld disagreements, %ld not compiled; "
           "%.1f s (compiling %.1f s, running %.1f s), %.2f programs/s\n",
           programs, o.seed, static_cast<long>(o.seed) + programs - 1, lines, disagreements, invalid, seconds,
           compileSeconds, runSeconds, seconds > 0 ? static_cast<double>(programs) / seconds : 0.0);
    theRunner.stop();
    removeDir(host.dir);
    return disagreements || invalid ? 1 : 0;
}
