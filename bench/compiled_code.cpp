// The compiler's code against gcc's: five kernels (bench/kernels), each written in Korva Basic
// (NAME.kb, compiled by `korva build`, no debug hooks) and as the same program in C (NAME.c,
// calling the same runtime routines, compiled by gcc at -O0 and at -O2 and made into a
// ProgramImage by `korva image`). Every program times its own kernel after its setup with
// MilliSecs() and prints "milliseconds checksum"; the checksums of a kernel's three programs must
// agree, which also checks the compiler. Each of the 15 images runs three times through
// `korva run`, the rounds interleaved so that a change in the machine's load touches every
// program alike; each counts with its best run. The table gives the time ratios Korva/-O0 and
// Korva/-O2 (under 1: Korva is faster) and checks the goals: Korva at least as fast as -O0 on
// every kernel, and within twice -O2's time on all but the string kernel, whose time is the
// runtime's string routines.
//
//   bench_compiled_code [--korva KORVA] [--images DIR] [--runs N]
//
// The images are built by the `benchmarks` target into <build>/bench-kernels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Kernel {
    const char *name;
    const char *what;
    bool withinTwiceO2; // the goal of at most twice -O2's time applies
};

const Kernel KERNELS[] = {
    {"sieve", "integer loops over an array", true},
    {"particles", "float physics over an array of objects", true},
    {"strings", "string building and comparison", false},
    {"objects", "object list walk with field updates", true},
    {"fib", "recursive Fibonacci", true},
};

// The three programs of a kernel: the image name's suffix and the table's column.
const char *const VARIANTS[] = {"", "_O0", "_O2"};
const int VARIANT_COUNT = 3;

struct Result {
    int best = -1;          // milliseconds, -1 while no run succeeded
    std::string checksum;   // of the first run
    bool consistent = true; // every run gave the same checksum
    std::string failure;
};

// Runs one image; false (with the reason in `failure`) when it gives no "ms checksum" line.
bool runOnce(const std::string &korva, const std::string &image, int &ms, std::string &checksum, std::string &failure) {
    std::string command = "'" + korva + "' run '" + image + "' 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        failure = "cannot start " + korva;
        return false;
    }
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, p)) {
        char sum[64];
        if (!found && std::sscanf(line, "%d %63s", &ms, sum) == 2) {
            checksum = sum;
            found = true;
        }
    }
    int status = pclose(p);
    if (!found || status != 0) {
        failure = "no result from " + image + " (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

double ratio(int a, int b) {
    return a >= 0 && b > 0 ? static_cast<double>(a) / b : 0;
}

} // namespace

int main(int argc, char **argv) {
    std::string korva = KORVA_TOOL, images = KERNEL_DIR;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--korva") == 0 && i + 1 < argc)
            korva = argv[++i];
        else if (std::strcmp(argv[i], "--images") == 0 && i + 1 < argc)
            images = argv[++i];
        else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--korva KORVA] [--images DIR] [--runs N]\n", argv[0]);
            return 1;
        }
    }
    // The programs open no window and play no sound.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);

    const int kernelCount = sizeof KERNELS / sizeof KERNELS[0];
    std::vector<Result> results(kernelCount * VARIANT_COUNT);
    for (int round = 0; round < runs; ++round) {
        for (int k = 0; k < kernelCount; ++k) {
            for (int v = 0; v < VARIANT_COUNT; ++v) {
                Result &r = results[k * VARIANT_COUNT + v];
                std::string image = images + "/" + KERNELS[k].name + VARIANTS[v] + ".kvi";
                int ms = 0;
                std::string checksum;
                if (!runOnce(korva, image, ms, checksum, r.failure))
                    continue;
                if (r.best < 0 || ms < r.best)
                    r.best = ms;
                if (r.checksum.empty())
                    r.checksum = checksum;
                else if (checksum != r.checksum)
                    r.consistent = false;
            }
        }
    }

    std::printf("\nBest of %d runs, milliseconds; time ratios under 1: Korva is faster\n\n", runs);
    std::printf("%-10s %9s %9s %9s %9s %9s  %-12s  %s\n", "kernel", "Korva", "gcc -O0", "gcc -O2", "Korva/O0",
                "Korva/O2", "checksum", "goals");
    bool allMet = true, allAgree = true;
    for (int k = 0; k < kernelCount; ++k) {
        const Result *r = &results[k * VARIANT_COUNT];
        int korvaMs = r[0].best, o0 = r[1].best, o2 = r[2].best;
        double toO0 = ratio(korvaMs, o0), toO2 = ratio(korvaMs, o2);
        bool agree = true;
        for (int v = 0; v < VARIANT_COUNT; ++v)
            agree = agree && r[v].best >= 0 && r[v].consistent && r[v].checksum == r[0].checksum;
        allAgree = allAgree && agree;
        std::string goals;
        if (korvaMs < 0 || o0 < 0 || o2 < 0) {
            goals = "not measured";
            allMet = false;
        } else {
            bool fastAsO0 = toO0 <= 1, withinTwice = !KERNELS[k].withinTwiceO2 || toO2 <= 2;
            goals = std::string(fastAsO0 ? "<= -O0 met" : "<= -O0 NOT met");
            if (KERNELS[k].withinTwiceO2)
                goals += withinTwice ? ", <= 2x -O2 met" : ", <= 2x -O2 NOT met";
            allMet = allMet && fastAsO0 && withinTwice;
        }
        std::printf("%-10s %9d %9d %9d %9.2f %9.2f  %-12s  %s\n", KERNELS[k].name, korvaMs, o0, o2, toO0, toO2,
                    agree ? r[0].checksum.c_str() : "DIFFER", goals.c_str());
    }
    std::printf("\n");
    for (const Kernel &k : KERNELS)
        std::printf("%-10s %s\n", k.name, k.what);
    for (int i = 0; i < kernelCount * VARIANT_COUNT; ++i)
        if (!results[i].failure.empty())
            std::printf("failed: %s\n", results[i].failure.c_str());
    if (!allAgree)
        std::printf("\nCHECKSUMS DIFFER: a program computed something else (see the table)\n");
    std::printf("\nGoals %s\n", allMet ? "met on every kernel" : "NOT met on every kernel");
    return allAgree ? 0 : 1;
}
