/*
 * Finds sessions and answers searches for them. A search parses an address into a target host and
 * the ports to ask, then opens a non-blocking, broadcast-capable datagram socket with a random
 * nonce. askNetSearch sends the query to each port, and takeNetSearchAnswers drains the replies
 * carrying that nonce into a capped list without duplicates. A search holds one use of the ENet
 * library from its start to endNetSearch. On the host's side, answerSearch replies from the
 * session's own socket to the query's sender, limited per clock second.
 */
#include "discovery.h"

#include "enet_library.h"
#include "wire.h"

#include <algorithm>
#include <random>

namespace pf {

namespace {

constexpr int ANSWERS_PER_SECOND = 64; // searches a host answers, at most
constexpr int ANSWERS_PER_TAKE = 64;   // a flood of answers cannot keep a search's caller for long

// "host", "host:port" or "" (the local network's broadcast address), with the ports to ask.
bool searchTargets(const std::string &address, ENetAddress &target, std::vector<uint16_t> &ports) {
    std::string hostPart = address;
    ports.clear();
    // The last colon splits off the port: for "lan:24861" the host is "lan", and only port 24861
    // is asked.
    size_t colon = address.rfind(':');
    if (colon != std::string::npos) {
        std::string port = address.substr(colon + 1);
        // At most five digits keeps stoi from overflowing or throwing; "99999" passes this check
        // but is refused by the range check below.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        int value = std::stoi(port);
        if (value < 1 || value > 65535)
            return false;
        ports.push_back(static_cast<uint16_t>(value));
        hostPart = address.substr(0, colon);
    } else {
        // Without a port, every session port is asked: 24860 up to 24867.
        for (int i = 0; i < NET_PORT_COUNT; ++i)
            ports.push_back(static_cast<uint16_t>(NET_DEFAULT_PORT + i));
    }
    if (hostPart.empty()) {
        target.host = ENET_HOST_BROADCAST;
        return true;
    }
    return enet_address_set_host(&target, hostPart.c_str()) == 0;
}

} // namespace

struct NetSearch {
    ENetSocket socket = ENET_SOCKET_NULL;
    ENetAddress target{};
    std::vector<uint16_t> ports;
    uint32_t nonce = 0; // answers carry it back: answers to another search are not taken
};

Result<NetSearch *> startNetSearch(const std::string &address) {
    if (!startEnet())
        return Status::Unavailable;
    auto *search = new NetSearch;
    // The socket stays null when the address does not parse, so the one check below covers both
    // failures, each with its own status.
    Status failure = Status::InvalidArgument;
    if (searchTargets(address, search->target, search->ports)) {
        search->socket = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        failure = Status::Unavailable;
    }
    if (search->socket == ENET_SOCKET_NULL) {
        delete search;
        stopEnet();
        return failure;
    }
    enet_socket_set_option(search->socket, ENET_SOCKOPT_NONBLOCK, 1);
    enet_socket_set_option(search->socket, ENET_SOCKOPT_BROADCAST, 1);
    search->nonce = std::random_device{}();
    return search;
}

Status askNetSearch(NetSearch *search) {
    wire::Bytes query = wire::query({search->nonce});
    bool sent = false;
    for (uint16_t port : search->ports) {
        ENetAddress to = search->target;
        to.port = port;
        ENetBuffer buf;
        buf.data = query.data();
        buf.dataLength = query.size();
        // Every port is tried even after a failure; one delivered query is enough for Ok.
        sent = enet_socket_send(search->socket, &to, &buf, 1) > 0 || sent;
    }
    return sent ? Status::Ok : Status::Failed;
}

void takeNetSearchAnswers(NetSearch *search, std::vector<NetGame> &games, int waitMs) {
    enet_uint32 condition = ENET_SOCKET_WAIT_RECEIVE;
    // With waitMs 0 the socket is read at once; a failed wait, or a wake without data, reads
    // nothing.
    if (waitMs > 0 && (enet_socket_wait(search->socket, &condition, static_cast<enet_uint32>(waitMs)) < 0 ||
                       !(condition & ENET_SOCKET_WAIT_RECEIVE)))
        return;
    for (int i = 0; i < ANSWERS_PER_TAKE; ++i) {
        uint8_t bytes[512];
        ENetBuffer buf;
        buf.data = bytes;
        buf.dataLength = sizeof bytes;
        ENetAddress from;
        int n = enet_socket_receive(search->socket, &from, &buf, 1);
        if (n <= 0)
            break;
        wire::Reply r;
        // A reply that does not parse, or that carries another search's nonce, is skipped and
        // reading goes on.
        if (!wire::readReply(bytes, static_cast<size_t>(n), r) || r.nonce != search->nonce)
            continue;
        NetGame game{r.name, from.host, from.port, r.session};
        // Duplicates are matched on host, port and session, not on name, so a repeated answer adds
        // nothing.
        if (games.size() < NET_MAX_GAMES && std::none_of(games.begin(), games.end(), [&](const NetGame &g) {
                return g.host == game.host && g.port == game.port && g.session == game.session;
            }))
            games.push_back(game);
    }
}

void endNetSearch(NetSearch *search) {
    if (!search)
        return;
    enet_socket_destroy(search->socket);
    delete search;
    stopEnet();
}

bool receivedSearch(ENetHost *host) {
    wire::Query q;
    return wire::readQuery(host->receivedData, host->receivedDataLength, q);
}

void answerSearch(ENetHost *host, uint32_t session, const std::string &name, SearchAnswers &answers) {
    wire::Query q;
    if (!wire::readQuery(host->receivedData, host->receivedDataLength, q))
        return;
    uint32_t second = enet_time_get() / 1000;
    // The count restarts whenever the clock second changes.
    if (second != answers.second) {
        answers.second = second;
        answers.given = 0;
    }
    // The counter rises before the comparison, so the 65th answer in a second and every later one
    // are dropped.
    if (++answers.given > ANSWERS_PER_SECOND)
        return;
    wire::Bytes bytes = wire::reply({q.nonce, session, name});
    ENetBuffer buf;
    buf.data = bytes.data();
    buf.dataLength = bytes.size();
    // The reply goes back to the address the query came from.
    enet_socket_send(host->socket, &host->receivedAddress, &buf, 1);
}

} // namespace pf
