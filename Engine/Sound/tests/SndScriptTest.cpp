// Sound scripts: the code object read from a chunk file, and contexts running it on the recording
// device.
#include <climits>
#include <functional>
#include <set>

#include "Base/rtl/File.h"
#include "Base/rtl/Random.h"
#include "Base/rtl/Riff.h"
#include "Engine/Sound/SndInternal.h"
#include "Engine/Sound/tests/SndTestFixture.h"
#include "Engine/Sound/tests/support/SndScriptWriter.h"

namespace sndtest {
namespace {

// The position a context reports once its script has ended, be it by an end instruction, an error
// or the instruction limit.
constexpr u32 ENDED = 0xFFFFFFFF;
constexpr u32 RESULT = 0x5E5E0001;  // the global value scripts report through

// Reads the code object from a file held in memory. The chunk reader is closed before the code is
// used, so the code object must have taken what it needs by then; the caller closes the code.
HSndScriptCode CodeOf(const std::vector<u8>& file, const std::u16string& name) {
    HRiff riff = RiffOpen(0, static_cast<u32>(file.size()), file.data());
    EXPECT_TRUE(riff);
    HSndScriptCode code = SndScriptCodeCreate(name.c_str(), riff);
    HandleClose(riff);
    return code;
}

std::u16string IdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS] = {};
    FileIdToName(id, name);
    return name;
}

// Collects names until an index is refused. An empty name is still a valid entry and does not stop
// the loop, but a name too long for the buffer would.
std::vector<std::u16string> Names(HSndScriptCode code) {
    std::vector<std::u16string> out;
    char16_t buffer[SND_SCRIPT_NAME_CHARS];
    for (u32 i = 0; SndScriptCodeGetFileName(code, i, buffer, SND_SCRIPT_NAME_CHARS); ++i)
        out.emplace_back(buffer);
    return out;
}

// Lays the text out as it stands in a file: two bytes for each unit, the low one first.
std::vector<u8> Words(const std::u16string& text) {
    std::vector<u8> out;
    for (char16_t c : text) {
        out.push_back(static_cast<u8>(c));
        out.push_back(static_cast<u8>(c >> 8));
    }
    return out;
}

// Names in a block are separated by zeros. The explicit lengths such as 12 are needed because the
// texts contain zeros themselves, and a string built from the bare literal would stop at the first
// one.
TEST(SndScriptCode, NameBlocks) {
    struct Case {
        const char* what;
        std::vector<u8> block;
        std::vector<std::u16string> names;
    } cases[] = {
        {"terminated", Words(std::u16string(u"a.wav\0b.wav\0", 12)), {u"a.wav", u"b.wav"}},
        {"odd size drops the last byte",
         [] {
             auto w = Words(std::u16string(u"ab\0", 3));
             // Three whole units plus one byte make 7 bytes. The lone byte can't form a unit and
             // must not show up as a name.
             w.push_back('c');
             return w;
         }(),
         {u"ab"}},
        {"no final terminator", Words(u"one"), {u"one"}},
        {"empty string between two zeros", Words(std::u16string(u"x\0\0y\0", 5)), {u"x", u"", u"y"}},
    };
    for (const Case& c : cases) {
        // The script is given an id name, so the names come back bare, with no folder put in front
        // of them.
        HSndScriptCode code = CodeOf(SndScriptFileRaw(c.block, {SND_OP_END}), IdName(77));
        EXPECT_EQ(Names(code), c.names) << c.what;
        HandleClose(code);
    }
}

TEST(SndScriptCode, IdNamesKeepNamesAsTheyArePathsJoinToTheFolder) {
    const std::vector<u8> file = SndScriptFile({u"rain.wav"}, {SND_OP_END});
    HSndScriptCode byId = CodeOf(file, IdName(1234));
    // A script known by its id has no folder, so the name stays as it was written. A script known
    // by its path has its own file name replaced by the sound's.
    EXPECT_EQ(Names(byId), std::vector<std::u16string>{u"rain.wav"});
    HSndScriptCode byPath = CodeOf(file, u"\\snd\\amb\\wind.scr");
    EXPECT_EQ(Names(byPath), std::vector<std::u16string>{u"\\snd\\amb\\rain.wav"});
    char16_t small[12];
    // The joined path has 17 characters and does not fit in 12, so the call fails instead of
    // handing out a shortened name that might belong to another file.
    EXPECT_FALSE(SndScriptCodeGetFileName(byPath, 0, small, 12));  // would be cut
    // The table holds one name, so index 1 fails whatever the size of the buffer.
    EXPECT_FALSE(SndScriptCodeGetFileName(byPath, 1, small, 12));
    HandleClose(byId);
    HandleClose(byPath);
}

TEST(SndScriptCode, CodeGetsOneEndInstructionAndNoCodeChunkStaysEmpty) {
    HSndScriptCode code = CodeOf(SndScriptFile({u"a"}, SndAsm{}.Push(1).Op(SND_OP_DROP).code), IdName(5));
    // A push takes 5 bytes and a drop 1; the end instruction added at load makes 7.
    EXPECT_EQ(SndScriptCodeGetSize(code), 7u);
    HSndScriptCode none = CodeOf(SndScriptFile({u"a"}, {}, true, false), IdName(5));
    // Without a code chunk no end is added either, so the size is 0 and not 1. The names are read
    // all the same.
    EXPECT_EQ(SndScriptCodeGetSize(none), 0u);
    EXPECT_EQ(SndScriptCodeGetNameCount(none), 1u);
    HandleClose(code);
    HandleClose(none);
}

TEST(SndScriptCode, InstructionLengths) {
    for (u32 op = 0; op < 256; ++op) {
        // Two bytes are an opcode with a one-byte operand, five an opcode with a 32-bit value,
        // three an opcode with a 16-bit jump target. From 48 on a length of 0 marks an opcode that
        // does not exist.
        const u32 expected = op <= 1 ? 2 : op == 2 ? 5 : (op >= 7 && op <= 9) ? 3 : op < 48 ? 1 : 0;
        EXPECT_EQ(SndScriptInstructionLength(static_cast<u8>(op)), expected) << op;
    }
}

// Contexts run on the recording device; the script's sounds are real files in the home folder.
class SndScriptTest : public SndPlayFixture {
protected:
    std::u16string m_script;  // the script's own name: its folder holds the sound files
    std::vector<HSndScriptCode> m_codes;
    std::vector<HSndScriptContext> m_contexts;

    // a.mp3 has real content because scripts play it. s.scr stays empty: its path is what matters,
    // since the code itself is handed over from memory.
    void SetUp() override {
        SndPlayFixture::SetUp();
        WriteFile("a.mp3", Mono());
        m_script = WriteFile("s.scr", {});
    }
    // Contexts are closed before the code they were created from.
    void TearDown() override {
        for (HSndScriptContext c : m_contexts) HandleClose(c);
        for (HSndScriptCode c : m_codes) HandleClose(c);
        SndPlayFixture::TearDown();
    }
    // Builds the code under the name of s.scr and creates a context on it, without running it. The
    // default name table has one entry, so index 0 plays a.mp3 and index 1 is out of range. Both
    // handles belong to the fixture.
    HSndScriptContext Start(const SndAsm& code, std::vector<std::u16string> names = {u"a.mp3"},
                            u32 flags = 0) {
        m_codes.push_back(CodeOf(SndScriptFile(names, code.code), m_script));
        const float at[3] = {1, 2, 3};
        m_contexts.push_back(SndScriptContextCreate(m_codes.back(), at, 0, flags));
        return m_contexts.back();
    }
    static std::vector<SndCall> Creates() { return SndRecordedCalls("SndCreate"); }
};

TEST_F(SndScriptTest, WaitThenEnd) {
    HSndScriptContext c = Start(SndAsm{}.Push(1000).Op(SND_OP_WAIT).Op(SND_OP_END));
    // A run returns the number of milliseconds until it wants to run again, and 0 when the script
    // is over and holds nothing.
    EXPECT_EQ(SndScriptContextRun(c), 1000u);
    EXPECT_EQ(SndScriptContextRun(c), 0u);
}

TEST_F(SndScriptTest, WaitOutsideItsRangeEndsTheScriptAndReturnsOne) {
    for (i32 ms : {0, 300001, -1}) {
        HSndScriptContext c =
            Start(SndAsm{}.Push(ms).Op(SND_OP_WAIT).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL));
        SndSetGlobalValue(RESULT, 0);
        // A bad wait does not end the context within the same run: it returns 1, the shortest wait
        // there is, with the script already at its end. The run after that returns 0, and the
        // store behind the wait is never reached.
        EXPECT_EQ(SndScriptContextRun(c), 1u) << ms;
        EXPECT_EQ(SndScriptContextPcForTest(c), ENDED) << ms;
        EXPECT_EQ(SndScriptContextRun(c), 0u) << ms;
        EXPECT_EQ(SndGetGlobalValue(RESULT), 0u) << ms;
    }
}

TEST_F(SndScriptTest, FallingOffTheEndRunsTheAppendedEnd) {
    HSndScriptContext c = Start(SndAsm{}.Push(4).Push(RESULT).Op(SND_OP_SET_GLOBAL));
    // The code closes with a store and no end of its own. Without the end added at load, the run
    // would read past the code.
    EXPECT_EQ(SndScriptContextRun(c), 0u);
    EXPECT_EQ(SndGetGlobalValue(RESULT), 4u);
    EXPECT_EQ(SndScriptContextPcForTest(c), ENDED);
}

TEST_F(SndScriptTest, ImmediatesAndJumpTargetsAreLittleEndianAndUnaligned) {
    SndAsm a;
    a.Push(9).Op(SND_OP_DROP).Op(SND_OP_FILTER);  // odd offsets from here on
    // The push, the drop and the filter take 5 + 1 + 1 = 7 bytes, so the jump starts at an odd
    // offset and its target and the values after it are unaligned.
    const u32 jump = a.Here();
    a.Jump(SND_OP_JUMP, 0).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).Op(SND_OP_END);
    // The target is not known until the code to be skipped has been written, so it is filled in
    // afterwards. A jump to the wrong place would store 1 or stop at the end instruction.
    a.JumpAt(jump, a.Here());
    a.Push(0x12345678).Push(RESULT).Op(SND_OP_SET_GLOBAL);
    HSndScriptContext c = Start(a);
    EXPECT_EQ(jump % 2, 1u);
    EXPECT_EQ(SndScriptContextRun(c), 0u);
    // Each byte of this value differs, so any mistake in the byte order would show.
    EXPECT_EQ(SndGetGlobalValue(RESULT), 0x12345678u);
}

TEST_F(SndScriptTest, InvalidOpcodesOperandsPastTheEndAndJumpsBeyondEndTheScript) {
    // 48 is the first opcode that does not exist, and 500 lies far beyond the few bytes of code.
    // In both cases a store of 1 follows, which would betray a script that carried on.
    std::vector<u8> cases[] = {
        SndAsm{}.Op(48).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
        SndAsm{}.Jump(SND_OP_JUMP, 500).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
    };
    for (const auto& code : cases) {
        SndSetGlobalValue(RESULT, 0);
        HSndScriptContext c = Start(SndAsm{code});
        EXPECT_EQ(SndScriptContextRun(c), 0u);
        EXPECT_EQ(SndGetGlobalValue(RESULT), 0u);
    }
    // A push whose immediate is cut by the end of the code: the appended end is read as an operand.
    HSndScriptContext cut = Start(SndAsm{{SND_OP_PUSH, 1, 2}});
    EXPECT_EQ(SndScriptContextRun(cut), 0u);
    EXPECT_EQ(SndScriptContextPcForTest(cut), ENDED);
}

TEST_F(SndScriptTest, ALoopWithoutAYieldEndsAfter499InstructionsWhileItsSoundPlays) {
    SndAsm a;
    // These two instructions run once. The loop behind them has seven, so the limit of 499 allows
    // exactly 71 rounds.
    a.Push(0).Op(SND_OP_PLAY);
    const u16 loop = a.Here();
    // Storing to the variable leaves the value on the stack, and the store to the global then
    // takes it from there. The stack is as empty after a round as before it, so the instruction
    // limit ends the script and not a stack overflow.
    a.Var(SND_OP_PUSH_VAR, 0)
        .Push(1)
        .Op(SND_OP_ADD)
        .Var(SND_OP_STORE_VAR, 0)
        .Push(RESULT)
        .Op(SND_OP_SET_GLOBAL);
    a.Jump(SND_OP_JUMP, loop);
    HSndScriptContext c = Start(a);
    // The script is over but its sound is still playing, so the context stays alive and asks to be
    // run again in 100 ms, the same on each later run.
    EXPECT_EQ(SndScriptContextRun(c), 100u);
    EXPECT_EQ(SndGetGlobalValue(RESULT), 71u);  // (499 - 2) / 7 rounds of the loop
    EXPECT_EQ(SndScriptContextPcForTest(c), ENDED);
    EXPECT_EQ(SndScriptContextSoundCountForTest(c), 1u);
    EXPECT_EQ(SndScriptContextRun(c), 100u);
}

TEST_F(SndScriptTest, WaitForSilenceContinuesAtOnceWithNothingHeldAndWaitsWhileASoundPlays) {
    HSndScriptContext idle =
        Start(SndAsm{}.Op(SND_OP_WAIT_SILENCE).Push(3).Push(RESULT).Op(SND_OP_SET_GLOBAL));
    // No sound is held, so the wait costs no time: the code behind it runs in the same call and
    // the script ends.
    EXPECT_EQ(SndScriptContextRun(idle), 0u);
    EXPECT_EQ(SndGetGlobalValue(RESULT), 3u);

    HSndScriptContext busy = Start(
        SndAsm{}.Push(0).Op(SND_OP_PLAY).Op(SND_OP_WAIT_SILENCE).Push(5).Push(RESULT).Op(SND_OP_SET_GLOBAL));
    EXPECT_EQ(SndScriptContextRun(busy), 500u);
    EXPECT_EQ(SndScriptContextRun(busy), 500u);
    // Still the value of the idle script above, which shows that the busy one has not passed its
    // wait.
    EXPECT_EQ(SndGetGlobalValue(RESULT), 3u);
    // A stop with a fade of 0 drops the held sound at once, and nothing is left to wait for.
    SndScriptContextStop(busy, 0);
    EXPECT_EQ(SndScriptContextRun(busy), 0u);
}

TEST_F(SndScriptTest, RandomExcludingAValue) {
    // The draw is the first number taken from the range, prev the one to avoid. If they are equal
    // the result moves on from there: 2 of 1 to 3 becomes 3, and 3 wraps round to 1. Of 1 to 5
    // with 3 excluded the tests accept 4, 5 or 1. A prev outside the range leaves the draw alone,
    // and a range of one value can give nothing else.
    struct Case {
        i32 a, b, prev, draw;
        std::set<i32> results;
    } cases[] = {
        {1, 3, 2, 2, {3}},       {1, 3, 3, 3, {1}}, {3, 1, 3, 3, {1}},
        {1, 5, 3, 3, {4, 5, 1}}, {1, 3, 7, 2, {2}}, {4, 4, 4, 4, {4}},
    };
    for (const Case& k : cases) {
        const i32 lo = std::min(k.a, k.b), hi = std::max(k.a, k.b);
        // Looks for up to 20 seeds whose first draw is the one the row needs. This depends on the
        // instruction making its first draw over the same range, from the lower to the upper
        // bound.
        for (u32 seed = 1, hits = 0; seed < 2000 && hits < 20; ++seed) {
            RandomPm probe{};
            RandomPmSeed(&probe, seed);
            if (static_cast<i32>(RandomPmRange(&probe, lo, hi)) != k.draw) continue;
            ++hits;
            // The script's generator gets the seed just tried on the probe, so its first draw is
            // known before the script runs.
            RandomPmSeed(SndGetScriptRandom(), seed);
            HSndScriptContext c = Start(SndAsm{}
                                            .Push(k.prev)
                                            .Push(k.a)
                                            .Push(k.b)
                                            .Op(SND_OP_RANDOM_OTHER)
                                            .Push(RESULT)
                                            .Op(SND_OP_SET_GLOBAL));
            SndScriptContextRun(c);
            EXPECT_TRUE(k.results.count(static_cast<i32>(SndGetGlobalValue(RESULT))))
                << k.a << " " << k.b << " " << k.prev;
        }
    }
}

TEST_F(SndScriptTest, APlayOutsideTheNameTableEndsTheScriptAndRestoresTheFlags) {
    HSndScriptContext c = Start(SndAsm{}
                                    .Push(50)
                                    .Op(SND_OP_VOLUME)
                                    .Push(1)
                                    .Op(SND_OP_PLAY)
                                    .Push(1)
                                    .Push(RESULT)
                                    .Op(SND_OP_SET_GLOBAL));
    SndSetGlobalValue(RESULT, 0);
    EXPECT_EQ(SndScriptContextRun(c), 0u);
    EXPECT_EQ(SndGetGlobalValue(RESULT), 0u);
    // The volume instruction had set 0x80 in the flags. The failed play takes that back, so the
    // flags are those of a fresh context.
    EXPECT_EQ(SndScriptContextParamsForTest(c)->flags, 1u);
    // The index is checked before a sound is created: the table has one name, and 1 is the second.
    EXPECT_TRUE(Creates().empty());
}

TEST_F(SndScriptTest, SettingsApplyToOnePlayOnly) {
    // Calls recorded earlier would shift the indices used below.
    SndRecordedCalls().clear();
    HSndScriptContext c = Start(SndAsm{}
                                    .Push(50)
                                    .Op(SND_OP_VOLUME)
                                    .Push(-50)
                                    .Op(SND_OP_PAN)
                                    .Push(150)
                                    .Op(SND_OP_PITCH)
                                    .Push(10)
                                    .Op(SND_OP_RANGE)
                                    .Push(0)
                                    .Op(SND_OP_PLAY)
                                    .Push(0)
                                    .Op(SND_OP_PLAY),
                                {u"a.mp3"}, 0x2000);
    SndScriptContextRun(c);
    const auto calls = Creates();
    ASSERT_EQ(calls.size(), 2u);
    const SndParams& first = calls[0].params;
    // 0x80 stands for a volume given, 0x100 for a pan and 0x200 for a pitch; 1 is set in a fresh
    // context too. The other bits of the mask must be clear.
    EXPECT_EQ(first.flags & 0x38F, 0x381u);
    EXPECT_EQ(first.volumeOffset, SndLinearToMb(0.5f));
    EXPECT_FLOAT_EQ(first.pan, -0.5f);
    EXPECT_FLOAT_EQ(first.pitch, 1.5f);
    // The script gives the range as 10 and the sound gets 120, so the instruction multiplies by
    // 12.
    EXPECT_FLOAT_EQ(first.range, 120.0f);
    // The second play has just the starting flags, 0x2000 and 1. The settings made before the
    // first play were used up by it.
    EXPECT_EQ(calls[1].params.flags, 0x2001u);
    std::u16string home(m_home.path.begin(), m_home.path.end());
    // Names joined to the script's folder come out with backslashes, so the home path is put in
    // the same form before the two are compared.
    for (char16_t& ch : home)
        if (ch == u'/') ch = u'\\';
    EXPECT_EQ(calls[1].file.substr(0, home.size()), home);
}

TEST_F(SndScriptTest, StackMisuseYieldsItsSubstituteAndEndsTheScript) {
    SndAsm overflow;
    // Thirty-three pushes overfill the stack. The values do not matter here, only their number.
    for (int i = 0; i < 33; ++i) overflow.Push(i);
    // In turn: a drop from an empty stack, a variable index of 40, an addition without operands, a
    // pan of 300, a channel of 5 and the overfull stack. Each is followed by a store of 1 that
    // must not happen.
    const std::vector<u8> cases[] = {
        SndAsm{}.Op(SND_OP_DROP).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
        SndAsm{}.Var(SND_OP_PUSH_VAR, 40).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
        SndAsm{}.Op(SND_OP_ADD).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
        SndAsm{}.Push(300).Op(SND_OP_PAN).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
        SndAsm{}.Push(5).Op(SND_OP_CHANNEL_CHECK).Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
        SndAsm{overflow}.Push(1).Push(RESULT).Op(SND_OP_SET_GLOBAL).code,
    };
    for (const auto& code : cases) {
        SndSetGlobalValue(RESULT, 0);
        HSndScriptContext c = Start(SndAsm{code});
        EXPECT_EQ(SndScriptContextRun(c), 0u);
        EXPECT_EQ(SndGetGlobalValue(RESULT), 0u);
        EXPECT_EQ(SndScriptContextPcForTest(c), ENDED);
    }
    // A pop from the empty stack of a fresh context reads 0: global 0 is set to 0 before the end.
    HSndScriptContext c = Start(SndAsm{}.Op(SND_OP_SET_GLOBAL));
    // Set to something other than 0 first, as a store of 0 could not be told from no store
    // otherwise.
    SndSetGlobalValue(0, 9);
    EXPECT_EQ(SndScriptContextRun(c), 0u);
    EXPECT_EQ(SndGetGlobalValue(0), 0u);
}

TEST_F(SndScriptTest, EnvelopePointsKeepTimeOrderAndStartAtZero) {
    HSndScriptContext c = Start(SndAsm{}
                                    .Push(0)
                                    .Push(-100)
                                    .Op(SND_OP_VOLUME_POINT)
                                    .Push(500)
                                    .Push(-200)
                                    .Op(SND_OP_VOLUME_POINT)
                                    .Push(300)
                                    .Push(-300)
                                    .Op(SND_OP_VOLUME_POINT)
                                    .Push(250)
                                    .Push(50)
                                    .Op(SND_OP_PAN_POINT)
                                    .Push(1)
                                    .Op(SND_OP_WAIT));
    SndScriptContextRun(c);
    const SndParams* p = SndScriptContextParamsForTest(c);
    // The third point, at 300 ms, comes after one at 500 and is dropped, since the points must not
    // go back in time. The first point is at 0 already, so no other is added.
    ASSERT_EQ(p->volumeEnvelope.points.Count(), 2u);
    EXPECT_EQ(p->volumeEnvelope.points.Data()[1].timeMs, 500u);
    EXPECT_EQ(p->volumeEnvelope.points.Data()[1].value, -200);
    // One point was given, at 250 ms. An envelope has to start at 0, so a point with the same
    // value of 0.5 is put in front.
    ASSERT_EQ(p->panEnvelope.points.Count(), 2u);
    EXPECT_EQ(p->panEnvelope.points.Data()[0].timeMs, 0u);
    EXPECT_FLOAT_EQ(p->panEnvelope.points.Data()[0].value, 0.5f);
    EXPECT_EQ(p->panEnvelope.points.Data()[1].timeMs, 250u);
    // Bits 0x80000 and 0x200000 tell that a volume and a pan envelope exist. The plain volume and
    // pan bits, 0x80 and 0x100, are set along with them.
    EXPECT_EQ(p->flags & 0x280180u, 0x280180u);
}

// The instructions no other test reaches, one row each: the code, the flags the context starts
// with, what the game's side holds before the run, and what the run must leave.
TEST_F(SndScriptTest, InstructionTable) {
    using Check = std::function<void(HSndScriptContext)>;
    // The global holds an unsigned value; the cast lets a row state a negative result as such. The
    // wanted number is captured by value because the check runs long after this helper has
    // returned.
    const auto result = [](i32 want) {
        return Check([want](HSndScriptContext) { EXPECT_EQ(static_cast<i32>(SndGetGlobalValue(RESULT)), want); });
    };
    const auto flags = [](u32 mask, u32 want) {
        return Check([=](HSndScriptContext c) { EXPECT_EQ(SndScriptContextParamsForTest(c)->flags & mask, want); });
    };
    // Code that leaves its top of stack in RESULT.
    const auto report = [](SndAsm& a) { return a.Push(static_cast<i32>(RESULT)).Op(SND_OP_SET_GLOBAL); };
    // Jumps over a store of 1 to a store of 2 when taken.
    const auto branch = [&](u8 op, i32 condition) {
        // The result tells the way taken: 1 when the code fell through, 2 when it jumped. The end
        // between the two stores keeps a fall-through from running into the second.
        SndAsm a;
        a.Push(condition);
        const u32 jump = a.Here();
        a.Jump(op, 0);
        // The returned copy is thrown away on purpose: report appends to the object it is given,
        // and that is what counts here.
        report(a.Push(1));
        a.Op(SND_OP_END);
        a.JumpAt(jump, a.Here());
        return SndAsm{report(a.Push(2))};
    };
    // Works out ahead what the random instruction will draw. The row gives the script's generator
    // the same seed, 77, and pushes the bounds the other way round, 9 before 3, so the result also
    // shows that their order does not matter.
    RandomPm probe{};
    RandomPmSeed(&probe, 77);
    const i32 drawn = static_cast<i32>(RandomPmRange(&probe, 3, 9));
    // Music started by a row from the game's side. The table refers to it by reference, so it is
    // filled before the run and closed and cleared after the row.
    HMusic queued = nullptr;
    const auto PlayMusic = [&] {
        // The script's path ends in the five characters of s.scr. Cutting them off leaves the
        // folder, in which a.mp3 lies.
        const SndParams params{};
        return SndMusicCreate(m_script.substr(0, m_script.size() - 5).append(u"a.mp3").c_str(), &params);
    };
    // One test case. The before step runs ahead of the context's creation, and the check comes
    // after a single run but before the stop, so it can still look at the context's settings.
    struct Row {
        const char* what;
        SndAsm code;
        u32 initialFlags;
        std::function<void()> before;
        Check check;
    } rows[] = {
        {"5 subtracts, wrapping", report(SndAsm{}.Push(INT32_MIN).Push(1).Op(SND_OP_SUB)), 0, {}, result(INT32_MAX)},
        {"6 less, signed", report(SndAsm{}.Push(-1).Push(1).Op(SND_OP_LESS)), 0, {}, result(1)},
        {"6 not less", report(SndAsm{}.Push(1).Push(-1).Op(SND_OP_LESS)), 0, {}, result(0)},
        {"28 equal", report(SndAsm{}.Push(7).Push(7).Op(SND_OP_EQUAL)), 0, {}, result(1)},
        {"28 not equal", report(SndAsm{}.Push(7).Push(-7).Op(SND_OP_EQUAL)), 0, {}, result(0)},
        {"40 differs", report(SndAsm{}.Push(7).Push(8).Op(SND_OP_NOT_EQUAL)), 0, {}, result(1)},
        {"40 same", report(SndAsm{}.Push(8).Push(8).Op(SND_OP_NOT_EQUAL)), 0, {}, result(0)},
        {"7 jumps on zero", branch(SND_OP_JUMP_ZERO, 0), 0, {}, result(2)},
        {"7 falls through otherwise", branch(SND_OP_JUMP_ZERO, -5), 0, {}, result(1)},
        {"8 jumps on non-zero", branch(SND_OP_JUMP_NONZERO, -5), 0, {}, result(2)},
        {"8 falls through on zero", branch(SND_OP_JUMP_NONZERO, 0), 0, {}, result(1)},
        {"12 draws in either order", report(SndAsm{}.Push(9).Push(3).Op(SND_OP_RANDOM)), 0,
         [] { RandomPmSeed(SndGetScriptRandom(), 77); }, result(drawn)},
        {"17 mode 1", SndAsm{}.Push(1).Op(SND_OP_3D_MODE), 0, {}, flags(0x1C00, 0x1400)},
        {"17 mode 2", SndAsm{}.Push(2).Op(SND_OP_3D_MODE), 0, {}, flags(0x1C00, 0x1C00)},
        {"17 mode 3 is ignored", SndAsm{}.Push(3).Op(SND_OP_3D_MODE), 0, {}, flags(0x1C00, 0)},
        {"17 ignored once a pan is given", SndAsm{}.Push(0).Op(SND_OP_PAN).Push(1).Op(SND_OP_3D_MODE), 0, {},
         flags(0x1D00, 0x100)},
        {"22 pitch envelope point", SndAsm{}.Push(100).Push(150).Op(SND_OP_PITCH_POINT), 0, {},
         [](HSndScriptContext c) {
             const SndParams* p = SndScriptContextParamsForTest(c);
             EXPECT_EQ(p->flags & 0x100200u, 0x100200u);
             // One point was given, at 100 ms, so one at 0 was put in front, as the volume and pan
             // envelopes do.
             ASSERT_EQ(p->pitchEnvelope.points.Count(), 2u);
             EXPECT_EQ(p->pitchEnvelope.points.Data()[0].timeMs, 0u);
             EXPECT_EQ(p->pitchEnvelope.points.Data()[1].timeMs, 100u);
             EXPECT_FLOAT_EQ(p->pitchEnvelope.points.Data()[1].value, 1.5f);
         }},
        {"22 pitch above 2 takes the lower bound", SndAsm{}.Push(0).Push(900).Op(SND_OP_PITCH_POINT), 0, {},
         [](HSndScriptContext c) {
             const SndParams* p = SndScriptContextParamsForTest(c);
             // A point at 0 needs nothing in front of it. 900 percent is a pitch of 9, and a value
             // out of range becomes 0.2, not the nearer bound of 2.
             ASSERT_EQ(p->pitchEnvelope.points.Count(), 1u);
             EXPECT_FLOAT_EQ(p->pitchEnvelope.points.Data()[0].value, 0.2f);
         }},
        {"23 millibels", SndAsm{}.Push(-300).Op(SND_OP_VOLUME_MB), 0, {},
         [](HSndScriptContext c) {
             EXPECT_EQ(SndScriptContextParamsForTest(c)->volumeOffset, -300);
             // The same bit as for a volume given in percent: both instructions write the one
             // volume offset.
             EXPECT_EQ(SndScriptContextParamsForTest(c)->flags & 0x80u, 0x80u);
         }},
        {"23 below -10000 takes -10000", SndAsm{}.Push(-20000).Op(SND_OP_VOLUME_MB), 0, {},
         [](HSndScriptContext c) { EXPECT_EQ(SndScriptContextParamsForTest(c)->volumeOffset, -10000); }},
        {"23 above 0 takes -10000 too", SndAsm{}.Push(5).Op(SND_OP_VOLUME_MB), 0, {},
         [](HSndScriptContext c) { EXPECT_EQ(SndScriptContextParamsForTest(c)->volumeOffset, -10000); }},
        {"25 music mode", report(SndAsm{}.Op(SND_OP_MUSIC_MODE)), 0, [] { SndSetMusic(4, 9); }, result(4)},
        {"32 sets the mode and clears the id", SndAsm{}.Push(6).Op(SND_OP_SET_MUSIC), 0, [] { SndSetMusic(1, 9); },
         [](HSndScriptContext) {
             // The row sets mode 1 and id 9 first, so both numbers have to change for the check to
             // hold.
             EXPECT_EQ(SndGetMusicMode(), 6u);
             EXPECT_EQ(SndGetMusicId(), 0u);
         }},
        {"33 the priority flag", report(SndAsm{}.Op(SND_OP_PRIORITY)), 0x2001, {}, result(0x2000)},
        {"33 without it", report(SndAsm{}.Op(SND_OP_PRIORITY)), 0x0001, {}, result(0)},
        {"34 music id", report(SndAsm{}.Op(SND_OP_MUSIC_ID)), 0, [] { SndSetMusic(0, 0x1234); }, result(0x1234)},
        {"26 starts music, three values dropped",
         report(SndAsm{}.Push(1).Push(2).Push(3).Push(0).Op(SND_OP_MUSIC).Op(SND_OP_MUSIC_PLAYING)), 0, {},
         [](HSndScriptContext c) {
             // The music counts as playing in the same run that started it, before an update has
             // let it sound.
             EXPECT_EQ(SndGetGlobalValue(RESULT), 1u);
             EXPECT_EQ(SndMusicCountForTest(), 1u);
             EXPECT_EQ(SndScriptContextPcForTest(c), ENDED);
         }},
        {"26 outside the name table fails", report(SndAsm{}.Push(1).Push(2).Push(3).Push(5).Op(SND_OP_MUSIC)), 0,
         [] { SndSetGlobalValue(RESULT, 0); }, [](HSndScriptContext) { EXPECT_EQ(SndMusicCountForTest(), 0u); }},
        // The script's piece waits behind the one playing: a stop drops it and stops the other.
        {"31 stops all music at once", SndAsm{}.Push(0).Push(0).Push(0).Push(0).Op(SND_OP_MUSIC).Op(SND_OP_MUSIC_STOP),
         0, [&] { queued = PlayMusic(); },
         [](HSndScriptContext) { EXPECT_EQ(SndMusicCountForTest(), 1u); }},
        {"38 fades all music over at most 3500 ms", SndAsm{}.Push(5000).Op(SND_OP_MUSIC_FADE), 0,
         [&] { queued = PlayMusic(); },
         [&](HSndScriptContext) { EXPECT_EQ(SndMusicGetFadeTimeForTest(queued), 3500u); }},
        {"41 fades a volume channel", SndAsm{}.Push(250).Push(40).Push(2).Op(SND_OP_FADE_CHANNEL), 0, {},
         [](HSndScriptContext) {
             const SndFader f = SndGetFader(2);
             // The script pushes time, percentage and channel in that order, so 40 becomes a
             // target level of 0.4 and 250 the length of the fade.
             EXPECT_FLOAT_EQ(f.to, 0.4f);
             EXPECT_EQ(f.endMs - f.startMs, 250u);
             EXPECT_EQ(f.fading, 1);
         }},
        {"41 on no such channel ends the script",
         report(SndAsm{}.Push(250).Push(40).Push(5).Op(SND_OP_FADE_CHANNEL).Push(1)), 0,
         [] { SndSetGlobalValue(RESULT, 0); }, result(0)},
        {"42 fades the occlusion level", SndAsm{}.Push(300).Push(25).Op(SND_OP_FADE_OCCLUSION), 0, {},
         [](HSndScriptContext) {
             const SndFader f = SndGetOcclusionFader();
             // The time is pushed before the percentage here as well: 25 becomes 0.25, reached
             // after 300 ms.
             EXPECT_FLOAT_EQ(f.to, 0.25f);
             EXPECT_EQ(f.endMs - f.startMs, 300u);
         }},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A value no row expects, so a script that stores nothing fails its check. Rows that
        // expect no store set the global to 0 themselves in the before step.
        SndSetGlobalValue(RESULT, 0x7777);
        if (row.before) row.before();
        HSndScriptContext c = Start(row.code, {u"a.mp3"}, row.initialFlags);
        SndScriptContextRun(c);
        row.check(c);
        SndScriptContextStop(c, 0);
        // The rows count living pieces from zero, so no music may pass from one row to the next.
        // Closing a handle alone lets its piece fade, hence the stop and the removal of all pieces
        // after it.
        if (queued) HandleClose(queued), queued = nullptr;
        SndMusicStopAll();
        SndMusicDestroyAll();
    }
}

TEST_F(SndScriptTest, EnvelopesBeyondTheirCapDropPointsWithOneLine) {
    SndAsm a;
    const u16 loop = a.Here();
    // Each round adds a point at time 0, so equal times are allowed, and the wait of 1 ms ends the
    // run before the instruction limit matters.
    a.Push(0).Push(-1).Op(SND_OP_VOLUME_POINT).Push(1).Op(SND_OP_WAIT).Jump(SND_OP_JUMP, loop);
    HSndScriptContext c = Start(a);
    // The last ten rounds find the envelope full. The script has to go on regardless, with each
    // run still returning its wait of 1.
    for (u32 i = 0; i < SND_SCRIPT_ENVELOPE_CAP + 10; ++i) EXPECT_EQ(SndScriptContextRun(c), 1u);
    EXPECT_EQ(SndScriptContextParamsForTest(c)->volumeEnvelope.points.Count(), SND_SCRIPT_ENVELOPE_CAP);
    u32 lines = 0;
    for (const auto& l : g_log) lines += l.first == 1 && l.second.find(u"envelope") != std::u16string::npos;
    // Ten points were dropped but one line was written, so a looping script can't flood the log.
    EXPECT_EQ(lines, 1u);
}

TEST_F(SndScriptTest, MusicBitTestsTheBitOfItsLowFiveBits) {
    SndSetMusic(0, 2);
    // 33 & 31 is 1, so bit 1 of the music id is tested. The id is 2, which has that bit set, and
    // the script gets the bit in its place, 2, and not a plain 1.
    HSndScriptContext c = Start(SndAsm{}.Push(33).Op(SND_OP_MUSIC_BIT).Push(RESULT).Op(SND_OP_SET_GLOBAL));
    SndScriptContextRun(c);
    EXPECT_EQ(SndGetGlobalValue(RESULT), 2u);
}

TEST_F(SndScriptTest, ValuesCallbacksAndGlobals) {
    // Static, because the callback is a plain function pointer and its lambda can't capture
    // anything. It is set back to 0 on entry for repeated runs of the test.
    static u32 called = 0;
    called = 0;
    SndRegisterCallback([](u32 parameter) -> u32 { return called = parameter; }, 0xCA11, 42);
    // The wait at the start splits the script into two runs, so that the test can set value 0x77
    // on the living context in between.
    HSndScriptContext c = Start(SndAsm{}
                                    .Push(1)
                                    .Op(SND_OP_WAIT)
                                    .Push(0xCA11)
                                    .Op(SND_OP_CALLBACK)
                                    .Push(0x77)
                                    .Op(SND_OP_GET_VALUE)
                                    .Push(0x3A)
                                    .Push(0x78)
                                    .Op(SND_OP_SET_VALUE)
                                    .Push(0x78)
                                    .Op(SND_OP_GET_VALUE)
                                    .Op(SND_OP_ADD)
                                    .Push(RESULT)
                                    .Op(SND_OP_GET_GLOBAL)
                                    .Op(SND_OP_ADD)
                                    .Push(RESULT)
                                    .Op(SND_OP_SET_GLOBAL));
    SndScriptContextRun(c);
    SndScriptContextSetValue(c, 0x77, 0x100);
    SndSetGlobalValue(RESULT, 0x1000);
    SndScriptContextRun(c);
    // 42 was given when the callback was registered; the script passes no more than the number
    // 0xCA11.
    EXPECT_EQ(called, 42u);
    // The sum has one part from each source: 0x100 set from outside, 0x3A stored and read back by
    // the script, and 0x1000 from the global before the store overwrites it.
    EXPECT_EQ(SndGetGlobalValue(RESULT), 0x113Au);
    // The registration would otherwise outlast the test.
    SndUnregisterCallback(0xCA11);
}

TEST_F(SndScriptTest, APlayOnTheMusicChannelStartsMusic) {
    // The category puts its sounds on the music channel. That alone turns an ordinary play into a
    // piece of music, with no sound created and none held by the context.
    LoadCategories(u"[tune]\nSoundType=3\n");
    SndRecordedCalls().clear();
    HSndScriptContext c = Start(SndAsm{}
                                    .Push(static_cast<i32>(SndCategoryIdOfName(u"tune")))
                                    .Op(SND_OP_CATEGORY)
                                    .Push(0)
                                    .Op(SND_OP_PLAY)
                                    .Op(SND_OP_MUSIC_PLAYING)
                                    .Push(RESULT)
                                    .Op(SND_OP_SET_GLOBAL));
    SndScriptContextRun(c);
    EXPECT_EQ(SndScriptContextSoundCountForTest(c), 0u);
    EXPECT_TRUE(Creates().empty());
    EXPECT_EQ(SndMusicCountForTest(), 1u);
}

TEST_F(SndScriptTest, ResetStartsOverAndStopEnds) {
    HSndScriptContext c =
        Start(SndAsm{}.Push(0).Op(SND_OP_PLAY).Push(29).Op(SND_OP_ROOM).Push(10).Op(SND_OP_WAIT));
    EXPECT_EQ(SndScriptContextGetRoomPreset(c), -1);
    EXPECT_EQ(SndScriptContextRun(c), 10u);
    // Taking the signal also clears it, so a room declared once is reported once. The preset
    // number itself stays readable.
    EXPECT_TRUE(SndScriptContextTakeRoomSignal(c));
    EXPECT_FALSE(SndScriptContextTakeRoomSignal(c));
    EXPECT_EQ(SndScriptContextGetRoomPreset(c), 29);
    SndScriptContextReset(c);
    // A reset drops the held sounds without a stop from outside and puts the script back to its
    // start, so the next run plays the sound and waits 10 ms again.
    EXPECT_EQ(SndScriptContextPcForTest(c), 0u);
    EXPECT_EQ(SndScriptContextSoundCountForTest(c), 0u);
    EXPECT_EQ(SndScriptContextRun(c), 10u);
    EXPECT_EQ(SndScriptContextSoundCountForTest(c), 1u);
    SndScriptContextStop(c, 0);
    EXPECT_EQ(SndScriptContextSoundCountForTest(c), 0u);
    EXPECT_EQ(SndScriptContextRun(c), 0u);
}

// The level is the first held sound's that is not silent, in the order the script played them.
TEST_F(SndScriptTest, TheLevelIsTheFirstHeldSoundsThatIsNotSilent) {
    WriteFile("b.mp3", Mono());
    struct Case {
        float first, second, level;
    } cases[] = {{0.0f, 0.3f, 0.3f}, {0.2f, 0.3f, 0.2f}, {0.0f, 0.0f, 0.0f}};
    // The second case shows that order decides and not loudness: 0.2 is chosen although the later
    // sound has 0.3.
    for (const Case& k : cases) {
        // Leaves the two plays of this case at indices 0 and 1.
        SndRecordedCalls().clear();
        HSndScriptContext c = Start(
            SndAsm{}.Push(0).Op(SND_OP_PLAY).Push(1).Op(SND_OP_PLAY).Push(100000).Op(SND_OP_WAIT),
            {u"a.mp3", u"b.mp3"});
        SndScriptContextRun(c);
        const auto calls = Creates();
        ASSERT_EQ(calls.size(), 2u);
        // The sounds behind the handles come into being once their files are decoded, so the
        // levels can't be set before both are there.
        ASSERT_TRUE(WaitFor([&] {
            Update(1);
            return SoundOf(calls[0].sound) && SoundOf(calls[1].sound);
        }));
        // Each file has its own entry; the level lives there.
        SoundOf(calls[0].sound)->m_entry->m_filterLevel = k.first;
        SoundOf(calls[1].sound)->m_entry->m_filterLevel = k.second;
        EXPECT_FLOAT_EQ(SndScriptContextGetLevel(c), k.level) << k.first << " " << k.second;
        // Both sounds end here, so the next case starts with new ones.
        SndScriptContextStop(c, 0);
    }
}

TEST_F(SndScriptTest, AScriptFilePlayedThroughTheCacheRunsAndEndsWithItsHandle) {
    LoadCategories(u"[near]\n3DMode=1\n");
    const i32 near = static_cast<i32>(SndCategoryIdOfName(u"near"));
    // The first play uses up category, volume and pitch. The loop that follows is set for the
    // second play alone, and the long wait keeps the script alive while the test looks on.
    const std::u16string file = WriteFile("loop.scr", SndScriptFile({u"a.mp3"}, SndAsm{}
                                                                                    .Push(near)
                                                                                    .Op(SND_OP_CATEGORY)
                                                                                    .Push(50)
                                                                                    .Op(SND_OP_VOLUME)
                                                                                    .Push(120)
                                                                                    .Op(SND_OP_PITCH)
                                                                                    .Push(0)
                                                                                    .Op(SND_OP_PLAY)
                                                                                    .Push(0)
                                                                                    .Op(SND_OP_LOOP)
                                                                                    .Push(0)
                                                                                    .Op(SND_OP_PLAY)
                                                                                    .Push(100000)
                                                                                    .Op(SND_OP_WAIT)
                                                                                    .code));
    SndRecordedCalls().clear();
    const float at[3] = {5, 0, 0};
    HSound sound = SndPlay3d(file.c_str(), 0, at, 200);
    ASSERT_TRUE(WaitFor([&] {
        Update(10);
        return Creates().size() >= 3;
    }));
    // The cache tells entries apart by flags as well as name, so the search needs the two that a
    // 3D play with a range sets.
    CSndCacheImp* entry = SndCacheFind(file.c_str(), SND_FLAG_3D | SND_FLAG_RANGED);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->IsScript());
    const auto calls = Creates();  // the script file itself, then its two plays
    const SndParams& first = calls[1].params;
    // 0x1400 is mode 1, which comes from the category, and 0x80 the given volume.
    EXPECT_EQ(first.flags & 0x1C80, 0x1480u);
    EXPECT_EQ(first.volumeOffset, SndLinearToMb(0.5f));
    EXPECT_FLOAT_EQ(first.pitch, 1.2f);
    // The script's sounds are placed where the sound that runs it was played.
    EXPECT_EQ(first.position[0], 5.0f);
    // The mode from the category is gone on the second play, and the loop flag is the one bit of
    // this mask that is left.
    EXPECT_EQ(calls[2].params.flags & (0x1C00 | SND_FLAG_LOOP), static_cast<u32>(SND_FLAG_LOOP));
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTED), 1u);
    HandleClose(sound);
    for (int i = 0; i < 20; ++i) Update(10);
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTED), 0u);
    EXPECT_EQ(SndSoundsCount(), 1u);  // the looping sound ended; the plain one plays to its end
}

TEST_F(SndScriptTest, AScriptThatPlaysItselfStartsOneCopyPerUpdate) {
    const std::u16string file = WriteFile(
        "self.scr",
        SndScriptFile({u"self.scr"}, SndAsm{}.Push(0).Op(SND_OP_PLAY).Push(100000).Op(SND_OP_WAIT).code));
    // Each copy plays the same file, so without a limit their number would grow for as long as the
    // sound runs.
    HSound sound = SndPlay(file.c_str(), 0);
    ASSERT_TRUE(WaitFor([&] {
        Update(1);
        return SndGetStat(SND_STAT_SCRIPTED) >= 2;
    }));
    const u32 before = SndGetStat(SND_STAT_SCRIPTED);
    // Copies started during an update do not run within it. If they did, one update would start
    // copy after copy without end.
    Update(1);
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTED), before + 1);
    // Far more updates than are needed if one copy is added each time, until the number stands at
    // the maximum and further copies are refused.
    for (int i = 0; i < 400; ++i) Update(1);
    EXPECT_EQ(SndGetStat(SND_STAT_SCRIPTED), SND_SCRIPT_POPULATION_MAX);
    HandleClose(sound);
}

TEST_F(SndScriptTest, AValueSetOnTheSoundHandleReachesTheScript) {
    // The wait of 10 ms comes before the value is read, which leaves the test time to set it once
    // the script is running.
    const std::u16string file = WriteFile("value.scr", SndScriptFile({}, SndAsm{}
                                                                             .Push(10)
                                                                             .Op(SND_OP_WAIT)
                                                                             .Push(0x44)
                                                                             .Op(SND_OP_GET_VALUE)
                                                                             .Push(RESULT)
                                                                             .Op(SND_OP_SET_GLOBAL)
                                                                             .code));
    HSound sound = SndPlay(file.c_str(), 0);
    // The value is meant for a living context, and there is none until the file has been loaded
    // and the scripted sound is counted.
    ASSERT_TRUE(WaitFor([&] {
        Update(1);
        return SndGetStat(SND_STAT_SCRIPTED) == 1;
    }));
    SndSetScriptValue(sound, 0x44, 77);
    // Three updates of 10 ms carry the script past its wait and through the store.
    for (int i = 0; i < 3; ++i) Update(10);
    EXPECT_EQ(SndGetGlobalValue(RESULT), 77u);
    HandleClose(sound);
}

}  // namespace
}  // namespace sndtest
