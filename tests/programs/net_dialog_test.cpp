// The connection dialog of StartNetGame on a real display (Xvfb), used with xdotool as a user
// uses it: choosing the connection, typing an address and a name, creating a game in one process
// and joining it by double-click in another, cancelling and closing.
#include "tests/programs/xdisplay.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Where the controls are, in the dialog's client area.
struct Point {
    int x, y;
};
constexpr Point CONNECTION_BOX{135, 44};
constexpr Point NO_CONNECTION{135, 68};  // the first item of the open connection box
constexpr Point UDP_CONNECTION{135, 85}; // the second one
constexpr Point FIRST_GAME{75, 95};
constexpr Point GAMES_LIST_INSIDE{215, 196}; // below the items: the list's background
constexpr Point NAME_FIELD{115, 260};
constexpr Point NAME_FIELD_INSIDE{215, 260}; // right of any text
constexpr Point CREATE_BUTTON{65, 300};
constexpr Point CANCEL_BUTTON{236, 300};
const std::string CAPTION = "Start Multiplayer Game";

// The UDP port of the IPv4 socket that process `pid` has open (its session's), or 0.
int udpPortOf(int pid) {
    std::set<std::string> sockets;
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR *dir = opendir(fds.c_str())) {
        while (dirent *e = readdir(dir)) {
            char link[128];
            ssize_t n = readlink((fds + "/" + e->d_name).c_str(), link, sizeof link - 1);
            std::string target(link, n > 0 ? size_t(n) : 0);
            if (target.starts_with("socket:["))
                sockets.insert(target.substr(8, target.size() - 9));
        }
        closedir(dir);
    }
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (sockets.count(inode))
            return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    }
    return 0;
}

class XDisplayNetDialog : public XDisplay {
protected:
    Started start(int c) {
        std::string dir = scratchDir("net-dialog");
        writeFile(dir + "/case", std::to_string(c) + "\n");
        return startCommand({tool("korva"), "run", "--trace", programImage("net_dialog")}, dir, xEnv());
    }
    // Waits for the process's dialog and gives it the keyboard.
    std::string dialogOf(const Started &run) {
        ProgramRun shown = x({tool("xwait"), "window", std::to_string(run.pid), CAPTION});
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        std::string window = firstLine(shown.out);
        x({"xdotool", "windowfocus", "--sync", window});
        return window;
    }
    void xdo(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        EXPECT_EQ(x(args).exitCode, 0);
    }
    void click(const std::string &window, Point p, int times = 1) {
        xdo({"mousemove", "--sync", "--window", window, std::to_string(p.x), std::to_string(p.y)});
        xdo({"click", "--repeat", std::to_string(times), "--delay", "80", "1"});
    }
    void type(const std::string &text) {
        xdo({"type", "--delay", "20", text});
    }
    // Picks the UDP connection and answers its question for an address.
    void chooseConnection(const std::string &window, const std::string &address) {
        click(window, CONNECTION_BOX);
        click(window, UDP_CONNECTION);
        if (!address.empty())
            type(address);
        xdo({"key", "Return"});
    }
    // Waits until the runtime window of process `pid` has the title `title`.
    void waitForTitle(const Started &run, const std::string &title) {
        ProgramRun r = x({tool("xwait"), "window", std::to_string(run.pid), title});
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
};

TEST_F(XDisplayNetDialog, CreateThenJoinByDoubleClick) {
    std::string game = "dialog game " + std::to_string(getpid());
    Started host = start(1);
    std::string first = dialogOf(host);
    chooseConnection(first, "127.0.0.1");
    click(first, NAME_FIELD);
    type(game);
    click(first, CREATE_BUTTON);
    waitForTitle(host, "result 2");
    int port = udpPortOf(host.pid);
    ASSERT_NE(port, 0);

    Started guest = start(1);
    std::string second = dialogOf(guest);
    chooseConnection(second, "127.0.0.1:" + std::to_string(port));
    // The list turns from disabled ("<no games found>") to enabled once the game is listed.
    EXPECT_EQ(firstLine(x({tool("xwait"), "pixel", second, std::to_string(GAMES_LIST_INSIDE.x),
                           std::to_string(GAMES_LIST_INSIDE.y), "ffffff"})
                            .out),
              "ffffff");
    // A screenshot to look at: build/net_dialog.png.
    std::string xwd = scratchDir("net-dialog-shot") + "/screen.xwd";
    x({"xwd", "-silent", "-root", "-out", xwd});
    runCommand(
        {"sh", "-c", "xwdtopnm '" + xwd + "' 2>/dev/null | pnmtopng > '" + KORVA_BIN_DIR + "/../net_dialog.png'"});
    click(second, FIRST_GAME, 2);

    ProgramRun joined = finishCommand(guest, 90000);
    ProgramRun created = finishCommand(host, 90000);
    EXPECT_EQ(joined.exitCode, 0) << joined.err;
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(joined.out, stmts({{1, 1}, {2, 100}, {3, 101}}));
    EXPECT_EQ(created.out, stmts({{1, 2}, {2, 100}}));
}

TEST_F(XDisplayNetDialog, CancelAndCloseStartNoGame) {
    enum How { CANCEL, ESCAPE, CLOSE };
    const struct {
        const char *what;
        bool connection;
        How how;
    } cases[] = {
        {"Cancel", false, CANCEL},
        {"Cancel after choosing the connection", true, CANCEL},
        {"Escape", false, ESCAPE},
        {"closing the window", false, CLOSE},
        {"closing the window after choosing the connection", true, CLOSE},
    };
    for (const auto &c : cases) {
        Started run = start(0);
        std::string dialog = dialogOf(run);
        if (c.connection)
            chooseConnection(dialog, "127.0.0.1");
        if (c.how == CLOSE)
            EXPECT_EQ(askToClose(dialog), 0) << c.what;
        else if (c.how == ESCAPE)
            xdo({"key", "Escape"});
        else
            click(dialog, CANCEL_BUTTON);
        ProgramRun r = finishCommand(run, 90000);
        EXPECT_EQ(r.exitCode, 0) << c.what << r.err;
        EXPECT_EQ(r.out, stmts({{1, 0}})) << c.what;
    }
}

// The name field and the games list show whether they are enabled: white when they are, the
// dialog's grey showing through when they are not.
TEST_F(XDisplayNetDialog, ChoosingNoConnectionDisablesTheControls) {
    Started run = start(0);
    std::string dialog = dialogOf(run);
    auto nameField = [&](const std::string &colour) {
        return firstLine(x({tool("xwait"), "pixel", dialog, std::to_string(NAME_FIELD_INSIDE.x),
                            std::to_string(NAME_FIELD_INSIDE.y), colour})
                             .out);
    };
    EXPECT_EQ(nameField("f7f7f7"), "f7f7f7");
    chooseConnection(dialog, "127.0.0.1");
    EXPECT_EQ(nameField("ffffff"), "ffffff");
    click(dialog, CONNECTION_BOX);
    click(dialog, NO_CONNECTION);
    EXPECT_EQ(nameField("f7f7f7"), "f7f7f7");
    EXPECT_EQ(firstLine(x({tool("xwait"), "pixel", dialog, std::to_string(GAMES_LIST_INSIDE.x),
                           std::to_string(GAMES_LIST_INSIDE.y), "efefef"})
                            .out),
              "efefef");
    // "Create new game" is disabled: only Cancel ends the dialog.
    click(dialog, CREATE_BUTTON);
    click(dialog, CANCEL_BUTTON);
    ProgramRun r = finishCommand(run, 90000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 0}}));
}

TEST_F(XDisplayNetDialog, CreatingWithoutANameAsksForOne) {
    Started run = start(0);
    std::string dialog = dialogOf(run);
    chooseConnection(dialog, "127.0.0.1");
    click(dialog, CREATE_BUTTON);
    ProgramRun box = x({tool("xwait"), "window", "0", "DirectPlay Request"});
    ASSERT_EQ(box.exitCode, 0) << box.err;
    EXPECT_EQ(askToClose(firstLine(box.out)), 0);
    // The dialog stays: a name typed now creates the game.
    x({"xdotool", "windowfocus", "--sync", dialog});
    click(dialog, NAME_FIELD);
    type("named at last " + std::to_string(getpid()));
    click(dialog, CREATE_BUTTON);
    ProgramRun r = finishCommand(run, 90000);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, stmts({{1, 2}}));
}

} // namespace
