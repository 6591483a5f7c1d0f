// File streams, directory listings, the file system and ExecFile, driven by programs that run in a
// scratch directory of their own.
#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace {

// The text the runtime prints on stderr when a program runs to its end; the tests expect it after
// NO_LEAKS, or alone in the left-open case 1.
const char *ENDED_BOX = "Program End: Program has ended\n";
// Zero counts that the tests expect on stderr before ENDED_BOX, so each program must free every
// string and object it made.
const char *NO_LEAKS = "Active strings:0\nActive objects:0\nUnreleased Objects:0\n";

// Packs v into four bytes, low byte first: 10 gives 0A 00 00 00, and -5 cast to uint32_t gives FB
// FF FF FF.
std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// Reinterprets the float's bits as an int through memcpy, so 1.5f gives 0x3FC00000, the bits that
// appear reversed as 00 00 C0 3F in encodings.bin.
int floatBits(float f) {
    int i;
    memcpy(&i, &f, 4);
    return i;
}

// Splits on '\n' and drops one trailing '\r' from each line, so CRLF files compare as plain lines;
// a final line without a newline still counts, and a final "\r\n" adds no empty line.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Collects the names in dir except "." and "..". A directory that cannot be opened gives an empty
// set instead of failing.
std::set<std::string> entries(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// Resolves links so the paths can be compared with the directories the program writes to cwd.txt;
// if realpath fails, the path comes back unchanged.
std::string realPath(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? buf : path;
}

TEST(FileStreams, EncodingsAndRoundTrips) {
    std::string dir = scratchDir("values");
    ProgramRun r = korvaRun(programImage("file_values"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // The lengths 18 and 4 are passed explicitly because the literals hold NUL bytes. Splitting
    // the literal into pieces stops an escape such as "\x00" from taking the following "abc" as
    // more hex digits. The byte count is 4 + 2 + 1 + 4 + 4 + 3 = 18.
    std::string expectedBytes = std::string("\xFE\xFF\xFF\xFF"
                                            "\xFE\xFF"
                                            "\xFF"
                                            "\x00\x00\xC0\x3F"
                                            "\x03\x00\x00\x00"
                                            "abc",
                                            18) +
                                std::string("\0\0\0\0", 4) + "abc\r\n\r\n";
    EXPECT_EQ(readFile(dir + "/encodings.bin"), expectedBytes);

    std::vector<std::pair<int, int>> expected = {{1, 29}, {2, -2}, {3, 65534}, {4, 255}, {5, 1}, {6, 0}, {7, 0},
                                                 {8, 0},  {9, 0},  {10, 0},    {11, 29}, {12, 1}};
    const int ints[] = {0, 1, -1, INT_MAX, INT_MIN, 0x12345678};
    const int shorts[] = {0, 1, 65535, 5, 65534, 0x8000};
    const int bytes[] = {0, 127, 128, 255, 0, 255};
    const float floats[] = {0.0f, -0.0f, 1.5f, -123.456f, 3.4028235e38f, 1.4e-45f};
    // Builds the expected list in the order 100, 200, 300, 400, then 101, 201, and so on, so the
    // four kinds of value are interleaved by index.
    for (int i = 0; i < 6; ++i) {
        expected.push_back({100 + i, ints[i]});
        expected.push_back({200 + i, shorts[i]});
        expected.push_back({300 + i, bytes[i]});
        expected.push_back({400 + i, floatBits(floats[i])});
    }
    // Statements 13 and 14 come after the loop, so they are the last two entries in the list.
    expected.push_back({13, 0x1234});
    expected.push_back({14, 0});
    EXPECT_EQ(r.out, stmts(expected));
    EXPECT_EQ(r.err, std::string(NO_LEAKS) + ENDED_BOX);
}

TEST(FileStreams, LinesAndTheStickyEnd) {
    std::string dir = scratchDir("lines");
    writeFile(dir + "/lines.txt", "a\r\nb\rc\nd");
    writeFile(dir + "/crcr.txt", "x\r\r\ny\r");
    // The length 9 is given explicitly because the content holds a NUL byte; without it the string
    // would stop after "p".
    writeFile(dir + "/bytes.txt", std::string("p\0q\xFF\x01\r\n\x80z", 9));
    ProgramRun r = korvaRun(programImage("file_lines"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1},                          //
                            {10, 0}, {11, 0}, {12, 0}, {13, 1},                                              //
                            {20, 9}, {21, 1}, {22, 0}, {23, 0}, {24, 0}, {25, 1}, {26, 0}, {27, 0},          //
                            {30, 0}, {31, 'a'}, {32, 1}}));
    // The input's nine bytes come back unchanged, followed by "\r\n", which makes 11 bytes.
    EXPECT_EQ(readFile(dir + "/bytes-out.txt"), std::string("p\0q\xFF\x01\r\n\x80z\r\n", 11));
    EXPECT_EQ(r.err, std::string(NO_LEAKS) + ENDED_BOX);
}

TEST(FileStreams, OpenModesAndFailedWrites) {
    std::string dir = scratchDir("modes");
    writeFile(dir + "/existing.txt", "old contents");
    writeFile(dir + "/mix.bin", "ABCDEF");
    writeFile(dir + "/empty.txt", "");
    writeFile(dir + "/ro.txt", "hello");
    // Creates the subdirectory that holds Level1.txt and receives New.dat.
    mkdir((dir + "/Data").c_str(), 0755);
    writeFile(dir + "/Data/Level1.txt", "level one\n");
    ProgramRun r = korvaRun(programImage("file_modes"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 1},                             //
                            {10, 'A'}, {11, 'C'}, {12, 6}, {13, 9}, {14, -1}, {15, 9}, {16, 1}, {17, 'x'}, //
                            {20, 1}, {21, 1}, {22, 0}, {23, 1},                                             //
                            {30, 0}, {31, 1}}));
    // The file was emptied, not appended to: its old contents are gone.
    EXPECT_EQ(readFile(dir + "/existing.txt"), "");
    // The six original bytes stay, with the second one now 'x', and "G\r\n" follows them. The file
    // grew from 6 to 9 bytes.
    EXPECT_EQ(readFile(dir + "/mix.bin"), "AxCDEFG\r\n");
    EXPECT_EQ(readFile(dir + "/w.txt"), "k");
    EXPECT_EQ(readFile(dir + "/empty.txt"), "");
    EXPECT_EQ(readFile(dir + "/ro.txt"), "hello");
    EXPECT_EQ(readFile(dir + "/Data/New.dat"), "new\r\n");
    struct stat st;
    // stat must fail, so nothing named nodir was created.
    EXPECT_NE(stat((dir + "/nodir").c_str(), &st), 0);
}

TEST(FileStreams, StoredStringLengthsTheFileCannotBack) {
    std::string dir = scratchDir("strings");
    // The stored length is -5, read as FB FF FF FF, followed by five bytes.
    writeFile(dir + "/negative.bin", le32(static_cast<uint32_t>(-5)) + "abcde");
    // The stored length claims 0x7fffffff bytes, but only three follow it.
    writeFile(dir + "/huge.bin", le32(0x7fffffff) + "abc");
    writeFile(dir + "/long.bin", le32(10) + "abc");
    // Two bytes are too few to hold even the four-byte length.
    writeFile(dir + "/cut.bin", "\x01\x00");
    // A three-byte string with a NUL in its middle, then a stored length of 0. The explicit 3
    // keeps the NUL.
    std::string nul = le32(3) + std::string("a\0b", 3) + le32(0);
    writeFile(dir + "/nul.bin", nul);
    ProgramRun r = korvaRun(programImage("file_strings"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Statement 13 expects 1 + 4 + 393216 + 4 = 393225.
    EXPECT_EQ(r.out, stmts({{1, 0}, {2, 4}, {3, 0}, {4, 1}, {5, 0}, {6, 1}, {7, 0}, {8, 0}, {9, 7}, {10, 0}, {11, 1},
                            {12, 1}, {13, 1 + 4 + 3 * 131072 + 4}, {14, 7}, {15, 0}, {16, 0}, {17, 0}, {18, 1}}));
    // The output must match the input byte for byte, including the NUL and the zero length.
    EXPECT_EQ(readFile(dir + "/nul-out.bin"), nul);
    EXPECT_EQ(r.err, std::string(NO_LEAKS) + ENDED_BOX);
}

TEST(FileStreams, HandlesThatNameNoLiveObject) {
    struct Case {
        int number;
        const char *message;
    };
    const Case cases[] = {{1, "Not a valid file"},      {2, "Not a valid file"},      {3, "Not a valid file"},
                          {4, "Not a valid file"},      {5, "Not a valid file"},      {6, "Not a valid file"},
                          {7, "Not a valid file"},      {8, "Not a valid file"},      {20, "Not a valid directory"},
                          {21, "Not a valid directory"}, {22, "Not a valid directory"}, {23, "Not a valid directory"}};
    // Each case gets a fresh scratch directory, and its number goes into the file "case". The
    // program must stop with status 2, report only statement 1, and print the case's message.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        std::string dir = scratchDir("handles");
        writeFile(dir + "/case", std::to_string(c.number));
        ProgramRun r = korvaRun(programImage("file_badhandle"), {}, dir);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, stmts({{1, c.number}}));
        EXPECT_EQ(r.err, std::string(c.message) + "\n");
    }
}

TEST(FileStreams, LeftOpenAndReleasedHoweverTheProgramEnds) {
    struct Case {
        int number;
        int exitCode;
        std::string err;
    };
    // Case 1 ends normally, case 2 exits 0 with nothing on stderr, and case 3 stops with status 2
    // and a message.
    const Case cases[] = {{1, 0, ENDED_BOX}, {2, 0, ""}, {3, 2, "Stopped with files open\n"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        std::string dir = scratchDir("leftopen");
        writeFile(dir + "/case", std::to_string(c.number));
        ProgramRun r = korvaRun(programImage("file_leftopen"), {}, dir);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // The program reports a character code, so case 2 expects '0' + 2, which is 50.
        EXPECT_EQ(r.out, stmts({{1, '0' + c.number}}));
        EXPECT_EQ(r.err, c.err);
        // The line is still in the stream's buffer when the program ends: it reaches the file only
        // because the stream is closed with the window.
        EXPECT_EQ(readFile(dir + "/left.txt"), "unclosed\r\n");
    }
}

TEST(Directories, ListingsTypesSizesCopiesAndTheCurrentDirectory) {
    std::string dir = scratchDir("dirs");
    mkdir((dir + "/Levels").c_str(), 0755);
    mkdir((dir + "/Levels/Sub").c_str(), 0755);
    mkdir((dir + "/Save").c_str(), 0755);
    writeFile(dir + "/Levels/One.txt", "12345");
    // The 1234-byte file is the one whose size, and the size of its copy Save/Two.dat, the
    // expectations check.
    writeFile(dir + "/Levels/two.DAT", std::string(1234, 'x'));
    writeFile(dir + "/copy.txt", "old");
    ProgramRun r = korvaRun(programImage("dir_list"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},                            //
                            {10, 2}, {11, 1}, {12, 1}, {13, 0}, {14, 1}, {15, 0}, {16, 2}, {17, 2},          //
                            {20, 1234}, {21, 0}, {22, 0}, {23, 5},                                            //
                            {30, 2}, {31, 0}, {32, 2}, {33, 0},                                               //
                            {40, 5}, {41, 5}, {42, 0}, {43, 0}, {44, 1234}, {45, 0}, {46, 2},                 //
                            {50, 5}}));

    // "." and ".." first, then every entry once; with or without the trailing backslash alike.
    std::vector<std::string> list = lines(readFile(dir + "/list1.txt"));
    // This is an ASSERT so that list[0] and list[1] below are never read from a shorter list. The
    // five entries are ".", "..", and three names.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], ".");
    EXPECT_EQ(list[1], "..");
    // The remaining names are compared as a set because their order is not fixed.
    EXPECT_EQ(std::set<std::string>(list.begin() + 2, list.end()), (std::set<std::string>{"One.txt", "two.DAT", "Sub"}));
    EXPECT_EQ(readFile(dir + "/list2.txt"), readFile(dir + "/list1.txt"));

    EXPECT_EQ(readFile(dir + "/Save/Two.dat"), std::string(1234, 'x'));
    std::string home = realPath(dir);
    EXPECT_EQ(lines(readFile(dir + "/cwd.txt")),
              (std::vector<std::string>{home, home + "/Levels/Sub", home + "/Levels", home}));
    // No copy left a temporary file behind.
    EXPECT_EQ(entries(dir), (std::set<std::string>{"Levels", "Save", "cwd.txt", "list1.txt", "list2.txt"}));
    EXPECT_EQ(entries(dir + "/Save"), (std::set<std::string>{"Two.dat"}));
    EXPECT_EQ(r.err, std::string(NO_LEAKS) + ENDED_BOX);
}

TEST(Directories, ExecFileRunsProgramsWithoutAShell) {
    std::string dir = scratchDir("exec");
    mkdir((dir + "/bin").c_str(), 0755);
    // The script writes its argument count and first two arguments, joined by '|', into args.txt
    // in its working directory. "2|x y|z" shows that "x y" arrived as one argument.
    writeFile(dir + "/bin/helper.sh", "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > args.txt\n");
    // Without the execute bit the script could not be started directly.
    chmod((dir + "/bin/helper.sh").c_str(), 0755);
    writeFile(dir + "/Tool.sh", "#!/bin/sh\necho ran > tool.txt\n");
    chmod((dir + "/Tool.sh").c_str(), 0755);
    // A file that is not executable, for ExecFile to be given.
    writeFile(dir + "/data.txt", "not a program");
    ProgramRun r = korvaRun(programImage("dir_exec"), {}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // 2: the file was complete when ExecFile returned, so it waited for the program.
    EXPECT_EQ(r.out, stmts({{1, 1}, {2, 8}, {3, 1}, {4, 1}, {5, 1}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 1}, {11, 1}}));
    EXPECT_EQ(readFile(dir + "/exec.txt"), "one two\n");
    EXPECT_EQ(readFile(dir + "/quoted.txt"), "a  b");
    EXPECT_EQ(readFile(dir + "/args.txt"), "2|x y|z");
    EXPECT_EQ(readFile(dir + "/tool.txt"), "ran\n");
    // The program's open file is not handed to the child: it sees the standard streams and the
    // directory it lists.
    EXPECT_EQ(lines(readFile(dir + "/fds.txt")), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(r.err, std::string(NO_LEAKS) + ENDED_BOX);
}

} // namespace
