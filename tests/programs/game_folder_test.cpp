// A standalone game as a player meets it: started from anywhere, it runs in the folder of its
// executable.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

const std::string KORVA = std::string(KORVA_BIN_DIR) + "/korva";

// Bundles the Korva Basic source `text` as DIR/game (the source is DIR/game.kb).
void bundleSource(const std::string &dir, const std::string &text, const std::vector<std::string> &flags = {}) {
    writeFile(dir + "/game.kb", text);
    std::vector<std::string> argv{KORVA, "bundle"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), {"-o", dir + "/game", dir + "/game.kb"});
    ProgramRun made = runCommand(argv);
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

TEST(GameFolder, AGameStartedElsewhereReadsAndWritesBesideItself) {
    std::string dir = scratchDir("folder");
    writeFile(dir + "/level.txt", "first level\r\n");
    bundleSource(dir, "f = ReadFile(\"level.txt\")\n"
                      "name$ = ReadLine(f)\n"
                      "CloseFile f\n"
                      "out = WriteFile(\"scores.txt\")\n"
                      "WriteLine out, name$ + \" read\"\n"
                      "CloseFile out\n");
    ProgramRun r = runCommand({dir + "/game"}, "/");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir + "/scores.txt"), "first level read\r\n");
}

} // namespace

namespace {

// A runtime error ends a game with status 2 and its message on stderr; bundled with --debug, the
// message names the statement's file and line (in an included file, inside a function, a
// program's own DebugStmt report notwithstanding).
TEST(GameFolder, ARuntimeErrorIsReportedOnStderr) {
    const std::string source = "Include \"lib/maths.kb\"\n"
                               "DebugStmt 9000, 1\n"
                               "x = Halve(8)\n"
                               "zero = 0\n"
                               "y = Share(1, zero)\n";
    const std::string maths = "Function Halve(n)\n"
                              "\tReturn n / 2\n"
                              "End Function\n"
                              "\n"
                              "Function Share(a, b)\n"
                              "\tReturn a / b\n"
                              "End Function\n";
    for (bool debug : {false, true}) {
        std::string dir = scratchDir("failing");
        runCommand({"mkdir", dir + "/lib"});
        writeFile(dir + "/lib/maths.kb", maths);
        bundleSource(dir, source, debug ? std::vector<std::string>{"--debug"} : std::vector<std::string>{});
        ProgramRun r = runCommand({dir + "/game"});
        EXPECT_EQ(r.exitCode, 2) << debug;
        EXPECT_EQ(r.out, "") << debug;
        EXPECT_EQ(r.err, debug ? "lib/maths.kb:6: Integer divide by zero\n" : "Integer divide by zero\n");
    }
}

} // namespace

namespace {

// `korva bundle -o DIR/ FILE.kb` makes the whole folder: the game named after its source, the
// files beside and below the source (no sources, nothing hidden), lib/ with every library beyond
// the system's C library (found by ldd through the game's run path, with no environment), the
// soundfont and font, and a desktop entry for the folder's place. Started from elsewhere, the
// game reads and writes its own files there.
TEST(GameFolder, BundleMakesACompleteFolder) {
    std::string source = scratchDir("source");
    runCommand({"mkdir", "-p", source + "/levels/extra", source + "/.git"});
    writeFile(source + "/levels/one.txt", "level one\r\n");
    writeFile(source + "/levels/extra/two.txt", "2");
    writeFile(source + "/.git/config", "hidden");
    writeFile(source + "/.notes", "hidden");
    writeFile(source + "/parts.kb", "Function LevelName$(file$)\n"
                                    "\tf = ReadFile(file$)\n"
                                    "\tname$ = ReadLine(f)\n"
                                    "\tCloseFile f\n"
                                    "\tReturn name$\n"
                                    "End Function\n");
    writeFile(source + "/Puzzle.kb", "Include \"parts.kb\"\n"
                                     "out = WriteFile(\"scores.txt\")\n"
                                     "WriteLine out, LevelName(\"levels\\one.txt\")\n"
                                     "CloseFile out\n");
    std::string folder = scratchDir("bundled") + "/Puzzle Game";
    ProgramRun made = runCommand({KORVA, "bundle", "-o", folder + "/", source + "/Puzzle.kb"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    EXPECT_EQ(made.out + made.err, "");

    ProgramRun listed = runCommand({"sh", "-c", "find . -path ./lib -prune -o -print | sort"}, folder);
    EXPECT_EQ(listed.out, ".\n./Puzzle\n./Puzzle.desktop\n./levels\n./levels/extra\n./levels/extra/two.txt\n"
                          "./levels/one.txt\n");
    for (const char *carried : {"soundfont.sf2", "font.ttf", "libSDL2-2.0.so.0"})
        EXPECT_EQ(runCommand({"test", "-s", folder + "/lib/" + carried}).exitCode, 0) << carried;
    EXPECT_NE(
        readFile(folder + "/Puzzle.desktop").find("Exec=\"" + folder + "/Puzzle\" --windowed\nPath=" + folder + "\n"),
        std::string::npos)
        << readFile(folder + "/Puzzle.desktop");

    // Every library the game needs is the folder's, apart from the system's C library and loader.
    ProgramRun ldd = runCommand({"ldd", folder + "/Puzzle"}, "/", {"LD_LIBRARY_PATH"});
    ASSERT_EQ(ldd.exitCode, 0) << ldd.err;
    const std::string systemLibraries[] = {"linux-gate.so", "libc.so",  "libm.so",  "ld-linux.so",
                                           "libpthread.so", "libdl.so", "librt.so", "libresolv.so"};
    std::istringstream lines(ldd.out);
    for (std::string line; std::getline(lines, line);) {
        std::string library = line.substr(0, line.find(" => "));
        bool system = false;
        for (const std::string &name : systemLibraries)
            system = system || library.find(name) != std::string::npos;
        if (!system) // "name => FOLDER/lib/name" (or FOLDER/./lib/name)
            EXPECT_TRUE(line.find(" => " + folder + "/") != std::string::npos &&
                        line.find("/lib/") != std::string::npos)
                << line;
    }

    // The folder of the game's files cannot be the game folder.
    ProgramRun intoItself = runCommand({KORVA, "bundle", "-o", source + "/", source + "/Puzzle.kb"});
    EXPECT_EQ(intoItself.exitCode, 1);
    EXPECT_NE(intoItself.err.find("is the folder of the game's files"), std::string::npos) << intoItself.err;

    ProgramRun played = runCommand({folder + "/Puzzle"}, "/");
    EXPECT_EQ(played.exitCode, 0) << played.err;
    EXPECT_EQ(readFile(folder + "/scores.txt"), "level one\r\n");
}

} // namespace
