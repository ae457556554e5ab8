// Material sets: sharing, the idle list and its expiry, the keys' looks, effects from a table, and
// the instance work that goes through them (slots, variants, parameters).
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrLeastFrame.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/ModelInstance.h"
#include "Tools/ContentKit/AmetTestWriter.h"
#include "Engine/Model/tests/support/MdlLookFixture.h"

namespace {

// Adds bookkeeping to the look fixture: a set taken through Get is remembered with its data until
// Let or TearDown gives the reference back, so a test that stops early still balances its counts.
class MdlMatSetTest : public MdlLookFixture {
protected:
    // The releases need the data pointers, so they run before the base fixture tears down.
    void TearDown() override {
        for (auto& [data, set] : m_held) ModelMaterialSetRelease(data, set);
        m_held.clear();
        MdlLookFixture::TearDown();
    }
    // A set for the data and key (no slots), held until the test ends.
    ModelMaterialSet* Get(CModelData* d, u32 key, u32 flags = 0) {
        // The flags parameter is a copy, so whatever the lookup writes into it is lost to the
        // caller. Tests that check the returned flags call ModelMaterialSetLookup themselves and
        // push the result into m_held by hand.
        ModelMaterialSet* set = nullptr;
        ModelMaterialSetLookup(d, key, nullptr, 0, &set, &flags);
        // One entry is added per lookup, not per set: two equal asks leave two entries with the
        // same pointer, which matches the two references taken.
        m_held.push_back({d, set});
        return set;
    }
    // Gives back one reference, the earliest one held for this set. A set taken twice needs two
    // calls before it goes idle. A set that is not held is ignored.
    void Let(ModelMaterialSet* set) {
        for (size_t i = 0; i < m_held.size(); ++i)
            if (m_held[i].second == set) {
                ModelMaterialSetRelease(m_held[i].first, set);
                m_held.erase(m_held.begin() + long(i));
                // Stops after the first match, because a second entry with the same pointer stands
                // for another reference that must stay.
                return;
            }
    }
    // One part whose only stage has op 1. With a key that has no effect such a part takes the
    // fallback material, which several tests below rely on.
    CModelData* Simple() { return Data(u"\\home\\a\\m.mdl", {u"a.dds"}, {MdlPart({MdlStage(0, 6, 1)})}); }
    // Comparisons are made on the objects behind the handles, since a duplicated handle has
    // another value but leads to the same object.
    static HandleObject* Mat(HGrMaterial m) { return GrMaterialFromHandle(m); }
    static HandleObject* Fallback() { return GrMaterialFromHandle(MdlMatDefault(MDL_MAT_FALLBACK)); }
    // The search resumes one character after each hit, so overlapping matches would count too. The
    // lines looked for here cannot overlap themselves.
    static size_t Count(const std::u16string& all, const std::u16string& line) {
        size_t n = 0;
        for (size_t at = all.find(line); at != std::u16string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    }
    // A fatal assertion in a helper ends the helper and not the test, so after a failed load the
    // test goes on and its later checks fail as well.
    void LoadTable(const AmetTestFile& f) {
        ASSERT_EQ(
            ModelEffectsInitialize(MODEL_EFFECTS_ARCHIVE, WriteFile("fx.amet", AmetTestWrite(f)).c_str()),
            1u);
    }

    // Each pair is one reference still to be released, with the data pointer that
    // ModelMaterialSetRelease needs beside the set.
    std::vector<std::pair<CModelData*, ModelMaterialSet*>> m_held;
};

// An idle set lives for 1000000 ticks, which is 10 s, counted from its latest release. Being asked
// for again takes it off the idle list, and the next release starts the count anew.
TEST_F(MdlMatSetTest, EqualAsksShareOneSetThatWaitsIdleUntilItExpires) {
    CModelData* d = Simple();
    // A copy of the counters from before, so the checks below compare differences and do not
    // depend on what other tests built.
    const ModelMaterialSetStats before = *ModelMaterialSetGetStats();
    ModelMaterialSet* a = Get(d, 0);
    ModelMaterialSet* b = Get(d, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->refCount, 2u);
    EXPECT_EQ(ModelMaterialSetGetStats()->built, before.built + 1);
    EXPECT_NE(Get(d, 0, MDL_INST_TEXTURES_READY), a);  // other build flags: another set
    // The set has two references, so it takes both calls to make it idle.
    Let(a);
    Let(b);
    EXPECT_TRUE(a->idle);
    ModelMaterialSetAdvance(999999);
    EXPECT_EQ(Get(d, 0), a);  // within 10 s: back without building
    // The two builds are the first set and the one with the textures-ready flag. Bringing the idle
    // set back added none.
    EXPECT_EQ(ModelMaterialSetGetStats()->built, before.built + 2);
    EXPECT_EQ(a->refCount, 1u);
    EXPECT_FALSE(a->idle);
    Let(a);
    ModelMaterialSetAdvance(999999);
    EXPECT_EQ(ModelMaterialSetGetStats()->destroyed, before.destroyed);
    // One more tick makes 999999 + 1 = 1000000 since the second release. The first release is
    // 1999999 ticks back by now, so the set would have gone earlier if its age had run on from
    // there.
    ModelMaterialSetAdvance(1);
    EXPECT_EQ(ModelMaterialSetGetStats()->destroyed, before.destroyed + 1);
}

// Covers both ends of the range: a clock that turns negative and one that passes the largest i32.
// In both cases the idle sets go at once, whatever their age, and the clock restarts at 0.
TEST_F(MdlMatSetTest, AClockThatLeavesItsRangeDropsEveryIdleSet) {
    CModelData* d = Simple();
    for (i32 step : {-1, 0x7FFFFFFF}) {
        // Puts the clock at 10 or more, so that adding 0x7FFFFFFF below must pass the i32 maximum.
        // From 0 it would land exactly on it.
        ModelMaterialSetAdvance(10);
        ModelMaterialSet* set = Get(d, 0);
        Let(set);
        const u32 destroyed = ModelMaterialSetGetStats()->destroyed;
        // For the step -1 the current clock is subtracted as well, so the sum comes out at -1
        // whatever the clock was. For the other step the factor is 0 and the full 0x7FFFFFFF is
        // added.
        ModelMaterialSetAdvance(step - ModelMaterialSetGetClock() * (step < 0 ? 1 : 0));
        EXPECT_EQ(ModelMaterialSetGetStats()->destroyed, destroyed + 1) << step;
        EXPECT_EQ(ModelMaterialSetGetClock(), 0);
    }
}

// ModelSetShadingMode returns the mode that was set before, hence 0 from both calls. Only a real
// change of mode drops the idle sets.
TEST_F(MdlMatSetTest, AShadingModeChangeFlushesIdleSets) {
    CModelData* d = Simple();
    Let(Get(d, 0));
    const u32 destroyed = ModelMaterialSetGetStats()->destroyed;
    EXPECT_EQ(ModelSetShadingMode(0), 0u);  // no change: kept
    EXPECT_EQ(ModelMaterialSetGetStats()->destroyed, destroyed);
    EXPECT_EQ(ModelSetShadingMode(1), 0u);
    EXPECT_EQ(ModelMaterialSetGetStats()->destroyed, destroyed + 1);
    EXPECT_EQ(ModelGetShadingMode(), 1u);
}

// The four parts differ in sort order and first op. Parts 0 and 3 take the fallback and log a line
// each, while parts 1 and 2 keep their plain material and log nothing, so the count is 2.
TEST_F(MdlMatSetTest, AKeyMissingFromTheTableGivesTheFallbackOneLinePerPart) {
    CModelData* d = Data(u"\\home\\a\\m.mdl", {u"a.dds"},
                         {MdlPart({MdlStage(0, 6, 0)}), MdlPart({MdlStage(0, 6, 0)}, 11),
                          MdlPart({MdlStage(0, 6, 3)}), MdlPart({MdlStage(0, 6, 1)})});
    LogCapture log;
    ModelMaterialSet* set = Get(d, 0x5);
    const std::u16string all = log.All();
    EXPECT_EQ(Count(all, u"1 no effect found for 0x5"), 2u) << std::string(all.begin(), all.end());
    EXPECT_EQ(Mat(set->materials[0]), Fallback());
    EXPECT_NE(Mat(set->materials[1]), Fallback());  // sort order 11 keeps its plain material
    EXPECT_NE(Mat(set->materials[2]), Fallback());  // so does a first op of 3
    EXPECT_EQ(Mat(set->materials[3]), Fallback());
}

// The effect's three stages are appended to those of the part. The first part would have 14 + 3 =
// 17 and is cut to 16, without a log line; the second has 1 + 3 = 4.
TEST_F(MdlMatSetTest, EffectStagesFollowThePartsUpToSixteen) {
    AmetTestFile f;
    f.colors = {0xFF00FF00};
    // File op 12 is op 13 (colour stages that keep what is below them).
    f.effects = {{7,
                  AMET_EFFECT_TINT,
                  {{12, AMET_SOURCE_COLOR, 0}, {12, AMET_SOURCE_NONE, 0}, {12, AMET_SOURCE_COLOR, 0}}}};
    LoadTable(f);
    std::vector<LookTestStage> fourteen(14, MdlStage(0, 6, 13));
    fourteen[0].op = 0;
    CModelData* d = Data(u"\\home\\a\\m.mdl", {u"a.dds"}, {MdlPart(fourteen), MdlPart({MdlStage(0, 6, 0)})});
    // Looked up directly and not through Get, because the test needs the flags the lookup hands
    // back.
    u32 flags = 0;
    ModelMaterialSet* set = nullptr;
    LogCapture log;
    ModelMaterialSetLookup(d, 7, nullptr, 0, &set, &flags);
    m_held.push_back({d, set});
    EXPECT_EQ(log.All(), u"");
    EXPECT_EQ(GrMaterialGetTexturesForTest(Mat(set->materials[0])).size(), 16u);
    const auto t = GrMaterialGetTexturesForTest(Mat(set->materials[1]));
    ASSERT_EQ(t.size(), 4u);
    // Index 0 is the part's own stage and 1 to 3 are the effect's, so index 2 is the effect stage
    // without a source, which takes the white texture.
    EXPECT_EQ(t[2], GrTextureFromHandle(MdlTexDefault(MDL_TEX_WHITE)));
    EXPECT_TRUE(flags & MDL_INST_TINT);  // the key's record asks for the tint
}

// These two keys work without a loaded effect table. The same two-stage part is used for both, so
// the difference comes from the key alone.
TEST_F(MdlMatSetTest, KeysOneAndTwoGiveTheFadeAndTheExtraStageLooks) {
    CModelData* d = Data(u"\\home\\a\\m.mdl", {u"a.dds"}, {MdlPart({MdlStage(0, 6, 1), MdlStage(0, 6, 13)})});
    u32 flags = 0;
    ModelMaterialSet* fade = nullptr;
    ModelMaterialSetLookup(d, MDL_KEY_FADE, nullptr, 0, &fade, &flags);
    m_held.push_back({d, fade});
    EXPECT_TRUE(flags & MDL_INST_COLORS_PENDING);
    EXPECT_EQ(Pass(fade->materials[0], 0)[1][0], 1u);  // the single-pass form: second entry C = 1
    ModelMaterialSet* extra = Get(d, MDL_KEY_EXTRA);
    const auto t = GrMaterialGetTexturesForTest(Mat(extra->materials[0]));
    // The part's two stages and the one the key adds, which holds the clear texture.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], GrTextureFromHandle(MdlTexDefault(MDL_TEX_CLEAR)));
    EXPECT_TRUE(MaterialFlags(extra->materials[0]) & 0x10);
}

TEST_F(MdlMatSetTest, AFadeLookTheDeviceRefusesFallsToThePlainMaterial) {
    // Must come before the lookup, since the material is chosen while the set is built.
    SetDevice(0, false);
    CModelData* d = Data(u"\\home\\a\\m.mdl", {u"a.dds"}, {MdlPart({MdlStage(0, 6, 1), MdlStage(0, 6, 13)})});
    ModelMaterialSet* fade = Get(d, MDL_KEY_FADE);
    ASSERT_NE(fade->materials[0], nullptr);
    // The refusal costs the fade look only: the part still gets a layered material of its own and
    // not the fallback shared by parts without an effect.
    EXPECT_NE(Mat(fade->materials[0]), Fallback());
    EXPECT_EQ(GrMaterialGetProgramForTest(Mat(fade->materials[0]))->kind, GrStageProgram::LAYERED);
}

TEST_F(MdlMatSetTest, AFailedTableLoadLogsAndLeavesTheTableEmpty) {
    LogCapture log;
    // The file ends after eight bytes, so the load returns 0. The checks after it show that a
    // failed load leaves a table in which no key is found, and that lookups keep working.
    EXPECT_EQ(ModelEffectsInitialize(MODEL_EFFECTS_ARCHIVE,
                                     WriteFile("short.amet", {'A', 'M', 'E', 'T', 1, 0, 0, 0}).c_str()),
              0u);
    EXPECT_NE(log.All().find(u"ModelEffectsInitialize() failed on file '"), std::u16string::npos);
    CModelData* d = Simple();
    LogCapture again;
    ModelMaterialSet* set = Get(d, 9);
    EXPECT_EQ(Mat(set->materials[0]), Fallback());
    EXPECT_NE(again.All().find(u"no effect found for 0x9"), std::u16string::npos);
}

// Material 0 belongs to the ordinary part and 1 to 3 to the effect parts. Only the first of those,
// file 0x300, is listed in the table; 0x301 is not, and plain.amat is no id name, so it is looked
// up and logged as 0x0.
TEST_F(MdlMatSetTest, EffectPartsTakeTheirTableEntryOrTheFallback) {
    char16_t listed[FILE_ID_NAME_CHARS], unlisted[FILE_ID_NAME_CHARS], replacement[FILE_ID_NAME_CHARS];
    FileIdToName(0x300, listed);
    FileIdToName(0x301, unlisted);
    FileIdToName(0x400, replacement);
    AmetTestFile f;
    f.flags = AMET_FLAG_FILE_IDS;
    f.effects = {{9, 0, {}}};
    f.materialIds = {0x300};
    f.constantNames = {"mdlGlowColor"};
    f.constantValues = {{1, 2, 3, 4}};
    // A part texture, a constant value and material animation records 1 and 5 (5 is past the list).
    f.entries = {{{0x400,
                   u"",
                   {{AMET_ARG_PART_TEXTURE, 0}},
                   {{0, AMET_ARG_CONSTANT_VALUE, 0},
                    {0, AMET_ARG_MATERIAL_ANIM, 1},
                    {0, AMET_ARG_MATERIAL_ANIM, 5}}}}};
    LoadTable(f);
    CModelData* d = Simple();
    // The pairs are half-open ranges into a list of three animation records: the first effect part
    // has records 0 and 1, the second has record 2 and the third has none.
    EffectParts(d, {listed, unlisted, u"plain.amat"}, {{0, 2}, {2, 3}, {3, 3}}, 3);
    LogCapture log;
    ModelMaterialSet* set = Get(d, 9);
    const std::u16string all = log.All();
    EXPECT_EQ(Count(all, u"1 binary material 0x301 lacks effect entry for for 0x9"), 1u)
        << std::string(all.begin(), all.end());
    EXPECT_EQ(Count(all, u"1 binary material 0x0 lacks effect entry for for 0x9"), 1u);
    EXPECT_NE(Mat(set->materials[1]), Fallback());
    EXPECT_EQ(Mat(set->materials[2]), Fallback());
    EXPECT_EQ(Mat(set->materials[3]), Fallback());
    EXPECT_TRUE(set->hasEntry[1]);
    // Named effects: the entry's records (past the list: 0), then the whole ranges of the others.
    EXPECT_EQ(set->indexList, (std::vector<u32>{1, 0, 2}));
    EXPECT_EQ(set->first[1], 0u);
    EXPECT_EQ(set->end[1], 2u);

    ModelMaterialSet* fade = Get(d, MDL_KEY_FADE);  // key 1 is not in the table
    EXPECT_EQ(Mat(fade->materials[1]), Fallback());
    ModelMaterialSet* plain = Get(d, 0);
    for (u32 i = 1; i < 4; ++i) EXPECT_NE(Mat(plain->materials[i]), Fallback()) << i;
    // With key 0 no table entry replaces the ranges, so they are written out whole: 0 and 1, then
    // 2, then nothing. With key 9 the first range became 1, 0 from the entry, where record 5 is
    // past the three and turns into 0.
    EXPECT_EQ(plain->indexList, (std::vector<u32>{0, 1, 2}));

    // The instance's parts get the entry's constant values.
    HGrModel render = GrModelCreateForTest(2, 0, nullptr, nullptr);
    CModelInstance inst;
    inst.data = d;
    inst.renderModel = render;
    inst.look.set = set;
    // Render part 1 uses material 1, the one with a table entry, so it gets the constant. Render
    // part 0 uses material 0, which has no entry, and ends up with none.
    inst.look.partMaterial = {0, 1};
    ModelMaterialSetApplyConstants(&inst);
    const GrModelPart* part = GrModelGetPart(render, 1);
    ASSERT_EQ(part->constantCount, 1u);
    EXPECT_EQ(part->constants[0].index, GrMatConstGetIndex("mdlGlowColor"));
    EXPECT_EQ(part->constants[0].value[3], 4.0f);
    EXPECT_EQ(GrModelGetPart(render, 0)->constantCount, 0u);
    // The instance only borrowed these three. The pointers are cleared before it goes out of
    // scope; the render model is closed here and the set is released through m_held.
    inst.data = nullptr;
    inst.renderModel = nullptr;
    inst.look.set = nullptr;
    HandleClose(render);
}

// Materials are matched by their path below the art root, ignoring case: the model in Chars with
// Skin.amat finds the listed chars\skin.amat, and a missing one is logged in the same lower-case
// form.
TEST_F(MdlMatSetTest, NameTablesFindMaterialsUnderTheArtRoot) {
    const std::string root = m_dir.path + "/art";
    setenv("ArtRoot", root.c_str(), 1);
    // The setting is read from the environment again only on a reload, so it has to follow setenv
    // and come before the table is loaded.
    PlatConfigReload();
    AmetTestFile f;
    f.effects = {{9, 0, {}}, {10, 0, {}}};
    f.materialNames = {u"chars\\skin.amat"};
    // Key 10 lists the material with no replacement.
    f.entries = {{{0, u"fx\\glow.amat", {{AMET_ARG_PART_TEXTURE, 0}}, {}}}, {{0, u"", {}, {}}}};
    LoadTable(f);
    // The table took the art root when it was loaded. Removing the variable at this point shows
    // that later lookups work from that stored value, and it keeps the setting away from other
    // tests.
    unsetenv("ArtRoot");
    PlatConfigReload();
    EXPECT_EQ(std::u16string(ModelEffectsGetArtRoot()), OsTestProgPath(root));
    const std::u16string model = OsTestProgPath(root) + u"\\Chars\\m.mdl";
    CModelData* d = Data(model.c_str(), {u"a.dds"}, {MdlPart({MdlStage(0, 6, 1)})});
    EffectParts(d, {u"Skin.amat", u"other.amat"}, {{0, 0}, {0, 0}}, 0);
    LogCapture log;
    ModelMaterialSet* set = Get(d, 9);
    const std::u16string all = log.All();
    EXPECT_NE(Mat(set->materials[1]), Fallback()) << std::string(all.begin(), all.end());
    EXPECT_TRUE(set->hasEntry[1]);
    EXPECT_EQ(Mat(set->materials[2]), Fallback());
    EXPECT_NE(all.find(u"1 binary material 'chars\\other.amat' lacks effect entry for 0x9"),
              std::u16string::npos);
    // An entry without a replacement names the material by the same key as a missing one.
    ModelMaterialSet* none = Get(d, 10);
    EXPECT_EQ(Mat(none->materials[1]), Fallback());
    // Drops what had been captured up to the first lookup, leaving the lines for key 10.
    const std::u16string lines = log.All().substr(all.size());
    EXPECT_NE(lines.find(u"1 binary material 'chars\\skin.amat' lacks effect entry for 0xa"), std::u16string::npos)
        << std::string(lines.begin(), lines.end());
}

// Loading either table leaves the other empty: a model of either kind then finds no effect.
TEST_F(MdlMatSetTest, EitherTableLoadClearsBoth) {
    AmetTestFile f;
    f.effects = {{9, 0, {{12, AMET_SOURCE_NONE, 0}}}};
    const std::u16string file = WriteFile("fx.amet", AmetTestWrite(f));
    for (u32 first : {u32{MODEL_EFFECTS_PATH}, u32{MODEL_EFFECTS_ARCHIVE}}) {
        SCOPED_TRACE(first);
        CModelData* d = Simple();
        // Data with this flag looks its effects up in the path table and data without it in the
        // archive table, so the model has to match the table loaded first.
        if (first == MODEL_EFFECTS_PATH) d->flags |= MODEL_DATA_FLAG_PATH;
        ASSERT_EQ(ModelEffectsInitialize(first, file.c_str()), 1u);
        ModelMaterialSet* set = Get(d, 9);
        EXPECT_NE(Mat(set->materials[0]), Fallback());
        Let(set);
        // The idle set has the same data and key as the next lookup. Unless it is destroyed here
        // it would be handed back as it is, and the second table would not be consulted.
        ModelMaterialSetFlush();
        // Picks the other of the two tables: the two indexes add up to MODEL_EFFECTS_COUNT - 1.
        ASSERT_EQ(ModelEffectsInitialize(MODEL_EFFECTS_COUNT - 1 - first, file.c_str()), 1u);
        LogCapture log;
        EXPECT_EQ(Mat(Get(d, 9)->materials[0]), Fallback());
        EXPECT_EQ(log.All(), u"1 no effect found for 0x9\n");
    }
}

// Misuse the file gate keeps out: a stage kind above 2, and a set destroyed while it is held.
TEST_F(MdlMatSetTest, FailedChecksGuardStageKindsAndSetCounts) {
    CModelData* kind3 = Data(u"\\home\\a\\k.mdl", {u"a.dds"}, {MdlPart({MdlStage(0, 6, 1)}, 0, 3)});
    // A death test runs its statement in a child process, so the hold that Get would add does not
    // reach this process's m_held.
    EXPECT_DEATH(Get(kind3, 0), "");
    CModelData* d = Simple();
    // This reference keeps the set's count at 1, which is what makes clearing its data a failed
    // check. TearDown releases it in the parent process.
    Get(d, 0);
    EXPECT_DEATH(ModelDataClear(d), "");
}

// Bit 0x2 means the set waits for its textures. Either the textures-ready flag or the global
// immediate mode removes it; the other instance flags add their own bits, 0x1900 in the last row.
TEST_F(MdlMatSetTest, BuildFlagsComeFromTheInstanceFlags) {
    CModelData* d = Simple();
    struct Case {
        u32 flags;
        bool immediate;
        u32 build;
    };
    const Case cases[] = {
        {0, false, 0x2},  // waits for textures
        {0, true, 0},
        {MDL_INST_TEXTURES_READY, false, 0},
        {MDL_INST_TEXTURES_READY | MDL_INST_IMMEDIATE | MDL_INST_SLOT_FLAG_80 | MDL_INST_OPTION_100, false,
         0x1900},
    };
    for (const Case& c : cases) {
        // The mode is global, so it is turned off again before the next row.
        if (c.immediate) ModelImmediateMaterials(1);
        EXPECT_EQ(Get(d, 0, c.flags)->buildFlags, c.build) << c.flags;
        if (c.immediate) ModelImmediateMaterials(0);
    }
}

// Both keys replace the look of ordinary parts for a debug view: one shared flat material for all,
// or a material made per part that also reads a mip-level texture kept in the model data.
TEST_F(MdlMatSetTest, TheDiagnosticKeysUseTheFlatAndMipLevelMaterials) {
    CModelData* d = Simple();
    ModelMaterialSet* flat = Get(d, MDL_KEY_COMPLEXITY);
    EXPECT_EQ(Mat(flat->materials[0]), GrMaterialFromHandle(MdlMatDefault(MDL_MAT_FLAT)));
    ModelMaterialSet* mip = Get(d, MDL_KEY_MIP_LEVEL);
    ASSERT_EQ(d->look.mipLevel.size(), 1u);  // made for the view
    EXPECT_EQ(GrTextureFromHandle(d->look.mipLevel[0]), GrTextureFromHandle(MdlTexDefault(MDL_TEX_WHITE)));
    EXPECT_NE(Mat(mip->materials[0]), Fallback());
    u32 op = 0, flags = 0;
    GrStageProgramGetLayerForTest(GrMaterialGetProgramForTest(Mat(mip->materials[0])), 0, &op, &flags);
    EXPECT_TRUE(flags & 0x10000);
}

// ---- Instance work -----------------------------------------------------------------------------

class MdlLookInstanceTest : public MdlMatSetTest {
protected:
    // A built instance of data with two meshes, one emitter and one cloth (four render parts).
    void SetUp() override {
        MdlMatSetTest::SetUp();
        m_d = Data(u"\\home\\a\\m.mdl", {u"a.dds", u"b.dds"},
                   {MdlPart({MdlStage(0, 1, 1)}), MdlPart({MdlStage(1, 6, 1)})});
        // Counts are enough here; no records stand behind them. They make 2 + 1 + 1 = 4 render
        // parts, in the order meshes, emitter, cloth.
        m_d->meshes.count = 2;
        m_d->emitterCount = 1;
        m_d->cloths.count = 1;
        m_anim = ModelAnimCreate(u"\\home\\a\\m.mdl");
        ModelRecordAddRef(m_anim);
        m_inst.data = m_d;
        m_inst.anim = m_anim;
        m_inst.flags = MDL_INST_BUILT;
        m_inst.renderModel = GrModelCreateForTest(4, 0, nullptr, nullptr);
        // One material index per render part: the second mesh uses material 1, the other three use
        // material 0.
        m_inst.look.partMaterial = {0, 1, 0, 0};
        // The slots are filled first because the set is looked up with them.
        MdlTexFillSlots(m_d, 0, m_inst.look.slots, m_inst.flags);
        ModelMaterialSetLookup(m_d, 0, m_inst.look.slots, 0, &m_inst.look.set, &m_inst.flags);
    }
    void TearDown() override {
        // The look gives back its sets and slots while the data still exists; the base fixture
        // tears down last. The instance's pointers are cleared because it did not own them.
        MdlLookRelease(m_d, &m_inst.look);
        HandleClose(m_inst.renderModel);
        m_inst.renderModel = nullptr;
        m_inst.data = nullptr;
        ModelRecordRelease(m_anim, 1);
        MdlMatSetTest::TearDown();
    }
    u32 Color(u32 part) { return GrModelGetPart(m_inst.renderModel, part)->color; }

    CModelData* m_d = nullptr;
    CModelAnim* m_anim = nullptr;
    CModelInstance m_inst;
};

// The codes are packed a byte each in rising order, the largest in the lowest byte: 5, then 9,
// then 7 gives 0x05, 0x0509 and 0x050709. That word is also the key of the set, so a change of
// variant looks up another set.
TEST_F(MdlLookInstanceTest, VariantsRekeyTheSetOnlyOnceBuilt) {
    ModelMaterialSet* plain = m_inst.look.set;
    for (u32 code : {5u, 9u, 7u}) MdlLookAddVariant(&m_inst, code);
    EXPECT_EQ(m_inst.look.variants, 0x00050709u);
    EXPECT_EQ(m_inst.look.set->key, 0x00050709u);
    EXPECT_TRUE(plain->idle);
    MdlLookRemoveVariant(&m_inst, 7);
    EXPECT_EQ(m_inst.look.set->key, 0x00000509u);
    MdlLookRemoveVariant(&m_inst, 9);
    MdlLookRemoveVariant(&m_inst, 5);
    EXPECT_EQ(m_inst.look.set, plain);  // key 0 again: the idle set comes back
    // Without the built flag a variant is ignored, not stored for later.
    m_inst.flags &= ~MDL_INST_BUILT;
    MdlLookAddVariant(&m_inst, 3);
    EXPECT_EQ(m_inst.look.variants, 0u);
}

TEST_F(MdlLookInstanceTest, TheTintColoursMeshesAndClothsNotEmitters) {
    for (u32 p = 0; p < 4; ++p)
        GrModelSetPartColor(m_inst.renderModel, p, std::array<u32, 1>{0xFF123456}.data());
    const float tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    MdlLookSetParam(&m_inst, 0, tint);  // no tint bit: stored only
    EXPECT_EQ(Color(0), 0xFF123456u);
    m_inst.flags |= MDL_INST_TINT;
    MdlLookSetParam(&m_inst, 0, tint);
    // Alpha is the top byte, then red, green and blue. 0.5 * 255 is 127.5 and is cut to 127, which
    // is 0x7F.
    EXPECT_EQ(Color(0), 0xFFFF7F00u);
    EXPECT_EQ(Color(1), 0xFFFF7F00u);
    EXPECT_EQ(Color(2), 0xFF123456u);  // the emitter
    EXPECT_EQ(Color(3), 0xFFFF7F00u);  // the cloth
    EXPECT_FALSE(m_inst.flags & MDL_INST_COLORS_PENDING);
    // A parameter other than the tint is stored and only marks the colours as pending, while the
    // tint above was applied at once and left no mark.
    MdlLookSetParam(&m_inst, 3, tint);
    EXPECT_TRUE(m_inst.flags & MDL_INST_COLORS_PENDING);
    EXPECT_EQ(m_inst.look.params[3][1], 0.5f);
}

TEST_F(MdlLookInstanceTest, TheProjectionSlotFollowsTheTextureAnimations) {
    m_anim->textureAnims.resize(2);
    // The two animations take slots 0 and 1, so with the environment in 2 the transform list must
    // grow to four.
    m_d->flags |= MODEL_DATA_FLAG_ENVIRONMENT;  // slot 2 is the environment's: projection at 3
    MdlTexSetProjection(&m_inst);
    u32 count = 0;
    const GrMatrixRecord* r = nullptr;
    GrModelGetTexTransforms(m_inst.renderModel, &count, &r);
    ASSERT_EQ(count, 4u);
    // Clip space to texture space: u = 0.5 x + 0.5, v = 0.5 - 0.5 y.
    EXPECT_EQ(r[3].m[0], 0.5f);
    // Four values make a row. The second row, -0.5 and 0.5, turns the y axis over: y = 1 gives v =
    // 0 and y = -1 gives v = 1.
    EXPECT_EQ(r[3].m[3], 0.5f);
    EXPECT_EQ(r[3].m[5], -0.5f);
    EXPECT_EQ(r[3].m[7], 0.5f);
    // A model with its own projection slot keeps it.
    m_d->flags |= MODEL_DATA_FLAG_PROJECTION;
    m_anim->textureAnims.resize(4);
    MdlTexSetProjection(&m_inst);
    GrModelGetTexTransforms(m_inst.renderModel, &count, &r);
    // With four animations and the environment, an added projection would have enlarged the list,
    // so a count still at 4 shows that nothing was added.
    EXPECT_EQ(count, 4u);
}

TEST_F(MdlLookInstanceTest, ImmediateMaterialsAreAlwaysReady) {
    ModelImmediateMaterials(1);
    EXPECT_EQ(ModelMaterialsReady(&m_inst), 1u);
    ModelImmediateMaterials(0);
}

// A set is tied to the textures in its slots, so a new texture means a new set. The translucent
// set is looked up along with it under the fade key.
TEST_F(MdlLookInstanceTest, ANewSlotTextureRebuildsBothSets) {
    ModelMaterialSet* before = m_inst.look.set;
    ASSERT_NE(m_inst.look.slots[1], nullptr);  // the model's default for slot 1
    HGrTexture own = GrBuildColorTextureDefault(0xFF445566);
    MdlLookSetTexture(&m_inst, 1, own);
    EXPECT_NE(m_inst.look.slots[1], own);  // a duplicate of the caller's handle
    EXPECT_EQ(m_inst.look.set->slots[1], m_inst.look.slots[1]);
    EXPECT_NE(m_inst.look.set, before);
    ASSERT_NE(m_inst.look.translucentSet, nullptr);
    EXPECT_EQ(m_inst.look.translucentSet->key, MDL_KEY_FADE);
    // Closing the caller's handle right away is allowed because the slot holds a duplicate.
    HandleClose(own);  // the instance keeps its own reference
    MdlLookSetTexture(&m_inst, 1, nullptr);
    EXPECT_NE(m_inst.look.slots[1], nullptr);  // emptied, then refilled with the default
}

}  // namespace
