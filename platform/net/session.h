// The network session layer: one peer-to-peer game session over ENet (UDP).
//
// Every machine of a session is connected to every other one. Sessions are found by name, through
// a search of the session ports (discovery.h). A joining machine connects to the host, learns its
// machine number and the other members from it, then connects to each of them; every machine
// announces its own players to each machine it meets.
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

#include "discovery.h"
#include "wire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pf {

// How long a blocking search (and the rest of a join) may take.
constexpr int NET_SEARCH_MS = 2000;
// The largest message, its header (wire::MessageHeader) included; and the most event bytes kept
// waiting.
constexpr size_t NET_MAX_MESSAGE = wire::MAX_MESSAGE;
constexpr size_t NET_MAX_QUEUED_BYTES = 8 * 1024 * 1024;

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

// Creates a session named `name` with this machine as the host, on the first free session port
// (with all eight taken, on a port that no search asks); Unavailable when the network or a port
// cannot be had.
Result<NetSession *> hostNetSession(const std::string &name);
// Joins a session found by a search: InvalidArgument for a name longer than a session's,
// Unavailable when the network or a port cannot be had, Failed when its host does not take this
// machine in time.
Result<NetSession *> joinFoundNetSession(const NetGame &game);
// Searches `address` for a session named `name` and joins the first one found: NotFound when none
// answers in time, else what the search (startNetSearch) or the join (joinFoundNetSession) failed
// with.
Result<NetSession *> joinNetSession(const std::string &name, const std::string &address, int timeoutMs = NET_SEARCH_MS);
// Leaves the session (the others are told, after what was sent to them has arrived: this waits
// for their answer, at most the time a silent machine is given) and frees it.
void closeNetSession(NetSession *session);

// A new local player's id; Failed when this machine has all the players it may have.
Result<uint32_t> createNetPlayer(NetSession *session, const std::string &name);
// Destroys a local player (the others are told): NotFound for an id that is no known player,
// InvalidArgument for another machine's player.
Status destroyNetPlayer(NetSession *session, uint32_t id);
// Every player the session knows, local and remote, in the order they became known.
std::vector<NetPlayerInfo> netPlayers(NetSession *session);

// Sends a payload (the header and the data) from local player `from` to player `to`, or to
// every other machine when `to` is 0. InvalidArgument when `from` is not a local player or the
// payload is shorter than the header or longer than NET_MAX_MESSAGE; NotFound when `to` is not
// known; OutOfMemory when no packet can be made; Failed when the connection to `to` is gone or
// the send failed.
Status sendNetMessage(NetSession *session, uint32_t from, uint32_t to, bool reliable, const uint8_t *payload,
                      size_t size);
// The next event; false when none is waiting. Events already received are handed out first; the
// network is serviced when none is left (and every few calls besides, so that connections stay
// alive while a program works through a long queue). With `waitMs`, a call that finds nothing
// waits at most that long for packets, waking as soon as one arrives.
bool receiveNetEvent(NetSession *session, NetEvent &event, int waitMs = 0);

// Bytes of events waiting (for tests).
size_t queuedNetBytes(NetSession *session);

} // namespace pf
