// The mission module's game-protocol messages: the receive table with the handlers of the map
// instance and travel messages, and the client messages they send. The codes whose behaviour comes
// with later steps accept and drop until then.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Client/CliFrame.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Mission/MsCliApi.h"
#include "Client/Mission/MsCliInstance.h"
#include "Client/Mission/MsMsgLayouts.h"
#include "Client/Party/PartyCliApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Map/MapApi.h"
#include "Net/Session/GcApi.h"
#include "Os/Settings.h"
#include "Text/ConstColor.h"
#include "Text/TextApi.h"

namespace {

u32 Word(const void* m, u32 index) { return MsgFields(m).Word(index); }

float Float(const void* m, u32 index) { return MsgFields(m).Float(index); }

// Finds the layout by its first entry, the message code. A code without a layout ends in FATAL, so
// callers need no check.
const MsgSendEntry& Send(u32 code) {
    for (const MsgSendEntry& e : msmsg::kClient)
        if (e.layout[0] == code) return e;
    FATAL("MsCli: no send layout");
}

// Returning 1 counts the message as handled, in contrast to CliRefuse. HandlerFor uses this for
// codes without behaviour of their own.
i32 AcceptAndDrop(const MsgRecvEntry*, void*, const void*) {
    return 1;
}

i32 On369(const MsgRecvEntry*, void*, const void* m) {
    MsCliContext* c = MsCliGetContext();
    const u32 bits = Word(m, 1);
    // Both flags are cleared first so that a repeated 369 can also turn them off. A word of 6 sets
    // both, 2 only the tools flag.
    c->instanceFlags &= ~(MS_INSTANCE_TOOLS | MS_INSTANCE_DEBUG);
    if (bits & (1u << 1)) c->instanceFlags |= MS_INSTANCE_TOOLS;
    if (bits & (1u << 2)) c->instanceFlags |= MS_INSTANCE_DEBUG;
    if (!MapIsPathDataCurrent()) {
        LogPrintA(2, "Client pathing data out of sync with server.  You may observe your character 'warping' during "
                     "movement.");
        AgSuppressSyncWarnings();
    }
    CliBroadcast(MS_UI_PATH_FLAGS);
    return 1;
}

// The text field at word `index`; the unpacker terminates it within its room.
const char16_t* TextAt(const void* m, u32 index) {
    return reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 4 * index);
}

// Terminates the instance text, hands it to `broadcast` and frees it.
template <class F>
void CloseInstanceText(F broadcast) {
    MsCliContext* c = MsCliGetContext();
    // The pieces from 429 are stored without a terminator. The push also means that listeners get
    // an empty string, not null, when no piece arrived. The pointer is good only during the
    // broadcast.
    c->instanceText.Push(u'\0');
    broadcast(c->instanceText.Data());
    c->instanceText.Free();
}

// 381 and 382 both end the text that 429 collected: 381 shows it as a coloured notice line, 382
// passes it on as plain instance text.
i32 On381(const MsgRecvEntry*, void*, const void* m) {
    const u32 colour = Word(m, 1) ? MS_NOTICE_GREEN : MS_NOTICE_RED;
    CloseInstanceText([colour](const char16_t* text) {
        CliBroadcast(MS_UI_NOTICE_LINE, MsCliNoticeLine{text, nullptr, 0, -1.0f, colour});
    });
    return 1;
}

i32 On382(const MsgRecvEntry*, void*, const void*) {
    CloseInstanceText([](const char16_t* text) { CliBroadcast(MS_UI_INSTANCE_TEXT, MsCliText{text}); });
    return 1;
}

i32 On429(const MsgRecvEntry*, void*, const void* m) {
    const char16_t* text = TextAt(m, 1);
    const u32 n = StrLenMax(text, 122);
    Array<char16_t>& a = MsCliGetContext()->instanceText;
    // A piece that would pass the cap is dropped whole, while the text so far stays and the
    // message still counts as handled. The cap leaves out the terminator that CloseInstanceText
    // adds.
    if (a.Count() + n > MS_INSTANCE_TEXT_CAP) {
        LogPrintA(1, "MsCli: instance text over %u characters, %u dropped", MS_INSTANCE_TEXT_CAP, n);
        return 1;
    }
    a.Append(text, n);
    return 1;
}

i32 On390(const MsgRecvEntry*, void*, const void* m) {
    // Kept for On399, which puts it into the second text of the numbered party notices.
    MsCliGetContext()->noticeNumber = Word(m, 1);
    return 1;
}

i32 On391(const MsgRecvEntry*, void*, const void* m) {
    // Words 1 to 4 hold the character id, 5 to 14 the name of 20 characters, 15 the value, 16 the
    // byte count, and the data starts at 17. Name and data point into the message, so listeners
    // must copy what they want to keep.
    MsCliCreated d{};
    std::memcpy(d.characterId, static_cast<const u8*>(m) + 4, 16);
    d.name = TextAt(m, 5);
    d.value = Word(m, 15);
    d.byteCount = Word(m, 16);
    // Checked before the broadcast, as listeners rely on this count when they read the data.
    if (d.byteCount > 1024) return CliRefuse(391, "data over its room");
    d.data = static_cast<const u8*>(m) + 4 * 17;
    CliBroadcast(MS_UI_CREATED, d);
    return 1;
}

i32 On393(const MsgRecvEntry*, void*, const void*) {
    const u32 request[] = {141};
    CliSend(Send(141), request);
    CliBroadcast(MS_UI_CREATE_ASKED);
    return 1;
}

// The broadcast code is a template argument because a table entry is a plain function pointer:
// each instance is a handler of its own for one code.
template <u32 Code>
i32 PassValue(const MsgRecvEntry*, void*, const void* m) {
    CliBroadcast(Code, MsCliValues{{Word(m, 1), 0, 0}});
    return 1;
}

i32 On403(const MsgRecvEntry*, void*, const void* m) {
    // Listeners find the answer in the second value: 1 when the word is 2, else 0.
    CliBroadcast(MS_UI_VALUE_97, MsCliValues{{0, Word(m, 1) == 2, 0}});
    return 1;
}

i32 On410(const MsgRecvEntry*, void*, const void* m) {
    CliBroadcast(MS_UI_TEXT_A7, MsCliText{TextAt(m, 1)});
    return 1;
}

i32 On431(const MsgRecvEntry*, void*, const void* m) {
    CliBroadcast(MS_UI_VALUES_98, MsCliValues{{Word(m, 1), Word(m, 2), Word(m, 3)}});
    return 1;
}

i32 On398(const MsgRecvEntry*, void*, const void* m) {
    // The third word counts thousandths: 1500 becomes 1.5.
    MapEnvFade(Word(m, 1), Word(m, 2), float(Word(m, 3)) * 0.001f);
    return 1;
}

i32 On409(const MsgRecvEntry*, void*, const void* m) {
    AvPlayMusicTrack(Word(m, 1));
    return 1;
}

i32 On424(const MsgRecvEntry*, void*, const void* m) {
    // 2 stops the fireworks, 0 and 1 start them, and a higher mode is accepted without effect.
    const u32 mode = Word(m, 1);
    if (mode == 2) {
        MapEnvFireworksStop();
        return 1;
    }
    if (mode > 1) return 1;
    // The fireworks' data files are the builder's choice: settings, 0 while unset.
    char16_t names[6][4] = {};
    // All six names are resolved before anything starts, so one missing setting leaves the map
    // untouched. The keys run from fireworks.file1 to fireworks.file6; the first four are
    // textures, the last two go to MapEnvFireworksBegin separately.
    for (u32 i = 0; i < 6; ++i) {
        char key[32];
        StrPrintfA(key, sizeof key, "fireworks.file%u", i + 1);
        const u32 id = SettingGetUnsigned(key, 0);
        if (!id) {
            LogPrintA(1, "MsCli: fireworks not started, %s is not set", key);
            return 1;
        }
        if (!FileIdHasName(id)) {
            LogPrintA(2, "MsCli: fireworks not started, %s names no file", key);
            return 1;
        }
        FileIdToName(id, names[i]);
    }
    const char16_t* const textures[4] = {names[0], names[1], names[2], names[3]};
    MapEnvFireworksBegin(textures, names[4], names[5], mode);
    return 1;
}

// ---- Party notices ----
enum NoticeColour : u8 { BASE, RED, WHITE, GREEN, RED_IF_OWN };  // RED_IF_OWN: else white
// What one kind of viewer sees of a notice. With arg set, the text takes the name of the team's
// colour as its argument; a colour other than BASE overrides the one worked out from the viewer
// and the team.
struct NoticeCell {
    u32 text;  // 0: dropped
    bool arg;
    NoticeColour colour;
};
// Three views of one notice: for an observer, for the team concerned, and for everybody else.
struct NoticeRow {
    NoticeCell observing, own, other;
    u32 observingOwnText;  // replaces the observing text when own
    u32 secondText;        // a fixed second text in every column
    bool numberedSecond;   // the own column carries text 2652 with the notice number
};
// The index is the notice kind of message 399. A new row also needs the bound in
// MsCliPartyNoticeParts raised. Row 13 has no text in any column, so that kind is never shown.
constexpr NoticeRow kNotices[18] = {
    {{0, false, BASE}, {2628, false, RED}, {0, false, BASE}, 0, 0, false},
    {{0, false, BASE}, {2629, false, RED}, {0, false, BASE}, 0, 0, false},
    {{2632, true, BASE}, {2630, false, BASE}, {2631, false, BASE}, 0, 0, false},
    {{54520, true, BASE}, {37712, false, BASE}, {54519, false, BASE}, 0, 0, false},
    {{2638, true, BASE}, {2636, false, BASE}, {2638, true, BASE}, 2636, 0, false},
    {{2635, true, BASE}, {2633, false, BASE}, {2634, false, BASE}, 0, 0, false},
    {{2640, true, BASE}, {2639, false, RED}, {0, false, BASE}, 0, 0, false},
    {{2641, false, WHITE}, {2641, false, WHITE}, {2641, false, WHITE}, 0, 0, false},
    {{2642, false, WHITE}, {2642, false, WHITE}, {2642, false, WHITE}, 0, 0, false},
    {{2645, true, BASE}, {2643, false, BASE}, {2644, false, BASE}, 0, 0, false},
    {{28139, false, BASE}, {28139, false, BASE}, {28139, false, BASE}, 0, 0, false},
    {{54747, true, RED_IF_OWN}, {54746, false, RED}, {54745, false, GREEN}, 0, 0, false},
    {{58608, false, RED_IF_OWN}, {58608, false, RED}, {58608, false, GREEN}, 0, 0, false},
    {{0, false, BASE}, {0, false, BASE}, {0, false, BASE}, 0, 0, false},
    {{2646, false, WHITE}, {2646, false, WHITE}, {2646, false, WHITE}, 0, 2653, false},
    {{2647, false, WHITE}, {2647, false, WHITE}, {2647, false, WHITE}, 0, 0, false},
    {{2649, true, BASE}, {2648, false, BASE}, {0, false, BASE}, 0, 0, true},
    {{2651, true, BASE}, {2650, false, BASE}, {0, false, BASE}, 0, 0, true},
};
// Stands in for the colour name when a text wants one but the team has no named colour.
constexpr u32 TEXT_NO_COLOUR = 3;
constexpr u32 TEXT_NOTICE_NUMBER = 2652;

// Only these colours are looked up in the constant colour table; for others the notice falls back
// to a fixed colour and to TEXT_NO_COLOUR.
bool NamedColour(u32 colour) {
    return colour >= 1 && colour <= 7;
}

}  // namespace

// Works from its arguments and the constant tables alone, without reading the mission context. It
// returns false for an unknown kind or an empty cell, and then leaves out unwritten.
bool MsCliPartyNoticeParts(u32 kind, bool observing, bool own, bool hasTeam, u32 teamColour,
                           MsCliNoticeParts* out) {
    if (kind >= 18) return false;
    const NoticeRow& row = kNotices[kind];
    // Observing outranks own: an observer of the own team reads the observing column. For kind 0
    // only the own column has a text, so the others get no notice.
    NoticeCell cell = observing ? row.observing : own ? row.own : row.other;
    if (!cell.text) return false;
    // For kind 4 an observer normally gets text 2638 with the colour name, but text 2636 without
    // it when the notice is about the own team.
    if (observing && own && row.observingOwnText) cell = {row.observingOwnText, false, cell.colour};
    const bool named = hasTeam && NamedColour(teamColour);
    // The base colour is red for outsiders and green for the own team. An observer gets the team's
    // colour, or green when there is no team or its colour has no name.
    u32 colour = MS_NOTICE_RED;
    if (observing && hasTeam)
        colour = named ? ConstColorGetRgbAlt(teamColour) : MS_NOTICE_GREEN;
    else if (own || observing)
        colour = MS_NOTICE_GREEN;
    // The cell has the last word: kind 6 for the own team would be green by the rule above, but
    // its cell makes it red.
    switch (cell.colour) {
        case BASE: break;
        case RED: colour = MS_NOTICE_RED; break;
        case WHITE: colour = MS_NOTICE_WHITE; break;
        case GREEN: colour = MS_NOTICE_GREEN; break;
        case RED_IF_OWN: colour = own ? MS_NOTICE_RED : MS_NOTICE_WHITE; break;
    }
    *out = {cell.text, cell.arg ? (named ? ConstColorGetName(teamColour) : TEXT_NO_COLOUR) : 0u, colour,
            row.secondText, row.numberedSecond && own && !observing};
    return true;
}

namespace {

i32 On399(const MsgRecvEntry*, void*, const void* m) {
    const u32 kind = Word(m, 1), key = Word(m, 2);
    MsCliTeamOf team{};
    const bool hasTeam = key != 0 && MsCliFindTeamByKey(key, &team);
    // Key 0 means a notice without a team and goes on. Any other key must belong to a record that
    // 427 brought; otherwise the notice is dropped, not refused.
    if (key != 0 && !hasTeam) return 1;
    MsCliTeamOf mine{};
    // Ownership is decided by team key, so a notice about another party of the same team is also
    // an own one.
    const bool own = hasTeam && MsCliFindTeamOfParty(PartyCliGetPartyId(), &mine) && mine.teamKey == team.teamKey;
    MsCliNoticeParts parts;
    if (!MsCliPartyNoticeParts(kind, MsCliIsObserving(), own, hasTeam, team.colour, &parts)) return 1;
    // The colour name is itself a text, so it is built first and handed over as a coded argument.
    // An argText of 0 means that the text takes none.
    const TextWord* text = parts.argText
                               ? TextMakeArgs(parts.text, TEXT_ARG_CODED1, TextMake(parts.argText), TEXT_ARG_END)
                               : TextMake(parts.text);
    const TextWord* second = parts.secondText ? TextMake(parts.secondText) : nullptr;
    if (parts.numberedSecond) {
        // No map yet: the constant table is not read.
        const MsCliContext* c = MsCliGetContext();
        if (c->mapId < MS_MAP_COUNT) {
            // On map types 0, 3 and 16 the number is left out, and the line keeps the fixed second
            // text, if it has one.
            const u32 type = MsCliGetMapType();
            if (type != 0 && type != 3 && type != 16)
                second = TextMakeArgs(TEXT_NOTICE_NUMBER, TEXT_ARG_NUM1, c->noticeNumber, TEXT_ARG_END);
        }
    }
    CliBroadcast(MS_UI_NOTICE_LINE, MsCliNoticeLine{text, second, 0, -1.0f, parts.colour});
    return 1;
}

i32 On384(const MsgRecvEntry*, void*, const void* m) {
    StrCopy(MsCliGetContext()->characterName, reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 4), 20);
    return 1;
}

i32 On392(const MsgRecvEntry*, void*, const void*) {
    // Sets the same map-entered bit as 408, but without map fields: the context keeps the map data
    // it has.
    MsCliGetContext()->travelFlags |= MS_TRAVEL_BUILD_EDIT | MS_TRAVEL_MAP_ENTERED;
    MsCliCheckArrival();
    return 1;
}

i32 On397(const MsgRecvEntry*, void*, const void*) {
    MsCliContext* c = MsCliGetContext();
    // The manifest exchange starts only in an instance of type 0 that is not being observed; the
    // reconnect timer below runs in all of them.
    if (c->instanceType == 0 && !(c->instanceFlags & MS_INSTANCE_OBSERVER)) {
        MsCliManifestLoad();
        MsCliManifestSendNext();
    }
    // A second 397 restarts the one timer rather than adding another.
    if (c->travelFlags & MS_TRAVEL_RECONNECT_TIMER) EvtTimerStop(MsCliReconnectTimer, 0);
    c->travelFlags |= MS_TRAVEL_RECONNECT_TIMER;
    // Written once right away, so the data does not have to wait for the first timer period.
    MsCliReconnectWrite();
    EvtTimerStart(MsCliReconnectTimer, 0, MS_RECONNECT_PERIOD_S);
    return 1;
}

i32 On400(const MsgRecvEntry*, void*, const void* m) {
    const u32 mapId = Word(m, 1);
    if (mapId >= MS_MAP_COUNT) return CliRefuse(400, "map id out of range");
    const u32 town = MsCliTownFlag(mapId);
    const u32 kind = MsCliGetServerKind(mapId, town);
    // The redirect needs a server kind, so a map without one is logged and refused here.
    if (kind == MS_SERVER_KIND_NONE) {
        LogPrintA(2, "OnErrorRedirect: ms%d mp%d", mapId, town);
        return CliRefuse(400, "map without a server kind");
    }
    RedirectMission(kind, mapId, -3, 0, -1);
    return 1;
}

// The map file id of 404 and 418: 0 names no file; an id without a name is refused.
bool MapFileIdNamed(const void* m, u32 index) {
    const u32 fileId = Word(m, index);
    return fileId == 0 || FileIdHasName(fileId);
}

// The map data of 404 and 418 from the word of the map file id on.
void ArrivalFrom(const void* m, u32 first, MsCliMapData* d) {
    // The fields that the message does not carry, such as the result pointer, must not hold stack
    // garbage, since the callers leave the struct uninitialised.
    std::memset(d, 0, sizeof *d);
    // The file layer takes file id 0 as misuse: the name stays empty.
    if (const u32 fileId = Word(m, first)) FileIdToName(fileId, d->fileName);
    // Taken from the context, not from the message: On418 therefore has to run EnterMap first, or
    // the data would name the previous map.
    d->mapId = MsCliGetContext()->mapId;
    // The words follow the file id without gaps. For 404 the file id is word 1 and the flags word
    // 6; for 418 they are words 7 and 12, and the character name follows at 13.
    d->position[0] = Float(m, first + 1);
    d->position[1] = Float(m, first + 2);
    d->musicOff = Word(m, first + 3);
    d->facing = Word(m, first + 4);
    d->connectFlags = Word(m, first + 5);
}

i32 On404(const MsgRecvEntry*, void*, const void* m) {
    // Tested before ArrivalFrom, which converts any id other than 0 to a name without a check of
    // its own.
    if (!MapFileIdNamed(m, 1)) return CliRefuse(404, "map file id without a name");
    MsCliMapData d;
    ArrivalFrom(m, 1, &d);
    MsCliSendArrivalPosition(&d);
    MsCliSend148();
    return 1;
}

// 408 and 418 up to the observer field.
i32 EnterMap(u32 code, const void* m) {
    const u32 mapId = Word(m, 2);
    // Checked before the first field is stored, so a refused message leaves the context as it was.
    if (mapId >= MS_MAP_COUNT) return CliRefuse(code, "map id out of range");
    MsCliContext* c = MsCliGetContext();
    c->playerNumber = Word(m, 1);
    c->mapId = mapId;
    c->instanceType = Word(m, 3);
    c->district = i32(Word(m, 4));
    c->language = Word(m, 5);
    // An observed map does not become lastMapId, which keeps the last map entered as a player. A
    // zero word does not clear the observer bit.
    if (Word(m, 6))
        c->instanceFlags |= MS_INSTANCE_OBSERVER;
    else
        c->lastMapId = mapId;
    return 1;
}

i32 On408(const MsgRecvEntry*, void*, const void* m) {
    // EnterMap has already reported the refusal; only the failure is passed on.
    if (!EnterMap(408, m)) return 0;
    MsCliGetContext()->travelFlags |= MS_TRAVEL_MAP_ENTERED;
    MsCliCheckArrival();
    return 1;
}

i32 On418(const MsgRecvEntry*, void*, const void* m) {
    // The file id is tested before EnterMap stores anything, so that either refusal leaves the
    // context unchanged.
    if (!MapFileIdNamed(m, 7)) return CliRefuse(418, "map file id without a name");
    if (!EnterMap(418, m)) return 0;
    StrCopy(MsCliGetContext()->characterName, reinterpret_cast<const char16_t*>(static_cast<const u8*>(m) + 4 * 13),
            20);
    MsCliMapData d;
    ArrivalFrom(m, 7, &d);
    MsCliSendArrivalPosition(&d);
    return 1;
}

i32 On419(const MsgRecvEntry*, void*, const void* m) {
    // The address fills words 1 to 6, 24 bytes, and the kind follows at word 7.
    const u8* address = static_cast<const u8*>(m) + 4;
    const u32 kind = Word(m, 7);
    // Only the low byte counts, read as signed: 0xFD becomes -3. The test below lets -3, -2 and 0
    // to 6 through, so -1 is refused.
    const i32 territory = i8(u8(Word(m, 8)));
    const u32 mapId = Word(m, 9), town = Word(m, 10), reply = Word(m, 11);
    if (mapId >= MS_MAP_COUNT) return CliRefuse(419, "map id out of range");
    if (territory != -3 && territory != -2 && (territory < 0 || territory > 6))
        return CliRefuse(419, "territory out of range");
    GcSetTerritory(territory);
    MsCliContext* c = MsCliGetContext();
    // While a connection is being made the move is only noted down. The address is copied because
    // it points into the message, and a further 419 in that time replaces the noted move. The
    // territory has already been set in both cases.
    if (c->travelFlags & MS_TRAVEL_CONNECTING) {
        c->deferred = MsCliConnectValues{kind, mapId, town, {}, reply, GuildCliGetServerValue(), 0};
        std::memcpy(c->deferred.address, address, 24);
        c->travelFlags |= MS_TRAVEL_DEFERRED_MOVE;
        return 1;
    }
    MsCliConnectMapServer(kind, mapId, town, address, reply, 0, 1);
    return 1;
}

i32 On425(const MsgRecvEntry*, void*, const void* m) {
    ItemCliEnableFileNotify();
    MsCliGetContext()->summaryValue = Word(m, 1);
    return 1;
}

i32 On430(const MsgRecvEntry*, void*, const void* m) {
    MsCliContext* c = MsCliGetContext();
    c->district = i32(Word(m, 1));
    // The district number itself travels in the pointer-sized argument; listeners must not treat
    // it as an address.
    FrameBroadcast(MS_UI_DISTRICT, uptr(Word(m, 1)), 0);
    return 1;
}

using Handler = i32 (*)(const MsgRecvEntry*, void*, const void*);

Handler HandlerFor(u32 code) {
    // The instance groups are asked first, so a code that they handle never reaches the switch.
    // Codes unknown to both end in AcceptAndDrop, which gives each table entry a handler.
    if (const Handler h = MsCliInstanceHandler(code)) return h;
    switch (code) {
        case 369: return On369;
        case 381: return On381;
        case 382: return On382;
        case 384: return On384;
        case 390: return On390;
        case 391: return On391;
        case 393: return On393;
        case 394: return PassValue<MS_UI_VALUE_94>;
        case 395: return PassValue<MS_UI_VALUE_96>;
        case 398: return On398;
        case 399: return On399;
        case 403: return On403;
        case 409: return On409;
        case 410: return On410;
        case 424: return On424;
        case 429: return On429;
        case 431: return On431;
        case 392: return On392;
        case 397: return On397;
        case 400: return On400;
        case 404: return On404;
        case 405: return MsCliOn405;
        case 406: return MsCliOn406;
        case 407: return MsCliOn407;
        case 413: return MsCliOn413;
        case 408: return On408;
        case 418: return On418;
        case 419: return On419;
        case 425: return On425;
        case 430: return On430;
        default: return AcceptAndDrop;
    }
}

const CliRecvTable<msmsg::SERVER_COUNT>& Recv() {
    // Built on the first call and kept until the program ends, so the entries pointer handed out
    // by MsCliRecvTable stays valid.
    static const CliRecvTable table(msmsg::kServer, HandlerFor);
    return table;
}

}  // namespace

// Opens the layout lookup to the module's other files, such as the manifest code with its messages
// 139, 150 and 151.
const MsgSendEntry& MsCliSendEntry(u32 code) {
    return Send(code);
}

const MsgSendEntry* MsCliSendTable(u32* outCount) {
    *outCount = msmsg::CLIENT_COUNT;
    return msmsg::kClient;
}

const MsgRecvEntry* MsCliRecvTable(u32* outCount) {
    *outCount = msmsg::SERVER_COUNT;
    return Recv().entries;
}

void MsCliSendArrivalPosition(const MsCliMapData* data) {
    // Works on a copy because the caller's data is const while listeners need a result field to
    // write to. That field points at a local and must not be used after the broadcast.
    MsCliMapData d = *data;
    u32 result = 0;
    d.result = &result;
    CliBroadcast(MS_UI_MAP_DATA, d);
}

void MsCliSend140() {
    const u32 m[] = {140};
    CliSend(Send(140), m);
}

void MsCliSend148() {
    // What the server expects in the block is not settled: zeros.
    const u32 m[5] = {148, 0, 0, 0, 0};
    CliSend(Send(148), m);
}

void MsCliSend149(u32 language, u32 secondLanguage) {
    const u32 m[] = {149, language, secondLanguage};
    CliSend(Send(149), m);
}

void MsCliSendCharacterCreate(const char16_t* name, u32 word0, u32 word1) {
    // Must match the layout of message 142 byte for byte: 4 for the code, 40 for the name and 8
    // for the two words make the 52 asserted below. The zeroed name leaves no stray bytes behind a
    // short one.
    struct {
        u32 code;
        char16_t name[20];
        u32 data[2];
    } m{142, {}, {word0, word1}};
    StrCopy(m.name, name, 20);
    static_assert(sizeof m == 52);
    CliSend(Send(142), m);
}

namespace {

void SetLanguage(u32 code, i32 language) {
    // Languages run from 0 to 10; anything else is ignored without a message or a manifest reset.
    if (language < 0 || language > 10) return;
    if (MsCliIsInGame()) {
        const u32 m[] = {code, u32(language)};
        CliSend(Send(code), m);
    }
    // Happens outside the game too: the known bits are cleared and saved, so that the server is no
    // longer told that the contents held so far are known.
    MsCliManifestForget();
}

}  // namespace

void MsCliSetTextLanguage(i32 language) {
    SetLanguage(152, language);
}

void MsCliSetSecondLanguage(i32 language) {
    SetLanguage(153, language);
}
