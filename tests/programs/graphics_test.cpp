// Graphics commands from compiled programs: what they draw, read back pixel by pixel, the drawing
// state and buffers, display depths, fonts and text, and the inputs they refuse.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Graphics, PrimitivesDrawExactlyTheirPixels) {
    ProgramRun r = korvaRun(programImage("gfx_shapes"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "gfx_shapes"));
}

// An outlined oval much taller than the viewport shows exactly the pixels it has when drawn whole,
// and one 2000000000 pixels high costs no more than the viewport's rows (the program ends).
TEST(Graphics, TallOvalsDrawOnlyWhatTheViewportShows) {
    ProgramRun r = korvaRun(programImage("gfx_tall_oval"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "gfx_tall_oval"));
}

TEST(Graphics, DrawingStateAndBuffers) {
    ProgramRun r = korvaRun(programImage("gfx_state"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "gfx_state"));
}

// Full screen the buffers take the depth asked for (16 bits: 5-6-5); windowed they are 32-bit.
TEST(Graphics, ColoursFollowTheDepthOfTheBuffers) {
    std::string fullDir = scratchDir("depth-full"), windowDir = scratchDir("depth-window");
    writeFile(fullDir + "/case", "1\n");
    writeFile(windowDir + "/case", "2\n");
    ProgramRun full = korvaRun(programImage("gfx_depth"), {"--fullscreen"}, fullDir);
    EXPECT_EQ(full.exitCode, 0) << full.err;
    EXPECT_TRUE(checksHeld(full, "gfx_depth"));
    ProgramRun windowed = korvaRun(programImage("gfx_depth"), {}, windowDir);
    EXPECT_EQ(windowed.exitCode, 0) << windowed.err;
    EXPECT_TRUE(checksHeld(windowed, "gfx_depth"));
}

TEST(Graphics, FontsAndText) {
    ProgramRun r = korvaRun(programImage("gfx_text"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "gfx_text"));
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// Fontconfig pointed at a configuration without fonts: a system with no font at all.
std::vector<std::string> noFonts(const std::string &dir) {
    writeFile(dir + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    return {"FONTCONFIG_FILE=" + dir + "/fonts.conf"};
}

// The lines "call = value" that gfx_fonts_missing writes to the file "measures", by call.
std::map<std::string, int> measures(const std::string &dir) {
    std::istringstream lines(readFile(dir + "/measures"));
    std::map<std::string, int> values;
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.rfind(" = ");
        if (at != std::string::npos)
            values[line.substr(0, at)] = std::stoi(line.substr(at + 3));
    }
    return values;
}

// Without any font the program runs to its end: text measures 0 and draws nothing.
TEST(Graphics, WithoutFontsTextIsEmptyAndTheProgramEnds) {
    std::string dir = scratchDir("nofonts");
    ProgramRun r = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", programImage("gfx_fonts_missing")}, dir,
                              noFonts(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::map<std::string, int> nothing = {
        {"FontHeight(), default font", 0},
        {"StringWidth(\"Hello\"), default font", 0},
        {"FontHeight(), arial 20 bold", 0},
        {"FontWidth(), arial 20 bold", 0},
        {"StringHeight(\"Hello\"), arial 20 bold", 0},
        {"pixels lit by Text 0, 0, \"Hello\"", 0},
        {"pixels lit by Print \"graphics mode\", default font", 0},
    };
    EXPECT_EQ(measures(dir), nothing);
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// A game folder carries a font beside its soundfont (lib/font.ttf, as Boxworks does), which its
// text uses where the system has none.
TEST(Graphics, AGameFolderBringsItsOwnFont) {
    const std::string carried = std::string(KORVA_GAME_DIR) + "/lib/font.ttf";
    const std::string font = readFile(carried);
    ASSERT_FALSE(font.empty()) << "the font " << carried << " is missing (the boxworks target puts it there)";
    std::string dir = scratchDir("carriedfont");
    ASSERT_EQ(runCommand({"mkdir", "-p", dir + "/lib"}).exitCode, 0);
    writeFile(dir + "/lib/font.ttf", font);
    ASSERT_EQ(runCommand({std::string(KORVA_BIN_DIR) + "/korva", "bundle", "-o", dir + "/game",
                          programImage("gfx_fonts_missing")})
                  .exitCode,
              0);
    ProgramRun r = runCommand({dir + "/game"}, dir, noFonts(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, int> m = measures(dir);
    EXPECT_EQ(m.size(), 7u) << readFile(dir + "/measures");
    EXPECT_EQ(m["FontHeight(), default font"], 16);
    EXPECT_GT(m["StringWidth(\"Hello\"), default font"], 0);
    EXPECT_EQ(m["FontHeight(), arial 20 bold"], 20);
    EXPECT_GT(m["FontWidth(), arial 20 bold"], 0);
    EXPECT_EQ(m["StringHeight(\"Hello\"), arial 20 bold"], 20);
    EXPECT_GT(m["pixels lit by Text 0, 0, \"Hello\""], 20);
    EXPECT_GT(m["pixels lit by Print \"graphics mode\", default font"], 20);
}

TEST(Graphics, CommandsTakeAStackOffItsAlignment) {
    ProgramRun r = korvaRun(programImage("gfx_skewed"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "gfx_skewed"));
}

struct Refusal {
    const char *program;
    const char *message;
    bool fullScreen;
};

class GraphicsErrors : public testing::TestWithParam<Refusal> {};

TEST_P(GraphicsErrors, EndTheProgramWithTheirMessage) {
    std::vector<std::string> extra;
    if (GetParam().fullScreen)
        extra.push_back("--fullscreen");
    ProgramRun r = korvaRun(programImage(GetParam().program), extra);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, stmts({{1, 1}}));
    EXPECT_EQ(r.err, std::string(GetParam().message) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Graphics, GraphicsErrors,
    testing::Values(Refusal{"gfx_err_setbuffer", "Not a valid buffer", false},
                    Refusal{"gfx_err_textmode", "Command only available in graphics mode", false},
                    Refusal{"gfx_err_textmode_text", "Command only available in graphics mode", false},
                    Refusal{"gfx_err_textmode_flip", "Command only available in graphics mode", false},
                    Refusal{"gfx_err_wantcaps", "Command not available in graphics mode", false},
                    // Buffers the pixel stores cannot hold: an invalid size, or more memory than a
                    // buffer may take.
                    Refusal{"gfx_err_size_zero", "Direct X Error (87)", false},
                    Refusal{"gfx_err_size_negative", "Direct X Error (87)", false},
                    Refusal{"gfx_err_size_huge", "Direct X Error (87)", false},
                    Refusal{"gfx_err_size_memory", "Direct X Error (14)", false},
                    Refusal{"gfx_err_size_zero", "Unable to set graphics mode", true},
                    Refusal{"gfx_err_size_huge", "Unable to set graphics mode", true},
                    Refusal{"gfx_err_depth8", "Unable to set graphics mode", true}),
    [](const testing::TestParamInfo<Refusal> &info) {
        return std::string(info.param.program) + (info.param.fullScreen ? "_fullscreen" : "");
    });

} // namespace
