// Images from compiled programs: picture files of every accepted format and depth (made here, in
// the program's directory), saved BMP files byte for byte, image commands, drawing, collision
// tests and transforms read back pixel by pixel, and the inputs the commands refuse.
#include "tests/programs/harness.h"
#include "tests/programs/test_pictures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

const char *ENDED = "Program End: Program has ended\n";

// The colour of pixel (x, y) of the test pictures: a few distinct colours.
uint32_t small(int x, int y) {
    static const uint32_t colours[4][4] = {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF},
                                           {0x102030, 0x405060, 0x708090, 0x00FFFF}};
    return colours[y % 2][x % 4];
}

// A 100 x 40 strip: 32 x 32 cells 0..2 across the top, each pixel telling its cell and place;
// the rest (x >= 96 or y >= 32) is 1, 1, 1.
uint32_t stripPixel(int x, int y) {
    if (x >= 96 || y >= 32)
        return 0x010101;
    return static_cast<uint32_t>((x / 32) * 80 + 10) << 16 | static_cast<uint32_t>(x % 32) << 8 | static_cast<uint32_t>(y);
}

void put(const std::string &dir, const std::string &name, const std::string &bytes) {
    writeFile(dir + "/" + name, bytes);
}

// The picture files of img_files.c.
std::string pictureDir() {
    using namespace testpics;
    std::string dir = scratchDir("pictures");
    mkdir((dir + "/pics").c_str(), 0755);
    mkdir((dir + "/pics/sub").c_str(), 0755);
    mkdir((dir + "/out").c_str(), 0755);
    put(dir, "bmp8.bmp", bmpIndexed(4, 2, {0x0A141E, 0xFF0000, 0x00FF00, 0x0000FF},
                                    [](int x, int y) { return y == 0 ? x : (x == 3 ? 2 : 1); }));
    const uint32_t b24[2][3] = {{0xFF0000, 0x00FF00, 0x0000FF}, {0x010203, 0xFFFFFF, 0x070809}};
    put(dir, "bmp24.bmp", bmp(3, 2, 24, [&](int x, int y) { return b24[y][x]; }));
    put(dir, "bmp32.bmp", bmp(2, 2, 32, [](int x, int y) { return x == y ? (x ? 0x445566u : 0x112233u) : 0x778899u; }, 0x80));
    put(dir, "bmp16.bmp", bmp(2, 2, 16, [](int x, int y) { return x == y ? (x ? 0x0000FFu : 0xFF0000u) : 0u; }));
    put(dir, "png8.png", encode("png8", 4, 2, small));
    put(dir, "png24.png", encode("png24", 4, 2, small));
    put(dir, "png32.png", encode("png32", 4, 2, small, [](int x, int y) { return static_cast<uint8_t>(x * 80); }));
    put(dir, "grey.png", encode("grey", 4, 2, [](int x, int y) { return static_cast<uint32_t>(x * 50 + y); }));
    put(dir, "png48.png", encode("png48", 4, 2, small));
    put(dir, "photo.jpg", encode("jpeg", 16, 16, [](int, int) { return 0x2080C0u; }));
    put(dir, "pics/sub/mixed.png", encode("png24", 4, 2, small));
    put(dir, "one.png", encode("png24", 1, 1, [](int, int) { return 0xABCDEFu; }));

    // Not pictures, and broken ones.
    std::string png = encode("png24", 64, 64, [](int x, int y) { return static_cast<uint32_t>(x * 7919 + y * 104729); });
    std::string jpeg = encode("jpeg", 64, 64, [](int x, int y) { return static_cast<uint32_t>(x * 7919 + y * 104729); });
    put(dir, "text.png", "this is not a picture\n");
    put(dir, "empty.bmp", "");
    put(dir, "short.bmp", "BM\x10\0\0");
    put(dir, "cut.png", png.substr(0, png.size() / 2));
    put(dir, "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    std::string badPng = png, badJpeg = jpeg;
    for (size_t i = 40; i < badPng.size(); i += 97)
        badPng[i] = static_cast<char>(badPng[i] ^ 0x5A);
    for (size_t i = 200; i < badJpeg.size(); i += 31)
        badJpeg[i] = static_cast<char>(0xFF);
    put(dir, "bad.png", badPng);
    put(dir, "bad.jpg", badJpeg);
    // A BMP whose colour table and pixels lie past its end.
    std::string badBmp = bmp(4, 4, 24, small);
    badBmp[10] = '\xF0';
    badBmp[11] = '\xFF';
    badBmp[28] = 8;
    badBmp.resize(70);
    put(dir, "bad.bmp", badBmp);
    // A header that claims 100000 x 100000 pixels.
    std::string huge = bmp(1, 1, 24, small);
    huge.replace(18, 4, std::string("\xA0\x86\x01\x00", 4));
    huge.replace(22, 4, std::string("\xA0\x86\x01\x00", 4));
    put(dir, "huge.bmp", huge);
    // Found by fuzzing: 13 x 33,423,360 pixels at 16 bits, which the decoder would have reserved.
    std::string tall = bmp(1, 1, 24, small);
    tall.replace(18, 4, std::string("\x0D\x00\x00\x00", 4));
    tall.replace(22, 4, std::string("\x00\x00\xFE\x01", 4));
    tall[28] = 16;
    put(dir, "tall.bmp", tall);
    // An uncompressed BMP that ends halfway through its pixels.
    std::string cutBmp = bmp(64, 64, 24, small);
    put(dir, "cut.bmp", cutBmp.substr(0, cutBmp.size() / 2));
    put(dir, "gif.gif", encode("gif", 4, 2, small));

    // Short names: the content's first bytes are too few, the extension decides.
    std::string four = encode("png24", 4, 2, small);
    put(dir, "a.png", four);
    put(dir, "b.bmp", four);
    put(dir, "c.png", four);
    put(dir, "pics/c.png", four);
    put(dir, "noext", four);

    put(dir, "big.png", whitePng(8192, 8192));
    put(dir, "strip.bmp", bmp(100, 40, 24, stripPixel));
    put(dir, "blue4.png", encode("png24", 4, 4, [](int, int) { return 0x0000FFu; }));
    return dir;
}

// Header of a 24-bit BMP file as the runtime writes it.
std::string bmpHeader(int width, int height) {
    uint32_t rowSize = (3 * width + 3) & ~3u;
    std::string s = "BM";
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(v >> (8 * i));
    };
    le32(54 + rowSize * height);
    le32(0);
    le32(54);
    le32(40);
    le32(width);
    le32(height);
    s += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i)
        le32(0);
    return s;
}

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += static_cast<char>(b);
    return s;
}

TEST(Images, PictureFilesLoadSaveAndRefuse) {
    std::string dir = pictureDir();
    ProgramRun r = korvaRun(programImage("img_files"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "img_files"));

    // 3 x 2: 54 header bytes and two rows of 9 colour bytes and 3 zero bytes, the bottom row first.
    const std::string saved3x2 = bmpHeader(3, 2) + bytes({3, 2, 1, 0, 0, 0, 255, 255, 255, 0, 0, 0}) +
                                 bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0});
    EXPECT_EQ(saved3x2.size(), 78u);
    EXPECT_EQ(readFile(dir + "/saved3x2.bmp"), saved3x2);
    EXPECT_EQ(readFile(dir + "/out/buffer3x2.bmp"), saved3x2);
    // 4 x 1: a row of exactly 12 bytes; the file size field holds 66.
    const std::string saved4x1 = bmpHeader(4, 1) + bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9});
    EXPECT_EQ(saved4x1.size(), 66u);
    EXPECT_EQ(readFile(dir + "/saved4x1.bmp"), saved4x1);

    // Other programs read them: FreeImage, and netpbm where it is installed.
    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(testpics::decode(saved3x2, w, h, pixels));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(pixels, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0x010203, 0, 0xFFFFFF}));
    ProgramRun pnm = runCommand({"sh", "-c", "command -v bmptopnm >/dev/null || exit 77; bmptopnm saved3x2.bmp | pnmtoplainpnm"}, dir);
    if (pnm.exitCode != 77) {
        EXPECT_EQ(pnm.exitCode, 0) << pnm.err;
        EXPECT_NE(pnm.out.find("255 0 0 0 255 0 0 0 255"), std::string::npos) << pnm.out;
    }
}

TEST(Images, CommandsOnImages) {
    ProgramRun r = korvaRun(programImage("img_basics"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "img_basics"));
    EXPECT_EQ(r.err, ENDED);
}

TEST(Images, DrawingClipsAndKeepsItsPlace) {
    ProgramRun r = korvaRun(programImage("img_draw"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "img_draw"));
}

TEST(Images, CollisionTests) {
    ProgramRun r = korvaRun(programImage("img_collide"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "img_collide"));
}

TEST(Images, Transforms) {
    ProgramRun r = korvaRun(programImage("img_transform"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(checksHeld(r, "img_transform"));
}

struct Refusal {
    int choice;
    const char *message;
};

class ImageErrors : public testing::TestWithParam<Refusal> {};

TEST_P(ImageErrors, EndTheProgramWithTheirMessage) {
    std::string dir = scratchDir("image_errors");
    writeFile(dir + "/case", std::to_string(GetParam().choice) + "\n");
    writeFile(dir + "/strip.bmp", testpics::bmp(100, 40, 24, stripPixel));
    ProgramRun r = korvaRun(programImage("img_errors"), {}, dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, stmts({{1, 1}}));
    EXPECT_EQ(r.err, std::string(GetParam().message) + "\n");
}

std::vector<Refusal> refusals() {
    std::vector<Refusal> list;
    // Every command on the handle of a freed image, and on 0.
    for (int n = 1; n <= 28; ++n)
        list.push_back({n, "Not a valid image"});
    const std::vector<Refusal> others = {
        {100, "Illegal image size"},
        {101, "Illegal image size"},
        {102, "Illegal frames value"},
        {103, "Illegal image size"},
        {104, "Illegal frames value"},
        {110, "Frame number out of range"},
        {111, "Frame number out of range"},
        {112, "Frame number out of range"},
        {113, "Frame number out of range"},
        {114, "Frame number out of range"},
        {120, "Image is being drawn to"},
        {121, "Image buffer in use"},
        {122, "Illegal image size"},
        {123, "Illegal image size"},
        {124, "Illegal image size"},
        {130, "Illegal image size"},
        {131, "Illegal image size"},
        {132, "Illegal first frame value"},
        {133, "Illegal count value"},
        {134, "Not enough frames in bitmap"},
        {135, "Not enough frames in bitmap"},
        {136, "Not enough frames in bitmap"},
        {140, "Command only available in graphics mode"},
        {141, "Not a valid image"},
        // A transform to no size at all: the new frame cannot be made.
        {150, "Direct X Error (87)"},
        {151, "Not a valid buffer"},
        {152, "Not a valid buffer"},
        {153, "Not a valid buffer"},
    };
    list.insert(list.end(), others.begin(), others.end());
    return list;
}

INSTANTIATE_TEST_SUITE_P(Images, ImageErrors, testing::ValuesIn(refusals()),
                         [](const testing::TestParamInfo<Refusal> &info) { return "case" + std::to_string(info.param.choice); });

} // namespace
