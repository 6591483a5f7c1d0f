// Messages per second one way between two processes on 127.0.0.1 (reliable and plain, 16-byte and
// 1 KB messages) and the round-trip time, through the session layer and through raw ENet with the
// same sizes. A forked child is the other machine: it answers a message of type 2 at once (the
// round trip) and a message of type 3 with one of type 3 (the end of a batch) that carries how many
// messages of type 1 it received since the last one: one-way rates count messages received, not
// sent (plain messages may be lost). A round that loses its answer ends the benchmark with an
// error instead of counting as done.
#include "platform/net/session.h"
#include "platform/net/wire.h"

#include <benchmark/benchmark.h>
#include <enet/enet.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int BATCH = 200;
const std::string GAME = "korva-bench-" + std::to_string(getpid());
constexpr uint16_t RAW_PORT = 24899;

// ---- the session layer ----

pf::NetSession *session = nullptr;
uint32_t me = 0, them = 0;
pid_t sessionChild = -1;

std::vector<uint8_t> payload(uint32_t from, uint32_t to, uint8_t type, size_t size) {
    std::vector<uint8_t> p(size, 'd');
    pf::wire::putMessageHeader(p.data(), {from, to, type});
    return p;
}

uint8_t typeOf(const pf::NetEvent &e) {
    return pf::wire::messageHeader(e.data.data()).type;
}

void serveSession() {
    pf::Result<pf::NetSession *> hosted = pf::hostNetSession(GAME);
    if (!hosted)
        _exit(1);
    pf::NetSession *s = *hosted;
    pf::Result<uint32_t> made = pf::createNetPlayer(s, "server");
    if (!made)
        _exit(1);
    uint32_t id = *made;
    uint32_t received = 0; // messages of type 1 since the last end of a batch
    pf::NetEvent e;
    for (;;) {
        // Waits on the socket like the raw server below, woken by the next packet.
        if (!pf::receiveNetEvent(s, e, 100))
            continue;
        if (e.kind == pf::NetEventKind::SessionLost || e.kind == pf::NetEventKind::PlayerDestroyed)
            _exit(0);
        if (e.kind == pf::NetEventKind::Message && typeOf(e) == 1)
            ++received;
        if (e.kind == pf::NetEventKind::Message && (typeOf(e) == 2 || typeOf(e) == 3)) {
            auto answer = payload(id, e.player, typeOf(e), pf::wire::MESSAGE_HEADER + sizeof received);
            std::memcpy(answer.data() + pf::wire::MESSAGE_HEADER, &received, sizeof received);
            pf::sendNetMessage(s, id, e.player, true, answer.data(), answer.size());
            if (typeOf(e) == 3)
                received = 0;
        }
    }
}

bool sessionReady() {
    if (session)
        return true;
    sessionChild = fork();
    if (sessionChild == 0)
        serveSession();
    for (int i = 0; i < 20 && !session; ++i)
        if (pf::Result<pf::NetSession *> joined = pf::joinNetSession(GAME, "127.0.0.1"))
            session = *joined;
    if (!session)
        return false;
    pf::Result<uint32_t> made = pf::createNetPlayer(session, "client");
    if (!made)
        return false;
    me = *made;
    pf::NetEvent e;
    for (int i = 0; i < 10000 && !them; ++i) {
        if (pf::receiveNetEvent(session, e) && e.kind == pf::NetEventKind::PlayerCreated)
            them = e.player;
        usleep(1000);
    }
    return them != 0;
}

// Waits for the answer of `type` as rawWait does (at most ten thousand receives that wait up to 1 ms:
// a dead child ends it). The count the answer carries, or -1 when none came.
int64_t waitAnswer(uint8_t type) {
    pf::NetEvent e;
    for (int i = 0; i < 10000; ++i)
        if (pf::receiveNetEvent(session, e, 1) && e.kind == pf::NetEventKind::Message && typeOf(e) == type) {
            uint32_t count = 0;
            if (e.data.size() >= pf::wire::MESSAGE_HEADER + sizeof count)
                std::memcpy(&count, e.data.data() + pf::wire::MESSAGE_HEADER, sizeof count);
            return count;
        }
    return -1;
}

void SessionOneWay(benchmark::State &state, bool reliable) {
    if (!sessionReady()) {
        state.SkipWithError("no session");
        return;
    }
    auto m = payload(me, them, 1, static_cast<size_t>(state.range(0)));
    auto end = payload(me, them, 3, pf::wire::MESSAGE_HEADER);
    int64_t received = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            pf::sendNetMessage(session, me, them, reliable, m.data(), m.size());
        pf::sendNetMessage(session, me, them, true, end.data(), end.size());
        int64_t count = waitAnswer(3);
        if (count < 0) {
            state.SkipWithError("the end of a batch was not answered");
            return;
        }
        received += count;
    }
    state.SetItemsProcessed(received);
    state.SetBytesProcessed(received * state.range(0));
    state.counters["lost"] = static_cast<double>(state.iterations() * BATCH - received);
}

void SessionRoundTrip(benchmark::State &state) {
    if (!sessionReady()) {
        state.SkipWithError("no session");
        return;
    }
    auto m = payload(me, them, 2, static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        pf::sendNetMessage(session, me, them, true, m.data(), m.size());
        if (waitAnswer(2) < 0) {
            state.SkipWithError("an answer was lost");
            return;
        }
    }
}

// ---- raw ENet ----

ENetHost *rawHost = nullptr;
ENetPeer *rawPeer = nullptr;
pid_t rawChild = -1;

void serveRaw() {
    enet_initialize();
    ENetAddress a{ENET_HOST_ANY, RAW_PORT};
    ENetHost *h = enet_host_create(&a, 4, 2, 0, 0);
    if (!h)
        _exit(1);
    ENetEvent ev;
    uint32_t received = 0; // messages of type 1 since the last end of a batch
    for (;;) {
        if (enet_host_service(h, &ev, 100) <= 0)
            continue;
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT)
            _exit(0);
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
            uint8_t t = ev.packet->data[0];
            received += t == 1;
            if (t == 2 || t == 3) {
                uint8_t answer[1 + sizeof received] = {t};
                std::memcpy(answer + 1, &received, sizeof received);
                enet_peer_send(ev.peer, 0, enet_packet_create(answer, sizeof answer, ENET_PACKET_FLAG_RELIABLE));
                enet_host_flush(h);
                if (t == 3)
                    received = 0;
            }
            enet_packet_destroy(ev.packet);
        }
    }
}

bool rawReady() {
    if (rawPeer)
        return true;
    rawChild = fork();
    if (rawChild == 0)
        serveRaw();
    enet_initialize();
    rawHost = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress a;
    enet_address_set_host_ip(&a, "127.0.0.1");
    a.port = RAW_PORT;
    ENetEvent ev;
    for (int attempt = 0; attempt < 20 && !rawPeer; ++attempt) {
        ENetPeer *p = enet_host_connect(rawHost, &a, 2, 0);
        if (enet_host_service(rawHost, &ev, 1000) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT)
            rawPeer = p;
        else
            enet_peer_reset(p);
    }
    return rawPeer != nullptr;
}

// The count the answer of `type` carries, or -1 when none came.
int64_t rawWait(uint8_t type) {
    ENetEvent ev;
    for (int i = 0; i < 10000; ++i) {
        if (enet_host_service(rawHost, &ev, 1) > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) {
            bool done = ev.packet->data[0] == type;
            uint32_t count = 0;
            if (ev.packet->dataLength >= 1 + sizeof count)
                std::memcpy(&count, ev.packet->data + 1, sizeof count);
            enet_packet_destroy(ev.packet);
            if (done)
                return count;
        }
    }
    return -1;
}

void rawSend(const std::vector<uint8_t> &m, bool reliable) {
    enet_peer_send(rawPeer, reliable ? 0 : 1,
                   enet_packet_create(m.data(), m.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0));
    enet_host_flush(rawHost);
}

void RawOneWay(benchmark::State &state, bool reliable) {
    if (!rawReady()) {
        state.SkipWithError("no ENet peer");
        return;
    }
    std::vector<uint8_t> m(static_cast<size_t>(state.range(0)), 'd');
    m[0] = 1;
    int64_t received = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i)
            rawSend(m, reliable);
        rawSend({3}, true);
        int64_t count = rawWait(3);
        if (count < 0) {
            state.SkipWithError("the end of a batch was not answered");
            return;
        }
        received += count;
    }
    state.SetItemsProcessed(received);
    state.SetBytesProcessed(received * state.range(0));
    state.counters["lost"] = static_cast<double>(state.iterations() * BATCH - received);
}

void RawRoundTrip(benchmark::State &state) {
    if (!rawReady()) {
        state.SkipWithError("no ENet peer");
        return;
    }
    std::vector<uint8_t> m(static_cast<size_t>(state.range(0)), 'd');
    m[0] = 2;
    for (auto _ : state) {
        rawSend(m, true);
        if (rawWait(2) < 0) {
            state.SkipWithError("an answer was lost");
            return;
        }
    }
}

BENCHMARK_CAPTURE(SessionOneWay, reliable, true)->Arg(16)->Arg(1024)->UseRealTime();
BENCHMARK_CAPTURE(SessionOneWay, plain, false)->Arg(16)->Arg(1024)->UseRealTime();
BENCHMARK(SessionRoundTrip)->Arg(16)->Arg(1024)->UseRealTime();
BENCHMARK_CAPTURE(RawOneWay, reliable, true)->Arg(16)->Arg(1024)->UseRealTime();
BENCHMARK_CAPTURE(RawOneWay, plain, false)->Arg(16)->Arg(1024)->UseRealTime();
BENCHMARK(RawRoundTrip)->Arg(16)->Arg(1024)->UseRealTime();

struct Cleanup {
    ~Cleanup() {
        if (session)
            pf::closeNetSession(session);
        if (rawPeer) {
            enet_peer_disconnect_now(rawPeer, 0);
            enet_host_destroy(rawHost);
        }
        for (pid_t child : {sessionChild, rawChild})
            if (child > 0) {
                kill(child, SIGTERM);
                waitpid(child, nullptr, 0);
            }
    }
} cleanup;

} // namespace
