// The game view's tests: the frame system with the preference store (Ui's panel fixture), a host of
// fakes for the mission, item and agent-view answers and for the world's drawing, and the view's step
// trace.
#pragma once
#include <algorithm>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/AgentView/AvApi.h"
#include "Game/Compass/Compass.h"
#include "Game/Map/GmMapWindow.h"
#include "Game/Labels/AtApi.h"
#include "Game/Labels/GmLabel.h"
#include "Game/Map/GmMapGeometry.h"
#include "Game/Map/GmMapWorld.h"
#include "Game/Status/GmStatusWindows.h"
#include "Os/OsUrl.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmView.h"
#include "Game/View/GmViewInternal.h"
#include "Game/View/GmViewRegistry.h"
#include "Game/View/GmViewShell.h"
#include "Game/View/GmViewTrace.h"
#include "Os/Param.h"
#include "Text/TextApi.h"
#include "Ui/tests/UiPanelsTestSupport.h"

// What the fakes answer and what they were asked.
struct GmvtWorld {
    u32 mapId = 877;  // no map row: no guild hall wait
    u32 instanceType = 0;  // outpost
    u32 mapFlags = 0;
    bool observing = false;
    bool deckMap = false;
    i32 district = 0;
    bool cinematic = false;
    bool toolAccess = false;
    u32 gold = 100;
    u32 guild[3] = {0, 0, 0};
    bool tradeBusy = false;
    u32 profile = 1;
    // Items: id -> quantity (0 unknown).
    std::vector<std::pair<u32, u32>> items;
    // Looked up front to back, so with a duplicate id the first pair wins, and an id that is
    // absent answers 0.
    std::vector<std::pair<u32, u32>> itemFlags;  // id -> flag word
    std::vector<u32> loose;                      // items in no bag slot
    // Agents under the cursor: {agent, view type, relation}; the first one whose mask bit fits is picked.
    u32 agentAtPoint = 0;
    u32 agentType = AV_VIEW_CHARACTER;
    u32 agentRelation = 0;
    // Each mask passed to agentAtPoint, in call order. The fake doesn't filter by it, so a test
    // checks the requested mask here.
    std::vector<u32> picksMasks;
    std::vector<std::string> calls;  // drops, sounds, cursors, notices
    // A fixed word in place of real randomness, so any choice the view derives from it repeats
    // from run to run.
    u32 random = 0xABCD1234u;
    // The clock stands still until a test changes it, so elapsed time is exactly what the test
    // adds.
    u32 now = 1000000;
};
// The fakes capture nothing and read this global at call time, so a test can change a field after
// the host is installed and the next call answers with the new value. GmViewFixture::SetUp puts a
// fresh world here for each test.
inline GmvtWorld g_gmvt;

// Notes are appended in call order, so comparing the whole vector checks the sequence and the
// absence of extra calls as well as the calls themselves.
inline void GmvtNote(const std::string& s) { g_gmvt.calls.push_back(s); }

// Starts from the default host and replaces entries one by one. An entry added to GmViewHost
// therefore keeps its default behaviour in the tests until it gets a line here. Nothing is
// installed by this call; the fixture stores the result and hands it over.
inline GmViewHost GmvtHost() {
    GmViewHost h = GmViewDefaultHost();
    h.mapId = [] { return g_gmvt.mapId; };
    h.instanceType = [] { return g_gmvt.instanceType; };
    h.mapFlags = [] { return g_gmvt.mapFlags; };
    h.observing = [] { return g_gmvt.observing; };
    h.deckMap = [] { return g_gmvt.deckMap; };
    h.districtNumber = [] { return g_gmvt.district; };
    h.districtLanguage = [] { return 0u; };
    h.territory = [] { return 2; };
    h.cinematicPlaying = [] { return g_gmvt.cinematic; };
    h.instanceFlag2 = [] { return g_gmvt.toolAccess; };
    h.hasAuxiliaryBag = [] { return false; };
    h.controlledAgent = [] { return 7u; };
    // Tests build party and hero records around this number: a record counts as the local player's
    // when its player word is 3.
    h.playerNumber = [] { return 3u; };
    h.gold = [] { return g_gmvt.gold; };
    h.itemQuantity = [](u32 item) {
        for (const auto& [id, q] : g_gmvt.items)
            if (id == item) return q;
        // The suffix matters: both returns must deduce the same type, as the lambda names none.
        return 0u;
    };
    h.itemHasActionFlags = [](u32) { return false; };
    h.tradeInProgress = [] { return g_gmvt.tradeBusy; };
    h.dropItem = [](u32 item, u32 q) { GmvtNote("drop " + std::to_string(item) + " " + std::to_string(q)); };
    h.dropGold = [](u32 amount) { GmvtNote("gold " + std::to_string(amount)); };
    // Writes three words, and the array parameter is really a pointer, so the caller must supply
    // room for all three.
    h.guildCounters = [](u32 out[3]) { std::copy(g_gmvt.guild, g_gmvt.guild + 3, out); };
    h.postNotice = [](u32 channel, u32 text, u32 n) {
        GmvtNote("notice " + std::to_string(channel) + " " + std::to_string(text) + " " + std::to_string(n));
    };
    h.heroNotices = [](bool) {};
    // Answers the same agent whatever the mask and the point are. To test a mask that should find
    // nobody, set agentAtPoint to 0 and check the mask in picksMasks.
    h.agentAtPoint = [](u32 mask, const float*) {
        g_gmvt.picksMasks.push_back(mask);
        return g_gmvt.agentAtPoint;
    };
    h.viewType = [](u32) { return g_gmvt.agentType; };
    h.charRelation = [](u32) { return g_gmvt.agentRelation; };
    h.agentHasView = [](u32 a) { return a != 0; };
    h.setHovered = [](u32 a) { GmvtNote("hover " + std::to_string(a)); };
    // Leaves the array as the caller passed it, so the query adds no agents.
    h.queryAgents = [](u32, Array<u32>*) {};
    h.startServices = [](bool) {};
    h.stopServices = [] { GmvtNote("stop services"); };
    h.sendObserverCamera = [] { GmvtNote("request 36"); };
    h.downloadPump = [] {};
    h.textPump = [](u32 ms) { GmvtNote("text " + std::to_string(ms)); };
    h.releaseScratch = [] {};
    h.flushConnections = [] {};
    // A fixed camera: the eye at (0, -400, -100) looks at the origin. Each output is written, so
    // the view's later steps never work with unset floats from here.
    h.cameraUpdate = [](float, float* eye, float* target, float* fov) {
        eye[0] = 0;
        eye[1] = -400;
        eye[2] = -100;
        target[0] = target[1] = target[2] = 0;
        *fov = 1.0f;
    };
    h.agentsSetCamera = [](const float*, const float*) {};
    h.labelsStep = [] {};
    h.personStep = [] {};
    h.walkUpdate = [](float) {};
    h.agentsUpdate = [](float) {};
    h.modelAdvance = [](float) {};
    // The comma joins three assignments into one statement; the direction comes out as the unit
    // vector (0, 0, 1).
    h.mapUpdate = [](const float*, const float*, float, float* dir) { dir[0] = dir[1] = 0, dir[2] = 1; };
    h.modelViewChanged = [](const float*, const float*) {};
    h.agentsCollect = [](Array<HandleRecord*>*, float) {};
    h.modelViewPush = [] {};
    h.mapDrawReflection = [](const Array<HandleRecord*>*, float) {};
    h.modelViewPop = [] {};
    // Returns 1 and a recognisable colour, so a test can follow both into the next stage. If they
    // reach postProcDraw unchanged, its note reads "postproc 1 287454020", since 0x11223344 is
    // printed in decimal.
    h.mapDraw = [](Array<HandleRecord*>*, Array<HandleRecord*>*, float, u32* color) {
        *color = 0x11223344u;
        return 1u;
    };
    h.deviceFlush = [] {};
    h.postProcDraw = [](Array<HandleRecord*>*, Array<HandleRecord*>*, u32 clear, u32 color) {
        GmvtNote("postproc " + std::to_string(clear) + " " + std::to_string(color));
    };
    h.deviceProfile = [] { return g_gmvt.profile; };
    h.playSound = [](u32 file, u32 flags) { GmvtNote("sound " + std::to_string(file) + " " + std::to_string(flags)); };
    h.setCursor = [](u32, u32 file) { GmvtNote("cursor " + std::to_string(file)); };
    h.random = [] { return g_gmvt.random; };
    h.nowMs = [] { return g_gmvt.now; };
    h.prepareSkillImages = [] { GmvtNote("skill images"); };
    h.skillListsRefreshAll = [] { GmvtNote("skill lists"); };
    h.skillListsRefreshAttribute = [](u32 agent, u32 attribute) {
        GmvtNote("skill lists attribute " + std::to_string(agent) + " " + std::to_string(attribute));
    };
    h.skillListsRefreshAgent = [](u32 agent) { GmvtNote("skill lists agent " + std::to_string(agent)); };
    h.salvage = [](u32 answer) { GmvtNote("salvage " + std::to_string(answer)); };
    h.battleParty = [] { return false; };
    h.extraPartyLimit = [] { return 0u; };
    h.itemFlags = [](u32 item) {
        for (const auto& [id, flags] : g_gmvt.itemFlags)
            if (id == item) return flags;
        return 0u;
    };
    // Inverted lookup: an item is in a bag unless it is listed in loose. An id that no test has
    // mentioned, 0 included, therefore counts as being in a bag.
    h.itemInBag = [](u32 item) {
        return std::find(g_gmvt.loose.begin(), g_gmvt.loose.end(), item) == g_gmvt.loose.end();
    };
    return h;
}

// Filled only while GmvtLogListener is registered. GmViewFixture just clears it, so a test that
// wants log lines must add the listener in its own SetUp and remove it in TearDown.
inline std::vector<std::string> g_gmvtLog;
inline void GmvtLogListener(int level, const char16_t* text) {
    // Keeps a single level, so lines of other levels can't disturb a test that counts entries.
    if (level != 2) return;
    std::string s;
    // Keeps the low byte of each unit, which is exact for ASCII only. The text must not be null,
    // unlike in GmvaNarrow.
    for (const char16_t* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
    g_gmvtLog.push_back(s);
}

// The map title's facts from the fakes: a map of a class without a second line, no guilds.
inline const GmLabelMapSource GMVT_TITLE_SOURCE = {
    [] { return g_gmvt.mapId; },
    [] { return g_gmvt.instanceType; },
    [](u32) { return 3u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32) -> const char16_t* { return nullptr; },
    [](u32) -> const char16_t* { return nullptr; },
    [](u32) -> const GuildLocationHolder* { return nullptr; },
};

// What the fake client modules behind the keys, core actions and UI messages answer, and the calls
// they were asked ("core 42 12 0", "call 10 12", "request 77 12", "chat /.write", "post 7 ..." ...).
struct GmvaWorld {
    bool debug = false;
    u32 target = 0;
    std::vector<u32> characters;  // agents that are characters
    // An agent in the players list is a character too, because isCharacter looks in both lists; it
    // needs no second entry here.
    std::vector<u32> players;     // agents of player characters (their player is agent + 1000)
    // Listed agents answer stateFlags with 0x10, the others with 0.
    std::vector<u32> dead;
    std::vector<u32> recordFlag;
    // Each vector needs at least three floats, because agentPosition reads indexes 0 to 2 without
    // checking the size.
    std::vector<std::pair<u32, std::vector<float>>> positions;
    bool alive = true;
    bool exists = true;
    u32 wielded = 0;
    bool bundle = false;
    std::vector<u32> items;
    u32 fileWord = 0;
    u32 infoFlags = 0;
    u32 kitKind = 0;
    std::vector<std::pair<u32, u32>> party;  // {kind, id}
    u32 heroes[7] = {};
    // Answers for action 148 alone; modifierHeld says false for any other action.
    bool held148 = false;
    bool propHit = false;
    const char16_t* propName = nullptr;
    u32 propId = 0;
    bool postProc = true;
    bool pvp = false;
    // Start at a value no test is likely to send, so a mask that was never set can be told from
    // one set to 0.
    u32 labelA = 0xDEADu, labelB = 0xDEADu;
    // Only the pointer is stored, so the text behind it must stay alive for as long as the fakes
    // may be asked for the name.
    std::vector<std::pair<u32, const char16_t*>> agentNames;
    std::vector<std::pair<u32, const char16_t*>> questNames;
    std::vector<std::pair<u32, const char16_t*>> advertNames;
    // A friend entry stands for its names: {name, display name}.
    const char16_t* guildPlayer = nullptr;
    // Each entry is {name, display name, related name}, searched by its first element.
    std::vector<std::tuple<const char16_t*, const char16_t*, const char16_t*>> guildMembers;
    std::vector<std::string> calls;
};
inline GmvaWorld g_gmva;
inline void GmvaNote(const std::string& s) { g_gmva.calls.push_back(s); }
inline bool GmvaIn(const std::vector<u32>& v, u32 x) { return std::find(v.begin(), v.end(), x) != v.end(); }
// A null text gives an empty string, and a unit outside ASCII becomes '?', so a note stays
// readable and its length still matches the units read.
inline std::string GmvaNarrow(const char16_t* t) {
    std::string s;
    for (const char16_t* p = t; p && *p; ++p) s.push_back(*p < 128 ? static_cast<char>(*p) : '?');
    return s;
}

// The counterpart of GmvtHost for the action host, with the same rule: entries not replaced here
// keep their defaults. Requests that would change something mostly become notes in g_gmva.calls,
// while questions are answered from g_gmva's fields.
inline GmViewActionHost GmvaHost() {
    GmViewActionHost h = GmViewDefaultActionHost();
    h.debugEnabled = [] { return g_gmva.debug; };
    // Notes the channel and drops the text. A test that checks the wording replaces this entry
    // with its own, as GmViewUiMsgRowsTest does.
    h.postText = [](u32 channel, const char16_t*) { GmvaNote("post " + std::to_string(channel)); };
    h.sendChat = [](const char16_t* line) { GmvaNote("chat " + GmvaNarrow(line)); };
    h.currentTarget = [] { return g_gmva.target; };
    h.selectAgent = [](u32 a) { GmvaNote("select " + std::to_string(a)); };
    h.selectByCategory = [](u32 way, u32 mask) {
        char b[64];
        // The mask is written in hex, unlike the numbers in the other notes: way 2 with mask 16
        // gives "category 2 0x10". The longest result is 31 characters, well inside the buffer.
        std::snprintf(b, sizeof b, "category %u 0x%x", way, mask);
        GmvaNote(b);
        return 0u;
    };
    // Keeps the last mask instead of adding a note, so label changes don't show up in the call
    // sequence.
    h.setLabelMaskA = [](u32 m) { g_gmva.labelA = m; };
    h.setLabelMaskB = [](u32 m) { g_gmva.labelB = m; };
    h.stateFlags = [](u32 a) { return GmvaIn(g_gmva.dead, a) ? 0x10u : 0u; };
    h.isCharacter = [](u32 a) { return GmvaIn(g_gmva.characters, a) || GmvaIn(g_gmva.players, a); };
    h.isPlayerCharacter = [](u32 a) { return GmvaIn(g_gmva.players, a); };
    h.charRecordFlag = [](u32 a) { return GmvaIn(g_gmva.recordFlag, a); };
    h.agentPosition = [](u32 a, float* out) {
        // Zeroed first, so an agent without a listed position stands at the origin rather than
        // leaving the output unset.
        out[0] = out[1] = out[2] = 0;
        for (const auto& [id, p] : g_gmva.positions)
            if (id == a)
                for (int i = 0; i < 3; ++i) out[i] = p[i];
    };
    h.agentPlayer = [](u32 a) { return GmvaIn(g_gmva.players, a) ? a + 1000 : 0u; };
    // Reverses agentPlayer: agent 12 is player 1012, and player 1012 is agent 12 again, provided
    // 12 is in players. The p > 1000 test keeps the unsigned subtraction from wrapping and stops
    // player 1000 from naming agent 0.
    h.playerAgent = [](u32 p) { return p > 1000 && GmvaIn(g_gmva.players, p - 1000) ? p - 1000 : 0u; };
    h.controlledAlive = [] { return g_gmva.alive; };
    h.controlledExists = [] { return g_gmva.exists; };
    h.coreRequest = [](u32 m, u32 a, u32 c) {
        GmvaNote("core " + std::to_string(m) + " " + std::to_string(a) + " " + std::to_string(c));
    };
    h.sendCall = [](u32 k, u32 id) { GmvaNote("call " + std::to_string(k) + " " + std::to_string(id)); };
    h.request = [](u32 m, u32 v) { GmvaNote("request " + std::to_string(m) + " " + std::to_string(v)); };
    h.stopMove = [] { GmvaNote("stop"); };
    h.dropBundle = [] { GmvaNote("drop bundle"); };
    h.walkTo = [](const float*) { GmvaNote("walk"); };
    h.wieldedInfoFlags = [] { return g_gmva.wielded; };
    h.carriesBundle = [] { return g_gmva.bundle; };
    h.itemExists = [](u32 i) { return GmvaIn(g_gmva.items, i); };
    h.itemFileWord = [](u32) { return g_gmva.fileWord; };
    h.itemInfoFlags = [](u32) { return g_gmva.infoFlags; };
    h.salvageKitKind = [] { return g_gmva.kitKind; };
    h.confirmSalvage = [] { GmvaNote("confirm salvage"); };
    h.itemEquip = [](u32 i, u32 s) { GmvaNote("equip " + std::to_string(i) + " " + std::to_string(s)); };
    h.partyMembers = [](u32* kinds, u32* ids, u32 cap) {
        u32 n = 0;
        for (const auto& [k, id] : g_gmva.party)
            if (n < cap) kinds[n] = k, ids[n++] = id;
        return n;
    };
    h.partyTarget = [] { return 0u; };
    // Slots run from 0 to 6; a larger one answers 0 instead of reading past the array.
    h.heroInSlot = [](u32 s) { return s < 7 ? g_gmva.heroes[s] : 0u; };
    h.petOf = [](u32) { return 0u; };
    h.heroSkill = [](u32 hero, u32 slot, bool info, bool combat) {
        // The two flags are printed as digits with no space between them: hero 30, slot 2, info
        // set and combat clear gives "hero skill 30 2 10".
        GmvaNote("hero skill " + std::to_string(hero) + " " + std::to_string(slot) + " " + std::to_string(info) +
                 std::to_string(combat));
    };
    h.useSkill = [](u32 a, u32 s) { GmvaNote("skill " + std::to_string(a) + " " + std::to_string(s)); };
    h.friendAdd = [](u32 p, u32 k) { GmvaNote("friend " + std::to_string(p) + " " + std::to_string(k)); };
    h.tradeCancel = [] { GmvaNote("trade cancel"); };
    h.modifierHeld = [](u32 action) { return action == 148 && g_gmva.held148; };
    // Ignores the screen point and returns (0, 0, depth). Two calls with different depths thus
    // give a line along the z axis, and the conversion never fails.
    h.viewToWorld = [](float, float, float depth, float* out) {
        out[0] = out[1] = 0;
        out[2] = depth;
        return true;
    };
    // The prop index is written even when the answer is a miss, so the caller has to go by the
    // return value and not by the index.
    h.pickProp = [](const float*, const float*, u32* prop) {
        *prop = 3;
        return g_gmva.propHit;
    };
    h.propFileId = [](u32) { return g_gmva.propId; };
    h.propFileName = [](u32) { return g_gmva.propName; };
    h.devSwitch = [](u32 key) { GmvaNote("switch " + std::to_string(key)); };
    h.saveAgentLog = [] { GmvaNote("agent log"); };
    h.mapDebugColour = [](const u8*) { GmvaNote("debug colour"); };
    h.mapDetailPref = [] { return 0u; };
    // Only noted: mapDetailPref goes on answering 0 after a set, so a test can't step through
    // several levels by repeating the action.
    h.setMapDetailPref = [](u32 v) { GmvaNote("detail " + std::to_string(v)); };
    h.postProcEnabled = [] { return g_gmva.postProc; };
    h.pvpCharacter = [] { return g_gmva.pvp; };
    h.itemName = [](u32) -> const char16_t* { return nullptr; };
    h.itemBag = [](u32) { return 0u; };
    h.itemAt = [](u32, u32) { return 0u; };
    // The return type is spelled out because the name pointer and nullptr would otherwise deduce
    // two different types.
    h.agentName = [](u32 a) -> const char16_t* {
        for (const auto& [id, n] : g_gmva.agentNames)
            if (id == a) return n;
        return nullptr;
    };
    h.questName = [](u32 q) -> const char16_t* {
        for (const auto& [id, n] : g_gmva.questNames)
            if (id == q) return n;
        return nullptr;
    };
    h.advertName = [](u32 a) -> const char16_t* {
        for (const auto& [id, n] : g_gmva.advertNames)
            if (id == a) return n;
        return nullptr;
    };
    h.friendNames = [](const void* entry, const char16_t** name, const char16_t** display) {
        if (!entry) return false;
        // The entry must point to an array of two text pointers, not to a real friend record; the
        // tests cast such an array to the entry type. A null entry answers false and leaves both
        // outputs untouched.
        const char16_t* const* names = static_cast<const char16_t* const*>(entry);
        *name = names[0];
        *display = names[1];
        return true;
    };
    // Compares exactly, letter case included, and writes the outputs only on a match. The name
    // must not be null, since a string view is built from it.
    h.guildMemberNames = [](const char16_t* name, const char16_t** display, const char16_t** related) {
        for (const auto& [n, d, r] : g_gmva.guildMembers)
            if (std::u16string_view(n) == std::u16string_view(name)) {
                *display = d;
                *related = r;
                return true;
            }
        return false;
    };
    h.guildPlayerName = [] { return g_gmva.guildPlayer; };
    h.forgetItemIcon = [](u32 item) { GmvaNote("icon " + std::to_string(item)); };
    h.refreshHeroCommands = [] { GmvaNote("hero commands"); };
    h.dropHeroCommand = [](u32 hero) { GmvaNote("drop hero " + std::to_string(hero)); };
    return h;
}

// Installs the fakes for the view and its neighbours around each test. Tests derive from it,
// adjust g_gmvt, g_gmva or the host members, call MakeView when they need a view, and then deliver
// messages and read the notes or the trace.
class GmViewFixture : public UiPanelsFixture {
protected:
    // The base comes first, as the steps after it use its task and frame system. A derived SetUp
    // must call this one before changing a host member, because the members are filled here and an
    // earlier change would be overwritten.
    void SetUp() override {
        UiPanelsFixture::SetUp();
        // The windows' web links build addresses that need the web language, which start-up sets.
        OsUrlSetLanguage(OS_URL_LANG_EN);
        // Labels made in the task ask for their texts there; no string file ever arrives.
        InTask([] { TextSetFileSource([](u32) {}, 1024); });
        // Both worlds are replaced whole, so nothing a previous test set or recorded carries over.
        g_gmvt = GmvtWorld{};
        m_host = GmvtHost();
        // Gets the address of a member. Tests replace entries of m_host and m_actions after this
        // point and expect the view to use them, so the installed host must remain this object and
        // not a copy.
        GmViewSetHostForTest(&m_host);
        g_gmva = GmvaWorld{};
        m_actions = GmvaHost();
        GmViewSetActionHostForTest(&m_actions);
        GmViewResetKeysForTest();
        GmLabelSetMapSourceForTest(&GMVT_TITLE_SOURCE);
        m_compassHost = CompassQuietHost();
        CompassSetHostForTest(&m_compassHost);
        GmMapWindowSetQuietForTest(true);
        m_worldMapHost = GmMapWorldQuietHost();
        GmMapWorldSetHostForTest(&m_worldMapHost);
        m_mapHost = GmMapQuietHost();
        GmMapSetHostForTest(&m_mapHost);
        GmViewShellResetForTest();
        AtResetForTest();
        ParamResetForTest();
        GmViewTraceEnable(true);
        g_gmvtLog.clear();
    }
    void TearDown() override {
        // The view goes first, while the fakes are still installed, so whatever its destruction
        // asks for reaches them. The validity check covers a test that made no view or has already
        // destroyed it.
        if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
        GmViewTraceEnable(false);
        // The installed pointers lead into this fixture object, which ends with the test; they are
        // withdrawn before that so the next test can't reach a dead host.
        GmViewSetHostForTest(nullptr);
        GmViewSetActionHostForTest(nullptr);
        GmLabelSetMapSourceForTest(nullptr);
        CompassSetHostForTest(nullptr);
        GmMapWindowSetQuietForTest(false);
        GmMapWorldSetHostForTest(nullptr);
        GmMapSetHostForTest(nullptr);
        ParamResetForTest();
        // Last, in reverse of SetUp, because destroying the view above still needs the frame
        // system.
        UiPanelsFixture::TearDown();
    }
    // Creates the view inside the task, gives it a 1280 by 1024 rectangle and runs a step before
    // returning. Whatever creation and that step note or trace is already recorded by then, so a
    // test interested only in later calls clears the lists first. A second call overwrites m_view,
    // and TearDown then destroys only the newer view itself.
    u32 MakeView(uptr param = 0) {
        InTask([&] {
            m_view = FrameCreate(parent, 0, 6, GmViewProc, param, u"GmView");
            const float pos[2] = {0, 0}, size[2] = {1280, 1024};
            FrameSetRect(m_view, pos, size);
        });
        Step();
        return m_view;
    }
    // A frame-system message straight to the view's procedure.
    u32 Deliver(u32 code, const void* value) const {
        const FrameMsg msg{m_view, code, nullptr, 0, 0, 0};
        return GmViewProc(&msg, reinterpret_cast<uptr>(value), 0);
    }
    // The trace's words of one step, in order.
    static std::vector<u32> Traced(GmViewTraceStep step) {
        const GmViewTraceEntry* e = nullptr;
        const u32 n = GmViewTraceRead(&e);
        std::vector<u32> out;
        for (u32 i = 0; i < n; ++i)
            if (e[i].step == step) out.push_back(e[i].word);
        return out;
    }
    // The steps alone, repeats included, for tests that check the order in which a frame's work is
    // done.
    static std::vector<GmViewTraceStep> Steps() {
        const GmViewTraceEntry* e = nullptr;
        const u32 n = GmViewTraceRead(&e);
        std::vector<GmViewTraceStep> out;
        for (u32 i = 0; i < n; ++i) out.push_back(e[i].step);
        return out;
    }
    // 0 when the view has no such child, which tests use to check that a window was not opened.
    u32 Child(u32 id) const { return FrameGetChild(m_view, id); }
    static void SetSlot(u32 slot, u32 flags, float a = 0, float b = 0, float c = 0, float d = 0) {
        const PrWindow w{flags, a, b, c, d};
        PrSetWindow(slot, &w);
    }

    GmViewHost m_host{};
    GmViewActionHost m_actions{};
    CompassHost m_compassHost{};
    GmMapWorldHost m_worldMapHost{};
    GmMapHost m_mapHost{};
    // 0 until MakeView runs; TearDown relies on that to skip the destruction.
    u32 m_view = 0;
};
