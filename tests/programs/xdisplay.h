// Tests in a real window on an X display (Xvfb). Suites derive from XDisplay and are named
// XDisplay...: ctest runs them with the one server that the fixture XServer starts
// (tests/tools/xserver.sh), named in the file $KORVA_XSERVER_FILE; run by hand, the test program
// starts one of its own. The tests wait for what they expect by listening to the server's events
// (tests/tools/xwait), never by looking again and again.
#pragma once

#include "tests/programs/harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A screenshot in X's window dump format (xwd) of 32-bit pixels, read through its colour masks.
class Screenshot {
public:
    explicit Screenshot(std::string xwd) : bytes(std::move(xwd)) {
        if (bytes.size() < 100 || card(11) != 32)
            return;
        uint32_t headerSize = card(0), lineBytes = card(12), colours = card(19);
        w = int(card(4));
        h = int(card(5));
        data = headerSize + 12 * size_t(colours);
        pitch = lineBytes;
        lsbFirst = card(7) == 0;
        masks[0] = card(14);
        masks[1] = card(15);
        masks[2] = card(16);
        if (data + size_t(h) * pitch > bytes.size())
            w = h = 0;
    }
    int width() const {
        return w;
    }
    int height() const {
        return h;
    }
    // The colour of a pixel as 0xRRGGBB.
    uint32_t pixel(int x, int y) const {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + data + size_t(y) * pitch + 4 * size_t(x);
        uint32_t v = lsbFirst ? (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0])
                              : (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        uint32_t rgb = 0;
        for (uint32_t mask : masks) {
            uint32_t c = mask ? (v & mask) / (mask & -mask) : 0;
            rgb = rgb << 8 | (c & 0xFF);
        }
        return rgb;
    }
    // Pixels of colour `rgb` in the rectangle [left, right) x [top, bottom); -1 for a file that is
    // not a 32-bit screenshot.
    int count(uint32_t rgb, int left, int top, int right, int bottom) const {
        if (w == 0)
            return -1;
        int n = 0;
        for (int y = top; y < bottom && y < h; ++y)
            for (int x = left; x < right && x < w; ++x)
                n += pixel(x, y) == rgb;
        return n;
    }
    // The picture as a binary PPM file (for pnmtopng).
    std::string ppm() const {
        std::string out = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint32_t c = pixel(x, y);
                out += {char(c >> 16), char(c >> 8), char(c)};
            }
        return out;
    }

private:
    uint32_t card(size_t i) const {
        const auto *b = reinterpret_cast<const unsigned char *>(bytes.data()) + 4 * i;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
    std::string bytes;
    int w = 0, h = 0;
    size_t data = 0, pitch = 0;
    bool lsbFirst = true;
    uint32_t masks[3] = {};
};

class XDisplay : public testing::Test {
protected:
    static inline const std::string xserverScript = std::string(KORVA_SOURCE_DIR) + "/tests/tools/xserver.sh";

    static std::string tool(const std::string &name) {
        return std::string(KORVA_BIN_DIR) + "/" + name;
    }
    // The first line of a tool's output, without its newline.
    static std::string firstLine(const std::string &out) {
        return out.substr(0, out.find('\n'));
    }

    static inline std::string display;
    static inline std::string ownServer; // the file of the server this program started itself

    static void SetUpTestSuite() {
        std::string file;
        if (const char *shared = std::getenv("KORVA_XSERVER_FILE")) {
            file = shared;
        } else {
            ownServer = file = scratchDir("xserver") + "/server";
            runCommand({"sh", xserverScript, "start", file});
        }
        std::istringstream(readFile(file)) >> display;
    }
    static void TearDownTestSuite() {
        if (!ownServer.empty())
            runCommand({"sh", xserverScript, "stop", ownServer});
    }
    // The keyboard focus and the pointer are one per X server, and every runtime window takes the
    // focus when it starts: tests on the shared server take turns (ctest runs tests side by side),
    // holding a lock beside the server's file.
    int serverLock = -1;

    void SetUp() override {
        if (display.empty())
            GTEST_SKIP() << "Xvfb is not installed";
        if (access(tool("xwait").c_str(), X_OK) != 0 || access(tool("xclose").c_str(), X_OK) != 0)
            GTEST_SKIP() << "xwait and xclose are not built (the X client library is missing)";
        const char *shared = std::getenv("KORVA_XSERVER_FILE");
        std::string lockFile = (shared ? std::string(shared) : ownServer) + ".lock";
        serverLock = open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        ASSERT_GE(serverLock, 0) << lockFile;
        ASSERT_EQ(flock(serverLock, LOCK_EX), 0);
    }
    void TearDown() override {
        if (serverLock >= 0)
            close(serverLock);
        serverLock = -1;
    }

    std::vector<std::string> xEnv() const {
        return {"DISPLAY=" + display, "SDL_VIDEODRIVER"};
    }
    // Runs an X tool. Its limit is above xwait's own, so that a wait that fails says why.
    ProgramRun x(const std::vector<std::string> &argv) const {
        return finishCommand(startCommand(argv, {}, xEnv()), 90000);
    }
    // Waits until process `pid` shows its window; the window's id is the first line of `out`.
    ProgramRun windowOf(int pid) const {
        return x({tool("xwait"), "window", std::to_string(pid)});
    }
    std::string titleOf(const std::string &window) const {
        return firstLine(x({tool("xwait"), "title", window}).out);
    }
    // The window's title once it is `expected` (or the last one seen, when it never becomes that).
    std::string titleOnceItIs(const std::string &window, const std::string &expected) const {
        return firstLine(x({tool("xwait"), "title", window, expected}).out);
    }
    int askToClose(const std::string &window) const {
        return x({tool("xclose"), window}).exitCode;
    }
    std::string sizeOf(const std::string &window) const {
        return firstLine(x({tool("xwait"), "size", window}).out);
    }
    // The colour (RRGGBB) of a pixel of the window once it is `expected` (or the last one seen).
    std::string pixelOnceItIs(const std::string &window, int px, int py, const std::string &expected) const {
        return firstLine(x({tool("xwait"), "pixel", window, std::to_string(px), std::to_string(py), expected}).out);
    }
    Started startGame(const std::string &program) const {
        std::string game = scratchDir("game") + "/game";
        EXPECT_EQ(runCommand({tool("korva"), "bundle", "-o", game, programImage(program)}).exitCode, 0);
        return startCommand({game}, {}, xEnv());
    }
};
