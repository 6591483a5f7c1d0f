// The session layer's own packets, as bytes: building them and reading them back. Nothing here
// touches the network, so the readers can be tested and fuzzed on their own. Every reader checks
// each length against what the packet holds and refuses (false) anything that does not fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pf::wire {

// The first byte of every packet between two machines of a session.
enum Kind : uint8_t {
    HELLO = 1,      // a machine introduces itself to a member (machine 0: asks the host for a number)
    WELCOME = 2,    // the host's answer to a newcomer: its number, the host's and the other members
    PLAYERS = 3,    // all the players of the sending machine, sent once after HELLO
    PLAYER_ADD = 4, // the sending machine created a player
    PLAYER_DEL = 5, // the sending machine destroyed a player
    MESSAGE = 6,    // a program's message: its header (below) and the data
};

constexpr uint32_t MAGIC = 0x534E564B;       // "KVNS"
constexpr uint32_t LEAVING = 0x4C4E564B;     // "KVNL": the data of the disconnect of a machine leaving normally
constexpr uint32_t QUERY_MAGIC = 0x514E564B; // "KVNQ": a search for sessions (plain datagram)
constexpr uint32_t REPLY_MAGIC = 0x524E564B; // "KVNR": a session answering a search

// Limits that every reader enforces.
constexpr size_t MAX_NAME = 255; // bytes of a player or session name
constexpr size_t MAX_PLAYERS_PER_MACHINE = 256;
constexpr size_t MAX_MEMBERS = 63;
constexpr size_t MAX_MESSAGE = 256 * 1024; // a program's message, header included

// Player ids carry their machine's number in the top 12 bits and a count in the low 20, so the
// machine that owns a player is known from its id alone.
constexpr int MACHINE_SHIFT = 20;
constexpr uint32_t MAX_MACHINE = 0xFFE; // 0xFFF would make ids near -1
inline uint16_t machineOf(uint32_t player) {
    return static_cast<uint16_t>(player >> MACHINE_SHIFT);
}

// A program's message is a 9-byte header and the data: the sending player (bytes 0-3), the
// addressee (bytes 4-7; 0 for every player), both little-endian, and the message type (byte 8).
constexpr size_t MESSAGE_HEADER = 9;
struct MessageHeader {
    uint32_t from = 0;
    uint32_t to = 0;
    uint8_t type = 0;
};
// Writes the header into the first MESSAGE_HEADER bytes of `payload`.
void putMessageHeader(uint8_t *payload, const MessageHeader &header);
// The header in the first MESSAGE_HEADER bytes of `payload`.
MessageHeader messageHeader(const uint8_t *payload);

struct Player {
    uint32_t id = 0;
    std::string name;
};

struct Member {
    uint32_t host = 0; // IPv4 address as the network carries it
    uint16_t port = 0;
    uint16_t machine = 0;
};

struct Hello {
    uint32_t session = 0;
    uint16_t machine = 0;
};

struct Welcome {
    uint32_t session = 0;
    uint16_t yourMachine = 0;
    uint16_t hostMachine = 0;
    std::vector<Member> members;
};

struct Players {
    uint16_t machine = 0;
    std::vector<Player> players;
};

struct Query {
    uint32_t nonce = 0;
};

struct Reply {
    uint32_t nonce = 0;
    uint32_t session = 0;
    std::string name;
};

using Bytes = std::vector<uint8_t>;

Bytes hello(const Hello &h);
Bytes welcome(const Welcome &w);
Bytes players(const Players &p);
Bytes playerAdd(const Player &p);
Bytes playerDel(uint32_t id);
// A program's message packet: `payload` is the header and the data.
Bytes message(const uint8_t *payload, size_t size);
// The same message written in place: `out` holds messageSize(size) bytes.
constexpr size_t messageSize(size_t size) {
    return size + 1;
}
void putMessage(uint8_t *out, const uint8_t *payload, size_t size);
Bytes query(const Query &q);
Bytes reply(const Reply &r);

// Each reader takes a whole packet, kind byte included, and accepts it only when it is exactly
// well formed: right kind, every length inside the packet, no bytes left over, limits held.
bool readHello(const uint8_t *p, size_t n, Hello &out);
bool readWelcome(const uint8_t *p, size_t n, Welcome &out);
bool readPlayers(const uint8_t *p, size_t n, Players &out);
bool readPlayerAdd(const uint8_t *p, size_t n, Player &out);
bool readPlayerDel(const uint8_t *p, size_t n, uint32_t &id);
// A message: at least the header, at most MAX_MESSAGE; `payload` points into `p`.
bool readMessage(const uint8_t *p, size_t n, const uint8_t *&payload, size_t &size);
bool readQuery(const uint8_t *p, size_t n, Query &out);
bool readReply(const uint8_t *p, size_t n, Reply &out);

} // namespace pf::wire
