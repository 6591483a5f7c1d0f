// Network play: one session, the players this machine knows, and typed messages between players.
// The session itself (finding, joining, delivery, notifications) is the platform's session layer;
// this unit keeps the program's view of it: the player list, the queue of players not yet
// reported, and the current message, whose header (sender, addressee, type) travels with its data
// in the session layer's message format. It also decides what the connection dialog of
// StartNetGame does; the platform draws it.
#include "platform/net/connection_dialog.h"
#include "platform/net/discovery.h"
#include "platform/net/session.h"
#include "platform/net/wire.h"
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

constexpr size_t HEADER = pf::wire::MESSAGE_HEADER;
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

// The network game as the program sees it.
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

NetState game;

NetPlayer *find(uint32_t id) {
    if (game.index.empty())
        for (size_t i = 0; i < game.players.size(); ++i)
            game.index.emplace(game.players[i].id, i);
    auto it = game.index.find(id);
    return it == game.index.end() ? nullptr : &game.players[it->second];
}

void forgetPlayer(uint32_t id) {
    std::erase_if(game.players, [&](const NetPlayer &p) { return p.id == id; });
    std::erase(game.joinQueue, id);
    game.index.clear();
}

void forgetAll() {
    game.players.clear();
    game.joinQueue.clear();
    game.index.clear();
}

// Every player of the session not yet known becomes known as a remote player, waiting to be
// reported to the program.
void enumeratePlayers() {
    for (const pf::NetPlayerInfo &p : pf::netPlayers(game.session)) {
        if (find(p.id))
            continue;
        game.players.push_back({p.id, p.name, true});
        game.joinQueue.push_back(p.id);
        game.index.clear();
    }
}

void closeSession() {
    if (game.session) {
        pf::closeNetSession(game.session);
        game.session = nullptr;
    }
}

void requireNoGame() {
    if (game.session)
        runtimeError("Multiplayer game already started");
}

void requireGame() {
    if (!game.session)
        runtimeError("Multiplayer game not started");
}

// After hosting or joining, with the result r (0 failed, 1 joined, 2 created).
int32_t start(int32_t r) {
    forgetAll();
    if (r == 0)
        return 0;
    enumeratePlayers();
    game.host = r == 2;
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
        pf::Result<pf::NetSearch *> started = pf::startNetSearch(*address);
        if (!started) {
            d.message("Unable to open " + connections[chosen], "DirPlay Error", pf::DialogBox::Warning);
            reset(d);
            return;
        }
        search = *started;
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
        pf::Result<pf::NetSession *> joined = pf::joinFoundNetSession(games[index]);
        if (!joined) {
            d.message("Unable to join game", "DirPlay Error", pf::DialogBox::Warning);
            return;
        }
        finish(d, *joined, 1);
    }

    void createPressed(pf::ConnectionDialog &d) override {
        if (!search)
            return;
        std::string name = d.state.name.substr(0, pf::CONNECTION_DIALOG_NAME_LIMIT);
        if (name.empty()) {
            d.message("Please enter a name for the new game", "DirectPlay Request", pf::DialogBox::Information);
            return;
        }
        pf::Result<pf::NetSession *> created = pf::hostNetSession(name);
        if (!created) {
            d.message("Unable to create new game", "DirPlay Error", pf::DialogBox::Warning);
            return;
        }
        finish(d, *created, 2);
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
        if (pf::askNetSearch(search) != pf::Status::Ok) {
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
    pf::Result<pf::NetSession *> hosted = pf::hostNetSession(name);
    game.session = hosted ? *hosted : nullptr;
    int32_t r = game.session ? 2 : 0;
    resumeProgram();
    return start(r);
}

int32_t joinNetGame(RtString *gameName, RtString *ipAddress) {
    std::string name = takeText(gameName);
    std::string address = takeText(ipAddress);
    requireNoGame();
    pf::Result<pf::NetSession *> joined = pf::joinNetSession(name, address);
    game.session = joined ? *joined : nullptr;
    int32_t r = game.session ? 1 : 0;
    resumeProgram();
    return start(r);
}

int32_t startNetGame() {
    requireNoGame();
    // The messages poll delivers cannot start a game (only the program's own calls do), so none
    // has started when the dialog opens.
    poll();
    SetupDialog dialog;
    int32_t r = pf::runConnectionDialog(dialog);
    if (r != 1 && r != 2) {
        r = 0;
        pf::closeNetSession(dialog.session);
    } else {
        game.session = dialog.session;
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
    pf::Result<uint32_t> made = pf::createNetPlayer(game.session, name);
    if (!made)
        return 0;
    uint32_t id = *made;
    game.players.push_back({id, name, false});
    game.index.clear();
    if (game.players.size() == 1)
        enumeratePlayers();
    return static_cast<int32_t>(id);
}

void deleteNetPlayer(int32_t player) {
    requireGame();
    uint32_t id = static_cast<uint32_t>(player);
    if (!find(id))
        return;
    pf::destroyNetPlayer(game.session, id);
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
    game.msgType = 0;
    game.msgData.clear();
    game.msgFrom = -1;
    game.msgTo = 0;
    for (;;) {
        if (!game.joinQueue.empty()) {
            game.msgType = PLAYER_JOINED;
            game.msgFrom = static_cast<int32_t>(game.joinQueue.front());
            game.joinQueue.pop_front();
            return 1;
        }
        pf::NetEvent e;
        if (!pf::receiveNetEvent(game.session, e))
            return 0;
        switch (e.kind) {
        case pf::NetEventKind::PlayerCreated:
            if (!find(e.player)) {
                game.players.push_back({e.player, e.name, true});
                game.joinQueue.push_back(e.player);
                game.index.clear();
            }
            continue;
        case pf::NetEventKind::PlayerDestroyed:
            if (!find(e.player))
                continue;
            forgetPlayer(e.player);
            game.msgType = PLAYER_LEFT;
            game.msgFrom = static_cast<int32_t>(e.player);
            return 1;
        case pf::NetEventKind::SessionLost:
            game.msgType = SESSION_LOST;
            return 1;
        case pf::NetEventKind::BecameHost:
            if (game.host)
                continue;
            game.host = true;
            game.msgType = BECAME_HOST;
            return 1;
        case pf::NetEventKind::Message:
            break;
        }
        // The layer hands over whole payloads of at least the header; the buffer grows by half
        // again when one does not fit, up to the layer's largest message.
        size_t n = e.data.size();
        if (n < HEADER)
            continue;
        if (n > game.receiveBuffer.size())
            game.receiveBuffer.resize(n + n / 2);
        std::memcpy(game.receiveBuffer.data(), e.data.data(), n);
        const uint8_t *b = game.receiveBuffer.data();
        const pf::wire::MessageHeader header = pf::wire::messageHeader(b);
        NetPlayer *sender = find(header.from);
        if (sender && !sender->remote)
            continue; // a machine never receives its own players' messages
        game.msgData.assign(reinterpret_cast<const char *>(b + HEADER), n - HEADER);
        game.msgFrom = static_cast<int32_t>(header.from);
        game.msgTo = static_cast<int32_t>(header.to);
        game.msgType = static_cast<int8_t>(header.type);
        if (game.msgType != 0)
            return 1;
    }
}

int32_t netMsgType() {
    return game.msgType;
}

int32_t netMsgFrom() {
    return game.msgFrom;
}

int32_t netMsgTo() {
    return game.msgTo;
}

RtString *netMsgData() {
    return newString(game.msgData);
}

int32_t sendNetMsg(int32_t type, RtString *msg, int32_t fromPlayer, int32_t toPlayer, int32_t reliable) {
    std::string text = takeText(msg);
    requireGame();
    size_t size = HEADER + text.size();
    // Larger than the session layer carries: refused before the buffer grows for it.
    if (size > pf::NET_MAX_MESSAGE)
        return 0;
    if (size > game.sendBuffer.size())
        game.sendBuffer.resize(size + size / 2);
    uint8_t *b = game.sendBuffer.data();
    pf::wire::putMessageHeader(
        b, {static_cast<uint32_t>(fromPlayer), static_cast<uint32_t>(toPlayer), static_cast<uint8_t>(type)});
    std::memcpy(b + HEADER, text.data(), text.size());
    pf::Status sent = pf::sendNetMessage(game.session, static_cast<uint32_t>(fromPlayer),
                                         static_cast<uint32_t>(toPlayer), reliable != 0, b, size);
    return sent == pf::Status::Ok ? 1 : 0;
}

} // namespace net

namespace {

bool openNet() {
    net::game.sendBuffer.assign(net::FIRST_BUFFER, 0);
    net::game.receiveBuffer.assign(net::FIRST_BUFFER, 0);
    return true;
}

void closeNet() {
    net::closeSession();
    net::forgetAll();
    net::game.host = false;
    net::game.sendBuffer = {};
    net::game.receiveBuffer = {};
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

extern const Module netModule = {
    .name = "network play",
    .registerCommands = registerCommands,
    .open = openNet,
    .close = closeNet,
};
