// The session layer's packets (read back exactly what was built, refuse everything malformed)
// and sessions on 127.0.0.1, each test in a network of its own: the queue of waiting messages
// stays bounded when the program does not read, refused calls say why, searches list each session
// once, and a host beside taken session ports is found on the next free one.
#include "platform/net/discovery.h"
#include "platform/net/session.h"
#include "platform/net/wire.h"
#include "tests/support/test_network.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using namespace pf::wire;

TEST(NetWire, BuiltPacketsReadBack) {
    Hello h;
    ASSERT_TRUE(readHello(hello({7, 3}).data(), hello({7, 3}).size(), h));
    EXPECT_EQ(h.session, 7u);
    EXPECT_EQ(h.machine, 3);

    Welcome w{9, 4, 1, {{0x0100007F, 24861, 2}, {0x0100007F, 24862, 3}}};
    Bytes wb = welcome(w);
    Welcome w2;
    ASSERT_TRUE(readWelcome(wb.data(), wb.size(), w2));
    EXPECT_EQ(w2.members.size(), 2u);
    EXPECT_EQ(w2.members[1].port, 24862);
    EXPECT_EQ(w2.yourMachine, 4);

    uint32_t id = 2u << MACHINE_SHIFT | 5;
    Bytes pb = players({2, {{id, "bob"}, {id + 1, ""}}});
    Players p;
    ASSERT_TRUE(readPlayers(pb.data(), pb.size(), p));
    ASSERT_EQ(p.players.size(), 2u);
    EXPECT_EQ(p.players[0].name, "bob");

    Player one;
    Bytes ab = playerAdd({id, std::string(300, 'n')});
    ASSERT_TRUE(readPlayerAdd(ab.data(), ab.size(), one));
    EXPECT_EQ(one.name.size(), MAX_NAME); // names are cut to the limit

    Reply r;
    Bytes rb = reply({1, 2, "race"});
    ASSERT_TRUE(readReply(rb.data(), rb.size(), r));
    EXPECT_EQ(r.name, "race");
}

// A program's message header: sender and addressee little-endian, then the type.
TEST(NetWire, MessageHeaderLayout) {
    uint8_t bytes[MESSAGE_HEADER + 1] = {};
    bytes[MESSAGE_HEADER] = 0x55; // the data after the header stays
    putMessageHeader(bytes, {0x04030201, 0x0C0B0A09, 0xFE});
    const uint8_t expected[] = {1, 2, 3, 4, 9, 10, 11, 12, 0xFE, 0x55};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
    MessageHeader h = messageHeader(bytes);
    EXPECT_EQ(h.from, 0x04030201u);
    EXPECT_EQ(h.to, 0x0C0B0A09u);
    EXPECT_EQ(h.type, 0xFE);
}

TEST(NetWire, MalformedPacketsRefused) {
    uint32_t id = 2u << MACHINE_SHIFT | 5;
    Bytes good = players({2, {{id, "bob"}}});
    Bytes longer = good;
    longer.push_back(0);
    Bytes shorter(good.begin(), good.end() - 1);
    Bytes lying = good;
    lying[3] = 200; // states 200 players
    Bytes foreign = players({3, {{id, "bob"}}}); // a player of machine 2 in machine 3's list
    Bytes zero = players({2, {{2u << MACHINE_SHIFT, "z"}}}); // count 0
    const struct {
        const char *what;
        Bytes bytes;
    } lists[] = {{"one byte more", longer}, {"one byte less", shorter}, {"count it does not hold", lying},
                 {"another machine's player", foreign}, {"player number 0", zero}, {"empty", {}}};
    for (const auto &c : lists) {
        Players p;
        EXPECT_FALSE(readPlayers(c.bytes.data(), c.bytes.size(), p)) << c.what;
    }
    Player pl;
    Bytes noEnd = {PLAYER_ADD, 5, 0, 0x20, 0, 10, 'a', 'b'}; // name of 10 bytes, 2 there
    EXPECT_FALSE(readPlayerAdd(noEnd.data(), noEnd.size(), pl));
    Bytes machineZero = playerAdd({5, "x"});
    EXPECT_FALSE(readPlayerAdd(machineZero.data(), machineZero.size(), pl));

    const uint8_t *payload;
    size_t size;
    Bytes header(1 + MESSAGE_HEADER, 0);
    header[0] = MESSAGE;
    EXPECT_TRUE(readMessage(header.data(), header.size(), payload, size));
    EXPECT_FALSE(readMessage(header.data(), header.size() - 1, payload, size));
    Bytes huge(MAX_MESSAGE + 2, 0);
    huge[0] = MESSAGE;
    EXPECT_FALSE(readMessage(huge.data(), huge.size(), payload, size));

    Hello h;
    Bytes badMagic = hello({1, 1});
    badMagic[1] ^= 1;
    EXPECT_FALSE(readHello(badMagic.data(), badMagic.size(), h));
    Welcome w;
    Bytes members = welcome({1, 2, 1, {{1, 2, 3}}});
    members[9] = 5; // five members stated, one there
    EXPECT_FALSE(readWelcome(members.data(), members.size(), w));
}

// The session or search a call made; null when it failed.
template <typename T>
T *orNull(pf::Result<T *> made) {
    return made ? *made : nullptr;
}

// Receives events until one of `kind` (servicing for at most ten seconds).
bool waitEvent(pf::NetSession *s, pf::NetEventKind kind, pf::NetEvent &e) {
    for (int i = 0; i < 1000; ++i) {
        while (pf::receiveNetEvent(s, e))
            if (e.kind == kind)
                return true;
        usleep(10000);
    }
    return false;
}

// Forks a host of `game` that answers searches until a player of a machine that joined is there;
// the child's exit status says whether one came.
pid_t forkHostUntilJoined(const std::string &game) {
    pid_t child = fork();
    if (child == 0) {
        pf::NetSession *host = orNull(pf::hostNetSession(game));
        pf::NetEvent e;
        bool joined = false;
        for (int i = 0; i < 6 && host && !joined; ++i)
            joined = waitEvent(host, pf::NetEventKind::PlayerCreated, e);
        _exit(joined ? 0 : 1);
    }
    return child;
}

// Joins a game found by a search and makes a player there, which ends the wait of the host forked
// by forkHostUntilJoined; that host must have seen the player.
void joinWithAPlayer(const pf::NetGame &game, pid_t host) {
    pf::NetSession *guest = orNull(pf::joinFoundNetSession(game));
    ASSERT_NE(guest, nullptr);
    ASSERT_TRUE(pf::createNetPlayer(guest, "bob"));
    int status = -1;
    waitpid(host, &status, 0);
    pf::closeNetSession(guest);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Message `number` of a run: its number in the four bytes after the header, and the rest a
// pattern made from it, so that a message cut, mixed with another or out of its place shows.
void stampMessage(std::vector<uint8_t> &m, int number) {
    std::memcpy(m.data() + MESSAGE_HEADER, &number, sizeof number);
    for (size_t i = MESSAGE_HEADER + sizeof number; i < m.size(); ++i)
        m[i] = static_cast<uint8_t>(number * 31 + i);
}

// The number stampMessage gave the message, or -1 when its bytes are not all as it made them.
int stampOf(const std::vector<uint8_t> &m) {
    int number;
    std::memcpy(&number, m.data() + MESSAGE_HEADER, sizeof number);
    std::vector<uint8_t> made(m.begin(), m.end());
    stampMessage(made, number);
    return made == m ? number : -1;
}

TEST(NetSession, WaitingMessagesStayBounded) {
    OwnNetwork network;
    std::string game = "korva-unit-" + std::to_string(getpid());
    const int COUNT = 12000; // 12 MB of messages, more than the queue keeps
    pid_t child = fork();
    if (child == 0) {
        // The host: once the guest's player is there, sends it every message reliably, then
        // stays until the guest leaves.
        int status = 1;
        pf::NetSession *host = orNull(pf::hostNetSession(game));
        pf::Result<uint32_t> alice = host ? pf::createNetPlayer(host, "alice") : pf::Status::Failed;
        uint32_t a = *alice;
        pf::NetEvent e;
        if (alice && waitEvent(host, pf::NetEventKind::PlayerCreated, e)) {
            std::vector<uint8_t> m(1000);
            putMessageHeader(m.data(), {a, 0, 7}); // to every player
            // The guest may leave while messages are still being sent: its leaving is an event
            // taken here too.
            bool left = false;
            for (int i = 0; i < COUNT; ++i) {
                stampMessage(m, i);
                pf::sendNetMessage(host, a, 0, true, m.data(), m.size());
                if (i % 50 == 0 && pf::receiveNetEvent(host, e) && e.kind == pf::NetEventKind::PlayerDestroyed)
                    left = true;
            }
            status = left || waitEvent(host, pf::NetEventKind::PlayerDestroyed, e) ? 0 : 2;
        }
        _exit(status);
    }
    pf::NetSession *guest = nullptr;
    for (int i = 0; i < 20 && !guest; ++i)
        guest = orNull(pf::joinNetSession(game, "127.0.0.1"));
    ASSERT_NE(guest, nullptr);
    pf::Result<uint32_t> bob = pf::createNetPlayer(guest, "bob");
    ASSERT_TRUE(bob);
    uint32_t b = *bob;
    // Services without reading until the host has sent everything it could and the queue is
    // full; it never holds more than its limit.
    size_t most = 0;
    for (int i = 0; i < 3000 && most + 2000 < pf::NET_MAX_QUEUED_BYTES; ++i) {
        pf::netPlayers(guest);
        most = std::max(most, pf::queuedNetBytes(guest));
        EXPECT_LE(pf::queuedNetBytes(guest), pf::NET_MAX_QUEUED_BYTES);
        usleep(5000);
    }
    EXPECT_GT(most + 2000, pf::NET_MAX_QUEUED_BYTES);
    // What is kept is delivered whole and in order: each message is the one it says it is, and
    // each comes after the one before it.
    pf::NetEvent e;
    int messages = 0, last = -1;
    while (pf::receiveNetEvent(guest, e))
        if (e.kind == pf::NetEventKind::Message) {
            ASSERT_EQ(e.data.size(), 1000u);
            int number = stampOf(e.data);
            ASSERT_GE(number, 0) << "message " << messages << " is not whole";
            ASSERT_GT(number, last) << "message " << messages << " out of order";
            last = number;
            ++messages;
        }
    EXPECT_GT(messages, 1000);
    EXPECT_LT(messages, COUNT);
    EXPECT_EQ(pf::destroyNetPlayer(guest, b), pf::Status::Ok);
    pf::closeNetSession(guest);
    int status = -1;
    waitpid(child, &status, 0);
    // 2: the host never saw the guest's player leave.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host ended with status " << status;
}

// Each refused call says why, and leaves the machine's players as they were.
TEST(NetSession, RefusedCallsSayWhy) {
    OwnNetwork network;
    std::string game = "korva-refused-" + std::to_string(getpid());
    pf::NetSession *host = orNull(pf::hostNetSession(game));
    ASSERT_NE(host, nullptr);
    pf::Result<uint32_t> alice = pf::createNetPlayer(host, "alice");
    ASSERT_TRUE(alice);
    uint32_t a = *alice;
    uint32_t remote = 2u << MACHINE_SHIFT | 1; // of a machine that is not there
    const size_t SIZE = MESSAGE_HEADER + 4;
    struct Send {
        uint32_t from, to;
        size_t size;
        pf::Status expected;
    };
    const Send sends[] = {
        {a, 0, SIZE, pf::Status::Ok},
        {a, a, SIZE, pf::Status::Ok}, // to a local player: taken, never delivered
        {a, remote, SIZE, pf::Status::NotFound},
        {remote, 0, SIZE, pf::Status::InvalidArgument},
        {a, 0, MESSAGE_HEADER - 1, pf::Status::InvalidArgument},
        {a, 0, pf::NET_MAX_MESSAGE + 1, pf::Status::InvalidArgument},
    };
    for (const Send &c : sends) {
        std::vector<uint8_t> payload(std::max(c.size, SIZE), 'm');
        EXPECT_EQ(pf::sendNetMessage(host, c.from, c.to, true, payload.data(), c.size), c.expected)
            << c.from << " to " << c.to << ", " << c.size << " bytes";
    }
    EXPECT_EQ(pf::destroyNetPlayer(host, remote), pf::Status::NotFound);
    // A machine has a fixed number of players at most.
    pf::Result<uint32_t> more = a;
    for (size_t i = 1; i <= MAX_PLAYERS_PER_MACHINE && more; ++i)
        more = pf::createNetPlayer(host, "more");
    EXPECT_EQ(more.status(), pf::Status::Failed);
    EXPECT_EQ(pf::netPlayers(host).size(), MAX_PLAYERS_PER_MACHINE);
    EXPECT_EQ(pf::destroyNetPlayer(host, a), pf::Status::Ok);
    EXPECT_EQ(pf::destroyNetPlayer(host, a), pf::Status::NotFound);

    EXPECT_EQ(pf::joinNetSession("korva-nobody", "127.0.0.1", 300).status(), pf::Status::NotFound);
    EXPECT_EQ(pf::joinNetSession(std::string(MAX_NAME + 1, 'n'), "127.0.0.1").status(), pf::Status::InvalidArgument);
    EXPECT_EQ(pf::joinNetSession(game, "127.0.0.1:port").status(), pf::Status::InvalidArgument);
    pf::closeNetSession(host);
}

TEST(NetSearch, AddressesNotUnderstoodAreRefused) {
    for (const char *address : {"127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:port"})
        EXPECT_EQ(pf::startNetSearch(address).status(), pf::Status::InvalidArgument) << address;
}

TEST(NetSearch, ListsEachSessionOnceAndJoinsTheOneFound) {
    OwnNetwork network;
    std::string game = "korva-search-" + std::to_string(getpid());
    pid_t child = forkHostUntilJoined(game);
    pf::NetSearch *search = orNull(pf::startNetSearch("127.0.0.1"));
    ASSERT_NE(search, nullptr);
    std::vector<pf::NetGame> games;
    auto named = [&] {
        return std::count_if(games.begin(), games.end(), [&](const pf::NetGame &g) { return g.name == game; });
    };
    // Asks again and again (answers come as the host gets to them), more than once after the
    // game has answered: it stays listed once.
    int asked = 0;
    for (int i = 0; i < 400 && (named() == 0 || asked < 3); ++i) {
        if (i % 10 == 0) {
            EXPECT_EQ(pf::askNetSearch(search), pf::Status::Ok);
            asked = named() ? asked + 1 : 0;
        }
        pf::takeNetSearchAnswers(search, games, 50);
    }
    pf::endNetSearch(search);
    ASSERT_EQ(named(), 1);
    joinWithAPlayer(*std::find_if(games.begin(), games.end(), [&](const pf::NetGame &g) { return g.name == game; }),
                    child);
}

// A host takes the first free session port, so that searches find it while any of them is free;
// a machine joining when none is left takes another port and still meets the session.
TEST(NetSearch, AHostBesideTakenSessionPortsIsFoundOnTheLastFreeOne) {
    OwnNetwork network;
    if (!network.own())
        GTEST_SKIP() << "machine: the kernel gives this process no network of its own, where the session ports are free";
    std::vector<std::unique_ptr<HeldPort>> taken;
    for (int i = 0; i + 1 < pf::NET_PORT_COUNT; ++i) {
        taken.push_back(std::make_unique<HeldPort>(static_cast<uint16_t>(pf::NET_DEFAULT_PORT + i)));
        ASSERT_TRUE(taken.back()->held()) << i;
    }
    std::string game = "korva-ports-" + std::to_string(getpid());
    pid_t child = forkHostUntilJoined(game);
    pf::NetSearch *search = orNull(pf::startNetSearch("127.0.0.1"));
    ASSERT_NE(search, nullptr);
    std::vector<pf::NetGame> games;
    auto found = [&] {
        return std::find_if(games.begin(), games.end(), [&](const pf::NetGame &g) { return g.name == game; });
    };
    for (int i = 0; i < 400 && found() == games.end(); ++i) {
        if (i % 10 == 0)
            pf::askNetSearch(search);
        pf::takeNetSearchAnswers(search, games, 50);
    }
    pf::endNetSearch(search);
    ASSERT_NE(found(), games.end());
    EXPECT_EQ(found()->port, pf::NET_DEFAULT_PORT + pf::NET_PORT_COUNT - 1);
    joinWithAPlayer(*found(), child);
}

} // namespace
