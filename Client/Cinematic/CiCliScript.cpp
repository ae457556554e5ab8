// Cinematic scripts: the command table, the parser, the tokens, playing a scene and what every
// command does when its time comes.
#include <cmath>
#include <new>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Client/Cinematic/CiCliInternal.h"
#include "Client/CliFrame.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Gr/GrPostProc.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Sound/SndApi.h"

namespace {

// Turns script bytes into records, records into timed keys, and due keys into calls on the UI,
// sound, map, agent and post-processing systems. The descriptor table drives both ends: it tells
// the parser which fields follow an opcode, and tells CiCliPlayScene which track the key belongs
// on. CiCliRunCommands then takes due keys off the command track in time order and runs them, and
// a repeat command puts copies of its group back on that track. Texts and tokens live in the
// player, so records and keys refer to them by index or token number. A script must be parsed
// before a scene is played, and CiCliPlayerDestroy undoes the lasting effects on sounds and
// characters.
constexpr CiCliArgDesc N = {CI_WIRE_NONE, CI_CONV_RAW};
constexpr CiCliArgDesc B = {CI_WIRE_U8, CI_CONV_RAW};
constexpr CiCliArgDesc W = {CI_WIRE_U16, CI_CONV_RAW};
constexpr CiCliArgDesc D = {CI_WIRE_U32, CI_CONV_RAW};
constexpr CiCliArgDesc T = {CI_WIRE_TEXT, CI_CONV_RAW};
constexpr CiCliArgDesc DF = {CI_WIRE_U32, CI_CONV_FLOAT};
constexpr CiCliArgDesc WF = {CI_WIRE_U16, CI_CONV_FLOAT};
// For degrees the wire width matters twice: it sets how many bytes are read and from which bit the
// sign is extended.
constexpr CiCliArgDesc WG = {CI_WIRE_U16, CI_CONV_DEGREES};
constexpr CiCliArgDesc BG = {CI_WIRE_U8, CI_CONV_DEGREES};

constexpr u8 CMD = CI_TRACK_COMMAND;

struct Row {
    u32 opcode;
    CiCliCommandDesc desc;
};

// The order of the args is the order of the fields in the script, so changing a row changes the
// format. Opcode 23, for example, reads 2 + 2 + 1 + 1 bytes: distance, yaw, pitch and the flag
// byte.
constexpr Row kRows[] = {
    {1, {"Marker", CMD, {D, N, N, N}}},
    {8, {"PositionToken", CI_TRACK_NONE, {B, DF, DF, DF}}},
    {9, {"PositionTokenOnGround", CI_TRACK_NONE, {B, DF, DF, N}}},
    {10, {"FadeIn", CMD, {W, N, N, N}}},
    {11, {"FadeToBlack", CMD, {W, N, N, N}}},
    {12, {"FadeToColor", CMD, {W, B, N, N}}},
    {13, {"SoundChannelFade", CMD, {B, B, W, N}}},
    {14, {"SoundPlayFlags1", CMD, {D, B, N, N}}},
    {15, {"SoundPlayAtCharacter", CMD, {D, D, B, N}}},
    {16, {"SoundPlayFlags3", CMD, {D, B, N, N}}},
    {17, {"SoundPlayAtPosition", CMD, {D, D, B, N}}},
    {18, {"SoundPlayFlags4", CMD, {D, B, N, N}}},
    {19, {"SoundAttachToCharacter", CMD, {D, D, B, N}}},
    {20, {"EnvironmentFade", CMD, {W, W, W, N}}},
    {21, {"CameraShake", CMD, {B, D, N, N}}},
    {22, {"CameraShakeSmooth", CMD, {B, B, D, N}}},
    {23, {"CameraKey", CI_TRACK_CAMERA, {WF, WG, BG, B}}},
    {24, {"CameraKeyHold", CI_TRACK_CAMERA, {N, N, N, B}}},
    {25, {"ViewAngleKey", CI_TRACK_VIEW, {BG, B, N, N}}},
    {26, {"ViewAngleKeyHold", CI_TRACK_VIEW, {N, B, N, N}}},
    {27, {"CameraHeightFromCharacter", CMD, {D, N, N, N}}},
    {28, {"CameraHeightReset", CMD, {N, N, N, N}}},
    {29, {"LookAtCharacter", CI_TRACK_LOOK_AT, {B, B, N, N}}},
    {30, {"LookAtPosition", CI_TRACK_LOOK_AT, {B, B, N, N}}},
    {31, {"LookAtPositionRelative", CI_TRACK_LOOK_AT, {B, B, B, N}}},
    {32, {"LookAtStart", CI_TRACK_LOOK_AT, {N, B, N, N}}},
    {33, {"TrackCharacter", CI_TRACK_LOOK_AT, {B, N, N, N}}},
    {34, {"Subtitle", CMD, {T, B, N, N}}},
    {37, {"CharacterFade", CMD, {D, B, W, N}}},
    {40, {"CharacterSay", CMD, {D, T, N, N}}},
    {41, {"CharacterSayStored", CMD, {D, T, T, N}}},
    {44, {"CharacterHideWeapons", CMD, {D, B, N, N}}},
    {50, {"CharacterAnimate", CMD, {D, D, N, N}}},
    {51, {"CharacterAnimateLoopBegin", CMD, {D, D, N, N}}},
    {52, {"CharacterAnimateOffset", CMD, {D, D, D, N}}},
    {53, {"CharacterAnimateLoopBeginOffset", CMD, {D, D, D, N}}},
    {54, {"CharacterAnimateEnd", CMD, {D, N, N, N}}},
    {55, {"CharacterSequencePlay", CMD, {D, D, N, N}}},
    {56, {"CharacterSequenceStop", CMD, {D, D, N, N}}},
    {57, {"CharacterSequenceValue", CMD, {D, D, B, N}}},
    {58, {"CharacterSequenceLoop", CMD, {D, D, N, N}}},
    {76, {"ShowTitle", CMD, {T, T, W, N}}},
    {82, {"PostFadeIn", CMD, {W, N, N, N}}},
    {83, {"PostLevel", CMD, {B, N, N, N}}},
    {84, {"PostRange", CMD, {B, B, N, N}}},
    {85, {"PostFadeOut", CMD, {W, N, N, N}}},
    {86, {"PostColor", CMD, {B, B, B, N}}},
    {89, {"TerrainMode", CMD, {B, N, N, N}}},
    {90, {"RepeatGroup", CMD, {B, N, N, N}}},
};

// Spreads the sparse rows over an array indexed by opcode; gaps stay null and make the parser
// fail. It is built at compile time, so a row with an opcode of CI_OPCODE_COUNT or more does not
// compile.
struct Table {
    const CiCliCommandDesc* slots[CI_OPCODE_COUNT] = {};
    constexpr Table() {
        for (const Row& r : kRows) slots[r.opcode] = &r.desc;
    }
};
constexpr Table kTable;

// The colours of commands 12 and 86: {0xAARRGGBB, mode}.
constexpr u32 kColors[10][2] = {
    {0xFF000000, 7}, {0x8C001803, 7}, {0x55000000, 7}, {0x23288CFF, 4}, {0x4600051E, 7},
    {0x14FF5500, 4}, {0x5AF00050, 4}, {0xFF5E2612, 7}, {0xF0FFFFFF, 4}, {0xFFFFFFFF, 4},
};
// The stand-by for colour indexes above 9, and the colour of the fade-to-black command.
constexpr u32 kBlack[2] = {0xFF000000, 7};

// Sound channels of command 13's kinds 0..3.
constexpr u32 kFadeChannels[4] = {0, 1, 3, 4};

// The text that SayText fills with a speaker's name and the spoken line.
constexpr u32 SUBTITLE_TEXT = 754;
constexpr u32 SAY_MS = 10000;
constexpr u32 SCRIPT_SOUND_STOP_MS = 500;
constexpr u32 CHANNEL_RESET_MS = 250;
constexpr u32 SOUND_FLAG_TALK = 0x10000;
constexpr u32 SOUND_FLAG_SCRIPT = 0x2000;
constexpr u32 CI_TERRAIN_MODE_MAX = 2;

// The opcodes that a repeat of their group re-inserts.
bool Repeats(u32 opcode) {
    // The opcodes listed here belong to the command track, and RepeatGroup relies on that when it
    // appends their copies there. Sounds, shakes and camera keys are not repeated.
    switch (opcode) {
        case 1:
        case 10:
        case 11:
        case 12:
        case 34:
        case 40:
        case 41:
        case 50:
        case 51:
        case 54:
        case 55:
        case 56:
        case 57:
        case 58:
        case 76:
        case 89:
        case 90:
            return true;
        default:
            return false;
    }
}

float Degrees(u32 raw, u8 wire) {
    // The sign comes from the field's own width: the byte 0xA6 is -90 degrees and gives about
    // -1.571. A 16-bit 270 gives 4.712 and is folded to the same angle.
    const i32 value = wire == CI_WIRE_U8 ? i32(i8(raw)) : i32(i16(raw));
    return CiCliFoldAngle(std::fmod(float(value) * CI_DEGREE, CI_TWO_PI));
}

// Appends a terminated text from the script; false when the script ends first.
bool ReadText(CiCliPlayer* p, LeReader& r, u32* outIndex) {
    // The result is an index and not a pointer, because the array may move as it grows.
    const u32 start = p->texts.Count();
    while (r.Remaining() >= 2) {
        const TextWord c = TextWord(r.U16());
        p->texts.Push(c);
        if (c == 0) {
            *outIndex = start;
            return true;
        }
    }
    // Drops the unfinished text, so that what stays in the array is made of terminated texts;
    // ScriptText and later readers depend on the terminator.
    p->texts.Truncate(start);
    return false;
}

void DefinePosition(CiCliPlayer* p, u32 token, float x, float y, float z) {
    // A later definition replaces the earlier one.
    if (auto* old = static_cast<CiCliPositionToken*>(HashFindU32(&p->positionTokens, token))) {
        old->x = x;
        old->y = y;
        old->z = z;
        return;
    }
    auto* t =
        static_cast<CiCliPositionToken*>(MemAlloc(sizeof(CiCliPositionToken), 2, "CiCliScript", __LINE__));
    // Plain data in MemAlloc memory: FreeTokens later releases it with MemFree and runs no
    // destructor.
    new (t) CiCliPositionToken{token, {}, x, y, z};
    HashAdd(&p->positionTokens, t, HashWord(token));
}

// One record; false when it fails (truncated, or an opcode without a descriptor).
bool ParseRecord(CiCliPlayer* p, LeReader& r, bool grouped) {
    const u32 opcode = r.U8();
    const CiCliCommandDesc* desc = CiCliCommandLookup(opcode);
    // Record lengths come from the descriptor, so after an unknown opcode there is no way to find
    // the next record.
    if (!desc) return false;
    CiCliCommand cmd = {opcode, 0, 0, 0.0f, 0, 0, 0, 0};
    // Position tokens take effect while parsing and belong to no scene, so their records carry no
    // group, scene or time.
    const bool positional = opcode == CI_OP_POSITION_TOKEN || opcode == CI_OP_POSITION_TOKEN_ON_GROUND;
    if (!positional) {
        if (grouped) cmd.group = r.U8();
        cmd.scene = r.U8();
        // Signed milliseconds, counted from the moment the scene is played: 2500 becomes 2.5
        // seconds.
        cmd.time = float(i32(r.U32())) * 0.001f;
        if (r.error) return false;
    }
    u32* args[4] = {&cmd.a, &cmd.b, &cmd.c, &cmd.d};
    for (u32 i = 0; i < 4; ++i) {
        const CiCliArgDesc a = desc->args[i];
        u32 raw = 0;
        switch (a.wire) {
            case CI_WIRE_NONE:
                // Continues the loop over the arguments, so an absent field stays 0 and is not
                // converted.
                continue;
            case CI_WIRE_U8:
                raw = r.U8();
                break;
            case CI_WIRE_U16:
                raw = r.U16();
                break;
            case CI_WIRE_U32:
                raw = r.U32();
                break;
            case CI_WIRE_TEXT:
                if (!ReadText(p, r, &raw)) return false;
                break;
        }
        // Tested after each field, so a value read past the end of the script is not stored.
        if (r.error) return false;
        if (a.conv == CI_CONV_FLOAT)
            raw = CiBits(float(i32(raw)));
        else if (a.conv == CI_CONV_DEGREES)
            raw = CiBits(Degrees(raw, a.wire));
        *args[i] = raw;
    }
    if (opcode == CI_OP_POSITION_TOKEN) {
        DefinePosition(p, cmd.a, CiF(cmd.b), CiF(cmd.c), CiF(cmd.d));
    } else if (opcode == CI_OP_POSITION_TOKEN_ON_GROUND) {
        // Script points reach the terrain query only while a map can answer it.
        const MapGroundPoint point{CiF(cmd.b), CiF(cmd.c), 0, 0};
        // The height is looked up once, here, and kept in the token; a map loaded later does not
        // change it.
        const float z = MapIsLoaded() ? MapGetTerrainAltitude(point, 0.0f) : 0.0f;
        DefinePosition(p, cmd.a, point.x, point.y, z);
    } else {
        // The scene number is one byte, so this grows to 256 entries at most. Numbers that are
        // skipped get an entry too.
        if (p->scenes.Count() < cmd.scene + 1) p->scenes.SetCount(cmd.scene + 1, true);
        p->commands.Push(cmd);
    }
    return true;
}

void FillScenes(CiCliPlayer* p) {
    // Without commands there is no entry 0 for the code below to write to.
    if (p->scenes.IsEmpty()) return;
    u32 current = 0;
    for (u32 i = 0; i < p->commands.Count(); ++i) {
        const u32 scene = p->commands[i].scene;
        if (scene == current) continue;
        // A scene is one unbroken run of records. With scenes 0, 0, 1, 1, 1, 3 the change at index
        // 2 gives scene 0 a count of 2, the change at index 5 gives scene 1 first 2 and count 3,
        // and the last line gives scene 3 first 5 and count 1. If a scene number comes back later,
        // the later run takes the place of the earlier one.
        p->scenes[current].count = i - p->scenes[current].first;
        current = scene;
        p->scenes[current].first = i;
    }
    p->scenes[current].count = p->commands.Count() - p->scenes[current].first;
}

void IndexGroups(CiCliPlayer* p) {
    // Group numbers come from one byte and so fit the 256 lists. In a script without group bytes
    // the repeatable commands all land in group 0.
    for (u32 i = 0; i < p->commands.Count(); ++i)
        if (Repeats(p->commands[i].opcode)) p->groupMembers[p->commands[i].group].Push(i);
}

// ---- Running commands ----------------------------------------------------------------------------------

// The agent of a character token that has a view, or 0.
u32 ViewAgent(const CiCliPlayer* p, u32 token) {
    const CiCliCharacterToken* t = CiCliFindCharacter(p, token);
    // An undefined token and an agent without a view look the same to callers: both give 0, and
    // the command does without the agent.
    return t && AvAgentHasView(t->agentId) ? t->agentId : 0;
}

const TextWord* ScriptText(const CiCliPlayer* p, u32 index) {
    // Indexes come from the parser; a text appended there is terminated.
    ASSERT(index < p->texts.Count());
    // The pointer holds only until the texts grow, which CiCliDefineCharacter can cause, so
    // callers use it at once and don't keep it.
    const TextWord* text = p->texts.Data() + index;
    return TextIsValid(text) ? text : nullptr;
}

// Whether a valid text still parses one nesting level deeper, as the coded-string argument of a
// text: one at the nesting limit would make the built text malformed (a failed check).
bool NestsOneDeeper(const TextWord* text) {
    // Builds the nested form in a scratch array and lets TextIsValid judge it, so the nesting
    // limit itself need not be known here.
    Array<TextWord> w(64);
    const TextWord head[2] = {0x0105, 0x010A};  // a text id, then a coded-string parameter
    w.Append(head, 2);
    // The text's own terminator is left out; in the middle it would end the outer text too early.
    w.Append(text, TextGetLength(text) - 1);
    w.Push(1);  // ends the nested string
    w.Push(0);
    return TextIsValid(w.Data()) != 0;
}

const TextWord* SayText(const CiCliPlayer* p, const CiCliCharacterToken* t, const TextWord* line) {
    const char16_t* name = p->texts.Data() + t->nameIndex;
    // The name is plain characters and not coded text, so it is wrapped before it becomes an
    // argument, while the line is already coded.
    return TextMakeArgs(SUBTITLE_TEXT, 7u, TextUserText(name), 10u, line, 0u);
}

void PlaySound(CiCliPlayer* p, u32 flags, u32 fileId, u32 volume, const u32* charToken, const u32* posToken,
               bool attach) {
    // File 0 means that the command has no sound.
    if (fileId == 0) return;
    if (!FileIdHasName(fileId)) {
        LogPrintA(2, "Cinematic sound file %u has no name", fileId);
        return;
    }
    float position[3];
    bool positioned = false;
    u32 agent = 0;
    if (charToken) {
        agent = ViewAgent(p, *charToken);
        // A character without a view, or an undefined position token, does not silence the sound:
        // it is played without a position.
        if (agent) {
            AvGetAgentPosition(position, agent);
            positioned = true;
        }
    } else if (posToken) {
        if (const CiCliPositionToken* t = CiCliFindPosition(p, *posToken)) {
            position[0] = t->x;
            position[1] = t->y;
            position[2] = t->z;
            positioned = true;
        }
    }
    u32 soundFlags = flags;
    // Of the commands that pass a character, 15 has flag 1 and stays as it is, while 19 has flag
    // 4, which shares no bit with 3, and ends up with 0x12004.
    if (charToken && !(flags & 3)) soundFlags |= SOUND_FLAG_TALK;
    soundFlags |= SOUND_FLAG_SCRIPT;
    char16_t name[3];
    FileIdToName(fileId, name);
    HandleRecord* sound =
        positioned ? SndPlay3d(name, soundFlags, position, 0.0f) : SndPlay(name, soundFlags);
    // Without a sound object there is nothing to adjust, keep or attach.
    if (!sound) return;
    // Volume is a percentage: 40 sets 0.4, and 100 or more leaves the sound at the level it was
    // started with.
    if (volume < 100) SndSetSoundVolume(sound, float(volume) * 0.01f);
    // The handle is kept open until CiCliPlayerDestroy stops the sound and closes it.
    p->sounds.Push(sound);
    if (attach && agent) {
        AvCharAttachTalkSound(agent, sound);
        p->attachedAgents.Push(agent);
    }
}

void RepeatGroup(CiCliPlayer* p, const CiCliKey* k) {
    // The argument is the number of runs, the first included. Take a marker at 1 s and a repeat at
    // 4 s with the value 3, in one group: the marker runs at 1, 5 and 9 s, and the repeat runs at
    // 4, 8 and 12 s with 3, 2 and 1, where the 1 ends it.
    if (k->a < 2 || p->keysDropped) return;
    for (u32 index : p->groupMembers[k->group]) {
        // Counts the copies made over the player's whole life, not those still waiting. Once the
        // flag is set, later repeats return at the top.
        if (p->repeatedKeys >= p->repeatBudget) {
            LogPrintA(2, "Cinematic repeats past %u keys dropped", p->repeatBudget);
            p->keysDropped = true;
            return;
        }
        ++p->repeatedKeys;
        const CiCliCommand& c = p->commands[index];
        // The member's time is relative to its scene and is added to the time of the repeat key,
        // not to the player's clock, so a late frame does not shift the rhythm.
        CiCliKey* key = CiCliAppendKey(p, CI_TRACK_COMMAND, k->time + c.time, c.opcode);
        if (!key) return;  // the budget is spent: the rest would be dropped as well
        key->group = c.group;
        // A repeat inside the group gets the remaining count of the key that is running, not its
        // own scripted one. With the scripted value the chain would not count down.
        key->a = c.opcode == CI_OP_REPEAT_GROUP ? k->a - 1 : c.a;
        key->b = c.b;
        key->c = c.c;
    }
}

void RunCharacter(CiCliPlayer* p, const CiCliKey* k) {
    // One test serves the character commands below: without a view there is nothing to act on, and
    // the command is lost rather than delayed.
    const u32 agent = ViewAgent(p, k->a);
    if (!agent) return;
    switch (k->opcode) {
        case 37:
            AvCharFadeTo(agent, float(k->b) * 0.01f, k->c);
            break;
        case 44:
            AvCharSetHeldItems(agent, k->b != 0);
            break;
        case 50:
        case 51:
            AvCharPlayCustomAnimation(agent, k->b, k->opcode == 51, 0);
            break;
        case 52:
        case 53:
            // A warning only; the animation is still played with offset 0.
            if (k->c == 0)
                LogPrintA(2, k->opcode == 52
                                 ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                 : "CharacterAnimateLoopBeginOffset will choose a random animation if "
                                   "offset is 0!");
            AvCharPlayCustomAnimation(agent, k->b, k->opcode == 53, k->c);
            break;
        case 54:
            AvCharStopCustomAnimation(agent);
            break;
        case 55:
        case 58:
            AvCharPlayModelSequence(agent, k->b, k->opcode == 58);
            break;
        case 56:
            AvCharStopModelSequence(agent, k->b);
            break;
        case 57:
            AvCharSetModelSequenceTime(agent, k->b, float(k->c) * 0.01f);
            break;
        default:
            break;
    }
}

void Say(CiCliPlayer* p, const CiCliKey* k) {
    const CiCliCharacterToken* t = CiCliFindCharacter(p, k->a);
    // Speaking needs a defined token but no view, so a character that is not visible can still
    // have a subtitle.
    if (!t) return;
    const TextWord* line = ScriptText(p, k->b);
    const TextWord* stored = k->opcode == 41 ? ScriptText(p, k->c) : nullptr;
    // Both texts are checked before anything is sent, so command 41 either shows its line and
    // stores the other, or does neither.
    if (!line || (k->opcode == 41 && !stored)) return;
    if (!NestsOneDeeper(line) || (stored && !NestsOneDeeper(stored))) return;
    CliBroadcast(CI_UI_SUBTITLE, CiUiSubtitle{SayText(p, t, line), SAY_MS});
    if (k->opcode != 41) return;
    const TextWord* text = SayText(p, t, stored);
    Array<TextWord>& last = CiCliLastSubtitle();
    // Replaces what an earlier command 41 stored. The text is copied because the sound callback
    // may ask for it long after this key is gone.
    last.Clear();
    last.Append(text, TextGetLength(text));
}

void RunCommand(CiCliPlayer* p, const CiCliKey* k) {
    switch (k->opcode) {
        case 10:
            CliBroadcast(CI_UI_FADE_IN, CiUiFadeIn{float(k->a) * 0.001f});
            break;
        case 11:
            CliBroadcast(CI_UI_FADE_TO, CiUiFadeTo{float(k->a) * 0.001f, kBlack[0], kBlack[1]});
            break;
        case 12: {
            // An index above 9 falls back to black instead of reading past the table.
            const u32* c = k->b <= 9 ? kColors[k->b] : kBlack;
            CliBroadcast(CI_UI_FADE_TO, CiUiFadeTo{float(k->a) * 0.001f, c[0], c[1]});
            break;
        }
        case 13:
            // Other kinds and levels have no meaning: the command is ignored.
            if (k->a > 3 || k->b > 100) break;
            // Kind 2 with level 50 and time 1000 fades channel 3 to 0.5.
            SndFadeChannel(kFadeChannels[k->a], k->c, float(k->b) * 0.01f);
            // Tells End to put the saved volumes back.
            p->flags |= CI_PLAYER_LEVELS_CHANGED;
            break;
        case 14:
            PlaySound(p, 1, k->a, k->b, nullptr, nullptr, false);
            break;
        case 15:
            // The commands that name a character or a position carry that token first and the file
            // second; the others start with the file.
            PlaySound(p, 1, k->b, k->c, &k->a, nullptr, false);
            break;
        case 16:
            PlaySound(p, 3, k->a, k->b, nullptr, nullptr, false);
            break;
        case 17:
            PlaySound(p, 1, k->b, k->c, nullptr, &k->a, false);
            break;
        case 18:
            PlaySound(p, 4, k->a, k->b, nullptr, nullptr, false);
            break;
        case 19:
            PlaySound(p, 4, k->b, k->c, &k->a, nullptr, true);
            break;
        case 20:
            MapEnvFade(k->a, k->b, float(k->c) * 0.001f);
            break;
        case 21:
            CliBroadcast(CI_UI_SHAKE, CiUiShake{float(k->a) * 0.32f, float(k->b) * 0.001f});
            break;
        case 22:
            CliBroadcast(CI_UI_SHAKE_SMOOTH,
                         CiUiShakeSmooth{float(k->a), float(k->b) * 0.01f, float(k->c) * 0.001f});
            break;
        case 27:
            if (const u32 agent = ViewAgent(p, k->a))
                p->heightOffset = AvGetAgentHeight(agent) - 80.0f;
            else
                LogPrintA(2, "Character token %d invalid agent", i32(k->a));
            break;
        case 28:
            p->heightOffset = 0.0f;
            break;
        case 34:
            // The script gives whole seconds and the message takes milliseconds: 5 becomes 5000.
            if (const TextWord* text = ScriptText(p, k->a))
                CliBroadcast(CI_UI_SUBTITLE, CiUiSubtitle{text, k->b * 1000});
            break;
        case 40:
        case 41:
            Say(p, k);
            break;
        case 76: {
            const TextWord* title = ScriptText(p, k->a);
            const TextWord* second = ScriptText(p, k->b);
            // A title is shown with both texts or not at all.
            if (title && second) CliBroadcast(CI_UI_TITLE, CiUiTitle{title, second, k->c});
            break;
        }
        case 82:
            PostProcFadeIn(float(k->a) * 0.001f);
            break;
        case 83:
            PostProcSetLevel(float(k->a) * 0.01f);
            break;
        case 84:
            PostProcSetRange(float(k->a) * 0.01f, float(k->b) * 0.01f);
            break;
        case 85:
            PostProcFadeOut(float(k->a) * 0.001f);
            break;
        case 86: {
            // The tint takes the colour without alpha, so index 7, 0xFF5E2612, becomes 0x005E2612;
            // its strength comes from the two percentages instead. The table's mode is not used
            // here.
            const u32 color = (k->c <= 9 ? kColors[k->c][0] : kBlack[0]) & 0x00FFFFFF;
            PostProcSetTint(&color, float(k->a) * 0.01f, float(k->b) * 0.01f);
            break;
        }
        case 89:
            // The terrain knows modes 0 to 2 only and fails a check on others.
            if (k->a > CI_TERRAIN_MODE_MAX) {
                LogPrintA(2, "Cinematic terrain mode %u ignored", k->a);
                break;
            }
            MapSetTerrainUpdateMode(k->a);
            break;
        case 90:
            RepeatGroup(p, k);
            break;
        default:
            // Commands 40 and 41 lie in this range but were handled above, since they must also
            // work without a view.
            if (k->opcode >= 37 && k->opcode <= 58) RunCharacter(p, k);
            break;  // a marker keeps the track busy only
    }
}

void FreeTokens(HashTable* table) {
    // Starts again from the first entry after each removal, so no iterator has to survive the
    // change to the table.
    while (void* e = HashFirst(table)) {
        HashRemove(table, e);
        MemFree(e);
    }
    HashDestroy(table);
}

}  // namespace

const CiCliCommandDesc* CiCliCommandLookup(u32 opcode) {
    // The parser passes a raw byte of up to 255, so the bound is needed before the table is read.
    return opcode < CI_OPCODE_COUNT ? kTable.slots[opcode] : nullptr;
}

CiCliPlayer::CiCliPlayer() {
    // The tables and lists need the offsets of their link fields before first use, and the parser
    // adds position tokens right after construction.
    HashConstruct(&characterTokens);
    HashInitialize(&characterTokens, HASH_NODE_OFFSET(CiCliCharacterToken, node), 8);
    HashConstruct(&positionTokens);
    HashInitialize(&positionTokens, HASH_NODE_OFFSET(CiCliPositionToken, node), 8);
    for (ListHead& t : tracks) ListConstruct(&t, LIST_OFFSET(CiCliKey, link));
    for (Array<u32>& g : groupMembers) g.SetStep(16);
}

CiCliPlayer::~CiCliPlayer() {
    // The keys go before the list heads they are linked to.
    CiCliFreeTracks(this);
    for (ListHead& t : tracks) ListDestruct(&t);
    FreeTokens(&characterTokens);
    FreeTokens(&positionTokens);
}

bool CiCliParseScript(CiCliPlayer* p, const u8* script, u32 size) {
    bool ok = size >= 1;
    if (ok) {
        // Room for the most records and text that the bytes can hold: one allocation each instead of
        // a copy per growth step.
        p->commands.Reserve(size / 6 + 1);
        // A word of text takes two bytes. The smallest stored record takes six: opcode, scene and
        // a four-byte time. A script of 600 bytes therefore reserves 101 records and 301 words.
        p->texts.Reserve(size / 2 + 1);
        LeReader r(script, size);
        // The first byte tells for the whole script whether its records carry a group byte.
        const bool grouped = r.U8() != 0;
        while (r.Remaining() > 0) {
            if (ParseRecord(p, r, grouped)) continue;
            ok = false;
            break;
        }
    }
    if (!ok) {
        LogPrintA(2, "Invalid cinematic script received");
        p->parseFailed = true;
    }
    // Also done after a failure, so the records before the bad one can be played.
    FillScenes(p);
    IndexGroups(p);
    return ok;
}

CiCliPlayer* CiCliPlayerCreate(const u8* script, u32 size) {
    auto* p = new (MemAlloc(sizeof(CiCliPlayer), 2, "CiCliApi", script ? 188 : 148)) CiCliPlayer;
    // The result is not needed here: a player with a failed script is still returned, and the
    // failure stays in its parseFailed field.
    CiCliParseScript(p, script, size);
    SndRegisterCallback(CiCliLastSubtitleCallback, CI_SOUND_CALLBACK_ID, 0);
    SndSetGlobalValue(CI_SOUND_GLOBAL, 1);
    return p;
}

const CiCliCharacterToken* CiCliFindCharacter(const CiCliPlayer* p, u32 token) {
    return static_cast<const CiCliCharacterToken*>(HashFindU32(&p->characterTokens, token));
}

const CiCliPositionToken* CiCliFindPosition(const CiCliPlayer* p, u32 token) {
    return static_cast<const CiCliPositionToken*>(HashFindU32(&p->positionTokens, token));
}

void CiCliDefineCharacter(CiCliPlayer* p, u32 token, u32 agentId, const char16_t* name) {
    const u32 nameIndex = p->texts.Count();
    u32 n = 0;
    while (name[n]) ++n;
    // The name joins the script's texts with its terminator. The name of a replaced token stays in
    // the array unused.
    p->texts.Append(name, n + 1);
    if (auto* old = static_cast<CiCliCharacterToken*>(HashFindU32(&p->characterTokens, token))) {
        HashRemove(&p->characterTokens, old);
        MemFree(old);
    }
    auto* t =
        static_cast<CiCliCharacterToken*>(MemAlloc(sizeof(CiCliCharacterToken), 2, "CiCliScript", __LINE__));
    new (t) CiCliCharacterToken{token, {}, agentId, nameIndex};
    HashAdd(&p->characterTokens, t, HashWord(token));
    // A token defined twice is listed twice, which only makes CiCliPlayerDestroy repeat the same
    // fade.
    p->characterTokenIds.Push(token);
}

void CiCliPlayScene(CiCliPlayer* p, u32 scene) {
    if (scene >= p->scenes.Count()) return;
    // Scene 1 restarts the clock and takes the game's present camera as its starting point. The
    // view angle does not follow the captured one but is set to the default.
    if (scene == 1) {
        p->time = 0.0f;
        CiCliCaptureCamera(p);
        p->camera = p->startCamera;
        p->lookAt[0] = p->startLookAt[0];
        p->lookAt[1] = p->startLookAt[1];
        p->lookAt[2] = p->startLookAt[2];
        p->viewAngle = p->startViewAngle = CI_DEFAULT_VIEW_ANGLE;
        p->flags |= CI_PLAYER_SCENE1;
    }
    // Puts the present camera, view angle and look-at point on the tracks as keys at the current
    // time, so the scene's first scripted keys have something to move from. Scene 0 adds no such
    // keys.
    if (scene != 0) {
        if (CiCliKey* k = CiCliAppendKey(p, CI_TRACK_CAMERA, p->time, CI_OP_CAMERA_KEY)) {
            k->v[0] = p->camera.distance;
            k->v[1] = p->camera.yaw;
            k->v[2] = p->camera.pitch;
            k->extra = p->camera.extra;
        }
        if (CiCliKey* k = CiCliAppendKey(p, CI_TRACK_VIEW, p->time, CI_OP_VIEW_KEY)) k->v[0] = p->viewAngle;
        if (CiCliKey* k = CiCliAppendKey(p, CI_TRACK_LOOK_AT, p->time, CI_OP_LOOK_AT_POSITION)) {
            // The point is already resolved, so the key is marked as prepared and needs no token.
            k->flags = CI_KEY_PREPARED;
            for (u32 i = 0; i < 3; ++i) k->v[i] = p->lookAt[i];
        }
    }
    const CiCliScene s = p->scenes[scene];
    for (u32 i = s.first; i < s.first + s.count; ++i) {
        const CiCliCommand& c = p->commands[i];
        const CiCliCommandDesc* desc = CiCliCommandLookup(c.opcode);
        // Scene times count from now: at player time 12, a record at 2.5 becomes a key at 14.5.
        // The descriptor exists, because the parser stores no record without one.
        CiCliKey* k = CiCliAppendKey(p, desc->track, p->time + c.time, c.opcode);
        if (!k) continue;
        switch (desc->track) {
            case CI_TRACK_CAMERA:
                k->flags = CiCliKeyFlags(c.d);
                k->v[0] = CiF(c.a);
                k->v[1] = CiF(c.b);
                k->v[2] = CiF(c.c);
                k->extra = c.d;
                break;
            case CI_TRACK_VIEW:
                k->flags = CiCliKeyFlags(c.b);
                k->v[0] = CiF(c.a);
                k->extra = c.b;
                break;
            case CI_TRACK_LOOK_AT:
                // This opcode has no flag byte in the script, so its flags are fixed; the other
                // look-at opcodes carry theirs in b.
                if (c.opcode == CI_OP_TRACK_CHARACTER)
                    k->flags = CI_KEY_FOLLOW | CI_KEY_RESOLVE_EACH_FRAME;
                else
                    k->flags = CiCliKeyFlags(c.b) |
                               (c.opcode == CI_OP_LOOK_AT_CHARACTER ? u32(CI_KEY_RESOLVE_EACH_FRAME) : 0u);
                k->a = c.a;
                k->b = c.b;
                k->c = c.c;
                break;
            default:
                k->group = c.group;
                k->a = c.a;
                k->b = c.b;
                k->c = c.c;
                break;
        }
    }
    // A track that is already moving keeps its present key; an idle one starts at its first key.
    for (u32 t : {u32(CI_CAMERA), u32(CI_VIEW), u32(CI_LOOK_AT)})
        if (!p->current[t]) p->current[t] = static_cast<CiCliKey*>(ListFirst(&p->tracks[t]));
}

void CiCliRunCommands(CiCliPlayer* p) {
    // The test is made again after each command, so copies that are already due run in the same
    // call. At time 10, a repeat key of 9.5 with a member at 0.2 adds a key at 9.7, which still
    // runs in this frame.
    while (!p->commandTrack.empty() && p->commandTrack.begin()->first <= p->time) {
        // Taken off first: a repeat adds keys behind it by time.
        const CiCliKey k = p->commandTrack.begin()->second;
        p->commandTrack.erase(p->commandTrack.begin());
        // Given back before the command runs, so a repeat can use the room in the key budget.
        --p->liveKeys;
        RunCommand(p, &k);
    }
}

void CiCliPlayerDestroy(CiCliPlayer* p) {
    // The sounds are detached from their agents while the handles are still open.
    for (u32 agent : p->attachedAgents) AvCharDetachTalkSound(agent);
    for (HandleRecord* sound : p->sounds) {
        SndStop(sound, SCRIPT_SOUND_STOP_MS);
        HandleClose(sound);
    }
    SndSetGlobalValue(CI_SOUND_GLOBAL, 0);
    // Ends the registration made in CiCliPlayerCreate, so the sound system no longer calls back
    // for this cinematic.
    SndUnregisterCallback(CI_SOUND_CALLBACK_ID);
    // Makes the characters fully visible again in case a fade command left them hidden. The tokens
    // are still needed here, so this comes before the destructor frees them.
    for (u32 token : p->characterTokenIds)
        if (const CiCliCharacterToken* t = CiCliFindCharacter(p, token)) AvCharFadeTo(t->agentId, 1.0f, 0);
    CiCliLastSubtitle().Clear();
    PostProcFadeOut(0.0f);
    for (u32 channel = 0; channel < 5; ++channel) SndFadeChannel(channel, CHANNEL_RESET_MS, 1.0f);
    p->~CiCliPlayer();
    MemFree(p);
}

Array<TextWord>& CiCliLastSubtitle() {
    // Built on first use, freed at exit.
    static Array<TextWord> last(128);
    return last;
}

u32 CiCliLastSubtitleCallback(u32) {
    const Array<TextWord>& last = CiCliLastSubtitle();
    // Nothing is sent until a command 41 has stored a line. The stored words include their
    // terminator, so the data can be passed on as a text.
    if (!last.IsEmpty()) CliBroadcast(CI_UI_SUBTITLE, CiUiSubtitle{last.Data(), SAY_MS});
    return 0;
}
