// The game server as a whole role: what a real game server does for one player entering one outpost,
// enough for the client to enter the test map, walk, chat and leave. Built on LocalGameServer (its
// tables, connection handling and records); the plain LocalGameServer stays record-only.
//
// On each connection whose 64-byte opening matches the login (account record and one of the
// account's character records) it sends, in order: set time (32) and a tick (31); the map arrival
// (418); the NPC's and the player's entries (86, 89); the creation (33) of the player's agent (owner
// player 1) and of one NPC; the controlled group (243); the one agent-init announcement (172); the
// controlled-character event (35, bit 0 only); the outpost arrival (397). Then ticks (31) every
// `tickMs` and pings (S13) every `pingMs` until the connection closes.
//
// Client messages: walk (65), position reports (75) and go-to points (66, 76) move its copy of the
// player's position and are answered with movement messages (42); chat (103) is echoed (93, 94);
// the leave (8), the clock, frame-rate and facing messages are recorded only; everything else is
// answered with notice S14 {LOCAL_PEER_NOT_SERVED, the client code}, never with silence.
#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Tools/LocalPeer/LocalPeer.h"

// Where the player enters and what stands there.
struct LocalGameWorld {
    u32 playerNumber = 1;
    u32 mapId = 0;
    u32 mapFileId = 0;     // 0: no file named
    float arrival[2] = {0, 0};
    u32 plane = 0;
    u32 facing = 0;        // the arrival's u8 facing
    u32 district = 1;
    u32 playerAgent = 10;  // below the client's agent id cap
    u32 group = 7;         // the player agent's group word; 243 names the same
    u32 appearance = 0;    // the player entry's appearance word
    float speed = 288;       // the agents' maximum speed
    u32 npcAgent = 11;
    u32 npcIndex = 0;
    u32 npcModelFile = 0;
    bool npcPlaced = false;  // false: the NPC stands 300 units east of the arrival
    float npcAt[2] = {0, 0};
    // The map's bounds (min x, min y, max x, max y): the client refuses movement that leaves them,
    // so the player's legs end at their edge. Unset: no edge.
    bool boundsSet = false;
    float bounds[4] = {0, 0, 0, 0};
    std::vector<u32> files;  // the world's files (the file server serves them with the rest)
};

// One malformed value of the hostile scenario: sent after the entry, one per connection.
struct LocalGameHostileValue {
    std::string name;          // names the message and the rule it breaks
    std::vector<uptr> slots;   // MsgConnSendArgs slots (texts are literals)
    std::string refusal;       // what the client's line says when it refuses the value
    int level = 2;             // that line's log level
    // Well-formed messages sent just before the value: the state it arrives out of order in.
    std::vector<std::vector<uptr>> lead;
    // The player's input (an input script) the value needs once the lead has arrived; the role then
    // holds the value back until `ReleaseHostile`. Empty: the value follows the lead at once.
    std::string hand;
    // Child ids below the game frame, down to a frame that builds its parts at its first paint:
    // the role holds the lead back (as a held value) until the test sees that frame painted, since
    // what arrives before then is dropped by design.
    std::vector<u32> paintedFirst;
};

// Brings a leg of the player inside the world's bounds: a start outside to the nearest edge, an
// end beyond an edge back along the leg to where it meets it. Nothing without bounds.
void LocalGameKeepInside(const LocalGameWorld& w, float from[2], float to[2]);

class LocalGameRole : public LocalGameServer {
public:
    LocalGameRole();
    ~LocalGameRole() override;

    // Checked against each opening; the name in 418 is that of the character whose record came, or
    // `playingName` when the opening carries the login's own character record.
    LocalPeerAccount account;
    std::u16string playingName;
    LocalAuthServer* auth = nullptr;  // when set, names the login's character instead
    LocalGameWorld world;
    u32 tickMs = 250;   // well within the client's 1,250 ms stall limit
    u32 pingMs = 1000;
    u32 serverStart = 100000;  // the server clock at 32
    // Reads the appearance word of a stored character summary (the client's codec; false when the
    // summary does not decode). When set, the player entry (89) carries the played character's own
    // appearance, so that the summary the client writes on leaving keeps it; otherwise, and for a
    // character without a decodable summary, `world.appearance`.
    std::function<bool(const std::vector<u8>& summary, u32* appearance)> appearanceOf;
    // The chat echo's coded line for a typed text; the default wraps it in one literal run.
    std::function<std::u16string(const std::u16string&)> chatLine;

    // The hostile scenario: one value per connection after the entry, in order, `hostileDelayMs`
    // after the entry.
    std::vector<LocalGameHostileValue> hostile;
    u32 hostileDelayMs = 500;
    u32 HostileSent();
    // True while a value with a `hand` waits after its lead; `ReleaseHostile` sends it (on the same
    // connection, at the next tick). A hold whose connection closes starts again on the next one.
    bool HostileHeld();
    void ReleaseHostile();

    // The peer's copy of the player's position now (x, y).
    void PlayerPosition(float out[2]);
    u32 Entries();  // connections that were sent the entry
    // Closes the newest game connection from the server's side (the client then offers to reconnect).
    bool DropGame() { return Close(0); }

    // The hostile values every build knows, for the player agent of `world`.
    static std::vector<LocalGameHostileValue> DefaultHostile(const LocalGameWorld& world);

protected:
    void OnEstablished(Connection& connection) override;
    void OnMessage(Connection& connection, const LocalPeerMessage& message) override;

private:
    struct Leg {
        float from[2] = {0, 0};
        float to[2] = {0, 0};
        float speed = 0;
        double start = 0;  // seconds on the steady clock
    };
    void SendEntry(Connection& connection);
    void Tick();
    void PositionLocked(float out[2]);
    void MoveLocked(Connection& connection, const float to[2], float speed);
    bool OpeningMatches(Connection& connection, std::u16string* name);

    u32 appearance_ = 0;  // the player entry's word for the connection being entered
    Leg leg_;
    u32 plane_ = 0;
    std::map<u32, double> entered_;  // connection -> when the entry was sent
    std::map<u32, bool> hostileDone_;
    u32 entries_ = 0;
    u32 hostileSent_ = 0;
    u32 heldOn_ = 0;  // the connection a held value waits on; 0: none
    bool released_ = false;
    bool leadHeld_ = false;  // the held value's lead has not gone out either
    u32 serverTime_ = 0;
    double lastPing_ = 0;
    double lastTick_ = 0;
    std::atomic<bool> stop_{false};
    std::thread ticker_;
};
