// Sound scripts: the compiled code of a script file and the contexts that run it for each sound.
// Script files are outside data: every operand, jump, name index and stack access is checked.
#include <cmath>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Str.h"
#include "Engine/Sound/SndInternal.h"

namespace {

// Runs compiled sound scripts on a small stack machine. SndScriptCodeCreate reads names and code
// from a file into an object that many contexts may share; each context has its own stack,
// variables, play settings and the sounds it started. SndScriptContextRun executes from pc until a
// wait, the end, an error or the instruction limit, and returns the milliseconds to wait before
// the next run, or 0 once the script has ended and holds nothing. Instructions collect settings in
// params, and a play uses them and clears the flags and envelopes. A bad operand raises error,
// which ends the script after that instruction.
constexpr u32 CODE_GROWTH = 256;
constexpr u32 NAME_GROWTH = 128;
constexpr u32 TABLE_GROWTH = 32;
constexpr u32 SOUND_GROWTH = 64;
constexpr u32 VALUE_BUCKETS = 4;
// Larger than any offset in the code, so the loop in SndScriptContextRun does not start again.
constexpr u32 PC_ENDED = 0xFFFFFFFF;
constexpr u32 MODE_UNRESOLVED = 3;
constexpr u32 CONTEXT_FLAG_MASK = 0x8001A000;
constexpr u32 CONTEXT_CHANNEL = 1;
constexpr u32 MODE_FLAGS[SND_CATEGORY_3D_MODES] = {0, 0x1400, 0x1C00};
constexpr u32 FLAG_VOLUME = 0x80;
// Music flags are cleared with this and then set with MUSIC_SET, so the low four bits end as 3
// whatever the two cleared bits held: 9 becomes 1 and then 3.
constexpr u32 MUSIC_CLEAR = 0x0C;
constexpr u32 MUSIC_SET = 0x03;
constexpr u32 FLAG_MUSIC_FROM_PLAY = 0x10000000;
constexpr u32 WAIT_SILENCE_MS = 500;
constexpr u32 LINGER_MS = 100;  // runs while an ended script's sounds still play
constexpr i32 WAIT_MIN_MS = 1, WAIT_MAX_MS = 300000;
constexpr float HUNDREDTH = 0.01f;
constexpr float RANGE_SCALE = 12.0f;

// Filled by SndScriptCodeCreate and only read after that, which is why contexts can share it. Each
// context holds a reference.
class CSndScriptCode final : public HandleObject {
public:
    Array<u8> code{CODE_GROWTH};
    Array<char16_t> names{NAME_GROWTH};
    Array<u32> table{TABLE_GROWTH};  // offsets into names
    // Empty when the script was named by file id; names are then used as they stand.
    char16_t folder[PATH_MAX_CHARS] = {};
};

// One running script. It owns the handles in sounds and music and closes them when they finish, on
// a stop or reset, and on destruction.
class CSndScriptContext final : public HandleObject {
public:
    ~CSndScriptContext() override;

    CSndScriptCode* code = nullptr;
    SndParams params;
    Array<HSound> sounds{SOUND_GROWTH};
    HMusic music = nullptr;
    // Raised by the room instruction and cleared by whoever takes it.
    u32 roomSignal = 0;
    i32 roomPreset = -1;
    u32 initialFlags = 0;
    // Looked up at the first play that is not music, so a category chosen after that no longer
    // affects it.
    u32 mode3d = MODE_UNRESOLVED;
    u32 pc = 0;
    // Number of values on the stack; the top one is at count - 1.
    u32 count = 0;
    i32 stack[SND_SCRIPT_STACK] = {};
    i32 vars[SND_SCRIPT_VARIABLES] = {};
    HashTable values;
    bool error = false;         // the instruction in progress hit a bad operand
    bool envelopeFull[3] = {};  // its drop has been logged since the last play
};

CSndScriptCode* CodeOf(HSndScriptCode code) {
    auto* c = HandleGet<CSndScriptCode>(code, SND_KEY_SCRIPT_CODE);
    ASSERT(c);
    return c;
}

CSndScriptContext* ContextOf(HSndScriptContext context) {
    auto* c = HandleGet<CSndScriptContext>(context, SND_KEY_SCRIPT_CONTEXT);
    ASSERT(c);
    return c;
}

// Leaves the context holding nothing, so calling it again does no harm.
void CloseHeld(CSndScriptContext* c) {
    for (HSound s : c->sounds) HandleClose(s);
    c->sounds.Free();
    if (c->music) HandleClose(c->music);
    c->music = nullptr;
}

void EmptyEnvelopes(SndParams* p) {
    p->volumeEnvelope = SndEnvelope<i32>{};
    p->pitchEnvelope = SndEnvelope<float>{};
    p->panEnvelope = SndEnvelope<float>{};
}

CSndScriptContext::~CSndScriptContext() {
    SndKeyValueTableDestroy(&values);
    CloseHeld(this);
    if (code) code->Release();
}

// ---- Operands --------------------------------------------------------------------------------------

i32 Pop(CSndScriptContext* c) {
    // An empty stack yields slot 0 and leaves count at 0. The value is harmless filler, since
    // error ends the script once the instruction is done.
    if (c->count == 0) {
        c->error = true;
        return c->stack[0];
    }
    return c->stack[--c->count];
}

void Push(CSndScriptContext* c, i32 value) {
    // On a full stack the value is dropped and error is raised, so count never passes the array.
    if (c->count == SND_SCRIPT_STACK) {
        c->error = true;
        return;
    }
    c->stack[c->count++] = value;
}

i32& Top(CSndScriptContext* c) {
    // Callers write through the returned reference, so an empty stack is given one element to keep
    // it inside the array.
    if (c->count == 0) {
        c->error = true;
        c->count = 1;
    }
    return c->stack[c->count - 1];
}

i32& Var(CSndScriptContext* c, u8 index) {
    if (index >= SND_SCRIPT_VARIABLES) {
        c->error = true;
        index = 0;
    }
    return c->vars[index];
}

// A value outside the range is not moved to the nearer bound: it raises error and lo is returned
// just to have something valid.
i32 PopClamped(CSndScriptContext* c, i32 lo, i32 hi) {
    const i32 v = Pop(c);
    if (v >= lo && v <= hi) return v;
    c->error = true;
    return lo;
}

// Scripts carry fractions as whole hundredths, so 150 reads as 1.5. A value out of range raises
// error, as in PopClamped.
float PopHundredth(CSndScriptContext* c, float lo, float hi) {
    const float v = static_cast<float>(Pop(c)) * HUNDREDTH;
    if (v >= lo && v <= hi) return v;
    c->error = true;
    return lo;
}

// Clamped to the nearer bound rather than failing: these only shape a fade.
float PopLevel(CSndScriptContext* c) {
    const float v = static_cast<float>(Pop(c)) * HUNDREDTH;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Uniform in [lo, hi]; the whole 32-bit range is one value short, which the generator cannot span.
i32 Draw(i32 lo, i32 hi) {
    u32 top = static_cast<u32>(hi);
    // Subtracting as unsigned gives the span without signed overflow. From INT32_MIN to INT32_MAX
    // it is 0xFFFFFFFF, and the number of values would wrap to 0, so the top is lowered and
    // INT32_MAX is not drawn.
    if (static_cast<u32>(hi) - static_cast<u32>(lo) == 0xFFFFFFFF) --top;
    return static_cast<i32>(RandomPmRange(SndGetScriptRandom(), static_cast<u32>(lo), top));
}

// Draws from the range, avoiding prev when there is another value. If the draw hits prev it moves
// on by a random offset and wraps past the end: for 1 to 5 with prev 3 the offset is 1 to 3,
// giving 4, 5 or 6, and 6 wraps to 1. When a equals b the single value comes back even if it is
// prev. 64-bit arithmetic keeps the sums from overflowing.
i32 DrawOther(i32 prev, i32 a, i32 b) {
    const i32 lo = a < b ? a : b, hi = a < b ? b : a;
    i64 r = Draw(lo, hi);
    if (r == prev) {
        i64 span = i64(hi) - lo - 1;
        if (span < 1) span = 1;
        if (span > INT32_MAX) span = INT32_MAX;
        r += Draw(1, static_cast<i32>(span));
        if (r > hi) r += i64(lo) - hi - 1;
    }
    return static_cast<i32>(r);
}

// Points arrive in time order; a first point after 0 starts the envelope at its own value.
template <class V>
void AddPoint(CSndScriptContext* c, SndEnvelope<V>* e, u32 which, u32 time, V value) {
    Array<SndEnvelopePoint<V>>& pts = e->points;
    // A point earlier than the last is dropped without an error; one at the same time is kept.
    if (pts.Count() && time < pts.Last().timeMs) return;
    // A first point of -600 at 500 ms is stored as -600 at 0 and -600 at 500. The room for both is
    // checked together, so a pair is never half added.
    const u32 needed = pts.Count() == 0 && time != 0 ? 2 : 1;
    if (pts.Count() + needed > SND_SCRIPT_ENVELOPE_CAP) {
        // Logged once per envelope until AfterPlay clears the mark, so that a looping script does
        // not flood the log.
        if (!c->envelopeFull[which])
            LogPrintA(1, "Sound: script envelope full at %u points, later points dropped",
                      SND_SCRIPT_ENVELOPE_CAP);
        c->envelopeFull[which] = true;
        return;
    }
    if (needed == 2) pts.Push({value, 0});
    pts.Push({value, time});
}

// Builds the path of a name from the script's own folder. False means that the index is out of
// range or that the path with its terminator does not fit.
bool ResolveName(const CSndScriptCode* code, u32 index, char16_t* buffer, u32 capacity) {
    if (index >= code->table.Count() || capacity == 0) return false;
    const char16_t* name = code->names.Data() + code->table[index];
    const u32 nameLen = StrLen(name);
    if (!code->folder[0]) {
        if (nameLen >= capacity) return false;
        StrCopy(buffer, name, capacity);
        return true;
    }
    const u32 dirLen = StrLen(code->folder);
    // A separator is counted only if the folder lacks one. A folder of 10 characters without it
    // and a name of 20 need 31 characters and the terminator, so a capacity of 31 is refused.
    const bool joint = !PathIsSeparator(code->folder[dirLen - 1]);
    // A name cut to the buffer would play another file.
    if (dirLen + (joint ? 1 : 0) + nameLen >= capacity) return false;
    PathJoin(buffer, code->folder, name, capacity);
    return true;
}

// Music takes the channel of music; a failure leaves the previous music playing.
bool StartMusic(CSndScriptContext* c, u32 index) {
    char16_t file[SND_SCRIPT_NAME_CHARS];
    // Comes before anything is changed: flags and the held music are touched only once the name is
    // known to be good.
    if (!ResolveName(c->code, index, file, SND_SCRIPT_NAME_CHARS)) return false;
    c->params.flags = (c->params.flags & ~MUSIC_CLEAR) | MUSIC_SET;
    if (c->music) HandleClose(c->music);
    c->music = SndMusicCreate(file, &c->params);
    return true;
}

// Returns false only for a name that cannot be resolved, which ends the script. A sound that could
// not be created is simply not held, and the script goes on.
bool Play(CSndScriptContext* c, u32 index) {
    SndParams& p = c->params;
    // The category instruction can put the music channel into the flags; such a play is handed to
    // StartMusic.
    if ((p.flags & SND_FLAG_CHANNEL_MASK) == SND_CHANNEL_MUSIC) {
        p.flags |= FLAG_MUSIC_FROM_PLAY;
        return StartMusic(c, index);
    }
    if (c->mode3d == MODE_UNRESOLVED) {
        u32 mode = static_cast<u32>(SndGetCategory(p.category)->Get3dMode());
        if (mode >= SND_CATEGORY_3D_MODES) mode = 0;  // the category load keeps it in range
        c->mode3d = mode;
        p.flags |= MODE_FLAGS[mode];
    }
    char16_t file[SND_SCRIPT_NAME_CHARS];
    if (!ResolveName(c->code, index, file, SND_SCRIPT_NAME_CHARS)) return false;
    if (HSound s = SndCreate(file, &p)) c->sounds.Push(s);
    return true;
}

// Every play hands on its settings once: later plays start from the flags the context began with.
void AfterPlay(CSndScriptContext* c) {
    // Pitch, pan and volume keep their numbers in params, but the flags that mark them as set are
    // gone, so a script must give them again for its next play. The channel also returns to the
    // one the context began with.
    c->params.flags = c->initialFlags;
    EmptyEnvelopes(&c->params);
    for (bool& full : c->envelopeFull) full = false;
}

bool Holding(const CSndScriptContext* c) {
    return c->sounds.Count() || c->music;
}

// Closes what has finished. SndScriptContextRun calls it first, so that the wait for silence and
// the final result see only what still plays.
void Sweep(CSndScriptContext* c) {
    for (u32 i = 0; i < c->sounds.Count();) {
        if (SndIsPlaying(c->sounds[i])) {
            ++i;
            continue;
        }
        HandleClose(c->sounds[i]);
        // The last entry moves into slot i, so i must stay where it is for that entry to be
        // checked too.
        c->sounds.RemoveAtSwap(i);
    }
    if (c->music && !SndMusicIsPlaying(c->music)) {
        HandleClose(c->music);
        c->music = nullptr;
    }
}

// NEXT lets the run go on at next; RETURN leaves the run at once, and then pc is whatever the
// instruction made it.
enum class Step { NEXT, RETURN };

// Executes one instruction; next is where the script continues, *ms what a yield returns.
Step Execute(CSndScriptContext* c, u8 op, const u8* operand, u32* next, u32* ms) {
    SndParams& p = c->params;
    switch (op) {
        case SND_OP_PUSH_VAR:
            Push(c, Var(c, operand[0]));
            break;
        case SND_OP_STORE_VAR: {
            // Copies the top value and leaves it on the stack, so a script has to drop it if it is
            // not needed.
            i32& v = Var(c, operand[0]);
            v = Top(c);
            break;
        }
        case SND_OP_PUSH:
            Push(c, static_cast<i32>(LeRead32(operand)));
            break;
        case SND_OP_DROP:
            Pop(c);
            break;
        case SND_OP_ADD: {
            // The right operand is on top, so pushing 7 and then 3 makes the subtraction below
            // give 4. Unsigned arithmetic makes overflow wrap instead of being undefined.
            const u32 b = static_cast<u32>(Pop(c));
            i32& a = Top(c);
            a = static_cast<i32>(static_cast<u32>(a) + b);
            break;
        }
        case SND_OP_SUB: {
            const u32 b = static_cast<u32>(Pop(c));
            i32& a = Top(c);
            a = static_cast<i32>(static_cast<u32>(a) - b);
            break;
        }
        case SND_OP_LESS: {
            const i32 b = Pop(c);
            i32& a = Top(c);
            a = a < b ? 1 : 0;
            break;
        }
        case SND_OP_EQUAL: {
            const i32 b = Pop(c);
            i32& a = Top(c);
            a = a == b ? 1 : 0;
            break;
        }
        case SND_OP_NOT_EQUAL: {
            const i32 b = Pop(c);
            i32& a = Top(c);
            a = a != b ? 1 : 0;
            break;
        }
        case SND_OP_JUMP_ZERO:
            // Targets are absolute 16-bit offsets from the start of the code. One past the end
            // needs no check here, since the run loop stops when pc is not below the size.
            if (Pop(c) == 0) *next = LeRead16(operand);
            break;
        case SND_OP_JUMP_NONZERO:
            if (Pop(c) != 0) *next = LeRead16(operand);
            break;
        case SND_OP_JUMP:
            *next = LeRead16(operand);
            break;
        case SND_OP_END:
            *next = PC_ENDED;
            break;
        case SND_OP_WAIT: {
            // The run loop does not advance pc when an instruction returns, so the place after the
            // wait is stored here. A wait outside 1 to 300000 ms ends the script but still returns
            // 1 ms, so the caller comes back and learns whether sounds are still held.
            c->pc = *next;
            const i32 v = Pop(c);
            if (v < WAIT_MIN_MS || v > WAIT_MAX_MS || c->error) {
                c->pc = PC_ENDED;
                *ms = WAIT_MIN_MS;
            } else {
                *ms = static_cast<u32>(v);
            }
            return Step::RETURN;
        }
        case SND_OP_WAIT_SILENCE:
            // pc is not moved, so the same instruction runs again after 500 ms and passes once
            // Sweep has emptied the context.
            if (Holding(c)) {
                *ms = WAIT_SILENCE_MS;
                return Step::RETURN;
            }
            break;
        case SND_OP_RANDOM: {
            // Declarators are evaluated left to right, so b is the value pushed last. The bounds
            // may come in either order.
            const i32 b = Pop(c), a = Pop(c);
            Push(c, a < b ? Draw(a, b) : Draw(b, a));
            break;
        }
        case SND_OP_RANDOM_OTHER: {
            const i32 b = Pop(c), a = Pop(c), prev = Pop(c);
            Push(c, DrawOther(prev, a, b));
            break;
        }
        case SND_OP_PLAY: {
            // A negative index becomes a huge unsigned one and fails the table check in
            // ResolveName.
            const u32 index = static_cast<u32>(Pop(c));
            if (!Play(c, index)) c->error = true;
            AfterPlay(c);
            break;
        }
        case SND_OP_PAN:
            p.pan = PopHundredth(c, -1.0f, 1.0f);
            p.flags |= SND_FLAG_PAN;
            break;
        case SND_OP_VOLUME:
            p.volumeOffset = SndLinearToMb(PopHundredth(c, 0.0f, 1.0f));
            p.flags |= FLAG_VOLUME;
            break;
        case SND_OP_VOLUME_MB:
            p.volumeOffset = PopClamped(c, SND_MB_SILENT, 0);
            p.flags |= FLAG_VOLUME;
            break;
        case SND_OP_PITCH:
            p.pitch = PopHundredth(c, 0.2f, 2.0f);
            p.flags |= SND_FLAG_PITCH;
            break;
        case SND_OP_3D_MODE: {
            const u32 m = static_cast<u32>(Pop(c));
            // Other modes are ignored without an error, and so is this instruction once a pan has
            // been set.
            if ((m == 1 || m == 2) && !(p.flags & SND_FLAG_PAN)) p.flags |= MODE_FLAGS[m];
            break;
        }
        case SND_OP_CHANNEL_CHECK:
            // Only checks and discards the value; a channel out of range ends the script.
            PopClamped(c, 0, SND_CHANNELS - 1);
            break;
        case SND_OP_LOOP: {
            // Zero asks for an endless loop, which is granted only if the context did not begin
            // with SND_FLAG_NO_HANDLE.
            const u32 n = static_cast<u32>(Pop(c));
            p.duration = n;
            if (n)
                p.flags |= SND_FLAG_DURATION;
            else if (!(c->initialFlags & SND_FLAG_NO_HANDLE))
                p.flags |= SND_FLAG_LOOP;
            break;
        }
        case SND_OP_VOLUME_POINT: {
            // The value lies on top and its time below it; the pan and pitch points use the same
            // order.
            const i32 v = PopClamped(c, SND_MB_SILENT, 0);
            const u32 t = static_cast<u32>(Pop(c));
            AddPoint(c, &p.volumeEnvelope, 0, t, v);
            p.flags |= FLAG_VOLUME | SND_FLAG_VOLUME_ENVELOPE;
            break;
        }
        case SND_OP_PAN_POINT: {
            const float v = PopHundredth(c, -1.0f, 1.0f);
            const u32 t = static_cast<u32>(Pop(c));
            AddPoint(c, &p.panEnvelope, 1, t, v);
            p.flags |= SND_FLAG_PAN | SND_FLAG_PAN_ENVELOPE;
            break;
        }
        case SND_OP_PITCH_POINT: {
            const float v = PopHundredth(c, 0.2f, 2.0f);
            const u32 t = static_cast<u32>(Pop(c));
            AddPoint(c, &p.pitchEnvelope, 2, t, v);
            p.flags |= SND_FLAG_PITCH | SND_FLAG_PITCH_ENVELOPE;
            break;
        }
        case SND_OP_RANGE:
            // A script value of 50 becomes a range of 600.
            p.range = static_cast<float>(Pop(c)) * RANGE_SCALE;
            break;
        case SND_OP_CATEGORY: {
            p.category = static_cast<u32>(Pop(c));
            // The channel bits are replaced by the category's sound type, which is how a later
            // play can turn out to be music.
            p.flags &= ~SND_FLAG_CHANNEL_MASK;
            p.flags |= SND_FLAG_CATEGORY | static_cast<u32>(SndGetCategory(p.category)->GetSoundType());
            break;
        }
        case SND_OP_FILTER:
            p.flags |= SND_FLAG_FILTERED;
            break;
        case SND_OP_PRIORITY:
            // Pushes the masked flag itself, so a script should test it against zero and not
            // against 1.
            Push(c, static_cast<i32>(p.flags & SND_FLAG_PRIORITY));
            break;
        case SND_OP_ROOM:
            // SndUpdateRoom reads this number for linked sounds; a negative one adds no preset to
            // the blend.
            c->roomPreset = Pop(c);
            c->roomSignal = 1;
            break;
        case SND_OP_MUSIC_MODE:
            Push(c, static_cast<i32>(SndGetMusicMode()));
            break;
        case SND_OP_SET_MUSIC:
            SndSetMusic(static_cast<u32>(Pop(c)), 0);
            break;
        case SND_OP_MUSIC_ID:
            Push(c, static_cast<i32>(SndGetMusicId()));
            break;
        case SND_OP_MUSIC_BIT: {
            // The mask keeps the shift below 32. The result is the bit's own value: with music id
            // 10, bit 3 gives 8 and bit 0 gives 0.
            const u32 k = static_cast<u32>(Pop(c)) & 31;
            Push(c, static_cast<i32>((1u << k) & SndGetMusicId()));
            break;
        }
        case SND_OP_MUSIC: {
            const u32 index = static_cast<u32>(Pop(c));
            // The instruction has four operands; the three under the index are removed unused to
            // keep the stack balanced.
            for (int i = 0; i < 3; ++i) Pop(c);
            if (!StartMusic(c, index)) c->error = true;
            break;
        }
        case SND_OP_MUSIC_PLAYING:
            Push(c, c->music && SndMusicIsPlaying(c->music) ? 1 : 0);
            break;
        case SND_OP_MUSIC_STOP:
            // Acts on all music, not just the piece this context holds.
            SndMusicStopAll();
            break;
        case SND_OP_MUSIC_FADE:
            SndMusicFadeAll(static_cast<u32>(Pop(c)));
            break;
        case SND_OP_CALLBACK:
            SndInvokeCallback(static_cast<u32>(Pop(c)));
            break;
        case SND_OP_FADE_CHANNEL: {
            // All three operands are taken before the channel is checked, in the order channel,
            // level, time from the top.
            const u32 channel = static_cast<u32>(Pop(c));
            const float level = PopLevel(c);
            const u32 time = static_cast<u32>(Pop(c));
            // Fading another channel than the one named would be a wrong result.
            if (channel >= SND_CHANNELS)
                c->error = true;
            else
                SndFadeChannel(channel, time, level);
            break;
        }
        case SND_OP_FADE_OCCLUSION: {
            const float level = PopLevel(c);
            SndFadeOcclusion(static_cast<u32>(Pop(c)), level);
            break;
        }
        case SND_OP_SET_VALUE: {
            // Popped in its own statement because the order in which function arguments are
            // evaluated is not fixed; two pops in one call could swap key and value.
            const u32 key = static_cast<u32>(Pop(c));
            SndKeyValueSet(&c->values, key, static_cast<u32>(Pop(c)));
            break;
        }
        case SND_OP_GET_VALUE:
            Push(c, static_cast<i32>(SndKeyValueGet(&c->values, static_cast<u32>(Pop(c)))));
            break;
        case SND_OP_SET_GLOBAL: {
            const u32 id = static_cast<u32>(Pop(c));
            SndSetGlobalValue(id, static_cast<u32>(Pop(c)));
            break;
        }
        case SND_OP_GET_GLOBAL:
            Push(c, static_cast<i32>(SndGetGlobalValue(static_cast<u32>(Pop(c)))));
            break;
        // Unknown opcodes have length 0 and do not get this far. One that has a length but no case
        // does nothing.
        default:
            break;
    }
    return Step::NEXT;
}

}  // namespace

// Length in bytes with the operand: one byte for variables, four for a pushed constant, two for
// jump targets. The range tests rely on the numeric order of the opcodes, so a new one must not be
// put among them carelessly. 0 means unknown and ends the script.
u32 SndScriptInstructionLength(u8 opcode) {
    if (opcode <= SND_OP_STORE_VAR) return 2;
    if (opcode == SND_OP_PUSH) return 5;
    if (opcode >= SND_OP_JUMP_ZERO && opcode <= SND_OP_JUMP) return 3;
    return opcode < SND_OP_COUNT ? 1 : 0;
}

// ---- Code ------------------------------------------------------------------------------------------

HSndScriptCode SndScriptCodeCreate(const char16_t* name, HRiff riff) {
    ASSERT(name && riff);
    auto* code = new CSndScriptCode;
    if (!FileNameToId(name)) PathGetDir(code->folder, name, PATH_MAX_CHARS);
    u32 size = 0;
    if (const void* block = RiffReadChunk(riff, SND_SCRIPT_CHUNK_NAMES, &size)) {
        // An odd last byte is ignored: 7 bytes give 3 characters.
        const u32 words = size / 2;
        code->names.SetCount(words);
        const auto* bytes = static_cast<const u8*>(block);
        for (u32 i = 0; i < words; ++i) code->names[i] = static_cast<char16_t>(LeRead16(bytes + 2 * i));
        code->names.Push(u'\0');
        RiffReleaseChunk(riff, SND_SCRIPT_CHUNK_NAMES);
    }
    // Only the chunk's own words start strings: the appended 0 ends an unterminated last one and
    // makes no empty string after a terminated one.
    const u32 words = code->names.Count() ? code->names.Count() - 1 : 0;
    // Records where each string starts. The five characters a, 0, b, c, 0 give offsets 0 and 2.
    // Empty strings between others keep their entry, so the indexes in the code still match.
    for (u32 at = 0; at < words;) {
        code->table.Push(at);
        while (code->names[at] != u'\0') ++at;
        ++at;
    }
    code->table.Resize(code->table.Count(), code->table.Count());
    if (const void* block = RiffReadChunk(riff, SND_SCRIPT_CHUNK_CODE, &size)) {
        code->code.Append(static_cast<const u8*>(block), size);
        // Code that runs off its end meets this instruction. SndScriptCodeGetSize counts it too.
        code->code.Push(SND_OP_END);
        RiffReleaseChunk(riff, SND_SCRIPT_CHUNK_CODE);
    }
    return HandleCreate(code, "HSndScriptCode", SND_KEY_SCRIPT_CODE);
}

bool SndScriptCodeGetFileName(HSndScriptCode code, u32 index, char16_t* buffer, u32 capacity) {
    return ResolveName(CodeOf(code), index, buffer, capacity);
}

u32 SndScriptCodeGetNameCount(HSndScriptCode code) {
    return CodeOf(code)->table.Count();
}

u32 SndScriptCodeGetSize(HSndScriptCode code) {
    return CodeOf(code)->code.Count();
}

// ---- Contexts --------------------------------------------------------------------------------------

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float* position3, float range,
                                         u32 flags) {
    CSndScriptCode* object = CodeOf(code);
    auto* c = new CSndScriptContext;
    // The context's own reference keeps the code alive even if the caller closes its handle while
    // the script runs.
    object->AddRef();
    c->code = object;
    // Only the flags in the mask are taken from the caller, and the channel starts as
    // CONTEXT_CHANNEL. These flags are restored after each play.
    c->initialFlags = (flags & CONTEXT_FLAG_MASK) | CONTEXT_CHANNEL;
    c->params.flags = c->initialFlags;
    for (int i = 0; i < 3; ++i) c->params.position[i] = position3[i];
    c->params.range = range;
    SndKeyValueTableInit(&c->values, VALUE_BUCKETS);
    return HandleCreate(c, "HSndScriptContext", SND_KEY_SCRIPT_CONTEXT);
}

// Keeps going until the script yields or ends. The result is the delay before the next run; while
// an ended script still holds sounds it is LINGER_MS, so that they are swept and closed in time.
u32 SndScriptContextRun(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    Sweep(c);
    const Array<u8>& code = c->code->code;
    const u32 size = code.Count();
    for (u32 counter = 1; c->pc < size; ++counter) {
        // Ends a script that loops without waiting, which would otherwise hang the caller.
        if (counter >= SND_SCRIPT_RUN_LIMIT) {
            c->pc = PC_ENDED;
            break;
        }
        const u8 op = code[c->pc];
        const u32 length = SndScriptInstructionLength(op);
        u32 next = c->pc + length;
        // Checked before Execute reads anything, so an operand cut off by the end of the code is
        // never read.
        if (length == 0 || next > size) {
            c->pc = PC_ENDED;
            break;
        }
        c->error = false;
        u32 ms = 0;
        if (Execute(c, op, code.Data() + c->pc + 1, &next, &ms) == Step::RETURN) {
            // Overrides the pc a wait has stored, so an instruction that failed cannot be resumed.
            if (c->error) c->pc = PC_ENDED;
            return ms;
        }
        c->pc = c->error ? PC_ENDED : next;
    }
    return Holding(c) ? LINGER_MS : 0;
}

// Sounds get the fade time, while held music is closed without one. Nothing is held afterwards, so
// the next run returns 0.
void SndScriptContextStop(HSndScriptContext context, u32 fadeMs) {
    CSndScriptContext* c = ContextOf(context);
    c->pc = PC_ENDED;
    for (HSound s : c->sounds) SndStop(s, fadeMs);
    CloseHeld(c);
}

void SndScriptContextSetPosition(HSndScriptContext context, const float* position3) {
    CSndScriptContext* c = ContextOf(context);
    // Kept in params as well, so sounds played later start at the new place.
    for (int i = 0; i < 3; ++i) c->params.position[i] = position3[i];
    for (HSound s : c->sounds) SndSetPosition(s, position3);
}

// Reaches only what is held now; sounds the script plays later do not get this volume.
void SndScriptContextSetVolume(HSndScriptContext context, float volume) {
    CSndScriptContext* c = ContextOf(context);
    for (HSound s : c->sounds) SndSetSoundVolume(s, volume);
    if (c->music) SndMusicSetVolume(c->music, volume);
}

// Reading clears the signal, so each raise is reported once, and several raises between two calls
// count as one.
bool SndScriptContextTakeRoomSignal(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    const bool raised = c->roomSignal != 0;
    c->roomSignal = 0;
    return raised;
}

i32 SndScriptContextGetRoomPreset(HSndScriptContext context) {
    return ContextOf(context)->roomPreset;
}

// Gives the first level that is not zero, which need not be the loudest, and the order of the
// sounds can change when Sweep removes one.
float SndScriptContextGetLevel(HSndScriptContext context) {
    for (HSound s : ContextOf(context)->sounds)
        if (const float level = SndGetSoundLevel(s); level != 0.0f) return level;
    return 0.0f;
}

void SndScriptContextSetValue(HSndScriptContext context, u32 key, u32 value) {
    SndKeyValueSet(&ContextOf(context)->values, key, value);
}

// Restarts the script from its first instruction with a cleared stack and variables. The key
// values, the play settings and the room preset survive.
void SndScriptContextReset(HSndScriptContext context) {
    CSndScriptContext* c = ContextOf(context);
    CloseHeld(c);
    c->pc = 0;
    c->count = 0;
    std::memset(c->stack, 0, sizeof c->stack);
    std::memset(c->vars, 0, sizeof c->vars);
}

const SndParams* SndScriptContextParamsForTest(HSndScriptContext context) {
    return &ContextOf(context)->params;
}
u32 SndScriptContextSoundCountForTest(HSndScriptContext context) {
    return ContextOf(context)->sounds.Count();
}
u32 SndScriptContextPcForTest(HSndScriptContext context) {
    return ContextOf(context)->pc;
}
