// Finding sessions: a search sends a small datagram to the session ports of an address (or
// broadcast on the local network), and the host of each session there answers with the session's
// name. Searches and their answers are plain datagrams (wire::Query, wire::Reply); a host answers
// on its session's own socket, before ENet sees the datagram.
//
// Threads: the program's thread only.
#pragma once

#include "../system/status.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ENet's host (enet/enet.h), which only the session layer hands over.
typedef struct _ENetHost ENetHost;

namespace pf {

// Sessions listen on the first free port from this one on; searches ask all of them.
constexpr uint16_t NET_DEFAULT_PORT = 24860;
constexpr int NET_PORT_COUNT = 8;
// The most sessions a search lists.
constexpr size_t NET_MAX_GAMES = 256;

// A session that answered a search: its name and where its host is.
struct NetGame {
    std::string name;
    uint32_t host = 0; // IPv4 address as ENet keeps it (network byte order)
    uint16_t port = 0;
    uint32_t session = 0;
};

// A search for sessions: a socket that asks the session ports of an address and collects the
// answers. It never blocks longer than asked; the session layer's blocking join is built on it.
struct NetSearch;

// Starts a search of `address` ("host", "host:port", or "" for the local network's broadcast
// address). Fails with InvalidArgument for an address not understood (a malformed port, a host
// name that does not resolve) and Unavailable when no socket can be made.
Result<NetSearch *> startNetSearch(const std::string &address);
// Asks every target again; Failed when the question reached none of them.
Status askNetSearch(NetSearch *search);
// Appends to `games` the sessions that have answered since the last call and are not in it yet,
// waiting at most `waitMs` for the first answer. `games` grows to NET_MAX_GAMES at most (answers
// are easily forged).
void takeNetSearchAnswers(NetSearch *search, std::vector<NetGame> &games, int waitMs = 0);
void endNetSearch(NetSearch *search);

// ---- answering searches: the host's side, for the session layer ----

// The answers a session has given in the current second: a flood of searches gets a few dozen a
// second, however many arrive.
struct SearchAnswers {
    uint32_t second = 0;
    int given = 0;
};

// Whether the datagram `host` has just received is a search for sessions (which ENet is not to
// read).
bool receivedSearch(ENetHost *host);
// Answers that search with the session's id and name, unless this second's answers are spent.
void answerSearch(ENetHost *host, uint32_t session, const std::string &name, SearchAnswers &answers);

} // namespace pf
