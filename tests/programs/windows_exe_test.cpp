// Programs carried by Windows executables (as resource 1111 of type RCDATA) run like their
// ProgramImages: under the host, as bundled games, and written back out.
#include "tests/programs/harness.h"
#include "tests/tools/pe_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Path of the korva tool in the build tree; the tests call its bundle and image subcommands
// directly.
const std::string KORVA = std::string(KORVA_BIN_DIR) + "/korva";

// Reads the whole file with readFile and copies its bytes into the byte vector that the pe writer
// works with.
std::vector<uint8_t> bytesOf(const std::string &path) {
    std::string s = readFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

// GAME.EXE in a fresh folder, carrying the image of program `name`.
std::string windowsGame(const std::string &name, const std::string &dir) {
    // Only the resource's data is set, as a single language entry holding the whole program image;
    // its type and id stay as pe::Resource gives them.
    pe::Resource program;
    program.languages = {bytesOf(programImage(name))};
    std::vector<uint8_t> exe = pe::makeExecutable({program});
    std::string path = dir + "/GAME.EXE";
    writeFile(path, std::string(exe.begin(), exe.end()));
    return path;
}

// One executable is checked three ways against the same program's image: run under the host,
// bundled into a native game, and extracted back to an image.
TEST(WindowsExecutable, RunsAsItsProgramImageDoes) {
    std::string dir = scratchDir("exe");
    std::string exe = windowsGame("strings", dir);
    ProgramRun fromImage = korvaRun(programImage("strings"));
    ProgramRun fromExe = korvaRun(exe);
    EXPECT_EQ(fromExe.exitCode, fromImage.exitCode);
    EXPECT_EQ(fromExe.out, fromImage.out);
    EXPECT_EQ(fromExe.err, fromImage.err);

    // The bundled game made from the executable must behave like the game that runGame makes from
    // the image itself.
    std::string game = dir + "/game";
    ASSERT_EQ(runCommand({KORVA, "bundle", "-o", game, exe}).exitCode, 0);
    ProgramRun asGame = runCommand({game});
    ProgramRun imageGame = runGame(programImage("strings"));
    EXPECT_EQ(asGame.exitCode, imageGame.exitCode);
    EXPECT_EQ(asGame.out + asGame.err, imageGame.out + imageGame.err);

    // Extraction must give back the image byte for byte, so nothing is lost on the way into the
    // executable.
    std::string extracted = dir + "/extracted.kvi";
    ASSERT_EQ(runCommand({KORVA, "image", "--extract", "-o", extracted, exe}).exitCode, 0);
    EXPECT_EQ(readFile(extracted), readFile(programImage("strings")));
}

TEST(WindowsExecutable, FindsItsAssetsBesideIt) {
    std::string dir = scratchDir("exeassets");
    std::string exe = windowsGame("pe_assets", dir);
    // The asset sits in a gfx folder beside GAME.EXE, and korvaRun is given that folder as the
    // working directory so the program's relative path finds it.
    mkdir((dir + "/gfx").c_str(), 0755);
    writeFile(dir + "/gfx/player.bmp", "12345");
    ProgramRun r = korvaRun(exe, {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 5}, {2, 2}}));
}

TEST(WindowsExecutable, OneWithoutAProgramIsRefused) {
    std::string dir = scratchDir("noprogram");
    // A resource of type 3 with three bytes makes an executable that is well formed but carries
    // nothing the runner can load.
    pe::Resource icon;
    icon.type = 3;
    icon.languages = {{1, 2, 3}};
    std::vector<uint8_t> exe = pe::makeExecutable({icon});
    writeFile(dir + "/GAME.EXE", std::string(exe.begin(), exe.end()));
    const std::string reason = "no program inside (no resource 1111 of type RCDATA)";
    ProgramRun run = korvaRun(dir + "/GAME.EXE");
    // Running refuses with exit code 4 and both bundle and extract with 1; run and bundle print
    // the same one-line reason, prefixed with the file's path.
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_EQ(run.err, "korva: " + dir + "/GAME.EXE: " + reason + "\n");
    ProgramRun bundle = runCommand({KORVA, "bundle", "-o", dir + "/game", dir + "/GAME.EXE"});
    EXPECT_EQ(bundle.exitCode, 1);
    EXPECT_EQ(bundle.err, "korva: " + dir + "/GAME.EXE: " + reason + "\n");
    ProgramRun extract = runCommand({KORVA, "image", "--extract", "-o", dir + "/x.kvi", dir + "/GAME.EXE"});
    EXPECT_EQ(extract.exitCode, 1);
}

} // namespace
