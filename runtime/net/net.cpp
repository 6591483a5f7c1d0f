// Network play: one session, the players this machine knows, and typed messages between players.
// The session itself (finding, joining, delivery, notifications) is the platform's session layer;
// this unit keeps the program's view of it: the player list, the queue of players not yet
// reported, and the current message with its 9-byte header on the wire. It also decides what the
// connection dialog of StartNetGame does; the platform draws it.
#include "platform/net/connection_dialog.h"
#include "platform/net/session.h"
#include "platform/system/bytes.h"
#include "runtime/core/symbols.h"
#include "runtime/lang/strings.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace net {

namespace {

constexpr size_t HEADER = 9;
constexpr size_t FIRST_BUFFER = 1024;

// Message types the runtime makes from session events.
constexpr int32_t PLAYER_JOINED = 100;
constexpr int32_t PLAYER_LEFT = 101;
constexpr int32_t BECAME_HOST = 102;
constexpr int32_t SESSION_LOST = 200;

struct NetPlayer {
    uint32_t id;
    std::string name;
    bool remote;
};

struct NetState {
    pf::NetSession *session = nullptr;
    std::vector<NetPlayer> players;
    std::deque<uint32_t> joinQueue;
    std::unordered_map<uint32_t, size_t> index; // id -> position in players; rebuilt when empty
    bool host = false;
    int32_t msgType = 0, msgFrom = -1, msgTo = 0;
    std::string msgData;
    std::vector<uint8_t> sendBuffer, receiveBuffer;
};

NetState net;

NetPlayer *find(uint32_t id) {
    if (net.index.empty())
        for (size_t i = 0; i < net.players.size(); ++i)
            net.index.emplace(net.players[i].id, i);
    auto it = net.index.find(id);
    return it == net.index.end() ? nullptr : &net.players[it->second];
}

void forgetPlayer(uint32_t id) {
    std::erase_if(net.players, [&](const NetPlayer &p) { return p.id == id; });
    std::erase(net.joinQueue, id);
    net.index.clear();
}

void forgetAll() {
    net.players.clear();
    net.joinQueue.clear();
    net.index.clear();
}

// Every player of the session not yet known becomes known as a remote player, waiting to be
// reported to the program.
void enumeratePlayers() {
    for (const pf::NetPlayerInfo &p : pf::netPlayers(net.session)) {
        if (find(p.id))
            continue;
        net.players.push_back({p.id, p.name, true});
        net.joinQueue.push_back(p.id);
        net.index.clear();
    }
}

void closeSession() {
    if (net.session) {
        pf::closeNetSession(net.session);
        net.session = nullptr;
    }
}

void requireNoGame() {
    if (net.session)
        runtimeError("Multiplayer game already started");
}

void requireGame() {
    if (!net.session)
        runtimeError("Multiplayer game not started");
}

// After hosting or joining, with the result r (0 failed, 1 joined, 2 created).
int32_t start(int32_t r) {
    forgetAll();
    if (r == 0)
        return 0;
    enumeratePlayers();
    net.host = r == 2;
    return r;
}

// The connection dialog's logic. While a connection is chosen, a search of the address the user
// gave stands for the session object: the games it finds are listed (refreshed every second), and
// joining one or creating a new game turns it into a session.
class SetupDialog final : public pf::ConnectionDialogHandler {
public:
    pf::NetSession *session = nullptr; // the game joined or created

    ~SetupDialog() {
        pf::endNetSearch(search);
    }

    void opened(pf::ConnectionDialog &d) override {
        connections = {"<no connection>"};
        for (const std::string &name : pf::netConnections())
            connections.push_back(name);
        d.state.connections = connections;
        reset(d);
    }

    void connectionChosen(pf::ConnectionDialog &d) override {
        int chosen = d.state.connection;
        if (chosen <= 0 || chosen >= static_cast<int>(connections.size())) {
            reset(d);
            return;
        }
        closeSearch(d);
        // The connection asks for its address; cancelling that is no failure to report.
        std::optional<std::string> address = d.askAddress(connections[chosen]);
        if (!address) {
            reset(d);
            return;
        }
        search = pf::startNetSearch(*address);
        if (!search) {
            d.message("Unable to open " + connections[chosen], "DirPlay Error", pf::DialogBox::Warning);
            reset(d);
            return;
        }
        if (!refresh(d)) {
            reset(d);
            return;
        }
        d.state.nameEnabled = true;
        d.state.createEnabled = true;
    }

    void gameDoubleClicked(pf::ConnectionDialog &d) override {
        int index = d.state.game;
        if (!search || index < 0 || index >= static_cast<int>(games.size()))
            return;
        pf::NetSession *joined = pf::joinFoundNetSession(games[index]);
        if (!joined) {
            d.message("Unable to join game", "DirPlay Error", pf::DialogBox::Warning);
            return;
        }
        finish(d, joined, 1);
    }

    void createPressed(pf::ConnectionDialog &d) override {
        if (!search)
            return;
        std::string name = d.state.name.substr(0, pf::CONNECTION_DIALOG_NAME_LIMIT);
        if (name.empty()) {
            d.message("Please enter a name for the new game", "DirectPlay Request", pf::DialogBox::Information);
            return;
        }
        pf::NetSession *created = pf::hostNetSession(name);
        if (!created) {
            d.message("Unable to create new game", "DirPlay Error", pf::DialogBox::Warning);
            return;
        }
        finish(d, created, 2);
    }

    void cancelled(pf::ConnectionDialog &d) override {
        closeSearch(d);
        d.end(0);
    }

    void tick(pf::ConnectionDialog &d) override {
        if (!refresh(d))
            reset(d);
    }

    void idle(pf::ConnectionDialog &) override {
        if (search)
            pf::takeNetSearchAnswers(search, answers);
    }

private:
    std::vector<std::string> connections; // "<no connection>", then the layer's connections
    std::vector<pf::NetGame> games;       // the games listed, in the list's order
    std::vector<pf::NetGame> answers;     // the games that answered since the last refresh
    pf::NetSearch *search = nullptr;

    // Stops the refresh timer and forgets the search.
    void closeSearch(pf::ConnectionDialog &d) {
        d.state.tickMs = 0;
        pf::endNetSearch(search);
        search = nullptr;
        answers.clear();
    }

    void reset(pf::ConnectionDialog &d) {
        closeSearch(d);
        d.state.connection = 0;
        d.state.gamesEnabled = d.state.nameEnabled = d.state.createEnabled = false;
        d.state.name.clear();
        d.state.games.clear();
        d.state.game = -1;
        games.clear();
    }

    // Lists the games that answered the last question and asks again; the list is refreshed
    // every second from then on.
    bool refresh(pf::ConnectionDialog &d) {
        if (!search)
            return false;
        games.clear();
        d.state.gamesEnabled = true;
        d.state.games.clear();
        d.state.game = -1;
        pf::takeNetSearchAnswers(search, answers);
        games.swap(answers);
        if (!pf::askNetSearch(search)) {
            closeSearch(d);
            games.clear();
            d.message("Unable to enumerate sessions", "DirPlay Error", pf::DialogBox::Warning);
            return false;
        }
        d.state.tickMs = 1000;
        for (const pf::NetGame &g : games)
            d.state.games.push_back(g.name);
        if (games.empty()) {
            d.state.games.push_back("<no games found>");
            d.state.gamesEnabled = false;
        }
        return true;
    }

    void finish(pf::ConnectionDialog &d, pf::NetSession *s, int result) {
        closeSearch(d);
        session = s;
        d.end(result);
    }
};

} // namespace

int32_t hostNetGame(RtString *gameName) {
    std::string name = takeText(gameName);
    requireNoGame();
    net.session = pf::hostNetSession(name);
    int32_t r = net.session ? 2 : 0;
    resumeProgram();
    return start(r);
}

int32_t joinNetGame(RtString *gameName, RtString *ipAddress) {
    std::string name = takeText(gameName);
    std::string address = takeText(ipAddress);
    requireNoGame();
    net.session = pf::joinNetSession(name, address);
    int32_t r = net.session ? 1 : 0;
    resumeProgram();
    return start(r);
}

int32_t startNetGame() {
    requireNoGame();
    poll();
    if (net.session)
        runtimeError("Multiplay game already in progress");
    SetupDialog dialog;
    int32_t r = pf::runConnectionDialog(dialog);
    if (r != 1 && r != 2) {
        r = 0;
        pf::closeNetSession(dialog.session);
    } else {
        net.session = dialog.session;
    }
    resumeProgram();
    return start(r);
}

void stopNetGame() {
    closeSession();
    forgetAll();
}

int32_t createNetPlayer(RtString *playerName) {
    std::string name = takeText(playerName);
    requireGame();
    uint32_t id;
    if (!pf::createNetPlayer(net.session, name, id))
        return 0;
    net.players.push_back({id, name, false});
    net.index.clear();
    if (net.players.size() == 1)
        enumeratePlayers();
    return static_cast<int32_t>(id);
}

void deleteNetPlayer(int32_t player) {
    requireGame();
    uint32_t id = static_cast<uint32_t>(player);
    if (!find(id))
        return;
    pf::destroyNetPlayer(net.session, id);
    forgetPlayer(id);
}

RtString *netPlayerName(int32_t player) {
    if (player == 0)
        return newString("<all>");
    NetPlayer *p = find(static_cast<uint32_t>(player));
    return newString(p ? std::string_view(p->name) : std::string_view("<unknown>"));
}

int32_t netPlayerLocal(int32_t player) {
    NetPlayer *p = find(static_cast<uint32_t>(player));
    return p && !p->remote ? 1 : 0;
}

int32_t recvNetMsg() {
    requireGame();
    net.msgType = 0;
    net.msgData.clear();
    net.msgFrom = -1;
    net.msgTo = 0;
    for (;;) {
        if (!net.joinQueue.empty()) {
            net.msgType = PLAYER_JOINED;
            net.msgFrom = static_cast<int32_t>(net.joinQueue.front());
            net.joinQueue.pop_front();
            return 1;
        }
        pf::NetEvent e;
        if (!pf::receiveNetEvent(net.session, e))
            return 0;
        switch (e.kind) {
        case pf::NetEventKind::PlayerCreated:
            if (!find(e.player)) {
                net.players.push_back({e.player, e.name, true});
                net.joinQueue.push_back(e.player);
                net.index.clear();
            }
            continue;
        case pf::NetEventKind::PlayerDestroyed:
            if (!find(e.player))
                continue;
            forgetPlayer(e.player);
            net.msgType = PLAYER_LEFT;
            net.msgFrom = static_cast<int32_t>(e.player);
            return 1;
        case pf::NetEventKind::SessionLost:
            net.msgType = SESSION_LOST;
            return 1;
        case pf::NetEventKind::BecameHost:
            if (net.host)
                continue;
            net.host = true;
            net.msgType = BECAME_HOST;
            return 1;
        case pf::NetEventKind::Message:
            break;
        }
        // The layer hands over whole payloads of at least the header; the buffer grows by half
        // again when one does not fit, up to the layer's largest message.
        size_t n = e.data.size();
        if (n < HEADER)
            continue;
        if (n > net.receiveBuffer.size())
            net.receiveBuffer.resize(n + n / 2);
        std::memcpy(net.receiveBuffer.data(), e.data.data(), n);
        const uint8_t *b = net.receiveBuffer.data();
        NetPlayer *sender = find(pf::le32(b));
        if (sender && !sender->remote)
            continue; // a machine never receives its own players' messages
        net.msgData.assign(reinterpret_cast<const char *>(b + HEADER), n - HEADER);
        net.msgFrom = static_cast<int32_t>(pf::le32(b));
        net.msgTo = static_cast<int32_t>(pf::le32(b + 4));
        net.msgType = static_cast<int8_t>(b[8]);
        if (net.msgType != 0)
            return 1;
    }
}

int32_t netMsgType() {
    return net.msgType;
}

int32_t netMsgFrom() {
    return net.msgFrom;
}

int32_t netMsgTo() {
    return net.msgTo;
}

RtString *netMsgData() {
    return newString(net.msgData);
}

int32_t sendNetMsg(int32_t type, RtString *msg, int32_t fromPlayer, int32_t toPlayer, int32_t reliable) {
    std::string text = takeText(msg);
    requireGame();
    size_t size = HEADER + text.size();
    // Larger than the session layer carries: refused before the buffer grows for it.
    if (size > pf::NET_MAX_MESSAGE)
        return 0;
    if (size > net.sendBuffer.size())
        net.sendBuffer.resize(size + size / 2);
    uint8_t *b = net.sendBuffer.data();
    pf::putLe32(b, static_cast<uint32_t>(fromPlayer));
    pf::putLe32(b + 4, static_cast<uint32_t>(toPlayer));
    b[8] = static_cast<uint8_t>(type);
    std::memcpy(b + HEADER, text.data(), text.size());
    return pf::sendNetMessage(net.session, static_cast<uint32_t>(fromPlayer), static_cast<uint32_t>(toPlayer),
                              reliable != 0, b, size)
               ? 1
               : 0;
}

} // namespace net

namespace {

bool openNet() {
    net::net.sendBuffer.assign(net::FIRST_BUFFER, 0);
    net::net.receiveBuffer.assign(net::FIRST_BUFFER, 0);
    return true;
}

void closeNet() {
    net::closeSession();
    net::forgetAll();
    net::net.host = false;
    net::net.sendBuffer = {};
    net::net.receiveBuffer = {};
}

void registerCommands() {
    using namespace net;
    KV_REGISTER("%HostNetGame$game_name", hostNetGame);
    KV_REGISTER("%JoinNetGame$game_name$ip_address", joinNetGame);
    KV_REGISTER("StopNetGame", stopNetGame);
    KV_REGISTER("%CreateNetPlayer$name", createNetPlayer);
    KV_REGISTER("DeleteNetPlayer%player", deleteNetPlayer);
    KV_REGISTER("$NetPlayerName%player", netPlayerName);
    KV_REGISTER("%NetPlayerLocal%player", netPlayerLocal);
    KV_REGISTER("%RecvNetMsg", recvNetMsg);
    KV_REGISTER("%NetMsgType", netMsgType);
    KV_REGISTER("%NetMsgFrom", netMsgFrom);
    KV_REGISTER("%NetMsgTo", netMsgTo);
    KV_REGISTER("$NetMsgData", netMsgData);
    KV_REGISTER("%SendNetMsg%type$msg%from_player%to_player=0%reliable=1", sendNetMsg);
    KV_REGISTER("%StartNetGame", startNetGame);
}

} // namespace

extern const Module netModule = {"network play", registerCommands, openNet, closeNet};
