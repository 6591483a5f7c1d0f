/*
 * Builds and reads the session's packets byte by byte. Each builder writes a kind byte, then
 * little-endian fields, cutting names and lists to the limits that the readers enforce. Each
 * reader walks a Reader over the packet; any overrun becomes a failure that sticks, and the packet
 * is accepted only when it is consumed exactly and every machine number and player id is in range.
 * Messages are not parsed here: putMessage puts the kind byte in front of the caller's payload,
 * and readMessage returns a pointer into the packet. Query and reply packets start with a magic
 * word instead of a kind byte.
 */
#include "wire.h"

#include "../system/bytes.h"

#include <cstring>

namespace pf::wire {

namespace {

void put8(Bytes &b, uint8_t v) {
    b.push_back(v);
}
// Names are cut to MAX_NAME bytes: a length byte and the bytes.
void putName(Bytes &b, const std::string &s) {
    // The length byte holds at most 255, which is MAX_NAME: a 300-byte name is sent as its first
    // 255 bytes.
    size_t n = s.size() < MAX_NAME ? s.size() : MAX_NAME;
    put8(b, static_cast<uint8_t>(n));
    b.insert(b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// Reads fields in order; once a read runs past the end every later read fails too.
struct Reader {
    const uint8_t *p;
    size_t n;
    size_t at = 0;
    bool ok = true;

    bool has(size_t k) {
        // Testing n - at < k, not at + k > n, cannot wrap: at never passes n, while at + k could
        // overflow for a huge k such as count * 8.
        if (!ok || n - at < k)
            ok = false;
        return ok;
    }
    uint8_t u8() {
        // A failed read returns 0, so callers read every field and check ok or done() once at the
        // end.
        return has(1) ? p[at++] : 0;
    }
    uint16_t u16() {
        if (!has(2))
            return 0;
        uint16_t v = le16(p + at);
        at += 2;
        return v;
    }
    uint32_t u32() {
        if (!has(4))
            return 0;
        uint32_t v = le32(p + at);
        at += 4;
        return v;
    }
    std::string name() {
        // For example, bytes 03 'a' 'b' 'c' give "abc"; 05 'a' 'b' fails and returns an empty
        // string.
        size_t len = u8();
        if (!has(len))
            return {};
        std::string s(reinterpret_cast<const char *>(p + at), len);
        at += len;
        return s;
    }
    // The packet was read whole and nothing is left.
    bool done() const {
        return ok && at == n;
    }
};

bool validPlayer(uint32_t id) {
    uint32_t machine = machineOf(id);
    // Id 0x00100001 (machine 1, count 1) passes; 0x00100000 (count 0), machine 0 and machine 0xFFF
    // are refused.
    return machine >= 1 && machine <= MAX_MACHINE && (id & ((1u << MACHINE_SHIFT) - 1)) != 0;
}

} // namespace

Bytes hello(const Hello &h) {
    Bytes b;
    put8(b, HELLO);
    appendLe32(b, MAGIC);
    appendLe32(b, h.session);
    appendLe16(b, h.machine);
    return b;
}

Bytes welcome(const Welcome &w) {
    Bytes b;
    put8(b, WELCOME);
    appendLe32(b, w.session);
    appendLe16(b, w.yourMachine);
    appendLe16(b, w.hostMachine);
    // Members past MAX_MEMBERS are dropped, so the count fits its byte and passes readWelcome's
    // limit.
    size_t count = w.members.size() < MAX_MEMBERS ? w.members.size() : MAX_MEMBERS;
    put8(b, static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        appendLe32(b, w.members[i].host);
        appendLe16(b, w.members[i].port);
        appendLe16(b, w.members[i].machine);
    }
    return b;
}

Bytes players(const Players &p) {
    Bytes b;
    put8(b, PLAYERS);
    appendLe16(b, p.machine);
    // The count is written as 16 bits because MAX_PLAYERS_PER_MACHINE, 256, does not fit a byte.
    size_t count = p.players.size() < MAX_PLAYERS_PER_MACHINE ? p.players.size() : MAX_PLAYERS_PER_MACHINE;
    appendLe16(b, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        appendLe32(b, p.players[i].id);
        putName(b, p.players[i].name);
    }
    return b;
}

Bytes playerAdd(const Player &p) {
    Bytes b;
    put8(b, PLAYER_ADD);
    appendLe32(b, p.id);
    putName(b, p.name);
    return b;
}

Bytes playerDel(uint32_t id) {
    Bytes b;
    put8(b, PLAYER_DEL);
    appendLe32(b, id);
    return b;
}

Bytes message(const uint8_t *payload, size_t size) {
    // messageSize adds one byte, for the kind byte that comes before the payload.
    Bytes b(messageSize(size));
    putMessage(b.data(), payload, size);
    return b;
}

void putMessage(uint8_t *out, const uint8_t *payload, size_t size) {
    out[0] = MESSAGE;
    // No size check here: `out` must hold size + 1 bytes, and the limits are the caller's to keep.
    std::memcpy(out + 1, payload, size);
}

Bytes query(const Query &q) {
    Bytes b;
    appendLe32(b, QUERY_MAGIC);
    appendLe32(b, q.nonce);
    return b;
}

Bytes reply(const Reply &r) {
    Bytes b;
    appendLe32(b, REPLY_MAGIC);
    appendLe32(b, r.nonce);
    appendLe32(b, r.session);
    putName(b, r.name);
    return b;
}

bool readHello(const uint8_t *p, size_t n, Hello &out) {
    Reader r{p, n};
    if (r.u8() != HELLO || r.u32() != MAGIC)
        return false;
    out.session = r.u32();
    out.machine = r.u16();
    // Machine 0 passes: a newcomer sends it to ask the host for a number.
    return r.done() && out.machine <= MAX_MACHINE;
}

bool readWelcome(const uint8_t *p, size_t n, Welcome &out) {
    Reader r{p, n};
    if (r.u8() != WELCOME)
        return false;
    out.session = r.u32();
    out.yourMachine = r.u16();
    out.hostMachine = r.u16();
    size_t count = r.u8();
    // Each member is 8 bytes (address 4, port 2, machine 2), so a count the packet cannot hold is
    // refused before any member is read.
    if (!r.ok || count > MAX_MEMBERS || !r.has(count * 8))
        return false;
    out.members.clear();
    for (size_t i = 0; i < count; ++i) {
        Member m;
        m.host = r.u32();
        m.port = r.u16();
        m.machine = r.u16();
        if (m.machine < 1 || m.machine > MAX_MACHINE || m.port == 0)
            return false;
        out.members.push_back(m);
    }
    return r.done() && out.yourMachine >= 1 && out.yourMachine <= MAX_MACHINE && out.hostMachine >= 1 &&
           out.hostMachine <= MAX_MACHINE;
}

bool readPlayers(const uint8_t *p, size_t n, Players &out) {
    Reader r{p, n};
    if (r.u8() != PLAYERS)
        return false;
    out.machine = r.u16();
    size_t count = r.u16();
    // Each player takes at least five bytes: a count that the packet cannot hold is refused
    // before anything is reserved for it.
    if (!r.ok || count > MAX_PLAYERS_PER_MACHINE || !r.has(count * 5))
        return false;
    out.players.clear();
    for (size_t i = 0; i < count; ++i) {
        Player pl;
        pl.id = r.u32();
        pl.name = r.name();
        // A player whose id names another machine than the packet's sender is refused, so a
        // machine can announce only its own players.
        if (!r.ok || !validPlayer(pl.id) || machineOf(pl.id) != out.machine)
            return false;
        out.players.push_back(std::move(pl));
    }
    return r.done();
}

bool readPlayerAdd(const uint8_t *p, size_t n, Player &out) {
    Reader r{p, n};
    if (r.u8() != PLAYER_ADD)
        return false;
    out.id = r.u32();
    out.name = r.name();
    return r.done() && validPlayer(out.id);
}

bool readPlayerDel(const uint8_t *p, size_t n, uint32_t &id) {
    Reader r{p, n};
    if (r.u8() != PLAYER_DEL)
        return false;
    id = r.u32();
    return r.done() && validPlayer(id);
}

bool readMessage(const uint8_t *p, size_t n, const uint8_t *&payload, size_t &size) {
    // The first test makes n at least 10, so n - 1 cannot wrap; n = 10 is a header with no data.
    if (n < 1 + MESSAGE_HEADER || n - 1 > MAX_MESSAGE || p[0] != MESSAGE)
        return false;
    payload = p + 1;
    size = n - 1;
    return true;
}

bool readQuery(const uint8_t *p, size_t n, Query &out) {
    Reader r{p, n};
    if (r.u32() != QUERY_MAGIC)
        return false;
    out.nonce = r.u32();
    return r.done();
}

bool readReply(const uint8_t *p, size_t n, Reply &out) {
    Reader r{p, n};
    if (r.u32() != REPLY_MAGIC)
        return false;
    out.nonce = r.u32();
    out.session = r.u32();
    out.name = r.name();
    return r.done();
}

void putMessageHeader(uint8_t *payload, const MessageHeader &header) {
    // `payload` must hold at least MESSAGE_HEADER bytes; byte 8 is the type.
    putLe32(payload, header.from);
    putLe32(payload + 4, header.to);
    payload[8] = header.type;
}

MessageHeader messageHeader(const uint8_t *payload) {
    // This does not check the length: readMessage's minimum of MESSAGE_HEADER bytes is what makes
    // the nine reads stay inside the packet.
    return {le32(payload), le32(payload + 4), payload[8]};
}

} // namespace pf::wire
