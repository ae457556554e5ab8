// The Game frame: one screen at a time under fixed child ids, the dialogs between them, the
// download mode of each screen and every travel. Its state is static: one Game frame at a time.
#include "Ui/UiGame.h"

#include <cstring>

#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/CliFrame.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Client/UiMsgIds.h"
#include "Client/Char/CharCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Controls/CtlApi.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Gr/GrApi.h"
#include "Game/Skill/GmSkill.h"
#include "Game/Status/DnStat.h"
#include "Game/Status/LdFrame.h"
#include "Game/Store/Store.h"
#include "Game/View/GmViewShell.h"
#include "Net/Download/DnFront.h"
#include "Net/FileClient/FcApi.h"
#include "Net/Session/GcApi.h"
#include "Os/InInstall.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Text/ConstSkill.h"
#include "Text/GmTerritory.h"
#include "Text/LangApi.h"
#include "Text/TextApi.h"
#include "Ui/CharSelect/UiChSummary.h"
#include "Ui/Controls/UiCtlSkin.h"
#include "Ui/UiApi.h"
#include "Ui/UiMsgIds.h"
#include "Ui/UiPregame.h"
#include "Ui/UiStartRecord.h"

namespace {

constexpr u32 GM_STYLE_SCREEN = FRAME_STYLE_FILL_PARENT;
constexpr u32 GM_STYLE_STORE = 64;
constexpr u32 GM_STYLE_RECONNECT = 32;
constexpr u32 GM_STYLE_ACCOUNT_CREATE_WIDE = 8192;
constexpr u32 GM_STYLE_ACCOUNT_EDIT_WIDE = 2048;
constexpr u32 GM_NOTICE_STYLE = 0xA2000;
constexpr u32 GM_CONFIRM_STYLE = 0xA5000;
// Map ids run to 876, and 877 means no map. UiGameChooseDestination then looks to its other
// sources, and GmSendCharacterSummary asks the mission module which map it is on.
constexpr u32 GM_MAP_NONE = 877;
constexpr u32 GM_MAP_LAST_VALID = 876;
// Longest account name kept, in UTF-16 units. Buffers that hold one are declared a unit longer for
// the terminator.
constexpr u32 GM_SUMMARY_CHARS = 64;
constexpr u32 GM_WEB_LINK_ACCOUNT = 26;
constexpr u32 GM_WEB_LINK_ACCOUNT_EDIT = 48;
constexpr u32 GM_SESSION_EVENT_MISSION = 29;
constexpr u32 GM_SESSION_EVENT_LOST = 31;
constexpr u32 GM_TEXT_RECONNECT_LOST = 47342;
constexpr u32 GM_TEXT_RECONNECT_FAILED = 47343;
constexpr u32 GM_TEXT_RECONNECT_LOGIN = 47344;
constexpr u32 GM_TEXT_RECONNECT_CANNOT = 47358;
constexpr u32 GM_TEXT_LANGUAGE_REFUSED = 1382;
constexpr u32 GM_FLAG_PREF_SKILL_TEXT_OFFER = 37;
constexpr u32 GM_PARAM_START_MAP = 49;
constexpr u32 GM_TRIM_SKILL_IMAGES = 100;
// Number preferences of the last visited district.
constexpr u32 GM_PREF_DISTRICT_LANGUAGE = 3;
constexpr u32 GM_PREF_DISTRICT_TERRITORY = 4;
// This pair is written by GmOnAgentInit only when the territory is not -2, so it keeps the last
// other district when the pair above is overwritten by a -2 one.
constexpr u32 GM_PREF_DISTRICT_NI_LANGUAGE = 5;
constexpr u32 GM_PREF_DISTRICT_NI_TERRITORY = 6;
constexpr u32 GM_PREF_TERRITORY = 21;
// GmApplyMode uses this for modes 1 and 2, the next for mode 4 and the last for mode 3.
constexpr u32 GM_FC_MODE_PREGAME = 0x40000002;
constexpr u32 GM_FC_MODE_MAP = 0xC0000002;
constexpr u32 GM_FC_MODE_OTHER = 1;

u32 s_frames = 0;
u32 s_frame = 0;
// UI_GAME_FLAG_* bits. They are cleared whenever the pregame or the load screen is built anew, so
// a flag does not outlive the stay it was set for.
u32 s_flags = 0;
// Taken from the map data once the map has loaded. Bit 0 decides which message releases the load
// screen: clear, it is the agent init; set, it is 0x10000075.
u32 s_missionConnectFlags = 0;
// Download mode waiting to be applied, 0 when none is. Valid modes start at 1, so 0 is free for
// this.
u32 s_pendingMode = 0;
u32 s_appliedMode = 0;
u32 s_modeSteps = 0;
// The latest request given to UiGameStartTravel, kept so that the confirm dialog's Yes can send
// the same travel again.
UiTravelRequest s_lastTravel = {{}, 0, -1, GM_MAP_NONE, -3, 3};
// Filled from the stored bytes when a character enters and updated when a summary is sent, so what
// was read on entry is the base for what is written later.
CharSummary s_summary = {};

// A map without a row gives 0xFFFFFFFF, which equals none of the types the callers test for. An
// unknown map is therefore not taken for type 0 or type 21.
u32 GmMapType(u32 map) {
    const ConstMission* row = ConstMissionFind(map);
    return row ? row->mapType : 0xFFFFFFFFu;
}


// ---- Services ---------------------------------------------------------------------------------------
u32 GmRealLoadMap(const char16_t* fileName) {
    SndStopAll(500);
    return MapLoad(fileName, 0, nullptr, nullptr);
}

// Turns a freshly loaded map into a usable world: map id and agent bounds first, then the agent
// views, then one map update from a camera derived from the character's position and facing. It
// relies on GmRealLoadMap having succeeded, because the bounds come from the loaded map.
void GmRealPrepareWorld(const MsCliMapData* data) {
    MapSetId(data->mapId);
    float rect[4];
    MapGetRect(rect);
    AgSetWorldBounds(rect);
    // The agent views as a whole (their map view among them): without their manager no agent gets a
    // view, so nothing draws, walks or follows.
    AvStartup();
    float facing;
    // Copies the field's bytes as they are. An assignment could convert the value if the field is
    // not declared as a float.
    std::memcpy(&facing, &data->facing, sizeof facing);
    float eye[3];
    float lookAt[3];
    GmApiCameraForPoint(data->position, facing, eye, lookAt);
    const float up[3] = {0, 0, -1};
    // Only a starting value: what dir holds after MapUpdate is what ModelViewChanged receives
    // below.
    float dir[3] = {0, 0, 1};
    MapUpdate(eye, lookAt, 0, up, dir);
    // Immediate materials are switched on just for the reflection and view calls, and must be
    // switched off again before returning.
    ModelImmediateMaterials(1);
    MapDrawReflection(0, nullptr, 0);
    ModelViewChanged(eye[0], eye[1], eye[2], dir[0], dir[1], dir[2]);
    ModelImmediateMaterials(0);
}

// The reverse order of GmRealPrepareWorld: the agent views go before the map they stand on.
void GmRealFreeWorld() {
    // Drops every agent with the views, so that the next entry's agents are new again.
    AvShutdown();
    MapUnload();
}

void GmRealMissionEvents(bool on) {
    if (on) MsCliRegisterEvents();
    else MsCliUnregisterEvents();
}

void GmRealFriendEvents(bool on) {
    if (on) FriendCliStart();
    else FriendCliStop();
}

void GmRealFriendStatus(u32 status) {
    FriendSetStatus(status);
}

void GmRealFlushBatch() {
    DnFlushBatch();
}

void GmRealCurrentCharacter(GcCharacterEntry* out) {
    GcGetCharacterByName(nullptr, out);
}

u32 GmRealVisibleItems(u32* list17) {
    return CompositeGetVisibleItems(nullptr, list17);
}

bool GmRealItemKnown(u32 itemId) {
    return CompositeDataIsItem(itemId);
}

u32 GmRealCampaign() {
    return CharCliGetCampaign();
}

u32 GmRealExtraFlag() {
    return CharCliIsVisibilityFlagSet(3);
}

// The summary bytes travel by the session's GcCreateCharacter call, keyed by the character's name
// and 16-byte id.
void GmRealUploadSummary(const char16_t* name, const u8* value16, u32 size, const u8* data) {
    GcCreateCharacter(name, value16, size, data);
}

u32 GmRealServerKind(u32 map, u32 flag) {
    return MsCliGetServerKind(map, flag);
}

// The entries are positional, so their order must match the fields of UiGameServices. Two
// neighbours with the same signature, swapped by mistake, would still compile.
const UiGameServices kGmRealServices = {
    GmRealFlushBatch, DnSetStage, FcSetMode, DnRestartSetB, DnCancelRequests, GcResetSession, GcGetHomeTerritory,
    GcGetTerritory, GcGetAccountPrefsState, GcGetAccountPrefs, GmRealCurrentCharacter, MsCliRequestDefaultServer,
    MsCliRequestServerForTarget, MsCliRequestServer, GmRealServerKind, MsCliRetryRequest, MsCliCancelConnect,
    MsCliResumeFromReconnectRecord, MsCliReconnectRecordMatches, MsCliDeleteReconnectRecord, MsCliIsInGame,
    MsCliIsObserving, MsCliIsBuildEditAllowed, MsCliIsConnecting, MsCliGetInstanceType, MsCliGetMapType,
    MsCliGetDistrictLanguage, GmRealMissionEvents, PartyCliTravelToTarget, PartyCliTravelToMap, PartyCliTravelDefault,
    GmRealFriendEvents, GmRealFriendStatus, GuildCliReset, GmRealLoadMap, GmRealPrepareWorld, MapIsLoaded,
    GmRealFreeWorld, GrFontFrameUpdate, GmMapType, GmRealVisibleItems, GmRealItemKnown, GmRealCampaign,
    CharCliIsPvpCharacter, GmRealExtraFlag, GmRealUploadSummary, InGetTerritory, InSetTerritory,
};
// The services are reached through S(), so a test that swaps this pointer replaces the net, map
// and party calls in one step.
const UiGameServices* s_services = &kGmRealServices;
FrameProc s_pregameProc = UiPregameProc;

const UiGameServices& S() {
    return *s_services;
}

const u8* s_startRecordForTest = nullptr;

// A test record, when set, takes precedence over the one the process was started with.
const u8* GmStartRecord() {
    return s_startRecordForTest ? s_startRecordForTest : UiGetStartRecord();
}

// A string field of the start record, always terminated.
void GmStartString(u32 offset, u32 chars, char16_t* out) {
    const u8* record = GmStartRecord();
    // With no start record the field reads as an empty string, which callers treat as not given.
    out[0] = 0;
    if (!record) return;
    std::memcpy(out, record + offset, chars * sizeof(char16_t));
    // The last unit is overwritten whatever it holds, so a field that fills its whole width loses
    // one character: with chars 4, a stored "abcd" comes out as "abc".
    out[chars - 1] = 0;
}

// A child that is already closing counts as absent. Code that asks which screen is up, or wants to
// send a message, does not then deal with a frame on its way out.
u32 GmChild(u32 id) {
    const u32 child = FrameGetChild(s_frame, id);
    return child && !FrameIsClosing(child) ? child : 0;
}

// Uses the plain lookup rather than GmChild, so a closing child is still passed to FrameDestroy.
void GmDestroyChild(u32 id) {
    if (const u32 child = FrameGetChild(s_frame, id)) FrameDestroy(child);
}

// Used with 0 while a wait dialog is up and with 1 when it goes. Other children, the dialogs among
// them, keep their state, so the wait dialog's own button still works.
void GmEnableScreens(u32 enable) {
    for (u32 id : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_VIEW})
        if (const u32 child = GmChild(id)) FrameEnable(child, enable);
}

// Several callers pass the address of a local record as param, so the child's proc has to copy
// what it needs while it is being created.
u32 GmCreate(u32 id, u32 style, FrameProc proc, uptr param, const char16_t* name) {
    return FrameCreate(s_frame, style, id, proc, param, name);
}

void GmBroadcastChat(u32 active) {
    const UiChatActiveMsg chat = {active, 0};
    FrameBroadcast(UI_MSG_CHAT_ACTIVE, reinterpret_cast<uptr>(&chat), 0);
}

// Asks whoever listens a yes or no question. The answer starts at 0, so silence counts as no.
u32 GmQuery(u32 code) {
    u32 answer = 0;
    FrameBroadcast(code, 0, reinterpret_cast<uptr>(&answer));
    return answer;
}

// ---- Download mode ----------------------------------------------------------------------------------
void GmSetDownloadMode(u32 mode) {
    ASSERT_MSG(mode >= 1 && mode <= 4, "UiGame: download mode out of range");
    // A second request before the first is applied replaces it and starts the count again, so a
    // quick run of screen changes ends in one switch to the last mode.
    s_pendingMode = mode;
    s_modeSteps = 0;
    FrameSubscribe(s_frame, FRAME_MSG_TIME_STEP);
}

// The batch under way is flushed before the stage changes, so its entries still belong to the old
// stage. Mode 3, for example, sets stage 3 with GM_FC_MODE_OTHER; mode 1 also asks for the
// background files.
void GmApplyMode(u32 mode) {
    S().flushBatch();
    S().setStage(mode);
    S().setTransferMode(mode <= 2 ? GM_FC_MODE_PREGAME : mode == 4 ? GM_FC_MODE_MAP : GM_FC_MODE_OTHER);
    if (mode == 1) S().requestBackgroundFiles();
    s_appliedMode = mode;
}

void GmOnTimeStep() {
    // Applies the mode on the second time step after the request: the first raises the count to 1
    // and returns, the second reaches 2 and goes on. The new screen thus gets a step to itself
    // before the transfers change.
    if (!s_pendingMode || ++s_modeSteps < 2) return;
    const u32 mode = s_pendingMode;
    s_pendingMode = 0;
    FrameUnsubscribe(s_frame, FRAME_MSG_TIME_STEP);
    GmApplyMode(mode);
}

// ---- Screens ----------------------------------------------------------------------------------------
void GmSetAccountName(const char16_t* name) {
    // One zeroed unit more than the loop can fill keeps the copy terminated. A null name gives an
    // empty one, which clears both places set below.
    char16_t copy[GM_SUMMARY_CHARS + 1] = {};
    for (u32 i = 0; name && i < GM_SUMMARY_CHARS && name[i]; ++i) copy[i] = name[i];
    MsCliSetLoginName(copy);
    EdErrorSetReplyAddress(copy);
}

// Builds the login stage from nothing: flags cleared, old children destroyed, a new pregame given
// the current login name. If the login name, the start record's password and its character are all
// present, the pregame is also told to log in by itself.
void GmStartPregame() {
    s_flags = 0;
    GmSetDownloadMode(1);
    // Must come before GmCreate, or the new pregame would be destroyed with the old children.
    FrameDestroyChildren(s_frame);
    const char16_t* account = MsCliGetLoginName();
    GmCreate(UI_GAME_CHILD_PREGAME, GM_STYLE_SCREEN, s_pregameProc, reinterpret_cast<uptr>(account ? account : u""),
             u"Pregame");
    char16_t password[MAIN_START_PASSWORD_CHARS];
    char16_t character[MAIN_START_CHARACTER_CHARS];
    GmStartString(MAIN_START_PASSWORD, MAIN_START_PASSWORD_CHARS, password);
    GmStartString(MAIN_START_CHARACTER, MAIN_START_CHARACTER_CHARS, character);
    if (account && account[0] && password[0] && character[0]) {
        const UiPregameAutoLogin login = {account, password, character};
        if (const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME))
            FrameSendMsg(pregame, UI_PREGAME_AUTO_LOGIN, reinterpret_cast<uptr>(&login), 0);
        // The message carries pointers to these locals and the password is erased right after it,
        // so the pregame has to use or copy it while handling the message.
        std::memset(password, 0, sizeof password);
    }
    FrameBroadcast(UI_MSG_PREGAME_LOGGED_OUT, 0, 0);
}

// Returns to the pregame with the session kept. Unlike GmBackToLogin it resets no session, passes
// no login name, attempts no automatic login and does not broadcast the logged-out message.
void GmBackToPregame() {
    S().friendStatus(0);
    GmBroadcastChat(0);
    s_flags = 0;
    GmSetDownloadMode(1);
    FrameDestroyChildren(s_frame);
    GmCreate(UI_GAME_CHILD_PREGAME, GM_STYLE_SCREEN, s_pregameProc, 0, u"Pregame");
}

// Gives up the session and starts at the login again. The friend status is set to 0 before
// resetSession, while there is still a session to report it through.
void GmBackToLogin() {
    S().friendStatus(0);
    S().resetSession();
    GmBroadcastChat(0);
    GmStartPregame();
}

// ---- Leaving the world ------------------------------------------------------------------------------
constexpr u32 GM_MAX_PROFESSION = 10;

// Builds the summary of the character's looks and place and uploads it. The map is either given,
// with its location word, or GM_MAP_NONE to take both from the mission module. Any doubtful value
// drops the whole upload, so the stored summary stays as it was.
void GmSendCharacterSummary(u32 map, u32 locationWord) {
    u32 list[CPS_VISIBLE_ITEM_WORDS] = {};
    if (!S().visibleItems(list)) return;
    const u32 appearance = list[0];
    // The list holds the appearance, the count, then three arrays of CHAR_SUMMARY_MAX_ITEMS words
    // each: ids, dyes and flags. The arrays have a fixed stride, so a larger count has to be cut
    // here or reading ids would run on into the dyes.
    const u32 count = list[1] < CHAR_SUMMARY_MAX_ITEMS ? list[1] : CHAR_SUMMARY_MAX_ITEMS;
    const u32* ids = list + 2;
    const u32* dyes = ids + CHAR_SUMMARY_MAX_ITEMS;
    const u32* flags = dyes + CHAR_SUMMARY_MAX_ITEMS;
    // Professions 0 to 10 pass; an appearance that unpacks to 11 or more is logged and nothing is
    // sent.
    if (CharCliAppearanceUnpack(CHAR_SUMMARY_APP_PROFESSION, appearance) > GM_MAX_PROFESSION) {
        LogPrintA(2, "Character summary profession invalid");
        return;
    }
    for (u32 i = 0; i < count; ++i)
        if (!S().itemKnown(ids[i])) {
            LogPrintA(2, "Character summary item invalid");
            return;
        }
    bool locationKnown = true;
    const u8 guildKey[CHAR_SUMMARY_GUILD_KEY_BYTES] = {};
    // Only this branch can mark the location as unknown: on instance type 1 or map type 0 the
    // summary still goes out, with locationKnown false. A map handed in by the caller is taken as
    // known.
    if (map == GM_MAP_NONE) {
        map = MsCliGetMapId();
        locationWord = MsCliGetSummaryValue();
        if (map == GM_MAP_NONE) return;
        if (S().instanceType() == 1 || S().mapTypeOf(map) == 0) locationKnown = false;
    }
    // Where CharSummaryUpdate returns false there is nothing to upload, and the function ends
    // without a log line.
    if (!CharSummaryUpdate(&s_summary, S().pvpOnly(), locationKnown, map, locationWord, guildKey, appearance,
                           S().campaign(), count, ids, dyes, flags, 0, 0, S().extraFlag()))
        return;
    Array<u8> bytes(256);
    CharSummaryWrite(&s_summary, &bytes);
    // Room for 20 units and a terminator. A longer name is cut, a missing one stays empty.
    char16_t name[21] = {};
    if (const char16_t* n = MsCliGetCharacterName())
        for (u32 i = 0; i < 20 && n[i]; ++i) name[i] = n[i];
    S().uploadSummary(name, MsCliGetCharacterId(), bytes.Count(), bytes.Data());
}

// The summary is gathered first because it reads the character's visible items, and freeWorld
// drops the agents. It is skipped during character creation and when a listener wants the
// connection kept. The mapLoaded test lets this run after a disconnect and again on destruction
// without freeing the world twice.
void GmLeaveWorld() {
    if (!(s_flags & UI_GAME_FLAG_CREATION) && !GmQuery(UI_MSG_KEEP_CONNECTION_QUERY)) GmSendCharacterSummary(GM_MAP_NONE, 0);
    if (S().mapLoaded()) S().freeWorld();
    S().fontUpkeep();
}

// ---- Login and character choice ---------------------------------------------------------------------
void GmOnLogin(const GcLoginRecord* result) {
    if (!result) {
        LogPrintA(2, "UiGame: a login notification without its result was ignored");
        return;
    }
    u32 key[4];
    std::memcpy(key, result->accountRecord, sizeof key);
    UiContextSetAccount(key);
    PrSaveAll();
    S().guildReset();
    char16_t account[GM_SUMMARY_CHARS + 1] = {};
    // Copies the whole field, terminated or not. The zeroed unit at the end of the buffer closes
    // it, provided the field is no longer than GM_SUMMARY_CHARS.
    std::memcpy(account, result->account, sizeof result->account);
    GmSetAccountName(account);
    // State -1 means the preferences never arrived, and the loader is then not called at all. That
    // differs from an empty block, which is loaded with size 0 and a null pointer.
    if (S().accountPrefsState() == -1) {
        LogPrintA(1, "UiGame: the account's stored preferences never came; none are loaded");
    } else {
        // Static to keep 64 KB off the stack; the next login overwrites it.
        static u8 prefs[65536];
        const u32 size = S().accountPrefs(prefs, sizeof prefs);
        PrLoadAccountData(size, size ? prefs : nullptr);
    }
    // The pregame hears of the login after the account's preferences are loaded, so what it does
    // in reply can already use them.
    if (const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, UI_PREGAME_LOGIN_DONE, reinterpret_cast<uptr>(result), 0);
    const i32 territory = S().homeTerritory();
    S().setInstalledTerritory(territory);
    PrSetNumber(GM_PREF_TERRITORY, static_cast<u32>(territory));
    u32 reason = 0;
    const u32 language = UiLanguageGet(0);
    // The language was read before the reset, so the message can still name the refused one. Only
    // reason 1 is shown to the player; other refusals fall back to the defaults silently.
    if (!UiLanguageIsAllowed(language, 0, &reason)) {
        UiLanguageResetDefaults();
        if (reason == 1)
            UiErrorMsgBoxCreate(0, 0,
                                TextMakeArgs(GM_TEXT_LANGUAGE_REFUSED, TEXT_ARG_CODED1, TextMake(LangGetNameText(language)),
                                             TEXT_ARG_END),
                                false, false);
    }
    // Set before the reconnect test, so the mission module already has this login's character when
    // asked whether its record matches.
    MsCliSetCharacterId(result->characterRecord);
    if (S().reconnectMatches()) {
        const UiReconnectParam p = {0, TextMake(GM_TEXT_RECONNECT_LOGIN)};
        GmCreate(UI_GAME_CHILD_RECONNECT_LOGIN, GM_STYLE_RECONNECT, UiReconnectProc, reinterpret_cast<uptr>(&p),
                 u"DlgReconnect");
    }
    if (PrGetFlag(GM_FLAG_PREF_SKILL_TEXT_OFFER) > 0)
        GmCreate(UI_GAME_CHILD_SKILL_TEXT_OFFER, 0, ActDlgConciseSkillTextOfferProc, 0, nullptr);
}

// Character creation needs a connection of its own. The flag is set before the request because it
// changes what later messages do: MS_UI_CONNECTING then shows no load screen, and
// MS_UI_CREATE_ASKED opens the creation screen.
void GmStartCreationSession(u32 pvpOnly) {
    GmCreate(UI_GAME_CHILD_CREATE_WAIT, 0, DlgNetCancel, 0, nullptr);
    GmEnableScreens(0);
    // The PvP bit is dropped first, so that an earlier PvP-only choice does not carry over into
    // this session.
    s_flags = (s_flags | UI_GAME_FLAG_CREATION) & ~UI_GAME_FLAG_PVP_ONLY;
    if (pvpOnly) s_flags |= UI_GAME_FLAG_PVP_ONLY;
    S().requestDefaultServer(pvpOnly);
}

u32 GmScreen();

void GmOpenCharCreate() {
    GmDestroyChild(UI_GAME_CHILD_CREATE_WAIT);
    // The wait dialog is closed in any case, but a message that comes when no creation is under
    // way opens nothing.
    if (!(s_flags & UI_GAME_FLAG_CREATION)) return;
    // GmScreen answers with the pregame's own screen number only while no other screen covers it,
    // so this also refuses creation over a store or a game view.
    if (GmChild(UI_GAME_CHILD_CHAR_CREATE) || GmScreen() != UI_PREGAME_SCREEN_PVP) {
        LogPrintA(2, "UiGame: 0x10000092 refused: character creation exists or the screen is not the choice");
        return;
    }
    S().cancelDownloads();
    GmSetDownloadMode(2);
    const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME);
    if (pregame) FrameSendMsg(pregame, UI_PREGAME_CREATION_BEGINS, 0, 0);
    // Static, so that the pointer given to CharCreateProc stays valid after this function returns.
    // The first word is the PvP-only choice as 0 or 1, the second the pregame's frame id, or 0
    // without one.
    static uptr record[2];
    record[0] = (s_flags & UI_GAME_FLAG_PVP_ONLY) ? 1 : 0;
    record[1] = pregame;
    const u32 child = GmCreate(UI_GAME_CHILD_CHAR_CREATE, GM_STYLE_SCREEN, CharCreateProc,
                               reinterpret_cast<uptr>(record), u"CharCreate");
    FrameSetLayer(child, 1);
}

// The pregame is not destroyed but hidden and disabled underneath. Notification 6 from the store
// undoes both in GmOnChild, so the two places must be kept in step.
void GmOpenStore(const UiGameStoreRequest* r) {
    S().cancelDownloads();
    GmSetDownloadMode(2);
    if (const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME)) {
        FrameEnableRenderMsg(pregame, false);
        FrameSendMsg(pregame, UI_PREGAME_ENABLE_SCREEN, 0, 0);
    }
    // The fields change order on the way: the request's c comes first, then a and b. Without a
    // request all three are 0.
    const StoreCreate record = {r ? r->c : 0, r ? r->a : 0, r ? r->b : 0};
    GmCreate(UI_GAME_CHILD_STORE, GM_STYLE_STORE, StoreProc, reinterpret_cast<uptr>(&record), u"Store");
}

// True only for language 7 in territory 5 or 6: language 7 in territory 2 gets the built-in page,
// and so does language 0 in territory 5.
bool GmUseWebAccountPages() {
    const i32 territory = S().installedTerritory();
    return UiLanguageGet(0) == 7 && (territory == 5 || territory == 6);
}

void GmOpenAccountPage(u32 id, u32 style, uptr record) {
    // Only account creation has a web page in its place. Returning here leaves the pregame
    // enabled, which is needed because no child will report 6 to enable it again.
    if (id == UI_GAME_CHILD_ACCOUNT_CREATE && GmUseWebAccountPages()) {
        UiOpenWebLink(GM_WEB_LINK_ACCOUNT);
        return;
    }
    if (const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME)) FrameSendMsg(pregame, UI_PREGAME_ENABLE_SCREEN, 0, 0);
    GmCreate(id, style, id == UI_GAME_CHILD_ACCOUNT_CREATE ? ActCreateProc : ActEditProc, record, nullptr);
}

// ---- The world --------------------------------------------------------------------------------------
void GmShowLoadScreen(const u32* words) {
    // Forgets a leave or creation from the previous stay, so the next disconnect is judged by what
    // happens in the new world.
    s_flags = 0;
    // Off while loading; GmOnAgentInit turns it on again once the game view exists.
    DnStatSetEnabled(false);
    FrameDestroyChildren(s_frame);
    // The mission module's record goes on unchanged: {map id, same-map flag, announce}.
    const LdFrameCreateParam record = {words ? words[0] : 0, words ? words[1] : 0, words ? words[2] : 0};
    const u32 child = GmCreate(UI_GAME_CHILD_LOADING, GM_STYLE_SCREEN, LdFrameProc, reinterpret_cast<uptr>(&record),
                               u"LdFrame");
    FrameSetLayer(child, 0);
    GmSetDownloadMode(3);
}

// Loads the map within the message and reports the outcome through data->result. Mode 4 is applied
// at once instead of being requested, because loadMap runs a few lines further on and cannot wait
// two time steps.
void GmLoadMap(const MsCliMapData* data) {
    FrameUnsubscribe(s_frame, FRAME_MSG_TIME_STEP);
    // Drops the mode 3 that the load screen may still have pending; it would otherwise replace
    // mode 4 on a later time step.
    s_pendingMode = 0;
    GmApplyMode(4);
    // The fifth unit stays zero as the terminator, so the file name field may fill at most the
    // first four.
    char16_t name[5] = {};
    std::memcpy(name, data->fileName, sizeof data->fileName);
    const u32 loaded = S().loadMap(name);
    if (data->result) *data->result = loaded;
    // On failure the connect flags keep their old value and no world is prepared; the sender
    // learns of it through the result alone.
    if (!loaded) return;
    s_missionConnectFlags = data->connectFlags;
    S().prepareWorld(data);
}

// The moment the world becomes playable: the dialogs and screens with low ids go, the game view is
// created, the load screen is released and the district is remembered.
void GmOnAgentInit() {
    if (GmChild(UI_GAME_CHILD_VIEW)) {
        // Message 172 and bit 1 of the agent event both announce it; a server may send either twice.
        LogPrintA(2, "UiGame: message 172 (or agent event bit 1) refused: agent init comes once per entry, and "
                     "a game view exists");
        return;
    }
    // The load screen is looked up again further down, so its id has to lie outside this range. A
    // new child id placed inside it is destroyed on every entry.
    for (u32 id = 1; id <= UI_GAME_CHILD_ERROR_LOST; ++id) GmDestroyChild(id);
    // The connect flags are passed as the parameter's value, not as a pointer to them.
    const u32 view =
        GmCreate(UI_GAME_CHILD_VIEW, GM_STYLE_SCREEN, GmViewProc, s_missionConnectFlags, u"GmView");
    // The load screen was given layer 0 and can still exist at this point, so the view takes a
    // lower number.
    FrameSetLayer(view, -1);
    // With bit 0 set the load screen is left up here, and 0x10000075 releases it later.
    if (!(s_missionConnectFlags & 1)) {
        if (const u32 loading = GmChild(UI_GAME_CHILD_LOADING)) {
            FrameSendMsg(loading, LD_FRAME_MSG_WORLD_READY, 0, 0);
        } else {
            LogPrintA(2,
                     "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                     "(s_missionConnectFlags = %u)",
                     s_flags, s_missionConnectFlags);
        }
    }
    DnStatSetEnabled(true);
    const u32 mapType = S().mapType();
    // Only maps of instance type 0 have their district stored, and map types 4 and 19 are left out
    // even then.
    if (S().instanceType() != 0 || mapType == 4 || mapType == 19) return;
    const u32 language = S().districtLanguage();
    const i32 territory = S().playTerritory();
    // Accepts languages 0 to 17 and territories -2 to 6. The language is unsigned, so a negative
    // one arrives as a huge number and is refused too.
    if (language > 17 || (territory > 6 && territory != -2) || territory < -2) {
        LogPrintA(2, "UiGame: district language %u or territory %d out of range; not stored", language, territory);
        return;
    }
    PrSetNumber(GM_PREF_DISTRICT_LANGUAGE, language);
    PrSetNumber(GM_PREF_DISTRICT_TERRITORY, static_cast<u32>(territory));
    // Language 3 in territory -2 changes preferences 3 and 4 and leaves 5 and 6 alone; language 3
    // in territory 1 writes all four.
    if (territory != -2) {
        PrSetNumber(GM_PREF_DISTRICT_NI_LANGUAGE, language);
        PrSetNumber(GM_PREF_DISTRICT_NI_TERRITORY, static_cast<u32>(territory));
    }
}

// Takes the world down, then decides where the player lands: nowhere new if a listener handles the
// loss or another connect is running, the waiting pregame if the connection is kept, a reconnect
// question, the login, or the pregame.
void GmOnDisconnect(u32 reason) {
    // The view is destroyed before GmLeaveWorld frees the map and agents it shows.
    GmDestroyChild(UI_GAME_CHILD_VIEW);
    GmApiSkillImageCacheTrim(GM_TRIM_SKILL_IMAGES);
    UiDistrictCountsExpire();  // older than 300 seconds
    GmLeaveWorld();
    if (GmQuery(UI_MSG_LOST_HANDLED_QUERY) || S().connecting()) return;
    if (GmQuery(UI_MSG_KEEP_CONNECTION_QUERY)) {
        GmDestroyChild(UI_GAME_CHILD_CHAR_CREATE);
        if (const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME))
            FrameSendMsg(pregame, UI_PREGAME_CREATION_ENDED, 0, 0);
        GmSetDownloadMode(1);
    } else {
        // The reconnect question stands in for the error message, hence the early return. Its
        // answer comes back to GmOnChild as 6 to resume or 7 to give up.
        if (reason == 7 && S().reconnectMatches()) {
            const UiReconnectParam p = {0, TextMake(GM_TEXT_RECONNECT_LOST)};
            GmCreate(UI_GAME_CHILD_RECONNECT_LOST, GM_STYLE_RECONNECT, UiReconnectProc, reinterpret_cast<uptr>(&p),
                     u"DlgReconnect");
            return;
        }
        // Creation and a leave with forget 0 both end at the login; other losses return to the
        // pregame with the session kept.
        if (s_flags & (UI_GAME_FLAG_CREATION | UI_GAME_FLAG_TO_LOGIN)) {
            s_flags &= ~(UI_GAME_FLAG_CREATION | UI_GAME_FLAG_TO_LOGIN);
            GmBackToLogin();
        } else {
            GmBackToPregame();
        }
    }
    // Reasons 0 and 1 show nothing. The dialog comes last because going back to the login or the
    // pregame destroys every child, this one included.
    if (reason > 1) {
        const u32 record = reason;
        UiErrorShowSessionError(s_frame, UI_GAME_CHILD_ERROR_LOST, GM_SESSION_EVENT_LOST, &record, sizeof record);
    }
}

// Result 0 means the travel succeeded, and just the wait dialog goes. Results 5 and 187 offer a
// reconnect if the record matches. Anything else deletes the record; result 1 then goes to the
// login without a message, and the rest show an error that offers a retry.
void GmOnMapConnectFailed(const MsCliTravelResult* r) {
    GmDestroyChild(UI_GAME_CHILD_TRAVEL_WAIT);
    if (r->result == 0) return;
    GmDestroyChild(UI_GAME_CHILD_CREATE_WAIT);
    if ((r->result == 5 || r->result == 187) && S().reconnectMatches()) {
        const UiReconnectParam p = {1, TextMake(GM_TEXT_RECONNECT_FAILED)};
        GmCreate(UI_GAME_CHILD_RECONNECT_LOST, GM_STYLE_RECONNECT, UiReconnectProc, reinterpret_cast<uptr>(&p),
                 u"DlgReconnect");
        return;
    }
    S().deleteReconnect();
    if (r->result == 1) {
        // During creation the screens are left as they are; closing the creation wait dialog above
        // enables them again.
        if (!(s_flags & UI_GAME_FLAG_CREATION)) GmBackToLogin();
        return;
    }
    GcMissionServerRecord record = {};
    record.result = r->result;
    record.third = r->district;
    std::memcpy(record.address, r->address, sizeof record.address);
    UiErrorShowSessionError(s_frame, UI_GAME_CHILD_ERROR_CONNECT, GM_SESSION_EVENT_MISSION, &record, sizeof record);
}

void GmReconnectLost() {
    GmDestroyChild(UI_GAME_CHILD_RECONNECT_LOST);
    if (S().resumeReconnect()) return;
    // The login is rebuilt first, since that destroys all children and would take the message box
    // with it.
    GmBackToLogin();
    UiErrorMsgBoxCreate(s_frame, UI_GAME_CHILD_ERROR_LOST, TextMake(GM_TEXT_RECONNECT_CANNOT), false, false);
}

// The same attempt as GmReconnectLost, made from the character choice. The pregame is still there,
// so a failure needs only the message. Character id, name, chat and friend status are set first
// because this route does not pass through UiGameChooseDestination.
void GmReconnectAfterLogin() {
    GmDestroyChild(UI_GAME_CHILD_RECONNECT_LOGIN);
    GcCharacterEntry entry = {};
    S().currentCharacter(&entry);
    MsCliSetCharacterId(entry.record);
    char16_t name[21] = {};
    std::memcpy(name, entry.name, sizeof entry.name);
    MsCliSetCharacterName(name);
    GmBroadcastChat(1);
    S().friendStatus(1);
    if (!S().resumeReconnect())
        UiErrorMsgBoxCreate(s_frame, UI_GAME_CHILD_ERROR_LOST, TextMake(GM_TEXT_RECONNECT_CANNOT), false, false);
}

void GmEnterCharacter(const CharPlayRecord* r) {
    if (!r) return;
    MsCliSetCharacterId(r->value);
    char16_t name[21] = {};
    std::memcpy(name, r->name, sizeof r->name);
    MsCliSetCharacterName(name);
    UiGameDestination d = {};
    d.status = r->status;
    // A length beyond the record's own buffer counts as no summary. The choice of destination then
    // goes on as for a character without one, instead of reading past the buffer.
    d.summaryLength = r->summaryLength <= sizeof r->summary ? r->summaryLength : 0;
    d.summary = r->summary;
    UiGameChooseDestination(s_frame, GM_MAP_NONE, &d);
}

void GmPlayCreated(const UiGameCreatedRecord* r) {
    // Cleared before the record is checked, so creation ends even without one. It also has to be
    // clear before the travel starts, or MS_UI_CONNECTING would show no load screen.
    s_flags &= ~UI_GAME_FLAG_CREATION;
    if (!r) return;
    MsCliSetCharacterId(reinterpret_cast<const u8*>(r->key));
    MsCliSetCharacterName(r->name ? r->name : u"");
    UiGameDestination d = {};
    d.status = 4;
    d.summaryLength = r->byteCount;
    d.summary = r->data;
    UiGameChooseDestination(s_frame, r->map, &d);
}

// Enters the game straight from the start record's email and character. No summary is passed, so
// the destination comes from the start parameters, or is map 0.
void GmPlay() {
    char16_t email[MAIN_START_EMAIL_CHARS];
    char16_t character[MAIN_START_CHARACTER_CHARS];
    GmStartString(MAIN_START_EMAIL, MAIN_START_EMAIL_CHARS, email);
    GmStartString(MAIN_START_CHARACTER, MAIN_START_CHARACTER_CHARS, character);
    GmSetAccountName(email);
    MsCliSetCharacterName(character);
    UiGameDestination d = {};
    d.status = 4;
    UiGameChooseDestination(s_frame, GM_MAP_NONE, &d);
}

void GmTravelMap(u32 map, i32 territory, i32 language, u32 district, u32 flag) {
    UiTravelRequest r;
    // The argument order differs from this function's: map, district, language, territory. The two
    // signed and two unsigned numbers convert silently, so a mix-up would compile.
    UiTravelRequestSetMapEx(&r, map, district, language, territory);
    UiGameStartTravel(s_frame, &r, flag);
}

// ---- Screen number ----------------------------------------------------------------------------------
u32 GmScreen() {
    // The order matters: creation and the store lie over a pregame that still exists, so they are
    // asked about first. A load screen counts only while there is no game view yet.
    if (GmChild(UI_GAME_CHILD_CHAR_CREATE)) return 4;
    if (GmChild(UI_GAME_CHILD_STORE)) return 6;
    if (GmChild(UI_GAME_CHILD_VIEW)) return (s_flags & UI_GAME_FLAG_LEAVING) ? 9u : u32{UI_SCREEN_GAME_VIEW};
    if (GmChild(UI_GAME_CHILD_LOADING)) return 7;
    if (GmChild(UI_GAME_CHILD_ACCOUNT_EDIT)) return 0;
    if (const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME)) {
        // Preset, so that a pregame that does not answer reads as having no screen.
        u32 screen = UI_PREGAME_SCREEN_NONE;
        FrameSendMsg(pregame, UI_PREGAME_GET_SCREEN, 0, reinterpret_cast<uptr>(&screen));
        return screen;
    }
    return UI_SCREEN_NONE;
}

// ---- Child notifications ----------------------------------------------------------------------------
void GmOnChild(const FrameNotify* n) {
    const u32 pregame = GmChild(UI_GAME_CHILD_PREGAME);
    switch (n->childId) {
        case UI_GAME_CHILD_ACCOUNT_CREATE:
        case UI_GAME_CHILD_ACCOUNT_EDIT:
            // Undoes the disabling done by GmOpenAccountPage when the page was opened.
            if (n->code == 6 && pregame) FrameSendMsg(pregame, UI_PREGAME_ENABLE_SCREEN, 1, 0);
            if (n->code == 7 && n->childId == UI_GAME_CHILD_ACCOUNT_EDIT) UiOpenWebLink(GM_WEB_LINK_ACCOUNT_EDIT);
            break;
        case UI_GAME_CHILD_CHAR_CREATE:
            if (n->code == 6) GmBackToLogin();
            if (n->code == 7) {
                s_flags &= ~UI_GAME_FLAG_CREATION;
                // The leave field is 0, so this frame's own handler changes no flags; the message
                // is for other listeners.
                const UiLeaveGameMsg leave = {0, 0};
                FrameBroadcast(UI_MSG_LEAVE_GAME, reinterpret_cast<uptr>(&leave), 0);
            }
            if (n->code == 8) GmPlayCreated(reinterpret_cast<const UiGameCreatedRecord*>(n->arg));
            break;
        case UI_GAME_CHILD_STORE:
            if (n->code == 6 && pregame) {
                FrameEnableRenderMsg(pregame, true);
                FrameSendMsg(pregame, UI_PREGAME_ENABLE_SCREEN, 1, 0);
                FrameSendMsg(pregame, UI_PREGAME_SELECT_REFRESH, 0, 0);
            }
            break;
        case UI_GAME_CHILD_PREGAME:
            // Codes have a meaning per child: 6 from the pregame opens account creation, while 6
            // from the store closes it.
            switch (n->code) {
                case 6: GmOpenAccountPage(UI_GAME_CHILD_ACCOUNT_CREATE, 0, n->arg); break;
                case 7: GmOpenAccountPage(UI_GAME_CHILD_ACCOUNT_EDIT, 0, 0); break;
                case 8: GmOpenAccountPage(UI_GAME_CHILD_ACCOUNT_CREATE, GM_STYLE_ACCOUNT_CREATE_WIDE, 0); break;
                case 9: GmOpenAccountPage(UI_GAME_CHILD_ACCOUNT_EDIT, GM_STYLE_ACCOUNT_EDIT_WIDE, 0); break;
                case 10: GmOpenStore(reinterpret_cast<const UiGameStoreRequest*>(n->arg)); break;
                case 11: GmOnLogin(reinterpret_cast<const GcLoginRecord*>(n->arg)); break;
                case 12: GmEnterCharacter(reinterpret_cast<const CharPlayRecord*>(n->arg)); break;
                case 13: GmSetAccountName(reinterpret_cast<const char16_t*>(n->arg)); break;
                case 14: GmStartCreationSession(static_cast<u32>(n->arg)); break;
                default: break;
            }
            break;
        case UI_GAME_CHILD_CREATE_WAIT:
        case UI_GAME_CHILD_TRAVEL_WAIT:
            if (n->code == 7) {
                S().cancelConnect();
                GmEnableScreens(1);
                GmDestroyChild(n->childId);
                if (n->childId == UI_GAME_CHILD_TRAVEL_WAIT) FrameBroadcast(UI_MSG_PREGAME_LEAVE, 0, 0);
            }
            // Covers every way the dialog can go, so the screens do not stay disabled when other
            // code destroys it.
            if (n->code == FRAME_NOTIFY_DESTROYED) GmEnableScreens(1);
            break;
        case UI_GAME_CHILD_RECONNECT_LOST:
            if (n->code == 6) GmReconnectLost();
            if (n->code == 7) {
                S().deleteReconnect();
                GmBackToLogin();
            }
            break;
        case UI_GAME_CHILD_RECONNECT_LOGIN:
            if (n->code == 6) GmReconnectAfterLogin();
            if (n->code == 7) {
                GmDestroyChild(UI_GAME_CHILD_RECONNECT_LOGIN);
                S().deleteReconnect();
            }
            break;
        case UI_GAME_CHILD_CONFIRM:
            // Sends the remembered request again with flag 0, whatever flag it first had.
            if (n->code == DLG_MSG_NOTIFY_YES) UiGameStartTravel(s_frame, &s_lastTravel, 0);
            if (n->code == DLG_MSG_NOTIFY_NO) FrameBroadcast(UI_MSG_PREGAME_LEAVE, 0, 0);
            break;
        case UI_GAME_CHILD_LEAVE_QUESTION:
            if (n->code == 6) GmBackToLogin();
            if (n->code == 7) GmBackToPregame();
            break;
        case UI_GAME_CHILD_ERROR_CONNECT:
            if (n->code == 6) {
                GmBackToLogin();
                FrameBroadcast(UI_MSG_PREGAME_LEAVE, 0, 0);
            }
            if (n->code == 7) {
                // A wait dialog left over is destroyed before the screens are disabled, because
                // its destroyed notification enables them again.
                GmDestroyChild(UI_GAME_CHILD_TRAVEL_WAIT);
                GmCreate(UI_GAME_CHILD_TRAVEL_WAIT, 0, DlgNetCancel, 0, nullptr);
                GmEnableScreens(0);
                S().retryRequest();
            }
            break;
        default:
            break;
    }
}

// ---- UI messages ------------------------------------------------------------------------------------
constexpr u32 GM_MESSAGES[] = {
    UI_MSG_AGENT_INIT_REPORTING, 0x1000006F, 0x10000075, UI_MSG_LEAVE_GAME_SERVER, MS_UI_CREATE_ASKED,
    MS_UI_MAP_DATA, MS_UI_VALUES_98, UI_MSG_LEAVE_GAME, MS_UI_DISCONNECTED, MS_UI_TRAVEL_RESULT, MS_UI_CONNECTING,
    MS_UI_SKILL_FILES, 0x1000013B, MS_UI_TEXT_A7, UI_MSG_SCREEN_QUERY, UI_MSG_TRAVEL_ARENA, UI_MSG_TRAVEL_TARGET,
    UI_MSG_TRAVEL_LAST, UI_MSG_TRAVEL_DEFAULT, UI_MSG_DISTRICT_TRAVEL, UI_MSG_GAME_PLAY,
};

// A message needs both a case here and an entry in GM_MESSAGES, which GmOnCreate subscribes to.
// The value is a pointer whose type depends on the code, and a null one is ignored or read as
// zeros.
u32 GmOnUiMessage(u32 code, uptr value, uptr out) {
    switch (code) {
        case UI_MSG_AGENT_INIT_REPORTING:
            GmOnAgentInit();
            return 0;
        case 0x1000006F:
            // A second announcement of the same event. Testing for the view here keeps an ordinary
            // repeat out of the log, where GmOnAgentInit would report it.
            if (!GmChild(UI_GAME_CHILD_VIEW)) GmOnAgentInit();
            return 0;
        case 0x10000075:
            if (s_missionConnectFlags & 1)
                if (const u32 loading = GmChild(UI_GAME_CHILD_LOADING))
                    FrameSendMsg(loading, LD_FRAME_MSG_WORLD_READY, 0, 0);
            return 0;
        case UI_MSG_LEAVE_GAME_SERVER:
            S().cancelConnect();
            return 0;
        case MS_UI_CREATE_ASKED:
            GmOpenCharCreate();
            return 0;
        case MS_UI_MAP_DATA:
            if (value) GmLoadMap(reinterpret_cast<const MsCliMapData*>(value));
            return 0;
        case MS_UI_VALUES_98:
            if (value) {
                const auto* v = reinterpret_cast<const MsCliValues*>(value);
                GmSendCharacterSummary(v->v[0], v->v[2]);
            }
            return 0;
        case UI_MSG_LEAVE_GAME:
            if (value) {
                const auto* leave = reinterpret_cast<const UiLeaveGameMsg*>(value);
                // Only notes how the player wants to leave; the move happens in GmOnDisconnect.
                // With forget 0 it ends at the login, otherwise at the pregame.
                if (leave->leave) {
                    s_flags |= UI_GAME_FLAG_LEAVING;
                    if (leave->forget == 0) s_flags |= UI_GAME_FLAG_TO_LOGIN;
                    else s_flags &= ~UI_GAME_FLAG_TO_LOGIN;
                }
            }
            return 0;
        case MS_UI_TEXT_A7: {
            const auto* t = reinterpret_cast<const MsCliText*>(value);
            if (t && t->text)
                GmCreate(UI_GAME_CHILD_NOTICE, 0, UiGameNoticeProc, reinterpret_cast<uptr>(t->text), nullptr);
            return 0;
        }
        case 0x1000013B: {
            const auto* words = reinterpret_cast<const uptr*>(value);
            if (words && words[1])
                GmCreate(UI_GAME_CHILD_CONFIRM, 0, UiGameConfirmProc, words[1], nullptr);
            return 0;
        }
        case MS_UI_DISCONNECTED:
            // Without a value the reason is 0, which shows no error.
            GmOnDisconnect(value ? *reinterpret_cast<const u32*>(value) : 0);
            return 0;
        case MS_UI_CONNECTING:
            // The connection for character creation must not build a load screen, since that would
            // destroy the pregame and clear the creation flag.
            if (!(s_flags & UI_GAME_FLAG_CREATION)) GmShowLoadScreen(reinterpret_cast<const u32*>(value));
            return 0;
        case MS_UI_TRAVEL_RESULT:
            if (value) GmOnMapConnectFailed(reinterpret_cast<const MsCliTravelResult*>(value));
            return 0;
        case MS_UI_SKILL_FILES: {
            const auto* files = reinterpret_cast<const MsCliSkillFiles*>(value);
            // The mission module's count is that of the array it carries.
            if (files && files->ids) {
                const GmCtlSkImageIcons icons = {files->count, files->ids};
                GmCtlSkImagePreloadIcons(&icons);
            }
            return 0;
        }
        case UI_MSG_GAME_PLAY:
            GmPlay();
            return 0;
        case UI_MSG_SCREEN_QUERY:
            if (out) *reinterpret_cast<u32*>(out) = GmScreen();
            return 0;
        case UI_MSG_TRAVEL_ARENA: {
            UiTravelRequest r;
            UiTravelRequestSetMap(&r, UI_TRAVEL_ARENA_MAP);
            UiGameStartTravel(s_frame, &r, 1);
            return 0;
        }
        case UI_MSG_TRAVEL_TARGET:
            if (value) {
                UiTravelRequest r;
                UiTravelRequestSetTarget(&r, reinterpret_cast<const u8*>(value));
                UiGameStartTravel(s_frame, &r, 1);
            }
            return 0;
        case UI_MSG_TRAVEL_LAST: {
            const u32 map = MsCliGetLastMapId();
            // Without a last map the message does nothing and the remembered request stays as it
            // was.
            if (map != GM_MAP_NONE) {
                UiTravelRequest r;
                UiTravelRequestSetMap(&r, map);
                UiGameStartTravel(s_frame, &r, 0);
            }
            return 0;
        }
        case UI_MSG_TRAVEL_DEFAULT: {
            UiTravelRequest r;
            UiTravelRequestSetDefault(&r);
            UiGameStartTravel(s_frame, &r, 1);
            return 0;
        }
        case UI_MSG_DISTRICT_TRAVEL:
            if (value) {
                const auto* d = reinterpret_cast<const UiGameDistrictTravel*>(value);
                GmTravelMap(d->map, d->territory, d->language, d->district, 1);
            }
            return 0;
        default:
            return 0;
    }
}

// Events and messages are hooked up before the first screen is created, so nothing the pregame
// causes while starting is missed.
void GmOnCreate(u32 frame) {
    ASSERT_MSG(s_frames == 0, "UiGame: a second Game frame");
    ++s_frames;
    s_frame = frame;
    S().friendEvents(true);
    S().missionEvents(true);
    ASSERT_MSG(!S().mapLoaded(), "UiGame: a map is loaded at creation");
    for (u32 code : GM_MESSAGES) FrameSubscribe(frame, code);
    char16_t email[MAIN_START_EMAIL_CHARS];
    GmStartString(MAIN_START_EMAIL, MAIN_START_EMAIL_CHARS, email);
    // Has to precede GmStartPregame, which reads this login name back for the pregame and for the
    // automatic login.
    GmSetAccountName(email);
    GmApiSkillImageCacheAcquire();
    GmStartPregame();
}

void GmOnDestroy() {
    // Runs while the mission events are still registered, since the summary asks that module for
    // the map, the name and the id.
    GmLeaveWorld();
    S().missionEvents(false);
    S().friendEvents(false);
    GmApiSkillImageCacheRelease();
    s_pendingMode = 0;
    s_frame = 0;
    --s_frames;
}

}  // namespace

u32 UiGameProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case FRAME_MSG_CREATE: {
            // The default handling runs first, so the frame is set up before GmOnCreate gives it
            // children.
            const u32 result = FrameDefaultProc(msg, value, out);
            GmOnCreate(msg->frameId);
            return result;
        }
        case FRAME_MSG_DESTROY:
            GmOnDestroy();
            break;
        case FRAME_MSG_TIME_STEP:
            GmOnTimeStep();
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            if (value) GmOnChild(reinterpret_cast<const FrameNotify*>(value));
            return 0;
        default:
            // Codes from 0x10000000 up are UI messages and end here; the default proc does not see
            // them.
            if (msg->code >= 0x10000000u) return GmOnUiMessage(msg->code, value, out);
            break;
    }
    return FrameDefaultProc(msg, value, out);
}

namespace {
// Children 11 and 12: skinned message dialogs with their buttons and the text of the parameter.
u32 GmBoxProc(const FrameMsg* msg, uptr value, uptr out, u32 style, bool confirm) {
    const u32 frame = msg->frameId;
    switch (msg->code) {
        case FRAME_MSG_CLASS_QUERY: {
            auto* q = reinterpret_cast<FrameClassQuery*>(value);
            q->base = UiCtlMsgDlgProc;
            *q->style |= style;
            break;
        }
        case FRAME_MSG_CREATE: {
            const u32 result = FrameDefaultProc(msg, value, out);
            if (confirm) {
                FrameSendMsg(frame, CTL_MSGDLG_SET_NO_TEXT, reinterpret_cast<uptr>(TextMake(26)), 0);
                FrameSendMsg(frame, CTL_MSGDLG_SET_YES_TEXT, reinterpret_cast<uptr>(TextMake(25)), 0);
            } else {
                FrameSendMsg(frame, CTL_MSGDLG_SET_OK_TEXT, reinterpret_cast<uptr>(TextMake(23)), 0);
            }
            // At creation, value points to the slot holding the parameter. One read gives the text
            // pointer that GmCreate was passed.
            FrameSendMsg(frame, CTL_MSGDLG_SET_TEXT, *reinterpret_cast<const uptr*>(value), 0);
            FramePushHandler(frame, UiCtlDlgProc, 0);
            return result;
        }
        default:
            break;
    }
    return FrameDefaultProc(msg, value, out);
}
}  // namespace

u32 UiGameNoticeProc(const FrameMsg* msg, uptr value, uptr out) {
    return GmBoxProc(msg, value, out, GM_NOTICE_STYLE, false);
}

u32 UiGameConfirmProc(const FrameMsg* msg, uptr value, uptr out) {
    return GmBoxProc(msg, value, out, GM_CONFIRM_STYLE, true);
}

// ---- Travel -----------------------------------------------------------------------------------------
const UiTravelRequest* UiGameLastTravel() {
    return &s_lastTravel;
}

// Remembers the request and starts it by one of two routes. Outside a game, or while observing or
// editing a build, it asks the mission module for a server behind a wait dialog. In a game it goes
// through the party, and only there is flag used.
void UiGameStartTravel(u32 frame, const UiTravelRequest* request, u32 flag) {
    ASSERT(request);
    if (FrameGetChild(frame, UI_GAME_CHILD_PREGAME)) FrameFlushModelCache();
    s_lastTravel = *request;
    // Taken as a copy because the request may be s_lastTravel itself, as with the confirm dialog,
    // and a travel started during the calls below would change it.
    const UiTravelRequest r = *request;
    if (r.kind == UI_TRAVEL_NONE) return;
    if (!S().inGame() || S().observing() || S().buildEdit()) {
        // One wait dialog: a travel started while another waits replaces it.
        if (const u32 waiting = FrameGetChild(frame, UI_GAME_CHILD_TRAVEL_WAIT)) FrameDestroy(waiting);
        FrameCreate(frame, 0, UI_GAME_CHILD_TRAVEL_WAIT, DlgNetCancel, 0, nullptr);
        // Follows the replacement of the wait dialog, because the old dialog's destroyed
        // notification enables these screens again.
        for (u32 id : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_VIEW})
            if (const u32 child = FrameGetChild(frame, id)) FrameEnable(child, 0);
        switch (r.kind) {
            case UI_TRAVEL_TARGET:
                S().requestServerForTarget(2, &r);
                break;
            case UI_TRAVEL_MAP:
                S().requestServer(S().serverKind(r.mapId, UiTravelRequestMapTypeCheck(&r) ? 1 : 0), r.mapId,
                                   r.territory, r.district, r.language);
                break;
            case UI_TRAVEL_DEFAULT:
                // No map is named here: the server kind is 1, the map and district are 0, the
                // territory is kept and the language is -1.
                S().requestServer(1, 0, UI_TRAVEL_KEEP_TERRITORY, 0, -1);
                break;
            default:
                break;
        }
        return;
    }
    switch (r.kind) {
        case UI_TRAVEL_TARGET:
            S().travelToTarget(&r, flag);
            break;
        case UI_TRAVEL_MAP:
            // The party call takes the language as one byte, so -1 is passed on as 255.
            S().travelToMap(r.mapId, r.territory, r.district, r.language & 0xFF, flag);
            break;
        case UI_TRAVEL_DEFAULT:
            S().travelDefault(flag);
            break;
        default:
            break;
    }
}

// The first source that names a place wins: the given map, the record's target, the reset
// parameter, the start map parameter, the decoded summary, and at last map 0. The result is
// checked once more before the travel starts.
void UiGameChooseDestination(u32 frame, u32 map, const UiGameDestination* record) {
    ASSERT(record);
    GmBroadcastChat(1);
    // Status 4 is turned into 1 for the friend list; other values pass unchanged.
    S().friendStatus(record->status == 4 ? 1 : record->status);
    // Decoded even when another source decides the place, since s_summary is also the base of the
    // summary sent on leaving.
    const bool decoded = record->summary && record->summaryLength &&
                         CharSummaryRead(&s_summary, record->summaryLength, record->summary, nullptr);
    const u32 slotMap = ParamGetNumber(GM_PARAM_START_MAP);
    const bool resetMap = ParamGetFlag(PARAM_RESETMAP) != 0;
    static const u8 zero[16] = {};
    UiTravelRequest r;
    if (map != GM_MAP_NONE) {
        UiTravelRequestSetMap(&r, map);
    } else if (std::memcmp(record->target, zero, 16) != 0) {
        UiTravelRequestSetTarget(&r, record->target);
    } else if (resetMap) {
        UiTravelRequestSetMap(&r, 0);
    } else if (slotMap != 0 && slotMap != GM_MAP_NONE) {
        UiTravelRequestSetMap(&r, slotMap);
    } else if (decoded) {
        if (CharSummaryHasGuildKey(&s_summary)) {
            UiTravelRequestSetTarget(&r, s_summary.guildKey);
        } else if (s_summary.lastMap > GM_MAP_LAST_VALID) {
            UiTravelRequestSetMap(&r, 0);
        } else {
            i32 territory = 0;
            i32 language = 0;
            UiResolveDistrict(s_summary.lastMap, &territory, &language);
            // The stored district is asked for only if its territory fits the account's home
            // territory; otherwise the map alone is requested.
            if (GmTerritoryMatch(S().homeTerritory(), territory))
                UiTravelRequestSetMapEx(&r, s_summary.lastMap, 0, language, territory);
            else
                UiTravelRequestSetMap(&r, s_summary.lastMap);
        }
    } else {
        UiTravelRequestSetMap(&r, 0);
    }
    // Applies to every map source: a start parameter of 900 passes the test above, is beyond 876
    // and ends as map 0, as does any map of type 21.
    if (r.kind == UI_TRAVEL_MAP && (r.mapId > GM_MAP_LAST_VALID || S().mapTypeOf(r.mapId) == 21))
        UiTravelRequestSetMap(&r, 0);
    UiGameStartTravel(frame, &r, 0);
}

// Only the pointer is kept, so the table must live as long as it is in use. Null brings back the
// real services.
void UiGameSetServicesForTest(const UiGameServices* services) {
    s_services = services ? services : &kGmRealServices;
}

const UiGameServices* UiGameGetServices() {
    return s_services;
}

void UiGameSetStartRecordForTest(const u8* record) {
    s_startRecordForTest = record;
}

void UiGameSetPregameProcForTest(u32 (*proc)(const FrameMsg*, uptr, uptr)) {
    s_pregameProc = proc ? proc : UiPregameProc;
}

u32 UiGameFlagsForTest() {
    return s_flags;
}

u32 UiGameMissionConnectFlagsForTest() {
    return s_missionConnectFlags;
}

u32 UiGamePendingModeForTest() {
    return s_pendingMode;
}

// Stays at the old mode while a new one is pending, so a test can see both sides of the two-step
// wait.
u32 UiGameAppliedModeForTest() {
    return s_appliedMode;
}

// Clears the state between tests, once the Game frame is gone. The services, the start record and
// the pregame proc set for a test stay in place and have to be restored separately.
void UiGameResetForTest() {
    ASSERT_MSG(s_frames == 0, "UiGame: reset while a Game frame exists");
    s_flags = s_missionConnectFlags = s_pendingMode = s_appliedMode = s_modeSteps = 0;
    UiTravelRequestInit(&s_lastTravel);
    s_summary = {};
}
