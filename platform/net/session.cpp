#include "session.h"

#include "enet_library.h"
#include "wire.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>

namespace pf {

namespace {

constexpr size_t MAX_PEERS = wire::MAX_MEMBERS + 1;
constexpr int CHANNELS = 2;               // 0 reliable, 1 plain
constexpr uint32_t HELLO_WAIT_MS = 5000;  // a connection that does not introduce itself is dropped
constexpr uint32_t TIMEOUT_MIN_MS = 2000; // a silent machine is taken as gone after 2..5 s
constexpr uint32_t TIMEOUT_MAX_MS = 5000;
constexpr int EVENTS_PER_SERVICE = 4096;     // a flood cannot keep a call busy for long
constexpr size_t EVENT_OVERHEAD = 64;        // bytes counted for each waiting event besides its data
constexpr int SERVICE_EVERY = 16;            // receives that may take waiting events without servicing
constexpr uint32_t DATAGRAMS_PER_PASS = 256; // the most ENet reads from the socket in one pass

struct PeerState {
    uint16_t machine = 0;  // 0 until the machine has introduced itself
    uint16_t expected = 0; // outgoing connection to a member: its number from the host's welcome
    bool introducer = false;
    bool gotPlayers = false;
    uint32_t connectedAt = 0;
};

struct KnownPlayer {
    uint32_t id;
    std::string name;
    bool local;
};

// A waiting event. A message keeps the packet it arrived in, its payload from byte `offset` on,
// until it is received: its bytes are copied once, into the receiver's event.
struct WaitingEvent {
    NetEvent event;
    ENetPacket *packet = nullptr;
    size_t offset = 0;

    // The bytes counted against the queue's limit.
    size_t cost() const {
        return EVENT_OVERHEAD + event.name.size() + (packet ? packet->dataLength - offset : event.data.size());
    }
};

uint32_t randomWord() {
    static std::mt19937 gen{std::random_device{}()};
    return gen();
}

} // namespace

struct NetSession {
    ENetHost *host = nullptr;
    std::string name;
    uint32_t sessionId = 0;
    uint16_t machine = 0;
    uint16_t hostMachine = 0;
    uint16_t highestMachine = 0; // of every machine met: a newcomer's number is a new one
    bool isHost = false;
    bool everConnected = false;
    bool lost = false;
    bool leaving = false;
    std::vector<KnownPlayer> players;
    uint32_t nextLocal = 1;
    std::deque<WaitingEvent> events;
    size_t queuedBytes = 0;
    int receivesUnserviced = 0; // events handed out since the network was last serviced
    // Join in progress.
    bool welcomed = false;
    std::vector<wire::Member> members;
    SearchAnswers searchAnswers;
};

namespace {

std::vector<NetSession *> liveSessions;

NetSession *sessionOf(ENetHost *host) {
    for (NetSession *s : liveSessions)
        if (s->host == host)
            return s;
    return nullptr;
}

PeerState *stateOf(ENetPeer *peer) {
    return static_cast<PeerState *>(peer->data);
}

// Machines that have introduced themselves, other than `except`.
template <typename F>
void forMembers(NetSession *s, F f, ENetPeer *except = nullptr) {
    for (size_t i = 0; i < s->host->peerCount; ++i) {
        ENetPeer *peer = &s->host->peers[i];
        if (peer != except && peer->state == ENET_PEER_STATE_CONNECTED && stateOf(peer) && stateOf(peer)->machine)
            f(peer);
    }
}

// The connection of a member machine (the last one, should two claim the same number).
ENetPeer *peerOfMachine(NetSession *s, uint16_t machine) {
    for (size_t i = s->host->peerCount; i-- > 0;) {
        ENetPeer *peer = &s->host->peers[i];
        if (peer->state == ENET_PEER_STATE_CONNECTED && stateOf(peer) && stateOf(peer)->machine == machine)
            return peer;
    }
    return nullptr;
}

bool sendTo(ENetPeer *peer, const wire::Bytes &bytes, bool reliable) {
    ENetPacket *packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet)
        return false;
    if (enet_peer_send(peer, reliable ? 0 : 1, packet) < 0) {
        enet_packet_destroy(packet);
        return false;
    }
    return true;
}

void sendToMembers(NetSession *s, const wire::Bytes &bytes) {
    forMembers(s, [&](ENetPeer *p) { sendTo(p, bytes, true); });
    enet_host_flush(s->host);
}

// Queues an event; false when a message is dropped, the queue being full (notifications, bounded
// by members and players, never are).
bool push(NetSession *s, WaitingEvent &&w) {
    size_t cost = w.cost();
    if (w.event.kind == NetEventKind::Message && s->queuedBytes + cost > NET_MAX_QUEUED_BYTES)
        return false;
    s->queuedBytes += cost;
    s->events.push_back(std::move(w));
    return true;
}

void push(NetSession *s, NetEvent &&e) {
    push(s, WaitingEvent{std::move(e)});
}

KnownPlayer *findPlayer(NetSession *s, uint32_t id) {
    for (KnownPlayer &p : s->players)
        if (p.id == id)
            return &p;
    return nullptr;
}

size_t playersOf(NetSession *s, uint16_t machine) {
    return static_cast<size_t>(std::count_if(s->players.begin(), s->players.end(),
                                             [&](const KnownPlayer &p) { return wire::machineOf(p.id) == machine; }));
}

void addRemotePlayer(NetSession *s, uint16_t machine, const wire::Player &p) {
    if (wire::machineOf(p.id) != machine || findPlayer(s, p.id) ||
        playersOf(s, machine) >= wire::MAX_PLAYERS_PER_MACHINE)
        return;
    s->players.push_back({p.id, p.name, false});
    NetEvent e;
    e.kind = NetEventKind::PlayerCreated;
    e.player = p.id;
    e.name = p.name;
    push(s, std::move(e));
}

void removeRemotePlayer(NetSession *s, uint32_t id) {
    auto it = std::find_if(s->players.begin(), s->players.end(), [&](const KnownPlayer &p) { return p.id == id; });
    if (it == s->players.end() || it->local)
        return;
    s->players.erase(it);
    NetEvent e;
    e.kind = NetEventKind::PlayerDestroyed;
    e.player = id;
    push(s, std::move(e));
}

wire::Bytes localPlayers(NetSession *s) {
    wire::Players list;
    list.machine = s->machine;
    for (const KnownPlayer &p : s->players)
        if (p.local)
            list.players.push_back({p.id, p.name});
    return wire::players(list);
}

// A machine's connection ended, because it left (`left`: it said goodbye) or because it was lost.
// Its players leave; the host's going makes the member with the lowest number the host. A machine
// that others left keeps the session, alone too (then as its host); losing the last connection
// without a goodbye loses the session.
void machineGone(NetSession *s, ENetPeer *peer, uint16_t machine, bool left) {
    std::vector<uint32_t> gone;
    for (const KnownPlayer &p : s->players)
        if (!p.local && wire::machineOf(p.id) == machine)
            gone.push_back(p.id);
    for (uint32_t id : gone)
        removeRemotePlayer(s, id);
    int others = 0;
    uint16_t lowest = s->machine;
    forMembers(
        s,
        [&](ENetPeer *p) {
            ++others;
            lowest = std::min(lowest, stateOf(p)->machine);
        },
        peer);
    bool lost = others == 0 && !left;
    if (machine == s->hostMachine) {
        s->hostMachine = lowest;
        // A lost session is the only news for a machine left alone by a loss.
        if (lost)
            s->isHost = true;
        if (lowest == s->machine && !s->isHost) {
            s->isHost = true;
            NetEvent e;
            e.kind = NetEventKind::BecameHost;
            push(s, std::move(e));
        }
    }
    if (lost && s->everConnected && !s->lost) {
        s->lost = true;
        NetEvent e;
        e.kind = NetEventKind::SessionLost;
        push(s, std::move(e));
    }
}

// A machine (this one included) is a member under `number`.
void met(NetSession *s, uint16_t number) {
    s->highestMachine = std::max(s->highestMachine, number);
}

// A number for a newcomer: one no machine of the session has had, so that its players' ids are
// new ones too (a program may still hold those of players who left).
uint16_t freeMachineNumber(NetSession *s) {
    uint16_t highest = std::max(s->machine, s->highestMachine);
    forMembers(s, [&](ENetPeer *p) { highest = std::max(highest, stateOf(p)->machine); });
    if (highest < wire::MAX_MACHINE)
        return static_cast<uint16_t>(highest + 1);
    // Numbers run out only after thousands of joins: take the lowest one not in use.
    for (uint16_t n = 1; n <= wire::MAX_MACHINE; ++n)
        if (n != s->machine && !peerOfMachine(s, n))
            return n;
    return 0;
}

void dropPeerState(ENetPeer *peer) {
    delete stateOf(peer);
    peer->data = nullptr;
}

// Ends a connection that is not welcome.
void refuse(ENetPeer *peer) {
    dropPeerState(peer);
    enet_peer_disconnect_now(peer, 0);
}

// A packet from a connection that has not introduced itself: only HELLO, or the host's WELCOME on
// the connection this machine opened to join.
void handleIntroduction(NetSession *s, ENetPeer *peer, PeerState *st, const uint8_t *p, size_t n) {
    wire::Hello h;
    wire::Welcome w;
    if (wire::readHello(p, n, h)) {
        if (h.session != s->sessionId) {
            refuse(peer);
            return;
        }
        uint16_t number = h.machine;
        if (number == 0) {
            if (!s->isHost || (number = freeMachineNumber(s)) == 0) {
                refuse(peer);
                return;
            }
            wire::Welcome answer;
            answer.session = s->sessionId;
            answer.yourMachine = number;
            answer.hostMachine = s->machine;
            forMembers(s, [&](ENetPeer *m) {
                answer.members.push_back({m->address.host, m->address.port, stateOf(m)->machine});
            });
            sendTo(peer, wire::welcome(answer), true);
        } else if (number == s->machine || peerOfMachine(s, number)) {
            refuse(peer);
            return;
        }
        st->machine = number;
        met(s, number);
        s->everConnected = true;
        sendTo(peer, localPlayers(s), true);
        enet_host_flush(s->host);
    } else if (st->introducer && !s->welcomed && wire::readWelcome(p, n, w) && w.session == s->sessionId) {
        s->welcomed = true;
        s->machine = w.yourMachine;
        s->hostMachine = w.hostMachine;
        s->members = w.members;
        st->machine = w.hostMachine;
        met(s, w.yourMachine);
        met(s, w.hostMachine);
        for (const wire::Member &m : w.members)
            met(s, m.machine);
        sendTo(peer, localPlayers(s), true);
        enet_host_flush(s->host);
    }
}

// Handles a packet; true when a message queued it (the queue then frees it).
bool handlePacket(NetSession *s, ENetPeer *peer, ENetPacket *packet) {
    const uint8_t *p = packet->data;
    size_t n = packet->dataLength;
    PeerState *st = stateOf(peer);
    if (!st || n == 0)
        return false;
    if (st->machine == 0) {
        handleIntroduction(s, peer, st, p, n);
        return false;
    }
    switch (p[0]) {
    case wire::PLAYERS: {
        wire::Players list;
        if (!st->gotPlayers && wire::readPlayers(p, n, list) && list.machine == st->machine) {
            st->gotPlayers = true;
            for (const wire::Player &pl : list.players)
                addRemotePlayer(s, st->machine, pl);
        }
        break;
    }
    case wire::PLAYER_ADD: {
        wire::Player pl;
        if (wire::readPlayerAdd(p, n, pl))
            addRemotePlayer(s, st->machine, pl);
        break;
    }
    case wire::PLAYER_DEL: {
        uint32_t id;
        if (wire::readPlayerDel(p, n, id) && wire::machineOf(id) == st->machine)
            removeRemotePlayer(s, id);
        break;
    }
    case wire::MESSAGE: {
        const uint8_t *payload;
        size_t size;
        if (!wire::readMessage(p, n, payload, size))
            break;
        // The stated sender must be a known player of the machine this connection belongs to,
        // and the addressee every player (0) or one of this machine's.
        const wire::MessageHeader header = wire::messageHeader(payload);
        KnownPlayer *sender = findPlayer(s, header.from);
        if (!sender || sender->local || wire::machineOf(header.from) != st->machine)
            break;
        KnownPlayer *addressee = header.to ? findPlayer(s, header.to) : nullptr;
        if (header.to && (!addressee || !addressee->local))
            break;
        WaitingEvent w;
        w.event.kind = NetEventKind::Message;
        w.event.player = header.from;
        w.packet = packet;
        w.offset = static_cast<size_t>(payload - p);
        return push(s, std::move(w));
    }
    default:
        break; // unknown kinds are ignored
    }
    return false;
}

void handleEvent(NetSession *s, ENetEvent &ev) {
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT:
        if (!ev.peer->data)
            ev.peer->data = new PeerState;
        stateOf(ev.peer)->connectedAt = enet_time_get();
        enet_peer_timeout(ev.peer, 0, TIMEOUT_MIN_MS, TIMEOUT_MAX_MS);
        if (stateOf(ev.peer)->introducer) {
            sendTo(ev.peer, wire::hello({s->sessionId, 0}), true);
        } else if (stateOf(ev.peer)->expected) {
            stateOf(ev.peer)->machine = stateOf(ev.peer)->expected;
            met(s, stateOf(ev.peer)->expected);
            sendTo(ev.peer, wire::hello({s->sessionId, s->machine}), true);
            sendTo(ev.peer, localPlayers(s), true);
        }
        enet_host_flush(s->host);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (PeerState *st = stateOf(ev.peer)) {
            uint16_t machine = st->machine;
            dropPeerState(ev.peer);
            if (machine)
                machineGone(s, ev.peer, machine, ev.data == wire::LEAVING);
        }
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (!handlePacket(s, ev.peer, ev.packet))
            enet_packet_destroy(ev.packet);
        break;
    default:
        break;
    }
}

// Drops connections that never introduced themselves. The clock is read only when there is one.
void dropSilentPeers(NetSession *s) {
    uint32_t now = 0;
    bool haveNow = false;
    for (size_t i = 0; i < s->host->peerCount; ++i) {
        ENetPeer *peer = &s->host->peers[i];
        PeerState *st = stateOf(peer);
        if (!st || st->machine != 0 || peer->state != ENET_PEER_STATE_CONNECTED)
            continue;
        if (!haveNow) {
            now = enet_time_get();
            haveNow = true;
        }
        if (now - st->connectedAt > HELLO_WAIT_MS) {
            dropPeerState(peer);
            enet_peer_disconnect_now(peer, 0);
        }
    }
}

// A pass over the socket (waiting at most `waitMs` for the first packet, woken by it; what arrived
// is acknowledged within the pass), then every event that pass brought. ENet ends a pass early at
// a connection's start or end and after DATAGRAMS_PER_PASS datagrams: then another pass reads on.
// Otherwise one pass is all: a further one would mostly find nothing, at the price of the system
// calls of a pass, and the next call reads on anyway.
void service(NetSession *s, uint32_t waitMs = 0) {
    ENetEvent ev;
    int handled = 0;
    for (bool first = true; handled < EVENTS_PER_SERVICE; first = false) {
        uint32_t before = s->host->totalReceivedPackets;
        if (enet_host_service(s->host, &ev, first ? waitMs : 0) <= 0)
            break;
        bool cut = ev.type != ENET_EVENT_TYPE_RECEIVE || s->host->totalReceivedPackets - before >= DATAGRAMS_PER_PASS;
        do {
            handleEvent(s, ev);
        } while (++handled < EVENTS_PER_SERVICE && enet_host_check_events(s->host, &ev) > 0);
        if (!cut)
            break;
    }
    dropSilentPeers(s);
}

// Searches for sessions reaching a session's socket are taken before ENet sees them; the host
// answers them.
int ENET_CALLBACK interceptSearch(ENetHost *host, ENetEvent *) {
    if (!receivedSearch(host))
        return 0;
    NetSession *s = sessionOf(host);
    if (s && s->isHost && !s->leaving)
        answerSearch(host, s->sessionId, s->name, s->searchAnswers);
    return 1;
}

// A session object on the first free session port, where searches look for it. When all of them
// are taken it gets any free port: a machine joining from there still meets every member (they
// learn its port from the host), but a session it hosts is found by no search. Unavailable when
// the network cannot be started or no port can be had.
Result<NetSession *> newSession(const std::string &name) {
    if (!startEnet())
        return Status::Unavailable;
    ENetHost *host = nullptr;
    for (int i = 0; i <= NET_PORT_COUNT && !host; ++i) {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = i < NET_PORT_COUNT ? static_cast<uint16_t>(NET_DEFAULT_PORT + i) : 0;
        host = enet_host_create(&address, MAX_PEERS, CHANNELS, 0, 0);
    }
    if (!host) {
        stopEnet();
        return Status::Unavailable;
    }
    host->maximumPacketSize = NET_MAX_MESSAGE + 1;
    host->maximumWaitingData = 4 * NET_MAX_MESSAGE;
    host->intercept = interceptSearch;
    auto *s = new NetSession;
    s->host = host;
    s->name = name.substr(0, wire::MAX_NAME);
    liveSessions.push_back(s);
    return s;
}

void freeSession(NetSession *s) {
    for (size_t i = 0; i < s->host->peerCount; ++i) {
        ENetPeer *peer = &s->host->peers[i];
        if (peer->state != ENET_PEER_STATE_DISCONNECTED)
            enet_peer_disconnect_now(peer, 0);
        dropPeerState(peer);
    }
    enet_host_destroy(s->host);
    for (WaitingEvent &w : s->events)
        if (w.packet)
            enet_packet_destroy(w.packet);
    std::erase(liveSessions, s);
    delete s;
    stopEnet();
}

// Says goodbye to every machine of the session: each connection ends once all that was sent on it
// has arrived, with the disconnect's data telling the machine at the other end that this one left
// (rather than was lost). A machine that does not answer within the time a silent one is given
// is dropped. Nothing received meanwhile is kept, and nobody new is let in.
void leave(NetSession *s) {
    s->leaving = true;
    auto ending = [&] {
        for (size_t i = 0; i < s->host->peerCount; ++i)
            if (s->host->peers[i].state != ENET_PEER_STATE_DISCONNECTED)
                return true;
        return false;
    };
    for (size_t i = 0; i < s->host->peerCount; ++i) {
        ENetPeer *peer = &s->host->peers[i];
        if (peer->state == ENET_PEER_STATE_CONNECTED)
            enet_peer_disconnect_later(peer, wire::LEAVING);
        else if (peer->state != ENET_PEER_STATE_DISCONNECTED)
            enet_peer_disconnect_now(peer, 0);
    }
    uint32_t deadline = enet_time_get() + TIMEOUT_MAX_MS;
    ENetEvent ev;
    while (ending() && static_cast<int32_t>(deadline - enet_time_get()) > 0) {
        if (enet_host_service(s->host, &ev, 10) <= 0)
            continue;
        if (ev.type == ENET_EVENT_TYPE_RECEIVE)
            enet_packet_destroy(ev.packet);
        else if (ev.type == ENET_EVENT_TYPE_CONNECT)
            enet_peer_disconnect_now(ev.peer, 0);
    }
}

} // namespace

std::vector<std::string> netConnections() {
    return {"UDP/IP connection (ENet)"};
}

Result<NetSession *> hostNetSession(const std::string &name) {
    Result<NetSession *> made = newSession(name);
    if (!made)
        return made;
    NetSession *s = *made;
    s->sessionId = randomWord();
    s->machine = 1;
    s->hostMachine = 1;
    s->isHost = true;
    return s;
}

Result<NetSession *> joinNetSession(const std::string &name, const std::string &address, int timeoutMs) {
    if (name.size() > wire::MAX_NAME)
        return Status::InvalidArgument;
    Result<NetSearch *> started = startNetSearch(address);
    if (!started)
        return started.status();
    NetSearch *search = *started;
    // Asks four times a second until a session of that name answers or the time is up.
    uint32_t deadline = enet_time_get() + static_cast<uint32_t>(std::max(timeoutMs, 0));
    uint32_t nextAsk = enet_time_get();
    std::vector<NetGame> games;
    auto named = [&] {
        return std::find_if(games.begin(), games.end(), [&](const NetGame &g) { return g.name == name; });
    };
    while (named() == games.end() && static_cast<int32_t>(deadline - enet_time_get()) > 0) {
        if (static_cast<int32_t>(enet_time_get() - nextAsk) >= 0) {
            askNetSearch(search);
            nextAsk = enet_time_get() + 250;
        }
        takeNetSearchAnswers(search, games, 50);
    }
    endNetSearch(search);
    auto found = named();
    if (found == games.end())
        return Status::NotFound;
    return joinFoundNetSession(*found);
}

Result<NetSession *> joinFoundNetSession(const NetGame &game) {
    if (game.name.size() > wire::MAX_NAME)
        return Status::InvalidArgument;
    Result<NetSession *> made = newSession(game.name);
    if (!made)
        return made;
    NetSession *s = *made;
    s->sessionId = game.session;
    ENetAddress found;
    found.host = game.host;
    found.port = game.port;
    uint32_t deadline = enet_time_get() + NET_SEARCH_MS;
    auto timeLeft = [&] { return static_cast<int32_t>(deadline - enet_time_get()) > 0; };

    // The host: a welcome with this machine's number and the other members.
    ENetPeer *host = enet_host_connect(s->host, &found, CHANNELS, 0);
    if (host) {
        host->data = new PeerState;
        stateOf(host)->introducer = true;
    }
    while (host && !s->welcomed && timeLeft() && host->data)
        service(s, 10);
    if (!s->welcomed) {
        freeSession(s);
        return Status::Failed;
    }
    // Every other member, each announcing its players.
    for (const wire::Member &m : s->members) {
        ENetAddress a;
        a.host = m.host;
        a.port = m.port;
        if (ENetPeer *peer = enet_host_connect(s->host, &a, CHANNELS, 0)) {
            peer->data = new PeerState;
            stateOf(peer)->expected = m.machine;
        }
    }
    auto pending = [&] {
        for (size_t i = 0; i < s->host->peerCount; ++i) {
            ENetPeer *peer = &s->host->peers[i];
            PeerState *st = stateOf(peer);
            if (st && (st->introducer || st->expected) && !st->gotPlayers)
                return true;
        }
        return false;
    };
    while (pending() && timeLeft())
        service(s, 10);
    ENetPeer *hostPeer = peerOfMachine(s, s->hostMachine);
    if (!hostPeer || !stateOf(hostPeer)->gotPlayers) {
        freeSession(s);
        return Status::Failed;
    }
    // Members that did not answer in time are left out.
    for (size_t i = 0; i < s->host->peerCount; ++i) {
        ENetPeer *peer = &s->host->peers[i];
        PeerState *st = stateOf(peer);
        if (st && st->expected && !st->gotPlayers) {
            dropPeerState(peer);
            enet_peer_disconnect_now(peer, 0);
        }
    }
    s->everConnected = true;
    return s;
}

void closeNetSession(NetSession *session) {
    if (!session)
        return;
    leave(session);
    freeSession(session);
}

Result<uint32_t> createNetPlayer(NetSession *s, const std::string &name) {
    service(s);
    if (s->nextLocal >= (1u << wire::MACHINE_SHIFT) || playersOf(s, s->machine) >= wire::MAX_PLAYERS_PER_MACHINE)
        return Status::Failed;
    uint32_t id = static_cast<uint32_t>(s->machine) << wire::MACHINE_SHIFT | s->nextLocal++;
    KnownPlayer p{id, name.substr(0, wire::MAX_NAME), true};
    s->players.push_back(p);
    sendToMembers(s, wire::playerAdd({p.id, p.name}));
    return id;
}

Status destroyNetPlayer(NetSession *s, uint32_t id) {
    auto it = std::find_if(s->players.begin(), s->players.end(), [&](const KnownPlayer &p) { return p.id == id; });
    if (it == s->players.end())
        return Status::NotFound;
    if (!it->local)
        return Status::InvalidArgument;
    s->players.erase(it);
    sendToMembers(s, wire::playerDel(id));
    return Status::Ok;
}

std::vector<NetPlayerInfo> netPlayers(NetSession *s) {
    service(s);
    std::vector<NetPlayerInfo> list;
    for (const KnownPlayer &p : s->players)
        list.push_back({p.id, p.name, p.local});
    return list;
}

Status sendNetMessage(NetSession *s, uint32_t from, uint32_t to, bool reliable, const uint8_t *payload, size_t size) {
    KnownPlayer *sender = findPlayer(s, from);
    if (!sender || !sender->local || size < wire::MESSAGE_HEADER || size > NET_MAX_MESSAGE)
        return Status::InvalidArgument;
    ENetPeer *peer = nullptr;
    if (to != 0) {
        KnownPlayer *addressee = findPlayer(s, to);
        if (!addressee)
            return Status::NotFound;
        // A local addressee: the message would come back from this machine's own player, which
        // is never delivered.
        if (addressee->local)
            return Status::Ok;
        peer = peerOfMachine(s, wire::machineOf(to));
        if (!peer)
            return Status::Failed;
    }
    // The message is written straight into one packet, which every addressed machine shares
    // (ENet counts its references and frees it once all are done with it).
    ENetPacket *packet = enet_packet_create(nullptr, wire::messageSize(size), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!packet)
        return Status::OutOfMemory;
    wire::putMessage(packet->data, payload, size);
    enet_uint8 channel = reliable ? 0 : 1;
    bool ok = true;
    if (peer)
        ok = enet_peer_send(peer, channel, packet) == 0;
    else
        forMembers(s, [&](ENetPeer *p) { ok = enet_peer_send(p, channel, packet) == 0 && ok; });
    if (packet->referenceCount == 0)
        enet_packet_destroy(packet);
    enet_host_flush(s->host);
    return ok ? Status::Ok : Status::Failed;
}

bool receiveNetEvent(NetSession *s, NetEvent &event, int waitMs) {
    // Like ENet itself, events already received are handed out before the socket is read again;
    // a long queue is still interrupted by a service now and then, which keeps acknowledgements
    // and pings going.
    if (s->events.empty() || ++s->receivesUnserviced >= SERVICE_EVERY) {
        s->receivesUnserviced = 0;
        service(s, s->events.empty() ? static_cast<uint32_t>(std::max(waitMs, 0)) : 0);
    }
    if (s->events.empty())
        return false;
    WaitingEvent &w = s->events.front();
    s->queuedBytes -= w.cost();
    if (w.packet) {
        event.kind = w.event.kind;
        event.player = w.event.player;
        event.name.clear();
        event.data.assign(w.packet->data + w.offset, w.packet->data + w.packet->dataLength);
        enet_packet_destroy(w.packet);
    } else {
        event = std::move(w.event);
    }
    s->events.pop_front();
    return true;
}

size_t queuedNetBytes(NetSession *s) {
    return s->queuedBytes;
}

} // namespace pf
