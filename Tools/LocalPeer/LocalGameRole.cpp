// The local peer's game-server role: the entry into one outpost, the clock, the player's position
// copy, the chat echo and the refusal of everything it does not serve.
#include "Tools/LocalPeer/LocalGameRole.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/rtl/ByteOrder.h"

namespace {

// Client codes the role serves or records without an answer.
constexpr u32 C_LEAVE = 8;
constexpr u32 C_FRAME_RATE = 10;
constexpr u32 C_CLOCK_STALLED = 11;
constexpr u32 C_CLOCK_RESUMED = 12;
constexpr u32 C_WALK = 65;
constexpr u32 C_GO_TO = 66;
constexpr u32 C_FACING = 68;
constexpr u32 C_POSITION = 75;
constexpr u32 C_GO_TO_POINT = 76;
constexpr u32 C_CHAT = 103;

constexpr u32 S_NOTICE = 14;
constexpr u32 S_PING = 13;
constexpr u32 OWNER_PLAYER = 0x30000000;
constexpr u32 OWNER_NPC = 0x20000000;
constexpr u32 CHAR_AGENT_TYPE = 1;
constexpr u32 AGENT_SOLID = 1;
// A walk's direction holds for at most this long without a new request.
constexpr float WALK_HORIZON_S = 60;
// The text that carries an echoed chat line as its one string argument.
constexpr u32 CHAT_LINE_TEXT = 8;
constexpr u32 PING_MS = 20;

uptr Bits(float v) {
    u32 b;
    std::memcpy(&b, &v, 4);
    return b;
}

float FloatAt(const LocalPeerMessage& m, u32 word) {
    if (4 * word + 4 > m.decoded.size()) return 0;
    const u32 b = LeRead32(m.decoded.data() + 4 * word);
    float v;
    std::memcpy(&v, &b, 4);
    return std::isfinite(v) ? v : 0;
}

u32 WordAt(const LocalPeerMessage& m, u32 word) {
    return 4 * word + 4 <= m.decoded.size() ? LeRead32(m.decoded.data() + 4 * word) : 0;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Coded strings as the client reads them: a text id as one value word (ids below 0x7F00), a string
// argument as its parameter word, the characters (brackets and backslashes escaped) and the end of
// the nested run.
constexpr char16_t CODED_VALUE = 0x100;
constexpr char16_t CODED_STR1 = 0x107;
constexpr char16_t CODED_END_NESTED = 1;
constexpr char16_t CODED_CHAR_FIRST = 10;
// The text id of an NPC without a name of its own: the empty text.
constexpr u32 EMPTY_TEXT = 1;

std::u16string DefaultChatLine(const std::u16string& typed) {
    std::u16string out = {char16_t(CODED_VALUE + CHAT_LINE_TEXT), CODED_STR1};
    for (char16_t c : typed) {
        if (c == u'[' || c == u']' || c == u'\\') out.push_back(u'\\');
        out.push_back(c < CODED_CHAR_FIRST ? u' ' : c);
    }
    out.push_back(CODED_END_NESTED);
    return out;
}

// The agent creation (33) of an agent standing still.
std::vector<uptr> Creation(u32 id, u32 owner, const float at[2], u32 plane, u32 facing, float speed, u32 group) {
    const float angle = float(facing) * 2 * 3.14159265f / 256;
    const float inf = std::numeric_limits<float>::infinity();
    return {33,        id,        owner,     CHAR_AGENT_TYPE, AGENT_SOLID, Bits(at[0]),      Bits(at[1]),
            plane,     Bits(std::cos(angle)), Bits(std::sin(angle)),       0,                Bits(speed),
            Bits(1.0f), Bits(20.0f), group,  Bits(0.0f),      0,           0,                0,
            0,         Bits(0.0f), Bits(0.0f), Bits(inf),     Bits(inf),   0,                0,
            Bits(inf), Bits(inf), 0};
}

}  // namespace

void LocalGameKeepInside(const LocalGameWorld& w, float from[2], float to[2]) {
    if (!w.boundsSet) return;
    for (u32 i = 0; i < 2; ++i) {
        const float lo = w.bounds[i], hi = w.bounds[i + 2];
        if (!(from[i] >= lo)) from[i] = lo;  // a NaN goes to the edge too
        if (!(from[i] <= hi)) from[i] = hi;
    }
    // The leg stops where it first meets an edge, so its heading stays the walk's.
    float t = 1;
    for (u32 i = 0; i < 2; ++i) {
        const float d = to[i] - from[i];
        if (!std::isfinite(d)) {
            t = 0;
            continue;
        }
        if (from[i] + d > w.bounds[i + 2]) t = std::min(t, (w.bounds[i + 2] - from[i]) / d);
        if (from[i] + d < w.bounds[i]) t = std::min(t, (w.bounds[i] - from[i]) / d);
    }
    for (u32 i = 0; i < 2; ++i) to[i] = t <= 0 ? from[i] : t < 1 ? from[i] + (to[i] - from[i]) * t : to[i];
    for (u32 i = 0; i < 2; ++i) to[i] = std::min(std::max(to[i], w.bounds[i]), w.bounds[i + 2]);
}

LocalGameRole::LocalGameRole() : chatLine(DefaultChatLine) {
    ticker_ = std::thread([this] {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Tick();
        }
    });
}

LocalGameRole::~LocalGameRole() {
    stop_ = true;
    ticker_.join();
    Stop();
}

u32 LocalGameRole::HostileSent() {
    std::lock_guard lock(mutex_);
    return hostileSent_;
}

bool LocalGameRole::HostileHeld() {
    std::lock_guard lock(mutex_);
    return heldOn_ != 0;
}

void LocalGameRole::ReleaseHostile() {
    std::lock_guard lock(mutex_);
    released_ = heldOn_ != 0;
}

u32 LocalGameRole::Entries() {
    std::lock_guard lock(mutex_);
    return entries_;
}

void LocalGameRole::PlayerPosition(float out[2]) {
    std::lock_guard lock(mutex_);
    PositionLocked(out);
}

void LocalGameRole::PositionLocked(float out[2]) {
    const float dx = leg_.to[0] - leg_.from[0], dy = leg_.to[1] - leg_.from[1];
    const float length = std::sqrt(dx * dx + dy * dy);
    float t = 1;
    if (length > 0 && leg_.speed > 0) t = std::min(1.0f, float(Now() - leg_.start) * leg_.speed / length);
    out[0] = leg_.from[0] + dx * t;
    out[1] = leg_.from[1] + dy * t;
}

void LocalGameRole::MoveLocked(Connection& connection, const float wanted[2], float speed) {
    float here[2], to[2] = {wanted[0], wanted[1]};
    PositionLocked(here);
    LocalGameKeepInside(world, here, to);
    leg_ = {{here[0], here[1]}, {to[0], to[1]}, speed, Now()};
    const uptr move[] = {42, world.playerAgent, Bits(to[0]), Bits(to[1]), plane_, plane_};
    SendLocked(connection, move, 6);
}

bool LocalGameRole::OpeningMatches(Connection& connection, std::u16string* name) {
    const std::vector<u8>& o = OpeningOf(connection);
    if (o.size() != 64 || o[0] != 0 || o[1] != 5 || LeRead16(o.data() + 2) != 12) return false;
    if (std::memcmp(o.data() + 24, account.accountRecord, 16) != 0) return false;
    if (std::memcmp(o.data() + 40, account.characterRecord, 16) == 0) {
        *name = auth ? auth->PlayingCharacter() : playingName;
        if (name->empty() && !account.characters.empty()) *name = account.characters[0].name;
        return true;
    }
    for (const LocalPeerCharacter& c : account.characters) {
        if (std::memcmp(o.data() + 40, c.record, 16) == 0) {
            // Characters may share a record: the one the authentication role saw chosen wins.
            *name = auth && !auth->PlayingCharacter().empty() ? auth->PlayingCharacter() : c.name;
            return true;
        }
    }
    return false;
}

void LocalGameRole::OnEstablished(Connection& connection) {
    const u32 number = NumberOf(connection);
    std::u16string name;
    if (!OpeningMatches(connection, &name)) {
        NoteLocked("game connection " + std::to_string(number) + ": opening does not match the login; closed");
        Close(number);
        return;
    }
    if (name.size() > 19) name.resize(19);
    playingName = name;
    appearance_ = world.appearance;
    for (const LocalPeerCharacter& c : account.characters)
        if (c.name == name && appearanceOf && !appearanceOf(c.appearance, &appearance_)) appearance_ = world.appearance;
    SendEntry(connection);
}

void LocalGameRole::SendEntry(Connection& c) {
    const LocalGameWorld& w = world;
    serverTime_ = serverStart;
    plane_ = w.plane;
    leg_ = {{w.arrival[0], w.arrival[1]}, {w.arrival[0], w.arrival[1]}, 0, Now()};
    const uptr set[] = {32, serverTime_};
    SendLocked(c, set, 2);
    const uptr tick[] = {31, 0};
    SendLocked(c, tick, 2);
    const uptr arrive[] = {418,           w.playerNumber,      w.mapId, 0,       w.district, 0, 0, w.mapFileId,
                           Bits(w.arrival[0]), Bits(w.arrival[1]), 0,    w.facing, 0,          uptr(playingName.c_str())};
    SendLocked(c, arrive, u32(std::size(arrive)));
    static const char16_t npcName[] = {char16_t(CODED_VALUE + EMPTY_TEXT), 0};
    const uptr npc[] = {86, w.npcIndex, w.npcModelFile, 0, 0, 0, 0, 0, 0, uptr(npcName)};
    SendLocked(c, npc, u32(std::size(npc)));
    const uptr player[] = {89, w.playerNumber, w.playerAgent, appearance_, 0, 0, 0, uptr(playingName.c_str())};
    SendLocked(c, player, u32(std::size(player)));
    const std::vector<uptr> me =
        Creation(w.playerAgent, OWNER_PLAYER + w.playerNumber, w.arrival, w.plane, w.facing, w.speed, w.group);
    SendLocked(c, me.data(), u32(me.size()));
    const float npcAt[2] = {w.npcPlaced ? w.npcAt[0] : w.arrival[0] + 300, w.npcPlaced ? w.npcAt[1] : w.arrival[1]};
    const std::vector<uptr> other =
        Creation(w.npcAgent, OWNER_NPC + w.npcIndex, npcAt, w.plane, (w.facing + 128) & 255, w.speed, 0);
    SendLocked(c, other.data(), u32(other.size()));
    const uptr group[] = {243, w.group};
    SendLocked(c, group, 2);
    const uptr init[] = {172};
    SendLocked(c, init, 1);
    const uptr controlled[] = {35, w.playerAgent, 1};
    SendLocked(c, controlled, 3);
    const uptr outpost[] = {397};
    SendLocked(c, outpost, 1);
    const double now = Now();
    entered_[NumberOf(c)] = now;
    lastPing_ = now;
    ++entries_;
    Notify();
}

void LocalGameRole::Tick() {
    std::lock_guard lock(mutex_);
    const double now = Now();
    if (heldOn_ && !FindLocked(heldOn_)) {
        heldOn_ = 0;
        released_ = false;
        leadHeld_ = false;
    }
    for (auto& [number, last] : entered_) {
        Connection* c = FindLocked(number);
        if (!c) continue;
        if (heldOn_ == number) {
            if (!released_) continue;
            const LocalGameHostileValue& v = hostile[hostileSent_++];
            if (leadHeld_)
                for (const std::vector<uptr>& m : v.lead) SendLocked(*c, m.data(), u32(m.size()));
            SendLocked(*c, v.slots.data(), u32(v.slots.size()));
            heldOn_ = 0;
            released_ = false;
            leadHeld_ = false;
            continue;
        }
        if (!heldOn_ && !hostileDone_[number] && hostileSent_ < hostile.size() &&
            now - last >= hostileDelayMs / 1000.0) {
            hostileDone_[number] = true;
            const LocalGameHostileValue& v = hostile[hostileSent_];
            NoteLocked("game connection " + std::to_string(number) + ": hostile value: " + v.name);
            if (!v.paintedFirst.empty()) {
                heldOn_ = number;
                leadHeld_ = true;
                continue;
            }
            for (const std::vector<uptr>& m : v.lead) SendLocked(*c, m.data(), u32(m.size()));
            if (!v.hand.empty()) {
                heldOn_ = number;
                continue;
            }
            ++hostileSent_;
            SendLocked(*c, v.slots.data(), u32(v.slots.size()));
        }
    }
    // One clock for every open connection: ticks carry the real time that passed.
    if (now - lastTick_ >= tickMs / 1000.0) {
        const u32 elapsed = lastTick_ == 0 ? 0 : u32((now - lastTick_) * 1000);
        lastTick_ = now;
        serverTime_ += elapsed;
        for (auto& [number, when] : entered_) {
            if (Connection* c = FindLocked(number)) {
                const uptr tick[] = {31, elapsed};
                SendLocked(*c, tick, 2);
            }
        }
    }
    if (now - lastPing_ >= pingMs / 1000.0) {
        lastPing_ = now;
        for (auto& [number, when] : entered_) {
            if (Connection* c = FindLocked(number)) {
                const uptr ping[] = {S_PING, PING_MS};
                SendLocked(*c, ping, 2);
            }
        }
    }
}

void LocalGameRole::OnMessage(Connection& connection, const LocalPeerMessage& m) {
    switch (m.code) {
        case C_LEAVE:
        case C_FRAME_RATE:
        case C_CLOCK_STALLED:
        case C_CLOCK_RESUMED:
        case C_FACING:
            return;  // recorded only
        case C_WALK: {  // position, plane, direction scaled by the speed, direction code
            const float x = FloatAt(m, 1), y = FloatAt(m, 2), dx = FloatAt(m, 4), dy = FloatAt(m, 5);
            plane_ = WordAt(m, 3);
            leg_ = {{x, y}, {x, y}, 0, Now()};
            const float speed = std::sqrt(dx * dx + dy * dy);
            const float to[2] = {x + dx * WALK_HORIZON_S, y + dy * WALK_HORIZON_S};
            MoveLocked(connection, speed > 0 ? to : leg_.from, speed);
            return;
        }
        case C_POSITION: {  // the player stopped here
            const float at[2] = {FloatAt(m, 1), FloatAt(m, 2)};
            plane_ = WordAt(m, 3);
            leg_ = {{at[0], at[1]}, {at[0], at[1]}, 0, Now()};
            MoveLocked(connection, at, 0);
            return;
        }
        case C_GO_TO:
        case C_GO_TO_POINT: {
            const float to[2] = {FloatAt(m, 1), FloatAt(m, 2)};
            MoveLocked(connection, to, world.speed);
            return;
        }
        case C_CHAT: {
            const std::u16string line = chatLine ? chatLine(m.Text(0)) : m.Text(0);
            const uptr piece[] = {93, uptr(line.c_str())};
            SendLocked(connection, piece, 2);
            const uptr said[] = {94, world.playerNumber, m.U32(1) & 0xFF};
            SendLocked(connection, said, 3);
            return;
        }
        default: {
            const uptr refuse[] = {S_NOTICE, LOCAL_PEER_NOT_SERVED, m.code, uptr(u""), uptr(u"")};
            SendLocked(connection, refuse, 5);
            return;
        }
    }
}

std::vector<LocalGameHostileValue> LocalGameRole::DefaultHostile(const LocalGameWorld& w) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<LocalGameHostileValue> out;
    out.push_back({"172 a second agent-init announcement",
                   {172},
                   "message 172 (or agent event bit 1) refused: agent init comes once per entry"});
    out.push_back({"33 agent id 65536", Creation(65536, OWNER_NPC, w.arrival, w.plane, 0, w.speed, 0),
                   "message 33 refused: agent id out of range"});
    out.push_back({"141 marker index 65536",
                   {141, 65536, Bits(w.arrival[0]), Bits(w.arrival[1]), 0, 0, 0, 0, uptr(u"")},
                   "message 141 refused: marker index above its cap"});
    out.push_back({"139 explored width 33", {139, 33, 32, 0}, "message 139 refused: explored width not a multiple of 32"});
    out.push_back({"139 explored area beyond the cap", {139, 0x10000, 0x10000, 0},
                   "message 139 refused: explored area above its cap"});
    out.push_back({"45 warp to a non-finite position", {45, w.playerAgent, Bits(nan), Bits(w.arrival[1]), 0},
                   "message 45 refused: position outside the world bounds"});
    out.push_back({"42 move to a non-finite point", {42, w.playerAgent, Bits(w.arrival[0]), Bits(inf), 0, 0},
                   "message 42 refused: destination outside the world bounds"});
    out.push_back({"38 non-finite direction", {38, w.playerAgent, Bits(inf), Bits(0.0f), 0},
                   "message 38 refused: direction not finite"});
    {
        std::vector<uptr> facing = Creation(w.npcAgent + 1, OWNER_NPC, w.arrival, w.plane, 0, w.speed, 0);
        facing[8] = Bits(nan);
        out.push_back({"33 non-finite facing", facing, "message 33 refused: facing not finite"});
    }
    // The cinematic messages drive the game view's overlay, which mends out-of-order ones with a
    // level-1 line: a begin while an empty cinematic plays, and a new script over a loaded one that
    // never began (the old one ends without a start).
    out.push_back({"260 a begin while a cinematic plays",
                   {260},
                   "GmCinematicEffects: a cinematic starts while one runs",
                   1,
                   {{258, 0}}});
    out.push_back({"261 a script over one that never began",
                   {261, 0, uptr(nullptr)},
                   "GmCinematicEffects: a cinematic ends that did not start",
                   1,
                   {{261, 0, uptr(nullptr)}}});
    // Values the relaying modules pass on and the game view refuses: the character module hands on a
    // speech text that is not coded as none; an invitation kind is a byte the guild module only
    // leaves uncounted above 2.
    out.push_back({"159 a speech whose text is not coded",
                   {159, w.npcAgent, uptr(u"Speaker"), 0, uptr(u"plain words")},
                   "GmView: message 0x1000000c without a valid text"});
    static const u8 guildKey[16] = {0x51, 0x7a, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    out.push_back({"292 an invitation of kind 3",
                   {292, uptr(guildKey), uptr(u"Hostile Guild"), uptr(u"HG"), uptr(u"Someone"), 0, 0, 3},
                   "GmView: message 0x100000d2 of kind 3"});
    // The party's error box shows only for a battle party (the leader flag, 456): a result code
    // beyond the result table has no text, nor has a text that is not coded.
    out.push_back({"481 a result code beyond the result table",
                   {481, 200},
                   "GmView: message 0x10000137 without a valid text",
                   2,
                   {{456, 1}}});
    out.push_back({"482 an error text that is not coded",
                   {482, uptr(u"plain words")},
                   "GmView: message 0x10000137 without a valid text",
                   2,
                   {{456, 1}}});
    // A hero's behaviour is a word the character module stores as it comes (a hero of the pool,
    // activated, 115 and 114, takes it).
    out.push_back({"98 a hero behaviour of 3",
                   {98, w.npcAgent + 2, 3},
                   "GmView: message 0x1000003a with behaviour 3",
                   2,
                   {{115, 7, 1, 1, 1, 0, 0, 0, 0}, {114, 7, w.npcAgent + 2, 0, 0}}});
    // A hero removal that names the local player for a hero another player brought (448, in a party
    // built by 464 and 465): the view closes a hero command window the hero never had.
    out.push_back({"449 a hero removal for a hero in no command slot",
                   {449, 1, w.playerNumber, w.npcAgent + 3},
                   "GmView: message 0x10000195 for hero 1 in no hero command slot",  // 448's hero id
                   2,
                   {{464, 1}, {465, 1}, {448, 1, w.playerNumber + 1, w.npcAgent + 3, 1, 0}}});
    // The skill-use lines reach the view only while its developer key L (with Ctrl and Shift) has
    // them on, which needs the developer access the server grants (369 bit 2); the character module
    // relays agent value 48 as the "used" line with the value as the skill.
    out.push_back({"160 agent value 48 for an unknown skill",
                   {160, 48, w.playerAgent, 0xFFFFFFFF},
                   "GmView: message 0x10000025 for unknown skill 4294967295",
                   2,
                   {{369, 4}},
                   "0 hold 17 600\n0 hold 16 600\n200 key 76\n"});
    // Remote compass strokes (146, relayed by the character module): the compass keeps 64 live ones
    // and ignores a new one beyond them with one level-1 line. The lead fills the 64 places; they
    // live 5 s, long after the value arrives.
    {
        // Two points each, 16-bit x in the low half, y in the high half.
        static const u32 kStrokePoints[2] = {0x00020001u, 0x00040003u};
        constexpr u32 kDrawer = 5;
        std::vector<std::vector<uptr>> strokes;
        for (u32 id = 0; id < 64; ++id) strokes.push_back({146, kDrawer, id, 2, uptr(kStrokePoints)});
        out.push_back({"146 a remote stroke past the 64 live ones",
                       {146, kDrawer, 64, 2, uptr(kStrokePoints)},
                       "Compass: stroke 64 of drawer 5 ignored: 64 strokes live",
                       1,
                       strokes,
                       {},
                       {6, 13}});  // the game view's compass, which creates its canvas at its first paint
    }
    return out;
}
