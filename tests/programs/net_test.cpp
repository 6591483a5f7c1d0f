// Network play between `korva run` processes on 127.0.0.1, and a crafted peer that speaks the
// session layer's protocol over ENet itself to send what a well-behaved machine never would.
// Processes meet through files in a shared working directory; every wait is for a file or a
// packet, with a bound only so that a broken run ends. Each test runs in a network of its own
// (test_network.h): tests beside it cannot take the session ports its machines use.
#include "platform/net/discovery.h"
#include "platform/net/session.h"
#include "platform/net/wire.h"
#include "tests/programs/harness.h"
#include "tests/support/test_network.h"

#include <enet/enet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

using Stmts = std::vector<std::pair<int, int>>;

Stmts parse(const std::string &out) {
    Stmts s;
    std::istringstream in(out);
    std::string word;
    while (in >> word) {
        if (word != "debugStmt")
            continue;
        int a, b;
        in >> a >> b;
        s.emplace_back(a, b);
    }
    return s;
}

// The value of the first statement `id`, or -999999.
int valueOf(const Stmts &s, int id) {
    for (auto [a, b] : s)
        if (a == id)
            return b;
    return -999999;
}

// The failed checks of a program whose trace also carries reports: the lines of failedChecks
// that name its source.
std::string checkFailures(const ProgramRun &run, const std::string &program) {
    std::istringstream lines(failedChecks(run, program));
    std::string failures;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(program + ".c:", 0) == 0)
            failures += line + "\n";
    return failures;
}

// The types of the messages the session itself sends: a player joined, a player left, this
// machine became the host, the session was lost.
enum SessionMessage : int { JOINED = 100, LEFT = 101, NOW_HOST = 102, SESSION_LOST = 200 };

// The messages reported by dumpMessage: type, from, to, data length, first byte (or -1).
struct Msg {
    int type, from, to, length, first;
    bool operator==(const Msg &) const = default;
};
std::ostream &operator<<(std::ostream &o, const Msg &m) {
    return o << "{" << m.type << ", " << m.from << ", " << m.to << ", " << m.length << ", " << m.first << "}";
}
std::vector<Msg> messages(const Stmts &s) {
    std::vector<Msg> list;
    for (size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i].first == 1000)
            list.push_back({s[i].second, s[i + 1].second, s[i + 2].second, s[i + 3].second, s[i + 4].second});
    return list;
}

// A working directory holding a game name no other test uses.
std::string gameDir(const std::string &name) {
    static int counter = 0;
    std::string dir = scratchDir(name);
    writeFile(dir + "/game", "korva-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "\n");
    return dir;
}

Started start(const std::string &program, const std::string &dir) {
    return startCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace", programImage(program)}, dir);
}

bool exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

// Waits until `path` exists or `process` has ended.
bool waitFor(const std::string &path, const Started &process) {
    for (int i = 0; i < 6000; ++i) {
        if (exists(path))
            return true;
        if (kill(process.pid, 0) != 0)
            return exists(path);
        usleep(10000);
    }
    return false;
}

class Net : public testing::Test {
    OwnNetwork network;
};

ProgramRun runCase(int c, const std::string &dir) {
    writeFile(dir + "/case", std::to_string(c) + "\n");
    return runCommand({std::string(KORVA_BIN_DIR) + "/korva", "run", "--trace", programImage("net_basic")}, dir);
}

// What net_basic reports when every check held: only its last statement's 99 = 1.
const std::string RAN_TO_ITS_END = stmts({{99, 1}});

TEST_F(Net, OneMachine) {
    ProgramRun r = runCase(1, gameDir("net-one"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(failedChecks(r, "net_basic"), RAN_TO_ITS_END);
}

TEST_F(Net, FailedJoinsThenHost) {
    ProgramRun r = runCase(2, gameDir("net-fail"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(failedChecks(r, "net_basic"), RAN_TO_ITS_END);
}

TEST_F(Net, OversizedSendRefused) {
    ProgramRun r = runCase(9, gameDir("net-big"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(failedChecks(r, "net_basic"), RAN_TO_ITS_END);
}

TEST_F(Net, DialogWithoutDisplayStartsNoGame) {
    ProgramRun r = runCase(10, gameDir("net-nodialog"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(failedChecks(r, "net_basic"), RAN_TO_ITS_END);
}

TEST_F(Net, Misuse) {
    const struct {
        int c;
        const char *message;
    } cases[] = {
        {3, "Multiplayer game already started"}, {4, "Multiplayer game already started"},
        {5, "Multiplayer game not started"},     {6, "Multiplayer game not started"},
        {7, "Multiplayer game not started"},     {8, "Multiplayer game not started"},
        {11, "Multiplayer game already started"},
    };
    for (const auto &k : cases) {
        ProgramRun r = runCase(k.c, gameDir("net-misuse"));
        EXPECT_EQ(r.exitCode, 2) << k.c;
        EXPECT_EQ(r.err, std::string(k.message) + "\n") << k.c;
        EXPECT_EQ(r.out.find("debugStmt 99"), std::string::npos) << k.c;
    }
}

void twoMachines() {
    std::string dir = gameDir("net-two");
    Started host = start("net_two_host", dir);
    Started join = start("net_two_join", dir);
    ProgramRun b = finishCommand(join, 90000);
    ProgramRun a = finishCommand(host, 90000);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // Hosting, joining and the sends give what each program checks.
    EXPECT_EQ(checkFailures(a, "net_two_host"), "");
    EXPECT_EQ(checkFailures(b, "net_two_join"), "");
    Stmts sa = parse(a.out), sb = parse(b.out);
    int ida = valueOf(sa, 2), idb = valueOf(sb, 2);
    EXPECT_NE(ida, 0);
    EXPECT_NE(idb, 0);
    EXPECT_NE(ida, idb);
    // The joiner: the host's player first, then the answer to its type-9 message.
    EXPECT_EQ(messages(sb), (std::vector<Msg>{{JOINED, ida, 0, 0, -1}, {60, ida, idb, 3, 'b'}}));
    // The host: the join, the typed messages (300 -> 44, 200 -> -56, 256 never) and the player's
    // leaving.
    EXPECT_EQ(messages(sa), (std::vector<Msg>{{JOINED, idb, 0, 0, -1},
                                              {5, idb, 0, 5, 'h'},
                                              {44, idb, ida, 1, 'x'},
                                              {-56, idb, ida, 1, 'y'},
                                              {9, idb, ida, 3, 'e'},
                                              {LEFT, idb, 0, 0, -1}}));
}

TEST_F(Net, TwoMachines) {
    twoMachines();
}

// With the first free session port taken (as another program or session beside the game would
// take it), the host takes the next one, where the joining machine's search still finds it.
TEST_F(Net, TwoMachinesBesideATakenSessionPort) {
    std::unique_ptr<HeldPort> taken;
    for (int i = 0; i < pf::NET_PORT_COUNT && !(taken && taken->held()); ++i)
        taken = std::make_unique<HeldPort>(static_cast<uint16_t>(pf::NET_DEFAULT_PORT + i));
    ASSERT_TRUE(taken->held());
    twoMachines();
}

TEST_F(Net, ThreeMachinesHostKilled) {
    std::string dir = gameDir("net-three");
    auto startRole = [&](int role) {
        // Each machine reads its role before the next one is started.
        writeFile(dir + "/case", std::to_string(role) + "\n");
        Started s = start("net_three", dir);
        std::string mark = dir + (role == 1 ? "/a.ready" : "/b.ready");
        if (role < 3)
            EXPECT_TRUE(waitFor(mark, s));
        return s;
    };
    Started a = startRole(1);
    Started b = startRole(2);
    Started c = startRole(3);
    ASSERT_TRUE(waitFor(dir + "/a.met", a));
    ASSERT_TRUE(waitFor(dir + "/b.met", b));
    kill(a.pid, SIGKILL);
    finishCommand(a, 10000);
    ProgramRun rb = finishCommand(b, 90000);
    ProgramRun rc = finishCommand(c, 90000);
    ASSERT_EQ(rb.exitCode, 0) << rb.err;
    ASSERT_EQ(rc.exitCode, 0) << rc.err;
    Stmts sb = parse(rb.out), sc = parse(rc.out);
    int idb = valueOf(sb, 2), idc = valueOf(sc, 2);
    std::vector<Msg> mb = messages(sb), mc = messages(sc);
    ASSERT_GE(mb.size(), 1u);
    int ida = mb[0].from;
    // B: the host's player, C's, then A's leaving and the host's role.
    EXPECT_EQ(mb,
              (std::vector<Msg>{
                  {JOINED, ida, 0, 0, -1}, {JOINED, idc, 0, 0, -1}, {LEFT, ida, 0, 0, -1}, {NOW_HOST, -1, 0, 0, -1}}));
    // C: both players already there, before anything else; then A is lost and B leaves, and C
    // goes on alone as the host.
    EXPECT_EQ(mc, (std::vector<Msg>{{JOINED, ida, 0, 0, -1},
                                    {JOINED, idb, 0, 0, -1},
                                    {LEFT, ida, 0, 0, -1},
                                    {LEFT, idb, 0, 0, -1},
                                    {NOW_HOST, -1, 0, 0, -1}}));
    EXPECT_EQ(valueOf(sb, 99), 1);
    EXPECT_EQ(valueOf(sc, 99), 1);
}

// ---- machines coming and going ----

// A notice as the test expects it: the type, and the role whose player it names (0 for none:
// NetMsgFrom -1).
using Notice = std::pair<int, int>;

struct Comings {
    const char *name;
    // "start R" (machine R hosts when R is 1, else joins), "seen R N" (R has received N
    // messages), "leave R" (StopNetGame), "kill R" (its connections are lost).
    std::vector<std::string> steps;
    // The messages each machine that was not killed received, in order.
    std::map<int, std::vector<Notice>> seen;
};

void PrintTo(const Comings &k, std::ostream *out) {
    *out << k.name;
}

class NetLeaving : public testing::TestWithParam<Comings> {
    OwnNetwork network;
};

// Ends the machines still running when a test stops early.
struct EndAll {
    std::string dir;
    std::map<int, Started> running;
    ~EndAll() {
        if (running.empty())
            return;
        writeFile(dir + "/end", "1\n");
        for (auto &[role, process] : running)
            finishCommand(process, 30000);
    }
};

TEST_P(NetLeaving, EachMachineSeesItsNotices) {
    const Comings &k = GetParam();
    std::string dir = gameDir("net-leave");
    EndAll all{dir, {}};
    std::map<int, Started> &running = all.running;
    std::map<int, ProgramRun> ended;
    for (const std::string &step : k.steps) {
        std::istringstream in(step);
        std::string what;
        int role = 0, count = 0;
        in >> what >> role >> count;
        std::string at = dir + "/" + std::to_string(role);
        if (what == "start") {
            // Each machine reads its role before the next one is started.
            writeFile(dir + "/case", std::to_string(role) + "\n");
            running[role] = start("net_leave", dir);
            ASSERT_TRUE(waitFor(at + ".ready", running[role])) << step;
        } else if (what == "seen") {
            ASSERT_TRUE(waitFor(at + "." + std::to_string(count), running[role])) << step;
        } else if (what == "leave") {
            writeFile(at + ".leave", "1\n");
            ASSERT_TRUE(waitFor(at + ".left", running[role])) << step;
            ended[role] = finishCommand(running[role], 30000);
            running.erase(role);
        } else {
            kill(running[role].pid, SIGKILL);
            finishCommand(running[role], 10000);
            running.erase(role);
        }
    }
    writeFile(dir + "/end", "1\n");
    for (auto &[role, process] : running)
        ended[role] = finishCommand(process, 30000);
    running.clear();
    for (auto &[role, r] : ended) {
        ASSERT_EQ(r.exitCode, 0) << role << ": " << r.err;
        EXPECT_EQ(checkFailures(r, "net_leave"), "") << role;
    }
    // Each machine wrote its player's id when it started; no two are the same.
    std::map<int, int> playerOf{{0, -1}};
    std::set<int> ids;
    for (int role = 1; exists(dir + "/" + std::to_string(role) + ".ready"); ++role) {
        playerOf[role] = std::stoi(readFile(dir + "/" + std::to_string(role) + ".ready"));
        EXPECT_TRUE(ids.insert(playerOf[role]).second) << "machine " << role << " has an id already given";
    }
    for (auto &[role, expected] : k.seen) {
        std::vector<Notice> want;
        for (auto [type, player] : expected)
            want.emplace_back(type, playerOf[player]);
        std::vector<Notice> got;
        for (const Msg &m : messages(parse(ended[role].out)))
            got.emplace_back(m.type, m.from);
        EXPECT_EQ(got, want) << "machine " << role;
    }
}

// Machines that leave normally leave the others in the session, a machine alone too: it becomes the
// host (a newcomer can join it) and never hears of a lost session. Only a lost connection loses it.
INSTANTIATE_TEST_SUITE_P(
    Net, NetLeaving,
    testing::Values(
        Comings{"TwoGuestLeaves",
                {"start 1", "start 2", "seen 1 1", "seen 2 1", "leave 2", "seen 1 2", "start 3", "seen 1 3", "seen 3 1"},
                {{1, {{JOINED, 2}, {LEFT, 2}, {JOINED, 3}}}, {2, {{JOINED, 1}}}, {3, {{JOINED, 1}}}}},
        Comings{"TwoHostLeaves",
                {"start 1", "start 2", "seen 1 1", "seen 2 1", "leave 1", "seen 2 3", "start 3", "seen 2 4", "seen 3 1"},
                {{1, {{JOINED, 2}}}, {2, {{JOINED, 1}, {LEFT, 1}, {NOW_HOST, 0}, {JOINED, 3}}}, {3, {{JOINED, 2}}}}},
        Comings{"ThreeGuestThenHostLeave",
                {"start 1", "start 2", "seen 1 1", "seen 2 1", "start 3", "seen 1 2", "seen 2 2", "seen 3 2",
                 "leave 3", "seen 1 3", "seen 2 3", "leave 1", "seen 2 5", "start 4", "seen 2 6", "seen 4 1"},
                {{1, {{JOINED, 2}, {JOINED, 3}, {LEFT, 3}}},
                 {2, {{JOINED, 1}, {JOINED, 3}, {LEFT, 3}, {LEFT, 1}, {NOW_HOST, 0}, {JOINED, 4}}},
                 {3, {{JOINED, 1}, {JOINED, 2}}},
                 {4, {{JOINED, 2}}}}},
        Comings{"ThreeHostThenGuestLeave",
                {"start 1", "start 2", "seen 1 1", "seen 2 1", "start 3", "seen 1 2", "seen 2 2", "seen 3 2",
                 "leave 1", "seen 2 4", "seen 3 3", "leave 3", "seen 2 5", "start 4", "seen 2 6", "seen 4 1"},
                {{1, {{JOINED, 2}, {JOINED, 3}}},
                 {2, {{JOINED, 1}, {JOINED, 3}, {LEFT, 1}, {NOW_HOST, 0}, {LEFT, 3}, {JOINED, 4}}},
                 {3, {{JOINED, 1}, {JOINED, 2}, {LEFT, 1}}},
                 {4, {{JOINED, 2}}}}},
        Comings{"TwoHostLost",
                {"start 1", "start 2", "seen 1 1", "seen 2 1", "kill 1", "seen 2 3"},
                {{2, {{JOINED, 1}, {LEFT, 1}, {SESSION_LOST, 0}}}}}),
    [](const testing::TestParamInfo<Comings> &info) { return std::string(info.param.name); });

// ---- three machines sending as fast as they can ----

// Every machine sends reliable messages to each of the other two for the seconds in
// KORVA_NET_SOAK_SECONDS (60 when unset; ctest runs a shorter soak): each receiver gets every
// message each sender sent it, in the order sent.
class NetSoak : public testing::Test {
    OwnNetwork network;
};

TEST_F(NetSoak, ThreeMachinesLoseNoReliableMessageAndKeepEachSendersOrder) {
    const char *seconds = std::getenv("KORVA_NET_SOAK_SECONDS");
    int duration = (seconds ? std::atoi(seconds) : 60) * 1000;
    std::string dir = gameDir("net-soak");
    writeFile(dir + "/duration", std::to_string(duration) + "\n");
    std::vector<Started> machines;
    for (int role = 1; role <= 3; ++role) {
        // Each machine reads its role before the next one is started.
        writeFile(dir + "/case", std::to_string(role) + "\n");
        machines.push_back(start("net_soak", dir));
        ASSERT_TRUE(waitFor(dir + "/" + std::to_string(role) + ".ready", machines.back())) << role;
    }
    std::vector<Stmts> reports;
    for (const Started &m : machines) {
        ProgramRun r = finishCommand(m, duration + 120000);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Each machine's own view: every message in order and as many as the sender's total, none
        // stray, refused or lost.
        EXPECT_EQ(checkFailures(r, "net_soak"), "");
        reports.push_back(parse(r.out));
    }
    // sent[{a, b}] and received[{a, b}]: messages from player a to player b.
    std::map<std::pair<int, int>, int> sent, received;
    for (const Stmts &s : reports) {
        int me = valueOf(s, 2);
        EXPECT_EQ(valueOf(s, 99), 1);
        for (int k = 0; k < 2; ++k) {
            int other = valueOf(s, 50 + k);
            sent[{me, other}] = valueOf(s, 40 + k);
            received[{other, me}] = valueOf(s, 10 + k);
        }
    }
    ASSERT_EQ(sent.size(), 6u);
    for (auto &[pair, count] : sent) {
        EXPECT_GT(count, 0);
        EXPECT_EQ(received[pair], count) << pair.first << " to " << pair.second;
    }
    long all = 0;
    for (auto &[pair, count] : sent)
        all += count;
    std::cout << "[ soak     ] " << all << " messages in " << duration / 1000 << " s\n";
}

// ---- the crafted peer ----

struct Crafted {
    ENetHost *host = nullptr;
    ENetPeer *peer = nullptr;
    Crafted() {
        enet_initialize();
        host = enet_host_create(nullptr, 128, 2, 0, 0);
        host->maximumPacketSize = 64 * 1024 * 1024;
    }
    ~Crafted() {
        enet_host_destroy(host);
        enet_deinitialize();
    }
    void send(const pf::wire::Bytes &b, bool reliable = true, uint32_t extraFlags = 0) {
        ENetPacket *p = enet_packet_create(b.data(), b.size(), (reliable ? ENET_PACKET_FLAG_RELIABLE : 0) | extraFlags);
        enet_peer_send(peer, reliable ? 0 : 1, p);
        enet_host_flush(host);
    }
    // The next packet received, servicing for at most `ms`.
    bool receive(pf::wire::Bytes &out, int ms = 10000) {
        ENetEvent ev;
        for (int waited = 0; waited < ms; waited += 10) {
            while (enet_host_service(host, &ev, 10) > 0) {
                if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                    out.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
                    enet_packet_destroy(ev.packet);
                    return true;
                }
            }
        }
        return false;
    }
    // Services until the connection to `peer` is made (at most ten seconds).
    bool connected() {
        ENetEvent ev;
        for (int waited = 0; waited < 10000; waited += 10)
            while (enet_host_service(host, &ev, 10) > 0)
                if (ev.type == ENET_EVENT_TYPE_CONNECT && ev.peer == peer)
                    return true;
        return false;
    }
    void pump(int ms) {
        ENetEvent ev;
        for (int waited = 0; waited < ms; waited += 10)
            while (enet_host_service(host, &ev, 10) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(ev.packet);
    }
};

// Finds the session named `name` on 127.0.0.1 the way the layer does: a query on each session port.
bool findSession(const std::string &name, ENetAddress &at, uint32_t &session) {
    ENetSocket sock = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    pf::wire::Bytes q = pf::wire::query({12345});
    bool found = false;
    for (int round = 0; round < 40 && !found; ++round) {
        for (int i = 0; i < pf::NET_PORT_COUNT; ++i) {
            ENetAddress to;
            enet_address_set_host_ip(&to, "127.0.0.1");
            to.port = static_cast<uint16_t>(pf::NET_DEFAULT_PORT + i);
            ENetBuffer buf{q.data(), q.size()};
            enet_socket_send(sock, &to, &buf, 1);
        }
        enet_uint32 cond = ENET_SOCKET_WAIT_RECEIVE;
        while (!found && enet_socket_wait(sock, &cond, 250) == 0 && (cond & ENET_SOCKET_WAIT_RECEIVE)) {
            uint8_t bytes[600];
            ENetBuffer buf{bytes, sizeof bytes};
            ENetAddress from;
            int n = enet_socket_receive(sock, &from, &buf, 1);
            pf::wire::Reply r;
            if (n > 0 && pf::wire::readReply(bytes, static_cast<size_t>(n), r) && r.name == name) {
                at = from;
                session = r.session;
                found = true;
            }
            cond = ENET_SOCKET_WAIT_RECEIVE;
        }
    }
    enet_socket_destroy(sock);
    return found;
}

pf::wire::Bytes payload(uint32_t from, uint32_t to, uint8_t type, const std::string &text) {
    pf::wire::Bytes p(pf::wire::MESSAGE_HEADER);
    pf::wire::putMessageHeader(p.data(), {from, to, type});
    p.insert(p.end(), text.begin(), text.end());
    return p;
}

pf::wire::Bytes message(uint32_t from, uint32_t to, uint8_t type, const std::string &text) {
    pf::wire::Bytes p = payload(from, to, type, text);
    return pf::wire::message(p.data(), p.size());
}

long peakMemoryKb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

TEST_F(Net, CraftedPeerIsContained) {
    std::string dir = gameDir("net-crafted");
    std::string name = readFile(dir + "/game");
    name.pop_back();
    Started target = start("net_target", dir);
    ASSERT_TRUE(waitFor(dir + "/a.ready", target));
    long before = peakMemoryKb(target.pid);

    Crafted c;
    ENetAddress at;
    uint32_t session = 0;
    ASSERT_TRUE(findSession(name, at, session));
    c.peer = enet_host_connect(c.host, &at, 2, 0);
    ASSERT_TRUE(c.connected());
    c.send(pf::wire::hello({session, 0}));
    pf::wire::Bytes got;
    pf::wire::Welcome w;
    pf::wire::Players theirs;
    ASSERT_TRUE(c.receive(got));
    ASSERT_TRUE(pf::wire::readWelcome(got.data(), got.size(), w));
    ASSERT_TRUE(c.receive(got));
    ASSERT_TRUE(pf::wire::readPlayers(got.data(), got.size(), theirs));
    ASSERT_EQ(theirs.players.size(), 1u);
    uint32_t alice = theirs.players[0].id;
    uint16_t m = w.yourMachine;
    uint32_t mallory = static_cast<uint32_t>(m) << pf::wire::MACHINE_SHIFT | 1;
    uint32_t other = static_cast<uint32_t>(m + 1) << pf::wire::MACHINE_SHIFT | 1;

    // A player of another machine's number in the list makes the whole list refused: announce
    // a good list after a bad one.
    c.send(pf::wire::players({m, {{other, "eve"}}}));
    c.send(pf::wire::players({m, {{mallory, "mallory"}}}));
    // The greeting arrives as the 14-byte payload, after the kind byte.
    ASSERT_TRUE(c.receive(got));
    EXPECT_EQ(got, message(alice, 0, 5, "hello"));

    // Players that are not ours, names without their bytes, unknown kinds, garbage.
    c.send(pf::wire::playerAdd({other, "eve"}));
    c.send({pf::wire::PLAYER_ADD, 2, 0, static_cast<uint8_t>(m << 4), 0, 200, 'x', 'y'});
    c.send(pf::wire::playerDel(alice));
    c.send({77, 1, 2, 3});
    c.send({});
    c.send(pf::wire::hello({session, 5}));
    // Spoofed senders: the host's own player, a player of another machine, one never announced.
    c.send(message(alice, 0, 11, "spoof"));
    c.send(message(other, 0, 12, "spoof"));
    c.send(message(mallory + 1, 0, 13, "spoof"));
    // Truncated messages and one far over the size limit.
    c.send({pf::wire::MESSAGE, 1, 2, 3});
    c.send({pf::wire::MESSAGE});
    pf::wire::Bytes huge = message(mallory, 0, 14, std::string(2 * 1024 * 1024, 'h'));
    c.send(huge, false, ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    // Raw datagrams on the session's port that are not ENet at all, and a flood of searches.
    ENetSocket raw = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    for (int i = 0; i < 2000; ++i) {
        pf::wire::Bytes junk(static_cast<size_t>(i % 300 + 1), static_cast<uint8_t>(i * 37));
        if (i % 2)
            junk = pf::wire::query({static_cast<uint32_t>(i)});
        ENetBuffer buf{junk.data(), junk.size()};
        enet_socket_send(raw, &at, &buf, 1);
    }
    enet_socket_destroy(raw);
    // A flood of connections that never introduce themselves.
    for (int i = 0; i < 100; ++i)
        enet_host_connect(c.host, &at, 2, 0);
    c.pump(200);
    // Addressed to a player that is not the target's: the crafted machine's own, another
    // machine's, one the target does not have.
    c.send(message(mallory, mallory, 15, "mine"));
    c.send(message(mallory, other, 16, "other"));
    c.send(message(mallory, alice + 1, 17, "nobody"));
    // A legitimate message, a flood of them, then the end.
    c.send(message(mallory, 0, 7, "ok"));
    for (int i = 0; i < 3000; ++i) {
        c.send(message(mallory, alice, 20, std::string(1000, 'f')), false);
        if (i % 100 == 0)
            c.pump(1);
    }
    c.send(message(mallory, alice, 99, "end"));
    ASSERT_TRUE(waitFor(dir + "/a.done", target));
    long peak = peakMemoryKb(target.pid);
    writeFile(dir + "/a.exit", "1\n");
    ProgramRun r = finishCommand(target, 60000);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Stmts s = parse(r.out);
    EXPECT_EQ(messages(s), (std::vector<Msg>{{JOINED, static_cast<int>(mallory), 0, 0, -1},
                                             {7, static_cast<int>(mallory), 0, 2, 'o'},
                                             {99, static_cast<int>(mallory), static_cast<int>(alice), 3, 'e'}}));
    EXPECT_EQ(checkFailures(r, "net_target"), "");
    // The floods and the 2 MB message leave the peak within the layer's bounds (8 MB of waiting
    // events, 1 MB of ENet's buffers per connection) and some slack.
    EXPECT_GT(before, 0);
    EXPECT_LT(peak - before, 48 * 1024) << "peak " << peak << " kB, before " << before << " kB";
}

} // namespace
