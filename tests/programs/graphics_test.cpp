// Graphics commands from compiled programs: what they draw, read back pixel by pixel, the drawing
// state and buffers, display depths, fonts and text, and the inputs they refuse.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// (base + row, bits) for each row of a drawing.
std::vector<std::pair<int, int>> rows(int base, const std::vector<int> &bits) {
    std::vector<std::pair<int, int>> out;
    for (size_t y = 0; y < bits.size(); ++y)
        out.push_back({base + static_cast<int>(y), bits[y]});
    return out;
}

std::vector<std::pair<int, int>> operator+(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Graphics, PrimitivesDrawExactlyTheirPixels) {
    ProgramRun r = korvaRun(programImage("gfx_shapes"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts(rows(100, {0b0110, 0b1111, 0b1111, 0b0110}) +         // Oval 0,0,4,4,1
                           rows(200, {0b0110, 0b1001, 0b1001, 0b0110}) +         // Oval 0,0,4,4,0
                           rows(300, {0x078, 0x186, 0x102, 0x201, 0x201, 0x201,  // Oval 0,0,10,10,0
                                      0x201, 0x102, 0x186, 0x078}) +
                           rows(400, {0x078, 0x1FE, 0x1FE, 0x3FF, 0x3FF, 0x3FF,  // Oval 0,0,10,10,1
                                      0x3FF, 0x1FE, 0x1FE, 0x078}) +
                           rows(500, {0b10101}) +                                // 1x1 ovals and Rect
                           rows(600, {0, 0, 0x20, 0x20, 0x20, 0x3C, 0, 0}) +     // clipped outline
                           rows(700, {0b111, 0, 0b11, 0b101, 0b1001, 0}) +       // lines
                           rows(800, {0, 0b1000, 0}) + rows(900, {0})));         // origin, empty sizes
}

// The reported value of each id, in order of the ids.
std::map<int, int> reported(const std::string &out) {
    std::istringstream lines(out);
    std::map<int, int> values;
    std::string word;
    for (int id, value; lines >> word >> id >> value;)
        values[id] = value;
    return values;
}

// An outlined oval much taller than the viewport shows exactly the pixels it has when drawn whole,
// and one 2000000000 pixels high costs no more than the viewport's rows (the program ends).
TEST(Graphics, TallOvalsDrawOnlyWhatTheViewportShows) {
    ProgramRun r = korvaRun(programImage("gfx_tall_oval"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<int, int> v = reported(r.out);
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(v[300 + y], v[100 + y]) << "top, row " << y;
        EXPECT_EQ(v[400 + y], v[200 + y]) << "bottom, row " << y;
    }
    EXPECT_NE(v[100] & v[231], 0); // both ends are drawn
    int lit = 0;
    for (int y = 0; y < 32; ++y) {
        EXPECT_EQ(v[500 + y] & ~0x3FF3FF, 0) << "row " << y << " outside the ovals";
        lit |= v[500 + y];
    }
    EXPECT_NE(lit & 0x3FF, 0);
    EXPECT_NE(lit & 0x3FF000, 0);
}

TEST(Graphics, DrawingStateAndBuffers) {
    ProgramRun r = korvaRun(programImage("gfx_state"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0},         {2, 640},       {3, 480},       {4, 0},          {10, 0xFF0000},
                            {11, 0},        {12, 0},        {13, 0x00FF00}, {14, 0x00FF00},  {15, 0},
                            {16, 0},        {17, 0x010203}, {20, 255},      {21, 255},       {22, 255},
                            {23, 0x010000}, {30, 1},        {31, 1},        {32, 1},         {33, 1},
                            {40, 7},        {41, 1},        {42, 0},        {43, 0},         {44, 0},
                            {45, 1},        {46, 1},        {47, 1},        {50, 0},         {51, 0}}));
}

// Full screen the buffers take the depth asked for (16 bits: 5-6-5); windowed they are 32-bit.
TEST(Graphics, ColoursFollowTheDepthOfTheBuffers) {
    ProgramRun full = korvaRun(programImage("gfx_depth"), {"--fullscreen"});
    EXPECT_EQ(full.exitCode, 0) << full.err;
    EXPECT_EQ(full.out, stmts({{1, 248}, {2, 252}, {3, 248}, {4, 16}, {5, 255}, {6, 32}, {7, 16}, {8, 640}}));
    ProgramRun windowed = korvaRun(programImage("gfx_depth"));
    EXPECT_EQ(windowed.exitCode, 0) << windowed.err;
    EXPECT_EQ(windowed.out, stmts({{1, 255}, {2, 255}, {3, 255}, {4, 16}, {5, 255}, {6, 32}, {7, 0}, {8, 640}}));
}

TEST(Graphics, FontsAndText) {
    ProgramRun r = korvaRun(programImage("gfx_text"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::pair<int, int>> expected{{1, 1}, {2, 16}, {3, 16}, {4, 12}, {5, 16}, {6, 0}};
    // Courier is monospaced: "abc" is three advances wide; centred at 100 it starts at
    // 100 - width / 2.
    size_t at = r.out.find("debugStmt 10 ");
    ASSERT_NE(at, std::string::npos) << r.out;
    int width = std::stoi(r.out.substr(at + 13));
    EXPECT_GT(width, 0);
    expected.insert(expected.end(), {{10, width}, {11, 100 - width / 2}, {12, -1}});
    EXPECT_EQ(r.out, stmts(expected));
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// Fontconfig pointed at a configuration without fonts: a system with no font at all.
std::vector<std::string> noFonts(const std::string &dir) {
    writeFile(dir + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    return {"FONTCONFIG_FILE=" + dir + "/fonts.conf"};
}

std::vector<int> measures(const std::string &dir) {
    std::istringstream lines(readFile(dir + "/measures"));
    std::vector<int> values;
    for (int v; lines >> v;)
        values.push_back(v);
    return values;
}

// Without any font the program runs to its end: text measures 0 and draws nothing.
TEST(Graphics, WithoutFontsTextIsEmptyAndTheProgramEnds) {
    std::string dir = scratchDir("nofonts");
    ProgramRun r = runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", programImage("gfx_fonts_missing")}, dir,
                              noFonts(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(measures(dir), std::vector<int>(7, 0));
    EXPECT_EQ(r.err, "Active strings:0\nActive objects:0\nUnreleased Objects:0\nProgram End: Program has ended\n");
}

// A game folder carries a font beside its soundfont (lib/font.ttf, as Boxworks does), which its
// text uses where the system has none.
TEST(Graphics, AGameFolderBringsItsOwnFont) {
    std::string dir = scratchDir("carriedfont");
    ASSERT_EQ(runCommand({"mkdir", "-p", dir + "/lib"}).exitCode, 0);
    writeFile(dir + "/lib/font.ttf", readFile(std::string(KORVA_GAME_DIR) + "/lib/font.ttf"));
    ASSERT_EQ(runCommand({std::string(KORVA_BIN_DIR) + "/korva", "bundle", "-o", dir + "/game",
                          programImage("gfx_fonts_missing")})
                  .exitCode,
              0);
    ProgramRun r = runCommand({dir + "/game"}, dir, noFonts(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<int> m = measures(dir);
    ASSERT_EQ(m.size(), 7u);
    EXPECT_EQ(m[0], 16); // the default font's height
    EXPECT_GT(m[1], 0);  // "Hello" in it
    EXPECT_EQ(m[2], 20); // the loaded font's height
    EXPECT_GT(m[3], 0);
    EXPECT_EQ(m[4], 20);
    EXPECT_GT(m[5], 20); // pixels of Text
    EXPECT_GT(m[6], 20); // pixels of Print in graphics mode
}

TEST(Graphics, CommandsTakeAStackOffItsAlignment) {
    ProgramRun r = korvaRun(programImage("gfx_skewed"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{4, 1}, {104, 1}, {8, 1}, {108, 1}, {12, 1}, {112, 1}}));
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
