#include "Products/Qz/MainCli.h"

#include <cerrno>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Client/CliFrame.h"
#include "Client/Acct/AcctCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Friend/FriendCliApi.h"
#include "Client/Gadget/GdCliApi.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/DebugTrace.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Engine/Agent/AgApi.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/Dx/DxApi.h"
#include "Engine/Dx/Gx/GxModule.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/Frame/FrApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMdlImp.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Sound/Platform/SndDs.h"
#include "Engine/Sound/SndApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapData.h"
#include "Net/Diag/DiagApi.h"
#include "Net/Download/DnFront.h"
#include "Net/Download/DnDisc.h"
#include "Net/Download/DnSplash.h"
#include "Net/FileClient/FcApi.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcApi.h"
#include "Os/AppIdentity.h"
#include "Os/Platform/Gdiplus/PlatGdiplus.h"
#include "Os/Evt.h"
#include "Os/EvtInput.h"
#include "Os/ExeDataDir.h"
#include "Os/ExeIo.h"
#include "Os/InInstall.h"
#include "Os/FileBackend.h"
#include "Os/ExeThread.h"
#include "Os/OsInput.h"
#include "Os/OsPatch.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/OsPath.h"
#include "Os/OsSingleInstance.h"
#include "Os/OsSock.h"
#include "Os/OsSystem.h"
#include "Os/OsUrl.h"
#include "Os/Platform/Crash/CrashWindow.h"
#include "Os/Platform/Crash/OsCrash.h"
#include "Os/Platform/File/PathConv.h"
#include "Os/Platform/PlatTell.h"
#include "Os/Platform/Proc/PlatExec.h"
#include "Os/Platform/Time/OsTime.h"
#include "Os/Platform/Win/PlatWin.h"
#include "Text/ConstKey.h"
#include "Text/ConstText.h"
#include "Text/ConstTxtEmb.h"
#include "Text/LangApi.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiFileIds.h"

namespace {

LogReader* s_logReader = nullptr;
// Set just before the download service starts; the shut-down tail stops it only then.
bool s_downloadStarted = false;
int s_exitCode = 0;  // the process's exit code: non-zero when start-up failed
// This copy runs from its installed place (or beside its archive); read by the start task.
bool s_installedHere = false;
u32 s_timerPeriod = 0;

constexpr u32 TIMER_PERIOD_WANTED = 1;

// The product's fixed game-registry GUID.
constexpr u8 PRODUCT_GUID[16] = {0x3d, 0x6b, 0x91, 0x0e, 0x52, 0xa7, 0x4c, 0x1f,
                                 0x8e, 0x23, 0x5a, 0xc4, 0x07, 0xd9, 0x6f, 0xb2};

// The installer's texts are embedded texts 27 to 41.
constexpr u32 INSTALL_TEXT_FIRST = 27;

// Watchdog mode bit 0: the key-chord thread dump.
constexpr u32 WATCHDOG_KEY_CHORD = 1;

// The watchdog dumps every thread while D, L, Alt, Shift and Ctrl are all held.
// The letters are asked of the key-state table directly (their virtual keys are the capitals): the
// input layer's query knows only the keys its own callers need and treats others as misuse.
bool WatchdogKeyChordHeld() {
    return (PlatGetAsyncKeyState('D') & 0x8000) && (PlatGetAsyncKeyState('L') & 0x8000) &&
           OsInputIsKeyDownNow(OS_KEY_ALT) && OsInputIsKeyDownNow(OS_KEY_SHIFT) &&
           OsInputIsKeyDownNow(OS_KEY_CTRL);
}

}  // namespace

void ExeTimerResolution() {
    u32 minPeriod = 0, maxPeriod = 0;
    if (!OsTimeGetResolutionCaps(&minPeriod, &maxPeriod)) return;
    u32 period = TIMER_PERIOD_WANTED;
    if (period < minPeriod) period = minPeriod;
    if (period > maxPeriod) period = maxPeriod;
    s_timerPeriod = OsTimeBeginPeriod(period) ? period : 0;
}

void ExeTimerResolutionEnd() {
    if (s_timerPeriod) OsTimeEndPeriod(s_timerPeriod);
    s_timerPeriod = 0;
}

void MainSetCrashTexts() {
    for (u32 i = 0; i < EDERROR_TEXT_COUNT; ++i) EdErrorSetText(i, ConstTxtEmbGet(42 + i));
    // On a screen a fatal report shows the crash dialog in a window.
    CrashWindowInstall();
}

void MainInitInstallStrings() {
    if (InInstallIsInit()) return;
    const char* texts[IN_TEXT_COUNT];
    for (u32 i = 0; i < IN_TEXT_COUNT; ++i) texts[i] = ConstTxtEmbGet(INSTALL_TEXT_FIRST + i);
    InInstallInit(texts, PRODUCT_GUID);
}

// The user's data folder becomes the process data folder; without a documents folder the
// program's folder stays the default.
void MainSetUserDataDir() {
    char16_t dir[EXE_DATA_DIR_CHARS];
    InGetUserDataDir(dir, EXE_DATA_DIR_CHARS);
    if (dir[0]) ExeSetDataDir(dir);
}

bool MainCheckDataDir() {
    char16_t dir[EXE_DATA_DIR_CHARS];
    ExeGetDataDir(dir, EXE_DATA_DIR_CHARS);
    char16_t full[IN_PATH_CHARS];
    u32 error = InFolderTestWritable(IN_PATH_CHARS, dir, full);
    if (error == 0) return true;
    // A file in the folder's place, and a path the system refuses, read as the system says them.
    if (error == EEXIST) error = ENOTDIR;
    if (error == IN_FOLDER_ERR_BAD_PATH) error = ENOENT;
    char16_t shown[EXE_DATA_DIR_CHARS];
    PlatTell("the data folder %S cannot be used: %s", PathConvToShown(shown, EXE_DATA_DIR_CHARS, dir),
             PlatErrorText(error));
    return false;
}

void MainLogOpen() {
    if (!s_logReader) s_logReader = LogQueueCreate(true);
}

void MainLogClose() {
    if (s_logReader) {
        LogQueueDestroy(s_logReader);
        s_logReader = nullptr;
    }
}

namespace {

// A string field of `chars` characters, terminator included; longer text is cut.
void PutStartString(u8* record, u32 offset, const char16_t* text, u32 chars) {
    for (u32 i = 0; i + 1 < chars && text[i]; ++i) LeWrite16(record + offset + 2 * i, text[i]);
}

}  // namespace

void MainSetPrefServices() {
    PrServices s{};
    s.frameBroadcast = FrameBroadcast;
    s.frameSetKeyMap = FrameSetKeyMap;
    s.langIsPrimaryAllowed = LangIsPrimaryAllowed;
    s.langIsSecondaryAllowed = LangIsSecondaryAllowed;
    s.langPickAudio = LangChooseSecondary;
    s.constKeyGetDefaultMap = ConstKeyGetDefaultMap;
    // Without a device the preferences read zeros: asking the device then is a programming error.
    s.grGetSetting = [](u32 index) { return GrDeviceExists() ? GrDeviceGetSetting(nullptr, index) : 0; };
    s.grQueryAdapter = [](u32* caps, u32* memory) {
        if (GrDeviceExists()) {
            GrDeviceQueryAdapter(0, 0, 0, nullptr, caps, memory);
        } else {
            if (caps) *caps = 0;
            if (memory) *memory = 0;
        }
    };
    s.gcGetHomeTerritory = GcGetHomeTerritory;
    s.gcSetAccountPrefs = GcSetAccountPrefs;
    s.charSendPrefs = CharCliSendPreferenceData;
    PrSetServices(&s);
    // The agents' path queries go to the map, which answers the open plane while none is loaded.
    AgServices agServices{};
    MainMapFillServices(&agServices, nullptr, nullptr);
    AgSetServices(&agServices);
    CharSetServices(nullptr);
    // Preloading is a hint to the model layer: callers here do not wait for its answer.
    CharServices charServices{};
    charServices.ModelPreload = [](const char16_t* name) { ModelPreload(name); };
    // World sounds: the character module stops and closes the handles it keeps.
    charServices.SndPlay3d = SndPlay3d;
    charServices.SndStop = SndStop;
    charServices.SndClose = HandleClose;
    charServices.MsCliGetInstanceType = MsCliGetInstanceType;
    charServices.MsCliGetPlayerNumber = MsCliGetPlayerNumber;
    // The item module answers for the item record, the player's own inventory and its equipment;
    // before the inventory exists the owner is 0.
    charServices.ItemCliGetItemInfo = [](u32 item) {
        return reinterpret_cast<const u8*>(ItemCliGetItemInfo(item));
    };
    charServices.ItemCliGetInventoryOwner = [] { return ItemCliHasInventory() ? ItemCliGetInventoryOwner() : 0u; };
    charServices.ItemCliGetEquippedItem = [](u32 owner, u32 slot) {
        u32 active = 0;
        return ItemCliGetEquippedItem(owner, slot, &active);
    };
    // Pets and heroes join the party's minions; a player's call value lives in the party records.
    charServices.PartyCliAddMinion = PartyCliAddMinion;
    charServices.PartyCliRemoveMinion = PartyCliRemoveMinion;
    charServices.PartyCliSetCallValue = PartyCliSetCallValue;
    charServices.CommCliPostText = CommCliPostText;
    // Chat lines from ignored players are dropped; files the server names are fetched at once.
    charServices.FriendCliIsIgnored = FriendCliIsIgnored;
    charServices.DnRequestFiles = DnRequestFiles;
    // The target rules ask the party module whether a fallen character is in the own party.
    charServices.PartyCliFindMemberByAgent = [](u32 party, u32 agent) -> const void* {
        return PartyCliFindMemberByAgent(party, agent);
    };
    charServices.PartyCliFindMemberByPlayer = [](u32 party, u32 player) -> const void* {
        return PartyCliFindMemberByPlayer(party, player);
    };
    // Windows may name an item that has gone: it has no quantity.
    charServices.ItemCliGetItemQuantity = [](u32 item) {
        return ItemCliGetItemInfo(item) ? ItemCliGetItemQuantity(item) : 0u;
    };
    MainMapFillServices(nullptr, &charServices, nullptr);
    MainCharViewsFillServices(&charServices);
    CharSetServices(&charServices);
    // The agent views reach the character and mission modules through their own table.
    AvServices avServices{};
    avServices.CharCliGetMarker = [](u32 marker, AvMarkerPoint* out) {
        CharCliMarkerInfo info{};
        if (!CharCliGetMarker(marker, &info)) return false;
        *out = {info.x, info.y, info.plane, info.small};
        return true;
    };
    avServices.CharCliGetPlayerAgentId = CharCliGetPlayerAgentId;
    avServices.MsCliGetPlayerNumber = MsCliGetPlayerNumber;
    avServices.MsCliIsObserving = MsCliIsObserving;
    avServices.MsCliGetInstanceType = MsCliGetInstanceType;
    // Composite slots read the item's four description words.
    avServices.ItemCliGetItemInfo = [](u32 itemId) -> const u32* {
        static thread_local u32 words[4];
        const ItemCliItemInfo* info = ItemCliGetItemInfo(itemId);
        if (!info) return nullptr;
        std::memcpy(words, info, sizeof words);
        return words;
    };
    // Items on the ground: the view asks only for items the item module knows; the name of the
    // item's own quantity and its full description.
    avServices.ItemCliGetItemName = [](u32 itemId, u32 flags) { return ItemCliGetItemName(itemId, flags, 0); };
    avServices.ItemCliGetItemText = [](u32 itemId, u32 flags) {
        return ItemCliGetItemDescription(itemId, flags, 0);
    };
    avServices.MsCliGetMapId = MsCliGetMapId;
    avServices.MsCliIsSeparateTerritory = MsCliIsSeparateTerritory;
    // Monster composites take their size from the agent's appearance word and their geometry parts
    // from its look when the type asks for them.
    avServices.CharCliGetAgentAppearance = [](u32 agent) {
        return CharCliSheetWord(CharCliGetAgentSheet(agent), CHAR_SHEET_APPEARANCE);
    };
    avServices.CharCliUsesCompositeGeometry = [](u32 agent) {
        return (CharCliSheetWord(CharCliGetAgentSheet(agent), CHAR_SHEET_FLAGS) &
                CHAR_SHEET_COMPOSITE_GEOMETRY) != 0;
    };
    avServices.CharCliCharacterEnumCompositeData = CharCliEnumAgentCompositeIds;
    avServices.CharCliGetAgentRelation = CharCliGetAgentRelation;
    avServices.CharCliGetAgentItemSlot = CharCliGetAgentItemSlot;
    AvSetServices(&avServices);
    AvCharServices charViews{};
    MainCharViewsFillAvServices(&charViews);
    AvCharSetServices(&charViews);
    AvGadgetServices gadgetViews{};
    MainGadgetViewsFillAvServices(&gadgetViews);
    AvGadgetSetServices(&gadgetViews);
    CpsMonsterServices monster{};
    MainMonsterViewsFillServices(&monster);
    CompositeSetMonsterServices(&monster);
    // Icons of composite ids take the geometry the player composite would show.
    CompositeSetGeometryQuery(CompositeGetItemGeometry);
    // Item icons read the item's description from the item module.
    CompositeSetItemInfoQuery([](u32 itemId, u32* fileId, u32* flags, u32* dye, u32* variant) {
        const ItemCliItemInfo* info = ItemCliGetItemInfo(itemId);
        if (!info) return false;
        *fileId = info->m_fileId;
        *flags = info->m_itemFlags;
        *dye = info->m_colourWord;
        *variant = info->m_colourByte;
        return true;
    });
    // The account module names PvP upgrades through the item module's builder.
    AcctServices acct{};
    acct.ItemCliGetPvpUpgradeName = ItemCliGetPvpUpgradeName;
    AcctSetServices(&acct);
    // Gadgets take their team tints and emblems from the mission's party records, drive the map's
    // props and their views.
    GdServices gadget{};
    MainMapFillServices(nullptr, nullptr, &gadget);
    MainGadgetViewsFillServices(&gadget);
    gadget.MsCliIsTeamKnown = MsCliIsTeamKnown;
    gadget.MsCliGetTeamParty = MsCliGetTeamParty;
    gadget.MsCliGetPartyColor = MsCliGetPartyColor;
    gadget.MsCliGetPartyGuildEmblem = [](u32 party) -> const void* { return MsCliGetPartyGuildEmblem(party); };
    gadget.CompositeApplyEmblem = [](void* texture, u32 low, const void* emblem, u32 colour) {
        CompositeCapeTextureDraw(static_cast<HandleRecord*>(texture), low, static_cast<const u32*>(emblem), colour);
    };
    GdSetServices(&gadget);
}

// Filled in the documented order; each value lands at its own offset. The password never leaves
// the record (no log line carries it).
void MainBuildStartRecord(u8* record) {
    std::memset(record, 0, MAIN_START_RECORD_BYTES);
    LeWrite32(record + MAIN_START_FLAGS, (ParamGetFlag(14) ? 1u : 0u) | (ParamGetFlag(21) ? 2u : 0u));

    const char16_t* email = ParamGetString(PARAM_EMAIL);
    ASSERT(email);
    if (!*email) {
        email = PrGetString(0);
        ASSERT(email);
    }
    PutStartString(record, MAIN_START_EMAIL, email, MAIN_START_EMAIL_CHARS);
    const char16_t* password = ParamGetString(PARAM_PASSWORD);
    ASSERT(password);
    PutStartString(record, MAIN_START_PASSWORD, password, MAIN_START_PASSWORD_CHARS);
    const char16_t* character = ParamGetString(PARAM_CHARACTER);
    ASSERT(character);
    if (!*character) {
        character = PrGetString(2);
        ASSERT(character);
    }
    PutStartString(record, MAIN_START_CHARACTER, character, MAIN_START_CHARACTER_CHARS);

    LeWrite32(record + MAIN_START_POST_PROCESS, static_cast<u32>(PrGetFlag(44)));
    LeWrite32(record + MAIN_START_REFLECTIONS, static_cast<u32>(PrGetOption(2)));
    LeWrite32(record + MAIN_START_SHADOW_QUALITY, static_cast<u32>(PrGetOption(4)));
    LeWrite32(record + MAIN_START_TERRAIN_QUALITY, static_cast<u32>(PrGetOption(5)));
    LeWrite32(record + MAIN_START_TEXTURE_LOD, PrGetNumber(22));
    LeWrite32(record + MAIN_START_VOL_MUSIC, PrGetNumber(27));
    LeWrite32(record + MAIN_START_VOL_BACKGROUND, PrGetNumber(24));
    LeWrite32(record + MAIN_START_VOL_EFFECT, PrGetNumber(26));
    LeWrite32(record + MAIN_START_VOL_DIALOG, PrGetNumber(25));
    LeWrite32(record + MAIN_START_VOL_UI, PrGetNumber(28));
    LeWrite32(record + MAIN_START_SOUND_QUALITY, PrGetNumber(19));
    LeWrite32(record + MAIN_START_SOUND_EAX, static_cast<u32>(PrGetFlag(54)));
    LeWrite32(record + MAIN_START_SOUND_GLOBAL_FOCUS, static_cast<u32>(PrGetFlag(55)));
    LeWrite32(record + MAIN_START_SOUND_HARDWARE_3D, static_cast<u32>(PrGetFlag(56)));
    LeWrite32(record + MAIN_START_SOUND_OPTIMIZE_STEREO, static_cast<u32>(PrGetFlag(78)));

    const bool alt = OsInputIsKeyDownNow(OS_KEY_ALT);
    const bool ctrl = OsInputIsKeyDownNow(OS_KEY_CTRL);
    const bool shift = OsInputIsKeyDownNow(OS_KEY_SHIFT);
    LeWrite32(record + MAIN_START_SAFE_MODE, alt && ctrl && shift ? 1u : 0u);
}

void MainSeedsFromFileTime(u64 t, u32* seed1, u32* seed2) {
    u32 lo = static_cast<u32>(t);
    u32 hi = static_cast<u32>(t >> 32);
    u32 w1 = static_cast<u32>(t >> 10) ^ ~lo;
    u32 w2 = ~hi ^ lo;
    u8 bytes[4];
    LeWrite32(bytes, w1);
    *seed1 = HashBytes(bytes, 4);
    LeWrite32(bytes, w2);
    *seed2 = HashBytes(bytes, 4);
}

// The "diag" switch: the network diagnostic with its report in the data folder, progress on
// standard output, instead of the client.
void MainRunDiag() {
    // A folder that cannot be made would leave the report's failure at "no such file": say why first.
    MainCheckDataDir();
    char16_t dir[EXE_DATA_DIR_CHARS];
    ExeGetDataDir(dir, EXE_DATA_DIR_CHARS);
    char16_t path[EXE_DATA_DIR_CHARS + 32];
    PathJoin(path, dir, DiagReportName, EXE_DATA_DIR_CHARS + 32);
    DiagRunHooks hooks = {};
    hooks.toStdout = true;
    hooks.cancelOnInterrupt = true;
    bool written = false;
    DiagRunWith(path, &hooks, &written);
    // A report that is not there is no success for the caller.
    if (!written) s_exitCode = 1;
}

void MainStartup() {
    // What the agent views' static initialisers would build: once per process, before anything else.
    AvSeqStaticInit();
    SetDirToModuleDir();
    OsUrlSetLanguage(OsGetUserLanguage());
    MainSetCrashTexts();
    MainLogOpen();
    ExeWatchdogSetKeyChordProbe(WatchdogKeyChordHeld);
    ExeWatchdogStart(WATCHDOG_KEY_CHORD, 0);
    ParamParse();
    if (ParamGetFlag(PARAM_EXIT)) {
        EvtQuit();
        return;
    }
    MainInitInstallStrings();
    MainSetUserDataDir();
    if (ParamGetFlag(PARAM_DIAG)) {
        MainRunDiag();
        EvtQuit();
        return;
    }
    if (!MainInstCheckLocation()) {
        EvtQuit();
        return;
    }
    MainSetAuthServer();
    EvtQuitOnSignals();
    EvtOsInstall();
    EvtSetFrameRate(ParamGetNumber(PARAM_FPS));
    s_downloadStarted = true;
    DnInit(true);
    DnDiscRegister();
    if (!DnCheckReady()) {
        // A failure the person was told about is no success for the caller either; a true second
        // copy is none.
        if (DnArchiveOpenFailed() || OsSingleInstanceGetError() != 0) s_exitCode = 1;
        EvtQuit();
        return;
    }
    // Only the copy that goes on judges the folder: a second copy has ended above.
    if (!MainCheckDataDir()) {
        s_exitCode = 1;
        EvtQuit();
        return;
    }
    // The preferences' adapter query already chooses the back-end: its entries must be there.
    GxModuleRegister();
    DxDdiRegister();
    SndDsRegister();
    PlatGdiplusRegister();
    MdlImpSetModelServices(IMdlDecompUnpackUiImpostor, ModelCreatePlaceholderTexture);
    MainSetPrefServices();
    PrStartup();

    u8 record[MAIN_START_RECORD_BYTES];
    MainBuildStartRecord(record);
    EvtStartTask(MainStartTask, MAIN_START_RECORD_BYTES, record);
}

void MainStartTask(EvtDispatchState*, const void* payload) {
    EvtRegisterHandler(EVT_GROUP_SHUTDOWN, MainOnShutdown, 0);
    EvtRegisterHandler(EVT_GROUP_FOCUS_GAINED, MainOnFocusGained, 0);
    EvtRegisterHandler(EVT_GROUP_FOCUS_LOST, MainOnFocusLost, 0);

    u32 seed1, seed2;
    MainSeedsFromFileTime(TimeGetFileTime(), &seed1, &seed2);
    RandomSeed(seed1, seed2);

    TextSetSecurityBits(CONST_TEXT_ID_COUNT, ConstTextGetSecurityBits());
    ModelSetKeepData(1);
    const i32 territory = InGetTerritory();
    if (territory < 0 || territory > 6) InSetTerritory(static_cast<i32>(PrGetNumber(21)));
    if (!DnStart(!s_installedHere, ParamGetFlag(PARAM_IMAGE) != 0,
                 ParamGetFlag(PARAM_UPDATE) != 0 || ParamGetFlag(PARAM_REPAIR) != 0, 0, ParamGetFlag(PARAM_FQDN) != 0)) {
        EvtQuit();
        return;
    }
    CompositeStartup();
    // The servers listen on the port the file client currently uses (6112 until it learns another).
    GcStartup(FcSrvGetPort());

    EvtStartHead head;
    EvtReadStartHead(payload, &head);
    u8 record[MAIN_START_RECORD_BYTES] = {};
    if (head.size >= MAIN_START_RECORD_BYTES)
        std::memcpy(record, static_cast<const u8*>(payload) + EVT_START_HEAD_BYTES, MAIN_START_RECORD_BYTES);
    if (!UiStartup(0, record)) return;

    MainSelectSoundDevice();
    char16_t categories[FILE_ID_NAME_CHARS + 1] = {};
    char16_t reverbs[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(UI_FILE_SOUND_CATEGORIES, categories);
    FileIdToName(UI_FILE_SOUND_ROOMS, reverbs);
    SndLoadCategories(categories);
    SndLoadReverbs(reverbs);
    // The map calls the sound system every frame, so the sound system reaches the map through a
    // table.
    SndSetMapServices(MainMapSoundServices());
    SndInitialize(0);
    UiRootCreate();
    if (ParamGetFlag(PARAM_LODFULL)) {
        ModelForceFullDetail(1);
        ModelSetImmediateOpacity(1);
    }
    DnCloseSplash();
}

bool MainInstCheckLocation() {
    char16_t registered[IN_PATH_CHARS];
    InGetInstallPath(IN_PATH_CHARS, registered);
    if (!InVerifyAccess()) return false;
    if (!registered[0]) return true;
    const bool uninstall = ParamGetFlag(PARAM_UNINSTALL) != 0;
    char16_t program[IN_PATH_CHARS];
    GetModuleName(nullptr, program, IN_PATH_CHARS);
    if (StrCmpI(PathGetExtension(program), u".exe") != 0) return true;
    if (!uninstall) {
        if (StrCmpI(registered, program) == 0) {
            s_installedHere = true;
            return true;
        }
        // The data archive beside this program.
        char16_t dir[IN_PATH_CHARS], name[IN_PATH_CHARS], archive[IN_PATH_CHARS];
        PathGetModuleDir(dir, IN_PATH_CHARS);
        StrPrintf(name, IN_PATH_CHARS, u"%s.dat", AppGetShortName());
        PathJoin(archive, dir, name, IN_PATH_CHARS);
        if (PathFileExists(archive)) {
            s_installedHere = true;
            return true;
        }
    }
    switch (DnRunLocationDialog(registered, uninstall)) {
        case DN_LOCATION_RUN:
            if (!PathFileExists(registered)) return true;
            OsPatchApply(nullptr, 0, registered, false);
            return false;
        case DN_LOCATION_REINSTALL:
            s_installedHere = false;
            return true;
        case DN_LOCATION_UNINSTALL:
            InUninstall();
            return false;
        case DN_LOCATION_CLOSED:
            return false;
        default:
            FATAL("unexpected installed-location answer");
            return false;
    }
}

bool MainIsInstalledHere() {
    return s_installedHere;
}

void MainSetAuthServer() {
    const char16_t* text = ParamGetString(PARAM_AUTHSRV);
    if (!*text) return;
    ExeAddr address;
    // An unparsable value changes nothing: the lookup of the server name goes on as without it.
    if (!ExeAddrParse(&address, text, GC_DEFAULT_PORT)) {
        char narrow[PARAM_STRING_CHARS * 3];
        StrPrintfA(narrow, sizeof narrow, "%S", text);
        DebugTrace(__FILE__, __LINE__, "AuthSrv invalid (%s)", narrow);
        PlatTell("switch 'authsrv' has an invalid value '%S'; "
                 "the authentication servers are looked up as without it",
                 text);
        return;
    }
    LogPrintA(1, "AuthSrv (%S)", text);
    GcConnSetFixedAddress(&address);
}

void MainSelectSoundDevice() {
    if (ParamGetFlag(PARAM_NOSOUND)) {
        SndSetDevice(SND_DEVICE_SILENT);
    } else if (ParamGetFlag(PARAM_MUTE)) {
        SndSetDevice(SND_DEVICE_MUTE);
    } else if (ParamGetFlag(PARAM_DSOUND)) {
        SndSetDevice(SND_DEVICE_DIRECT);
    } else if (ParamGetFlag(PARAM_SNDASIO)) {
        SndSetGlobalValue(SND_SETTING_ASIO, 1);
        SndSetDevice(SND_DEVICE_KIT);
    } else if (ParamGetFlag(PARAM_SNDWINMM)) {
        SndSetGlobalValue(SND_SETTING_WINMM, 1);
        SndSetDevice(SND_DEVICE_KIT);
    } else if (ParamGetFlag(PARAM_SNDFASTBUF)) {
        SndSetGlobalValue(SND_SETTING_FAST_BUFFER, 1);
    }
}

// This platform has no Media Center shell: its system metric reads 0, so there is never a shell
// to start again.
void MainRelaunchMediaCenter() {}

void MainOnShutdown(EvtDispatchState*, const void*) {
    UiShutdown();
    AgRemoveAllAgents(1);
    GcShutdown();
    CompositeShutdown();
    ModelShutdown();
    SndShutdown();
}

void MainOnFocusGained(EvtDispatchState*, const void*) {
    SndSetActive(1);
}

void MainOnFocusLost(EvtDispatchState*, const void*) {
    SndSetActive(0);
}

void MainShutdown() {
    if (s_downloadStarted) {
        s_downloadStarted = false;
        DnStop();
    }
    MsgChannelRegistryShutdown();
    DxDdiShutdown();
    MainLogClose();
    if (ParamGetFlag(PARAM_MCE)) MainRelaunchMediaCenter();
}

int WinMain() {
    // Before anything opens a file: a closed standard stream would hand its number to that file.
    PlatStdStreamsEnsure();
    // Facts that a crash report prints but cannot gather inside a fault handler.
    OsSystemSnapshotInit();
    OsCrashInstall();
    // The file and socket back-ends fill their slots of the I/O table before anything opens.
    W9xFileRegister();
    W9xSocketRegister();
    MsgPropRegister();
    AgPropRegister();
    MapPropRegister();
    // The map switches the model system's shading mode with its format level.
    MapSetModelModeProc(ModelSetShadingMode);
    AgMsgRegister();
    CharMsgRegister();
    CharCliRegisterSlot();
    AcctMsgRegister();
    AcctCliRegisterSlot();
    GdMsgRegister();
    GdCliRegisterSlot();
    CliRegisterModules();
    // The image library reports blits without a direct blitter to the renderer through this hook.
    GrPerfRegister();
    ExeTimerResolution();
    MainStartup();
    ExeIoRun();
    MainShutdown();
    ExeTimerResolutionEnd();
    return s_exitCode;
}
