// Keyboard input written into the UI task's queue: focus, registrations, sinks, modal frames, the
// key map and the input-method records.
#include <cstring>

#include "Engine/Frame/tests/FrInputTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// KEY_W and KEY_A equal the ASCII codes of their letters, and key indices run from 0 to 116.
// Unless a test installs its own map, the action a frame hears has the same number as the key.
constexpr u32 KEY_CTRL = 1;
constexpr u32 KEY_F5 = 36;
constexpr u32 KEY_W = 87;
constexpr u32 KEY_A = 65;

// Two frames compete for each key: edit holds the focus and game is the one that registers. A test
// writes key records into the queue, FrInputTestProc notes what each frame hears, and Take hands
// over the notes and empties the log. Comparing whole lists therefore checks who was reached, in
// which order, and that nobody else heard anything.
class FrKeyTest : public FrInputFixture {
protected:
    void SetUp() override {
        // The base set-up must come first, since Make needs the running frame system.
        FrInputFixture::SetUp();
        edit = Make(100, 100, 100, 100);
        game = Make(300, 100, 100, 100);
        FrameSetFocus(edit);
        // Drops the notes made while the frames were created and focused, so each test begins with
        // an empty log.
        Take();
    }
    // Writes the identity map back, key k giving action k, while the frame system is still up.
    // Otherwise the action 200 that one test gives to three keys would stay in the map after it.
    void TearDown() override {
        u32 identity[FRAME_KEY_MAP_COUNT];
        for (u32 k = 0; k < FRAME_KEY_MAP_COUNT; ++k) identity[k] = k;
        FrameSetKeyMap(FRAME_KEY_MAP_COUNT, identity);
        FrInputFixture::TearDown();
    }
    // Who got the press and the release of one key: "<id> 24 <action>" lines.
    Lines Stroke(u32 key, u32 modifiers = 0) {
        // Discards older notes so that the result holds this stroke alone. The press goes in as
        // queue group 20 and is heard as message 24; the release goes in as group 21 and is heard
        // as 26.
        Take();
        Press(key, modifiers);
        Release(key, modifiers);
        return Take();
    }
    // Builds the line FrInputTestProc notes for a key, so its format has to follow that one: frame
    // 2 hearing the press of W gives "2 24 87".
    std::string Got(u32 frame, u32 code, u32 action) {
        return std::to_string(frame) + " " + std::to_string(code) + " " + std::to_string(action);
    }
    u32 edit = 0;
    u32 game = 0;
};

TEST_F(FrKeyTest, APriorityRegistrationTakesAKeyFromTheFocusFrame) {
    // With flags 0 the registration does not outrank the focus, so edit still hears both halves of
    // the stroke. Registering again with the priority flag moves both to game.
    FrameRegisterKey(game, KEY_W, 0);
    EXPECT_EQ(Stroke(KEY_W), (Lines{Got(edit, 24, KEY_W), Got(edit, 26, KEY_W)}));
    FrameRegisterKey(game, KEY_W, FRAME_KEY_PRIORITY);
    EXPECT_EQ(Stroke(KEY_W), (Lines{Got(game, 24, KEY_W), Got(game, 26, KEY_W)}));
}

TEST_F(FrKeyTest, ARegisteredFunctionKeyBeatsTheFocusFrame) {
    // The same flags 0 that leave W with the focus frame are enough for this key.
    FrameRegisterKey(game, KEY_F5, 0);
    EXPECT_EQ(Stroke(KEY_F5), (Lines{Got(game, 24, KEY_F5), Got(game, 26, KEY_F5)}));
}

TEST_F(FrKeyTest, AReleaseReachesTheFrameThatGotThePress) {
    Press(KEY_A);
    // The focus changes while A is down. The Take after it removes the focus notes, which leaves
    // the release as the only line to compare.
    FrameSetFocus(game);
    Take();
    Release(KEY_A);
    EXPECT_EQ(Take(), (Lines{Got(edit, 26, KEY_A)}));
    // A release without a press reaches nobody.
    Release(KEY_A);
    EXPECT_TRUE(Take().empty());
}

TEST_F(FrKeyTest, RepeatsGoToTheFocusOrToARegistrationThatAsksForThem) {
    FrameRegisterKey(game, KEY_W, FRAME_KEY_PRIORITY);
    FrameRegisterKey(game, KEY_A, FRAME_KEY_PRIORITY | FRAME_KEY_REPEATS);
    // Both keys must be down first, so that the records with repeat word 1 are true repeats.
    for (u32 key : {KEY_W, KEY_A}) Press(key);
    Take();
    for (u32 key : {KEY_W, KEY_A}) Key(20, key, 1);
    // The repeat of W reaches nobody: game holds the registration without asking for repeats, and
    // edit is not given the key in its place.
    EXPECT_EQ(Take(), (Lines{Got(game, 24, KEY_A)}));
    // With the registration gone, the repeat falls to the focus, although it was game that got the
    // press.
    FrameUnregisterAllKeys(game);
    Key(20, KEY_W, 1);
    EXPECT_EQ(Take(), (Lines{Got(edit, 24, KEY_W)}));
    // A repeat of a key never pressed still reaches the focus, and a later release finds no press.
    Key(20, 70, 3);
    EXPECT_EQ(Take(), (Lines{Got(edit, 24, 70)}));
}

TEST_F(FrKeyTest, ASecondPressWithoutARepeatMarkIsIgnored) {
    Press(KEY_A);
    // The repeat word is 0 while A is already down, so this record is dropped and one press and
    // one release remain.
    Press(KEY_A);
    Release(KEY_A);
    EXPECT_EQ(Take(), (Lines{Got(edit, 24, KEY_A), Got(edit, 26, KEY_A)}));
}

TEST_F(FrKeyTest, AModalFrameClearsTheFocusAndRestoresItWhenClosed) {
    const u32 modal = Make(500, 500, 100, 100, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameGetFocus(), 0u);
    // Outside the modal frame no registration is eligible.
    FrameRegisterKey(game, KEY_W, FRAME_KEY_PRIORITY);
    EXPECT_TRUE(Stroke(KEY_W).empty());
    FrameDestroy(modal);
    EXPECT_EQ(FrameGetFocus(), edit);
    // This modal frame opens while edit has the focus, but edit is destroyed before it closes.
    // Closing it must then leave the focus at 0, not at the id of a frame that is gone.
    const u32 second = Make(500, 500, 100, 100, FRAME_STYLE_MODAL);
    FrameDestroy(edit);
    FrameDestroy(second);
    EXPECT_EQ(FrameGetFocus(), 0u);
}

TEST_F(FrKeyTest, ModifierFlagsMatchExactlyUnlessAnyModifiersAreAllowed) {
    struct Case {
        u32 flags;
        u32 key;
        u32 modifiers;
        bool game;
    };
    // Held modifiers must equal the flags: a Ctrl registration matches Ctrl but not Ctrl with
    // Shift. For the Ctrl key itself the Ctrl modifier is expected without a flag, so flags 0
    // match Ctrl alone and fail both with Shift added and with no modifier at all.
    const Case cases[] = {
        {FRAME_KEY_CTRL, KEY_W, FRAME_MOD_CTRL, true},
        {FRAME_KEY_CTRL, KEY_W, FRAME_MOD_CTRL | FRAME_MOD_SHIFT, false},
        {FRAME_KEY_CTRL | FRAME_KEY_SHIFT, KEY_W, FRAME_MOD_CTRL | FRAME_MOD_SHIFT, true},
        {0, KEY_W, FRAME_MOD_ALT, false},
        {FRAME_KEY_ANY_MODS, KEY_W, FRAME_MOD_ALT | FRAME_MOD_SHIFT, true},
        {0, KEY_CTRL, FRAME_MOD_CTRL, true},
        {0, KEY_CTRL, FRAME_MOD_CTRL | FRAME_MOD_SHIFT, false},
        {0, KEY_CTRL, 0, false},
    };
    for (const Case& c : cases) {
        FrameRegisterKey(game, c.key, c.flags | FRAME_KEY_PRIORITY);
        const Lines heard = Stroke(c.key, c.modifiers);
        // Stops the test here when nothing was heard, because the next check reads heard[0], the
        // press.
        ASSERT_FALSE(heard.empty());
        EXPECT_EQ(heard[0], Got(c.game ? game : edit, 24, c.key))
            << c.flags << " " << c.key << " " << c.modifiers;
        // Keeps this case's registration from answering the key of the next one.
        FrameUnregisterAllKeys(game);
    }
}

TEST_F(FrKeyTest, AnyModifiersLoseToASpecificRegistration) {
    const u32 other = Make(500, 100, 100, 100);
    FrameRegisterKey(game, KEY_W, FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODS);
    FrameRegisterKey(other, KEY_W, FRAME_KEY_PRIORITY);
    // Plain W fits both registrations and the specific one wins, though it was added later. With
    // Shift held only the one for any modifiers still fits.
    EXPECT_EQ(Stroke(KEY_W)[0], Got(other, 24, KEY_W));
    EXPECT_EQ(Stroke(KEY_W, FRAME_MOD_SHIFT)[0], Got(game, 24, KEY_W));
}

TEST_F(FrKeyTest, MappedActionsReachTheirRegistrationsAndAreListedByAction) {
    u32 map[FRAME_KEY_MAP_COUNT];
    for (u32 k = 0; k < FRAME_KEY_MAP_COUNT; ++k) map[k] = k;
    // Three keys share action 200 and the others keep their own index.
    map[KEY_W] = 200;
    map[38] = 200;
    map[KEY_A] = 200;
    FrameSetKeyMap(FRAME_KEY_MAP_COUNT, map);
    u32 out[FRAME_KEY_MAP_COUNT];
    FrameGetKeyMap(FRAME_KEY_MAP_COUNT, out);
    EXPECT_EQ(std::memcmp(out, map, sizeof(map)), 0);
    u32 cursor = 0, key = 0;
    std::vector<u32> keys;
    while (FrameFindKeyForAction(200, &cursor, &key)) keys.push_back(key);
    // Keys come out by rising index, not in the order they were mapped. The cursor carries the
    // position between calls, so one more call after the last key still returns 0.
    EXPECT_EQ(keys, (std::vector<u32>{38, KEY_A, KEY_W}));
    EXPECT_EQ(FrameFindKeyForAction(200, &cursor, &key), 0u);
    // A cursor past the last index, 116, ends the search with 0, whereas a key index of 117
    // elsewhere is a failed check.
    cursor = 117;
    EXPECT_EQ(FrameFindKeyForAction(200, &cursor, &key), 0u);
    // Registrations go by action, not by key index: the W stroke matches 200 and is also reported
    // as 200.
    FrameRegisterKey(game, 200, FRAME_KEY_PRIORITY);
    EXPECT_EQ(Stroke(KEY_W)[0], Got(game, 24, 200));
}

TEST_F(FrKeyTest, ACharacterReachesASinkFirstAndTheFocusOnlyWhileItHoldsAKey) {
    // No key is down yet, so the focus frame does not get this character.
    Queue(3, {u'x', 0, 0});
    Step();
    EXPECT_TRUE(Take().empty());
    Press(KEY_A);
    Take();
    Queue(3, {u'x', 0, 0});
    Step();
    EXPECT_EQ(Take(), (Lines{Got(edit, 3, u'x')}));
    FrameRegisterKeySink(game, 0);
    // A is still down, so edit could take characters. It hears neither of these two: the sink
    // comes first, and a character it does not want is not passed on.
    Queue(3, {u'y', 0, 0});
    Queue(3, {u'z', 1, 0});  // taken by the sink, which does not want it
    Step();
    EXPECT_EQ(Take(), (Lines{Got(game, 3, u'y')}));
    Release(KEY_A);
}

TEST_F(FrKeyTest, InputMethodRecordsNeedTheirWholeHeadAndData) {
    // A 32-byte head whose word at offset 28 announces 4 data bytes, 36 in all. The copy written
    // second has 35 bytes and must be dropped.
    std::vector<u8> block(32 + 4);
    LeWrite32(block.data() + 28, 4);  // data size
    auto write = [&](u32 group, const std::vector<u8>& bytes) {
        EvtQueueWrite(EvtTaskGetQueue(g_frTestTask), group, bytes.data(), static_cast<u32>(bytes.size()));
        Step();
    };
    write(10, block);
    write(10, std::vector<u8>(block.begin(), block.end() - 1));
    write(12, std::vector<u8>(16));
    // A 16-byte head with the data size, 4, at offset 12. The shortened copy of 12 bytes ends
    // before that word.
    std::vector<u8> composition(16 + 4);
    LeWrite32(composition.data() + 4, 1);
    LeWrite32(composition.data() + 12, 4);
    write(15, composition);
    write(15, std::vector<u8>(composition.begin(), composition.begin() + 12));
    // Text input: clause count 1, 4 text bytes, 12 clause bytes.
    std::vector<u8> text(36 + 4 + 12);
    LeWrite32(text.data() + 20, 1);
    LeWrite32(text.data() + 24, 4);
    LeWrite32(text.data() + 28, 12);
    write(18, text);
    LeWrite32(text.data() + 24, 3);  // odd text bytes
    write(18, text);
    // Puts the valid text size back, so that the last record is refused for its clause count
    // alone.
    LeWrite32(text.data() + 24, 4);
    LeWrite32(text.data() + 20, 2);  // clauses beyond the payload
    write(18, text);
    // One note for each intact record, of groups 10, 15 and 18; the cut or inconsistent ones leave
    // no trace.
    EXPECT_EQ(Take(), (Lines{std::to_string(edit) + " 16", std::to_string(edit) + " 21",
                             std::to_string(edit) + " 23"}));
}

TEST_F(FrKeyTest, ActivationReachesTheFocusFrame) {
    Queue(14, {0, 5, 2});
    Step();
    EXPECT_EQ(Take(), (Lines{std::to_string(edit) + " 19"}));
    // The activation kept is the third word of the record, 2, not the 5 before it.
    EXPECT_EQ(FrKeyGetActivation(), 2u);
}

TEST_F(FrKeyTest, AFrameDisabledOrDestroyedLetsGoOfItsKeys) {
    Press(KEY_A);
    FrameRegisterKey(game, KEY_W, FRAME_KEY_PRIORITY);
    Press(KEY_W);
    Take();
    // Disabling the frame sends it the release of the key it holds at once, without waiting for
    // the real one.
    FrameEnable(edit, 0);
    EXPECT_EQ(Take(), (Lines{Got(edit, 26, KEY_A)}));
    FrameDestroy(game);
    // Both keys have lost their holders by now, so the real releases find no frame to go to.
    Release(KEY_W);
    Release(KEY_A);
    EXPECT_TRUE(Take().empty());
}

using FrKeyDeathTest = FrKeyTest;

TEST_F(FrKeyDeathTest, AKeyIndexAbove116IsAFailedCheck) {
    ExeTestDeathStyle();
    EXPECT_DEATH(FrameKeyDown(117, 0, 0), "");
    EXPECT_DEATH(FrameIsKeyDown(117), "");
}

}  // namespace
