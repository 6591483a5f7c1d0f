// Fuzzes the readers of the network session layer's packets. Each input is read as every kind of
// packet; what a reader accepts must build back to the same bytes (names and counts within the
// limits), and nothing may read outside the input.
#include "platform/net/wire.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace pf::wire;

namespace {

void same(const Bytes &built, const uint8_t *p, size_t n) {
    if (built.size() != n || (n && __builtin_memcmp(built.data(), p, n) != 0))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p, size_t n) {
    Hello h;
    if (readHello(p, n, h))
        same(hello(h), p, n);
    Welcome w;
    if (readWelcome(p, n, w))
        same(welcome(w), p, n);
    Players pl;
    if (readPlayers(p, n, pl)) {
        if (pl.players.size() > MAX_PLAYERS_PER_MACHINE)
            abort();
        same(players(pl), p, n);
    }
    Player one;
    if (readPlayerAdd(p, n, one)) {
        if (machineOf(one.id) == 0 || one.name.size() > MAX_NAME)
            abort();
        same(playerAdd(one), p, n);
    }
    uint32_t id;
    if (readPlayerDel(p, n, id))
        same(playerDel(id), p, n);
    const uint8_t *payload;
    size_t size;
    if (readMessage(p, n, payload, size)) {
        if (size < MESSAGE_HEADER || size > MAX_MESSAGE || payload != p + 1 || size != n - 1)
            abort();
        // The header read back writes the same bytes.
        uint8_t header[MESSAGE_HEADER];
        putMessageHeader(header, messageHeader(payload));
        if (__builtin_memcmp(header, payload, MESSAGE_HEADER) != 0)
            abort();
    }
    Query q;
    if (readQuery(p, n, q))
        same(query(q), p, n);
    Reply r;
    if (readReply(p, n, r))
        same(reply(r), p, n);
    return 0;
}
