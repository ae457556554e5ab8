// Guild emblems: the shared cache (sharing, id reuse, bucket growth) and the emblem control (measure, quad,
// cape variant, overlay material and its fall-back).
#include <cstring>

#include "Engine/AgentView/CpsApi.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/ByteOrder.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Ui/Controls/UiCtl.h"

namespace {

// The tests work on two levels: directly on the cache, where UiTabardAcquire turns a description
// into a counted id and UiTabardRelease gives it back, and on frames made with UiTabardProc, which
// show the cached image. Cape drawings are recorded as they are composed, so a test can tell a
// shared image from a new one by the draws it takes. Taking the draws empties the record, so each
// later take sees only what was composed since. The guild tests add a guild context, from which
// the control reads the cape itself.
QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// Seven different words, so that a cape copied with its words shifted or cut short shows up in the
// draws.
const GuildCape CAPE = {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};

class UiTabardTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // Drops draws left by earlier tests, so that the draw counts below start from zero.
        CompositeCapeTakeDrawsForTest();
    }
    // The capes' pattern textures stay cached past the test; the device reset wants none alive.
    void TearDown() override {
        CompositeTextureCacheClear();
        CtlFixture::TearDown();
    }
    // The record's address travels as the frame's creation value. It may be null, for a style that
    // needs no record or for a record set later.
    u32 MakeTabard(u32 style, const UiTabardRecord* r, float w = 100, float h = 100) {
        return Make(UiTabardProc, reinterpret_cast<uptr>(r), style, 0, 0, w, h);
    }
    // Works out the bucket as the cache does: the words are laid out little-endian, hashed, and
    // taken modulo the bucket count. If the cache's hash changes, this must change with it, or the
    // descriptions chosen in the growth test no longer collide.
    static u32 Bucket(const u32* desc, u32 buckets) {
        u8 bytes[UI_TABARD_WORDS * 4];
        for (u32 i = 0; i < UI_TABARD_WORDS; ++i) LeWrite32(bytes + i * 4, desc[i]);
        return HashBytes(bytes, sizeof bytes) % buckets;
    }
    static u32 TexturesOf(HandleRecord* material) {
        return u32(GrMaterialGetTexturesForTest(material->object).size());
    }
};

TEST_F(UiTabardTest, EqualDescriptionsShareOneEntryAndImage) {
    const UiTabardRecord r = {5, &CAPE};
    // The counter is not reset between tests, so only its growth from here is compared.
    const u32 created = CompositeCapeCreatedForTest();
    const u32 a = MakeTabard(0, &r);
    const u32 b = MakeTabard(0, &r);
    EXPECT_EQ(CompositeCapeCreatedForTest(), created + 1);  // composed once, on the first paint
    const auto draws = CompositeCapeTakeDrawsForTest();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].hasCape);
    EXPECT_EQ(draws[0].colour, 5u);
    EXPECT_EQ(draws[0].cape[6], 0x77u);
    EXPECT_EQ(draws[0].low, 1u);
    EXPECT_EQ(LayerOf(a, 5).Count(), 1u);
    EXPECT_EQ(LayerOf(b, 5).Count(), 1u);

    // With the first frame gone, the second still holds a reference. Clearing its content forces a
    // repaint, which must find the old image and not compose another.
    FrameDestroy(a);
    FrameClearContent(b);
    Step();
    EXPECT_EQ(CompositeCapeCreatedForTest(), created + 1);
    EXPECT_EQ(LayerOf(b, 5).Count(), 1u);
}

TEST_F(UiTabardTest, ReleasedIdsAreReusedLastFreedFirst) {
    u32 d1[UI_TABARD_WORDS] = {1}, d2[UI_TABARD_WORDS] = {2}, d3[UI_TABARD_WORDS] = {3};
    const u32 a = UiTabardAcquire(d1);
    const u32 b = UiTabardAcquire(d2);
    EXPECT_EQ(UiTabardAcquire(d1), a);  // a second reference
    EXPECT_NE(a, 0u);
    UiTabardRelease(b);
    // The id was acquired twice, so this release leaves one reference and the description can
    // still be read. The next release frees it.
    UiTabardRelease(a);
    EXPECT_EQ(UiTabardGetDesc(a)[0], 1u);  // one reference left
    UiTabardRelease(a);
    const u32 c = UiTabardAcquire(d3);
    // The freed ids come back in reverse order: b was freed first and a last, so d3 gets a, and d2
    // then gets b.
    EXPECT_EQ(c, a);
    EXPECT_EQ(UiTabardGetDesc(c)[0], 3u);
    // A reused id must not show the image of the description that had it before.
    EXPECT_EQ(UiTabardGetImage(c), nullptr);
    const u32 d = UiTabardAcquire(d2);
    EXPECT_EQ(d, b);
    UiTabardRelease(c);
    UiTabardRelease(d);
    // A released id, id 0 and an id out of range each end the process. Every death check runs in a
    // child process, so the cache here is untouched.
    EXPECT_DEATH(UiTabardGetDesc(c), "");
    EXPECT_DEATH(UiTabardRelease(0), "");
    EXPECT_DEATH(UiTabardGetImage(9999), "");
}

TEST_F(UiTabardTest, AFifthEntryInOneBucketDoublesTheBuckets) {
    ASSERT_EQ(UiTabardBucketCountForTest(), 8u);
    std::vector<u32> ids;
    u32 desc[UI_TABARD_WORDS] = {};
    desc[1] = 1;
    // Five descriptions of one bucket of 8.
    for (u32 word = 1000; ids.size() < 5; ++word) {
        desc[0] = word;
        // Words are tried from 1000 upwards, and only those falling in bucket 0 of 8 are acquired.
        // The first four leave 8 buckets and the fifth makes 16.
        if (Bucket(desc, 8) != 0) continue;
        ids.push_back(UiTabardAcquire(desc));
        EXPECT_EQ(UiTabardBucketCountForTest(), ids.size() < 5 ? 8u : 16u);
    }
    // Each lookup adds a second reference, which is why every id is released twice below.
    for (u32 id : ids) EXPECT_EQ(UiTabardAcquire(UiTabardGetDesc(id)), id);  // still found after the rehash
    for (u32 id : ids) {
        UiTabardRelease(id);
        UiTabardRelease(id);
    }
}

TEST_F(UiTabardTest, MeasureAndQuadKeepOneToTwo) {
    const UiTabardRecord r = {5, &CAPE};
    const u32 f = MakeTabard(0, &r);
    struct Case {
        float w, h, rw, rh;
    };
    // Width is half the height, within the offer and at most 64 x 128. Offered 200 x 100, the
    // height limits it to 50 x 100; offered 30 x 100, the width limits it to 30 x 60; offered 200
    // x 300, the upper limit applies.
    const Case cases[] = {{200, 100, 50, 100}, {30, 100, 30, 60}, {200, 300, 64, 128}};
    for (const Case& c : cases) {
        const auto size = SizeOf(f, c.w, c.h);
        EXPECT_FLOAT_EQ(size.first, c.rw) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(size.second, c.rh) << c.w << " x " << c.h;
    }
    // The quad is centred in its rectangle: 100 x 100 holds one 50 wide, from 25 to 75. The one
    // below is 20 wide, so the quad is 40 high, from 30 to 70.
    const FrameRect wide = UiTabardQuad({0, 0, 100, 100});
    EXPECT_EQ(std::vector<float>({wide.left, wide.bottom, wide.right, wide.top}), std::vector<float>({25, 0, 75, 100}));
    const FrameRect tall = UiTabardQuad({10, 0, 30, 100});
    EXPECT_EQ(std::vector<float>({tall.left, tall.bottom, tall.right, tall.top}), std::vector<float>({10, 30, 30, 70}));
}

TEST_F(UiTabardTest, StylesChooseVariantAndOverlay) {
    const UiTabardRecord none = {7, nullptr};
    MakeTabard(UI_TABARD_STYLE_FULL, &none);
    auto draws = CompositeCapeTakeDrawsForTest();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].low, 0u);
    EXPECT_FALSE(draws[0].hasCape);

    // Validated by the device (the back-end answers 0): two stages; refused: the one-stage fall-back.
    const UiTabardRecord r = {8, &CAPE};
    for (u32 refused : {0u, 1u}) {
        // The answers must be set before the frame is made, because its first paint builds the
        // material.
        GrRecordSetResult(2, GR_CMD_VALIDATE_MATERIAL, refused);
        GrRecordSetResult(3, GR_CMD_VALIDATE_MATERIAL, refused);
        const u32 f = MakeTabard(UI_TABARD_STYLE_OVERLAY, &r);
        // This must equal the description the control builds for the record, colour 8 first and
        // the cape's words from index 2. Acquiring it then gives the control's own entry with its
        // image, and not a new entry without one.
        u32 desc[UI_TABARD_WORDS] = {8, 4};
        std::memcpy(desc + 2, CAPE.words, sizeof CAPE.words);
        const u32 id = UiTabardAcquire(desc);
        HandleRecord* image = UiTabardGetImage(id);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(TexturesOf(image), refused ? 1u : 2u);
        // The image handle, the extra reference and the frame all go before the next pass. Both
        // passes use the same description, so an entry left alive would hand the second pass the
        // two-stage material.
        HandleClose(image);
        UiTabardRelease(id);
        FrameDestroy(f);
    }
}

// The guild module's state as its messages would leave it: the own guild at index 1.
class UiTabardGuildTest : public UiTabardTest {
protected:
    void SetUp() override {
        UiTabardTest::SetUp();
        m_set->slots[GUILD_CLI_SLOT] = GuildCliContextCreate();
    }
    void TearDown() override {
        GuildCliContext* c = GuildCliGetContext();
        // The entry is cleared while the context still exists, so that destroying the context does
        // not touch m_guild, which belongs to the fixture.
        if (c->guilds.byIndex.Count() > 1) c->guilds.byIndex[1] = nullptr;  // the test's own record
        GuildCliContextDestroy(m_set->slots[GUILD_CLI_SLOT]);
        m_set->slots[GUILD_CLI_SLOT] = nullptr;
        UiTabardTest::TearDown();
    }
    // A second call rewrites m_guild in place, so the context's pointer stays the same. The
    // control learns of the new cape only from the UI_MSG_GUILD_CAPE_CHANGED broadcast that the
    // test sends afterwards.
    void JoinGuild(const GuildCape& cape) {
        GuildCliContext* c = GuildCliGetContext();
        m_guild = {};
        m_guild.index = 1;
        m_guild.progress = 20;
        m_guild.cape = cape;
        c->guilds.byIndex.SetCount(2, true);
        c->guilds.byIndex[1] = &m_guild;
        c->ownIndex = 1;
    }
    GuildClient::Guild m_guild = {};
};

TEST_F(UiTabardGuildTest, OwnGuildStyleFollowsTheCape) {
    const u32 f = MakeTabard(UI_TABARD_STYLE_OWN_GUILD, nullptr);
    EXPECT_EQ(LayerOf(f, 5).Count(), 0u);  // no guild: nothing shown
    JoinGuild(CAPE);
    FrameBroadcast(UI_MSG_GUILD_CAPE_CHANGED, 0, 0);
    Step();
    EXPECT_EQ(LayerOf(f, 5).Count(), 1u);
    auto draws = CompositeCapeTakeDrawsForTest();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].cape[0], 0x11u);
    // A new cape: a new entry and a new image.
    const GuildCape other = {{9, 9, 9, 9, 9, 9, 9}};
    JoinGuild(other);
    FrameBroadcast(UI_MSG_GUILD_CAPE_CHANGED, 0, 0);
    Step();
    draws = CompositeCapeTakeDrawsForTest();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].cape[0], 9u);
}

TEST_F(UiTabardTest, NeitherCapeNorColourDrawsNothing) {
    // Both have to be missing: colour 7 without a cape still draws in the style test above.
    const UiTabardRecord none = {0, nullptr};
    const u32 f = MakeTabard(0, &none);
    EXPECT_EQ(LayerOf(f, 5).Count(), 0u);
    EXPECT_TRUE(CompositeCapeTakeDrawsForTest().empty());
}

TEST_F(UiTabardTest, ARecordCanBeSetAfterCreation) {
    const u32 f = MakeTabard(0, nullptr);
    EXPECT_EQ(LayerOf(f, 5).Count(), 0u);
    const UiTabardRecord r = {9, &CAPE};
    // The message carries the record's address, and the record stays in scope until the step that
    // paints it is over.
    FrameSendMsg(f, CTL_TABARD_SET, reinterpret_cast<uptr>(&r), 0);
    Step();
    EXPECT_EQ(LayerOf(f, 5).Count(), 1u);
}

}  // namespace
