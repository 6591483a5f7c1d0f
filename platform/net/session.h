// The network session layer: one peer-to-peer game session over ENet (UDP).
//
// Every machine of a session is connected to every other one. Sessions are found by name: a
// search sends a small datagram to an address (or broadcast on the local network) on the session
// ports, and the host of each session there answers with its name. A joining machine connects to
// the host, learns its machine number and the other members from it, then connects to each of
// them; every machine announces its own players to each machine it meets.
//
// Trust: each connection belongs to one machine number, and a player's id carries the number of
// the machine that owns it. A machine only announces, destroys or speaks for players of its own
// number; anything else it sends is dropped. Every packet is checked before use; messages are
// limited in size and the queue of waiting events in bytes.
//
// A machine that leaves says so to the others once all it sent them has arrived. When the host
// goes, the member with the lowest machine number becomes the host. The machines left keep the
// session, one left alone too (as its host); a machine has lost the session only when its last
// connection ends without a goodbye.
//
// Threads: the program's thread only. The network is serviced inside the calls below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// Sessions listen on the first free port from this one on; searches ask all of them.
constexpr uint16_t NET_DEFAULT_PORT = 24860;
constexpr int NET_PORT_COUNT = 8;
// How long a blocking search (and the rest of a join) may take.
constexpr int NET_SEARCH_MS = 2000;
// The largest message, its 9-byte header included; and the most event bytes kept waiting.
constexpr size_t NET_MAX_MESSAGE = 256 * 1024;
constexpr size_t NET_MAX_QUEUED_BYTES = 8 * 1024 * 1024;
// The most sessions a search lists.
constexpr size_t NET_MAX_GAMES = 256;

struct NetSession;

enum class NetEventKind {
    PlayerCreated,   // a remote player became known (player, name)
    PlayerDestroyed, // a remote player left (player)
    SessionLost,     // the last connection to another machine was lost
    BecameHost,      // this machine is now the session's host
    Message,         // a player's message (data: the payload, header included)
};

struct NetEvent {
    NetEventKind kind = NetEventKind::Message;
    uint32_t player = 0;
    std::string name;
    std::vector<uint8_t> data;
};

struct NetPlayerInfo {
    uint32_t id = 0;
    std::string name;
    bool local = false;
};

// The connections this layer offers, by name: one, UDP over IPv4, which looks for sessions at an
// address that the user gives (none: the local network).
std::vector<std::string> netConnections();

// A session that answered a search: its name and where its host is.
struct NetGame {
    std::string name;
    uint32_t host = 0; // IPv4 address as ENet keeps it (network byte order)
    uint16_t port = 0;
    uint32_t session = 0;
};

// A search for sessions: a socket that asks the session ports of an address and collects the
// answers. It never blocks longer than asked; the blocking join below is built on it.
struct NetSearch;

// Starts a search of `address` ("host", "host:port", or "" for the local network's broadcast
// address); null when the address is not understood or no socket can be made.
NetSearch *startNetSearch(const std::string &address);
// Asks every target again; false when the question reached none of them.
bool askNetSearch(NetSearch *search);
// Appends to `games` the sessions that have answered since the last call and are not in it yet,
// waiting at most `waitMs` for the first answer. `games` grows to NET_MAX_GAMES at most (answers
// are easily forged).
void takeNetSearchAnswers(NetSearch *search, std::vector<NetGame> &games, int waitMs = 0);
void endNetSearch(NetSearch *search);

// Creates a session named `name` with this machine as the host; null on failure.
NetSession *hostNetSession(const std::string &name);
// Joins a session found by a search; null when its host does not take this machine in time.
NetSession *joinFoundNetSession(const NetGame &game);
// Searches `address` for a session named `name` and joins the first one found; null when none
// answers in time or the join fails.
NetSession *joinNetSession(const std::string &name, const std::string &address, int timeoutMs = NET_SEARCH_MS);
// Leaves the session (the others are told, after what was sent to them has arrived: this waits
// for their answer, at most the time a silent machine is given) and frees it.
void closeNetSession(NetSession *session);

// A new local player; false when the session cannot make one.
bool createNetPlayer(NetSession *session, const std::string &name, uint32_t &id);
// Destroys a local player (the others are told); false for an id that is not a local player.
bool destroyNetPlayer(NetSession *session, uint32_t id);
// Every player the session knows, local and remote, in the order they became known.
std::vector<NetPlayerInfo> netPlayers(NetSession *session);

// Sends a payload (the 9-byte header and the data) from local player `from` to player `to`, or to
// every other machine when `to` is 0. False when `from` is not a local player, `to` is not known,
// the payload is shorter than the header or longer than NET_MAX_MESSAGE, or the send failed.
bool sendNetMessage(NetSession *session, uint32_t from, uint32_t to, bool reliable, const uint8_t *payload,
                    size_t size);
// The next event; false when none is waiting. Events already received are handed out first; the
// network is serviced when none is left (and every few calls besides, so that connections stay
// alive while a program works through a long queue). With `waitMs`, a call that finds nothing
// waits at most that long for packets, waking as soon as one arrives.
bool receiveNetEvent(NetSession *session, NetEvent &event, int waitMs = 0);

// Bytes of events waiting (for tests).
size_t queuedNetBytes(NetSession *session);

} // namespace pf
