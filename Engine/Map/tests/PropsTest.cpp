// The props component: its partition, prop records, lazily made models and per-prop changes.
#include <cmath>
#include <limits>

#include "Engine/Map/tests/support/PropsTestFixture.h"

namespace {

// Runs a Props component against a fake model and graphics layer that records calls, then checks
// both the prop records and those calls. Load or PropsImport turns placements into records filed
// in grid cells; View runs the update that chooses what is visible, and DrawMain draws it, which
// is when a prop gets its model. That order matters: a colour, hook or sequence set before the
// draw is kept with the prop, while one set afterwards can act on the model at once. P(i) reaches
// record i, and Logged looks for text in the log.
class PropsTest : public PropsTestBase {
protected:
    // The default far distance of 30000 lies beyond 14 cells of 1536, which reach 21504, so a
    // plain View() queries with the largest radius.
    void View(float x = 3000.0f, float y = 3000.0f, float far = 30000.0f) {
        const float camera[3] = {x, y, -500.0f};
        const float target[3] = {x + 100.0f, y, 0.0f};
        PropsUpdate(props, camera, target, far);
    }
};

TEST_F(PropsTest, CreateUsesCellsOf1536AtLevel3WithRadius14UntilTheFirstUpdate) {
    props = PropsCreate(PROPS_TEST_RECT);
    EXPECT_FLOAT_EQ(1.0f / props->vis.partition.invCellSize, 1536.0f);
    EXPECT_EQ(props->vis.partition.columns, 8u);
    EXPECT_EQ(props->vis.level, 3u);
    EXPECT_EQ(props->vis.queryRadius, 14u);
    EXPECT_EQ(props->diagMode, 6u);
    EXPECT_EQ(props->drawCounter, 1u);
    // Both tables start with entry 0, which stands for no adjustment and no hook, so real entries
    // begin at index 1.
    ASSERT_EQ(props->colors.Count(), 1u);
    EXPECT_EQ(props->hooks.Count(), 1u);
    struct Case {
        float far;
        u32 radius;
    };
    // The radius is the far distance in cells, rounded up and held to 0..14: 1600 / 1536 = 1.04
    // gives 2, exactly 1536 gives 1, and 30000 / 1536 = 19.5 stops at 14. NaN has to come out as
    // the full 14, not as 0.
    for (const Case c : {Case{30000.0f, 14}, Case{1600.0f, 2}, Case{1536.0f, 1}, Case{0.0f, 0},
                         Case{std::numeric_limits<float>::quiet_NaN(), 14}, Case{-5.0f, 0}}) {
        View(3000.0f, 3000.0f, c.far);
        EXPECT_EQ(props->vis.queryRadius, c.radius) << c.far;
    }
}

TEST_F(PropsTest, ARectangleTheGridCannotHoldLeavesOnlyGlobalProps) {
    const float huge[4] = {0.0f, 0.0f, 1e9f, 1e9f};
    const MapTestChunk chunk =
        PropsTestClient({.placements = {PropsTestAt(10, 10), PropsTestAt(20, 20, 0, 0x02)}});
    props = PropsImport(huge, u32(chunk.size()), chunk.data(), names.c_str(), 0);
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->vis.partition.initialized, 0u);
    View(10, 10);
    // Flag 0x02 makes prop 1 global, so it is listed without a cell. Prop 0 has no grid to be
    // found in and stays out, although the camera stands right beside it.
    ASSERT_EQ(props->main.Count(), 1u);
    EXPECT_EQ(props->main[0], P(1));
    DrawMain();
    EXPECT_TRUE(Logged(u"does not fit"));
}

TEST_F(PropsTest, ARadiusZeroPlacementUses200UntilItsModelGivesRadiusTimesScale) {
    fake.bounds[u"tree.mdl"] = {10.0f, 50.0f, 0.0f};
    PropsTestPlacement p = PropsTestAt(3000.0f, 3000.0f);
    p.scale = 2.0f;
    Load({.placements = {p, PropsTestAt(3000.0f, 6000.0f, 0, 0, 1.0f)}});
    // 2800..3200 spans cells 1 and 2; the given radius 1 keeps the second in cell 1.
    EXPECT_EQ(P(0)->node.x0, 1);
    // x1 is one past the last cell: 3200 / 1536 = 2.08 lies in cell 2, so x1 is 3.
    EXPECT_EQ(P(0)->node.x1, 3);
    EXPECT_EQ(P(1)->node.x1, 2);
    View();
    DrawMain();
    // 2980..3020 lies in cell 1 alone.
    EXPECT_EQ(P(0)->node.x0, 1);
    EXPECT_EQ(P(0)->node.x1, 2);
    // The file keeps the unscaled radius, since placements sharing it can differ in scale; the 20
    // used for the cells is 10 times this prop's scale of 2.
    EXPECT_FLOAT_EQ(P(0)->file->radius, 10.0f);
}

TEST_F(PropsTest, ALaterPlacementOfAKnownFileUsesItsRadius) {
    fake.bounds[u"tree.mdl"] = {1000.0f, 50.0f, 0.0f};
    Load({.placements = {PropsTestAt(3000, 3000)}});
    View();
    DrawMain();
    PropPlacement placement{};
    placement.position[0] = placement.position[1] = 3000.0f;
    placement.scale = 1.0f;
    // File names match without regard to case, so this finds the record of tree.mdl. That record
    // has held the radius 1000 since prop 0 was drawn, and the new prop is filed with it before it
    // has a model of its own.
    PropCreateFromPlacement(props, 1, placement, u"TREE.MDL");
    // 1000 x 1 around 3000: 2000..4000, cells 1 and 2.
    EXPECT_EQ(P(1)->file, P(0)->file);
    EXPECT_EQ(P(1)->node.x0, 1);
    EXPECT_EQ(P(1)->node.x1, 3);
}

TEST_F(PropsTest, ColourAdjustmentsShareEqualEntriesAndZeroMeansNone) {
    Load({.placements = {PropsTestAt(10, 10), PropsTestAt(20, 20), PropsTestAt(30, 30)}});
    const float a[5] = {1.0f, 0.5f, 0.25f, 2.0f, 3.0f};
    const float b[5] = {2.0f, 0.5f, 0.25f, 2.0f, 3.0f};
    const float zero[5] = {};
    PropsSetColorAdjust(props, 0, a);
    PropsSetColorAdjust(props, 1, a);
    PropsSetColorAdjust(props, 2, b);
    EXPECT_EQ(P(0)->colorIndex, 1);
    EXPECT_EQ(P(1)->colorIndex, 1);
    EXPECT_EQ(P(2)->colorIndex, 2);
    // Five zeros select entry 0 and add nothing. The table still holds the empty entry, a and b,
    // hence the count of 3.
    PropsSetColorAdjust(props, 1, zero);
    EXPECT_EQ(P(1)->colorIndex, 0);
    EXPECT_EQ(props->colors.Count(), 3u);
    const float bad[5] = {1.0f, std::numeric_limits<float>::infinity(), 0, 0, 0};
    // One value that is not finite refuses the whole adjustment: prop 0 keeps entry 1 and the
    // table does not grow.
    PropsSetColorAdjust(props, 0, bad);
    EXPECT_EQ(P(0)->colorIndex, 1);
    EXPECT_EQ(props->colors.Count(), 3u);
    EXPECT_TRUE(Logged(u"not finite"));
}

TEST_F(PropsTest, ColourAdjustmentsApplyToSlot2OrWaitForATexture) {
    Load({.placements = {PropsTestAt(3000, 3000), PropsTestAt(3010, 3000)}});
    const float a[5] = {1.5f, 0, 0, 0, 0};
    PropsSetColorAdjust(props, 0, a);  // no model yet: kept
    View();
    DrawMain();
    HandleRecord* m0 = P(0)->model;
    // Neither slot has a texture: nothing applied.
    EXPECT_TRUE(fake.CallsNamed("GrTextureAdjustColor").empty());
    // With a texture in place the call acts on prop 1 at once and updates slot 2 of its model.
    // Texture references taken on the way must be given back, which the open count of 0 checks.
    fake.slotTextures[P(1)->model] = PropsFake::Make();
    PropsSetColorAdjust(props, 1, a);
    const auto adjust = fake.CallsNamed("GrTextureAdjustColor");
    ASSERT_EQ(adjust.size(), 1u);
    EXPECT_EQ(adjust[0].f, 1.5f);
    const auto slots = fake.CallsNamed("ModelUpdateTextureSlot");
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].a, 2u);
    EXPECT_EQ(fake.OpenTextureReferences(), 0);
    EXPECT_NE(m0, nullptr);
}

TEST_F(PropsTest, TextureHooksKeepTheFirstCallbackOfAKey) {
    Load({.placements = {PropsTestAt(3000, 3000), PropsTestAt(3010, 3000)}});
    // The callbacks capture nothing, so they report through a static vector. It outlives the test
    // and is cleared in case the test runs again in the same process.
    static std::vector<int> seen;
    seen.clear();
    PropTextureHookProc first = [](HandleRecord*, u32 key, u32 fromSlot2) {
        seen.push_back(int(key * 10 + fromSlot2));
    };
    PropTextureHookProc second = [](HandleRecord*, u32, u32) { seen.push_back(-1); };
    PropsSetTextureHook(props, 0, 7, first);
    // Key 7 already has an entry, so prop 1 shares it and the callback passed here is dropped.
    PropsSetTextureHook(props, 1, 7, second);
    EXPECT_EQ(P(0)->hookIndex, 1);
    EXPECT_EQ(P(1)->hookIndex, 1);
    EXPECT_EQ(props->hooks.Count(), 2u);
    View();
    fake.defaultBounds = {5, 5, 0};
    DrawMain();
    EXPECT_TRUE(seen.empty());  // no texture in slot 2 or 1
    fake.slotTextures[P(1)->model] = PropsFake::Make();
    // Setting the hook again now runs it at once. The stored callback answers, not the one passed:
    // 7 x 10 + 1 = 71, where -1 would show that the second had replaced it.
    PropsSetTextureHook(props, 1, 7, second);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 71);
    PropsSetTextureHook(props, 1, 0, second);
    EXPECT_EQ(P(1)->hookIndex, 0);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(fake.OpenTextureReferences(), 0);
}

TEST_F(PropsTest, DiagnosticModesCycleAndChooseOverlayKindsByFlags) {
    Load({.placements = {PropsTestAt(3000, 3000), PropsTestAt(3010, 3000, 0, 0x01),
                         PropsTestAt(3020, 3000, 0, 0x80)}});
    View();
    DrawMain();
    // Models are made in mode 6: kind 0 for all.
    fake.calls.clear();
    struct Case {
        u32 returned;
        u32 kinds[3];
    };
    // The returned number is the mode being left, and the kinds belong to the mode entered, for
    // props with flags 0, 0x01 and 0x80 in turn. The first row leaves 6 for 0, where only the prop
    // with 0x01 gets kind 0. Seven calls lead back to 6.
    const Case cases[] = {
        {6, {2, 0, 2}},    {0, {1, 1, 0}}, {1, {3, 0, 0}}, {2, {9, 9, 9}},
        {3, {10, 10, 10}}, {4, {0, 0, 0}}, {5, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        fake.calls.clear();
        EXPECT_EQ(PropsCycleDiagMode(props), c.returned);
        const auto kinds = fake.CallsNamed("ModelSetOverlayKind");
        ASSERT_EQ(kinds.size(), 3u);
        for (u32 i = 0; i < 3; ++i)
            EXPECT_EQ(kinds[i].a, c.kinds[i]) << "from mode " << c.returned << " prop " << i;
        const auto display = fake.CallsNamed("ModelSetDisplayMode");
        // Display mode 2 belongs to mode 5 alone: it is set on entering 5, put back to 0 on
        // leaving, and untouched by the other steps.
        if (c.returned == 4) {
            ASSERT_EQ(display.size(), 3u);
            EXPECT_EQ(display[0].a, 2u);
        } else if (c.returned == 5) {
            // Leaving 5: display mode 0 before the new overlay kind.
            ASSERT_EQ(display.size(), 3u);
            EXPECT_EQ(display[0].a, 0u);
            EXPECT_EQ(fake.calls[0].name, "ModelSetDisplayMode");
            EXPECT_EQ(fake.calls[1].name, "ModelSetOverlayKind");
        } else {
            EXPECT_TRUE(display.empty());
        }
    }
    EXPECT_EQ(props->diagMode, 6u);
}

TEST_F(PropsTest, IdsFindPropsAndMarkThemUnlessFlag4) {
    Load({.placements = {PropsTestAt(10, 10), PropsTestAt(20, 20, 0, 0x04), PropsTestAt(30, 30)},
          .ids = {{500, 0}, {501, 1}, {500, 2}}});
    // Id 500 is given to props 0 and 2, and the first keeps it. Flag 0x04 withholds the mark 0x10
    // from prop 1 but not the id itself, so 501 is still found.
    EXPECT_EQ(PropsFindById(props, 500), 0u);
    EXPECT_EQ(PropsFindById(props, 501), 1u);
    EXPECT_EQ(PropsFindById(props, 502), 0xFFFFFFFFu);
    EXPECT_EQ(P(0)->flags & 0x10, 0x10u);
    EXPECT_EQ(P(1)->flags & 0x10, 0u);
    EXPECT_EQ(P(2)->flags & 0x10, 0u);
    EXPECT_EQ(P(2)->id, nullptr);
    EXPECT_TRUE(Logged(u"id 500 given twice"));
}

TEST_F(PropsTest, ModelCreationFollowsTheFlags) {
    Load({.placements = {PropsTestAt(3000, 3000, 0, 0x28), PropsTestAt(3010, 3000, 0, 0x02),
                         PropsTestAt(3020, 3000, 0, 0x40), PropsTestAt(3030, 3000, 0, 0x00)},
          .ids = {{9, 3}},
          .textures = true,
          .textureEntries = {{0, 3}}});
    View();
    DrawMain();
    const auto creates = fake.CallsNamed("ModelCreate");
    ASSERT_EQ(creates.size(), 4u);
    // Looks the options up by model, so the test does not depend on the order of creation. A prop
    // without a create call yields ~0u, which matches no expected value.
    auto options = [&](u32 i) {
        for (const auto& c : creates)
            if (c.model == P(i)->model) return c.a;
        return ~0u;
    };
    HandleRecord* m0 = P(0)->model;
    EXPECT_EQ(options(0), 0x40u);
    EXPECT_EQ(options(1), 0u);
    EXPECT_EQ(fake.createTextures[m0][4], fake.cube);
    EXPECT_EQ(fake.createTextures[m0][5], nullptr);
    EXPECT_EQ(fake.createTextures[P(2)->model][5], fake.postTarget);
    EXPECT_EQ(fake.createTextures[P(2)->model][4], nullptr);
    // The entry {0, 3} pairs prop 0 with name 3 of the list, tex.dds.
    ASSERT_EQ(fake.texturesLoaded.size(), 1u);
    EXPECT_EQ(fake.texturesLoaded[0], u"tex.dds");
    EXPECT_NE(fake.createTextures[m0][3], nullptr);
    // Global and id props never fade with distance.
    std::set<HandleRecord*> faded;
    for (const auto& c : fake.CallsNamed("ModelSetFadeDistance")) {
        faded.insert(c.model);
        EXPECT_TRUE(std::isinf(c.f));
    }
    EXPECT_EQ(faded, (std::set<HandleRecord*>{P(1)->model, P(3)->model}));
    // One model file: bounds read once.
    EXPECT_EQ(fake.CallsNamed("ModelGetBounds").size(), 1u);
    for (const auto& c : fake.CallsNamed("ModelSetLayer")) EXPECT_EQ(c.a, 3u);
    EXPECT_EQ(fake.OpenTextureReferences(), 0);
    EXPECT_TRUE(fake.CallsNamed("ModelSetScale").empty());
}

TEST_F(PropsTest, SequencesStoredBeforeTheModelStartIt) {
    Load({.placements = {PropsTestAt(3000, 3000)}});
    // With no model to play on, the sequence and its 3 are stored and handed over when the draw
    // makes one. After that a call goes straight through.
    PropsPlaySequence(props, 0, 42, 3);
    EXPECT_TRUE(fake.CallsNamed("ModelPlaySequence").empty());
    View();
    DrawMain();
    auto plays = fake.CallsNamed("ModelPlaySequence");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].a, 42u);
    EXPECT_EQ(plays[0].f, 3.0f);
    PropsPlaySequence(props, 0, 43, 0);
    EXPECT_EQ(fake.CallsNamed("ModelPlaySequence").size(), 2u);
}

TEST_F(PropsTest, QueriesOfOnePropAnswerOnlyWithAModel) {
    Load({.placements = {PropsTestAt(3000, 3000)}, .ids = {{77, 0}}});
    float z = 9.0f;
    const float point[3] = {3000, 3000, 0};
    // z starts at 9 to show that a query without a model writes 0 rather than leaving the caller's
    // value.
    EXPECT_EQ(PropsQueryAltitude(props, 0, 1, point, 0.0f, &z), 0u);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(PropsGetModelFileName(props, 0), nullptr);
    EXPECT_EQ(PropsGetModel(props, 0), nullptr);
    EXPECT_EQ(PropsRefreshTextureSlot(props, 0, 2), 0u);
    View();
    DrawMain();
    EXPECT_EQ(PropsQueryAltitude(props, 0, 1, point, 0.0f, &z), 1u);
    EXPECT_EQ(z, 5.0f);
    EXPECT_EQ(fake.CallsNamed("ModelQueryAltitude")[0].a, 2u);
    EXPECT_EQ(std::u16string(PropsGetModelFileName(props, 0)), u"tree.mdl");
    HandleRecord* m = PropsGetModel(props, 0);
    EXPECT_EQ(m, P(0)->model);
    // PropsGetModel adds a reference for its caller beside the prop's own; the test gives it back
    // by hand.
    EXPECT_EQ(fake.references[m], 2);
    fake.references[m]--;
    EXPECT_EQ(PropsRefreshTextureSlot(props, 0, 2), 1u);
    Array<PropSightExport> out(4);
    PropsExportForSight(props, &out);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out[0].id, 77u);
    EXPECT_EQ(out[0].flags, 0x10u);
    EXPECT_EQ(out[0].position[0], 3000.0f);
}

TEST_F(PropsTest, DestroyClosesEveryModel) {
    Load({.placements = {PropsTestAt(3000, 3000), PropsTestAt(3010, 3000, 1, 0x02)}});
    View();
    DrawMain();
    HandleRecord* a = P(0)->model;
    HandleRecord* b = P(1)->model;
    PropsDestroy(props);
    props = nullptr;
    EXPECT_EQ(fake.references[a], 0);
    EXPECT_EQ(fake.references[b], 0);
}

}  // namespace

namespace {

TEST_F(PropsTest, BothSixteenBitTablesStopGrowingAt65535Entries) {
    Load({.placements = {PropsTestAt(10, 10)}});
    float values[5] = {1, 0, 0, 0, 0};
    // Entry 0 is taken, so these fill indexes 1 to 65535, the last a 16-bit index can hold. A
    // float holds whole numbers of this size exactly, so each i makes a distinct entry at index i.
    for (u32 i = 1; i <= 65535; ++i) {
        values[1] = float(i);
        PropsSetColorAdjust(props, 0, values);
    }
    EXPECT_EQ(props->colors.Count(), 65536u);
    EXPECT_EQ(P(0)->colorIndex, 65535);
    EXPECT_FALSE(Logged(u"table is full"));
    values[1] = -1.0f;
    // Index 65536 would wrap to 0 in 16 bits and read as no adjustment, so the new entry is
    // refused and the prop keeps its old one.
    PropsSetColorAdjust(props, 0, values);
    EXPECT_EQ(props->colors.Count(), 65536u);
    EXPECT_EQ(P(0)->colorIndex, 65535);
    EXPECT_TRUE(Logged(u"table is full"));
    // An existing entry is still found.
    values[1] = 7.0f;
    PropsSetColorAdjust(props, 0, values);
    EXPECT_EQ(P(0)->colorIndex, 7);

    PropTextureHookProc hook = [](HandleRecord*, u32, u32) {};
    // Entries are told apart by key, so a single callback under 65535 keys is enough to fill the
    // table.
    for (u32 key = 1; key <= 65535; ++key) PropsSetTextureHook(props, 0, key, hook);
    EXPECT_EQ(props->hooks.Count(), 65536u);
    PropsSetTextureHook(props, 0, 70000, hook);
    EXPECT_EQ(props->hooks.Count(), 65536u);
    EXPECT_EQ(P(0)->hookIndex, 65535);
    EXPECT_TRUE(Logged(u"texture hook of prop 0 refused"));
}

TEST_F(PropsTest, TheComponentRowsImportBloatAndRelease) {
    MapRecord record;
    record.params.maxX = record.params.maxY = 6144.0f;
    const MapTestChunk client = PropsTestClient({.placements = {PropsTestAt(10, 10)}});
    // On success the handler returns 1 and leaves the component in the map record, where it stays
    // until the destroy handler frees it and clears the pointer.
    EXPECT_EQ(PropsImportHandler(MAP_CODE_BLOATED, u"m", 0, 0, u32(client.size()), client.data(),
                                 names.c_str(), nullptr, &record),
              1u);
    ASSERT_NE(record.props, nullptr);
    EXPECT_EQ(PropsGetCount(static_cast<Props*>(record.props)), 1u);
    PropsDestroyHandler(MAP_CODE_BLOATED, &record);
    EXPECT_EQ(record.props, nullptr);
    // A broken chunk, and a lone Dependencies chunk, fail the row.
    EXPECT_EQ(
        PropsImportHandler(MAP_CODE_BLOATED, u"m", 0, 0, 3, client.data(), names.c_str(), nullptr, &record),
        0u);
    EXPECT_EQ(PropsImportHandler(MAP_CODE_BLOATED, u"m", 0, 0, 0, nullptr, names.c_str(), nullptr, &record),
              0u);
    PropsCreateDefaultHandler(nullptr, 0, MAP_CODE_BLOATED, nullptr, &record);
    ASSERT_NE(record.props, nullptr);
    PropsDestroyHandler(MAP_CODE_BLOATED, &record);

    // The bloat imports what it wrote, with the path data, for the later builders.
    fake.outlines[u"bridge.mdl"] = {PropsOutlineEntry(1, 0, 0, 0, 0, 0),
                                    PropsOutlineEntry(1, 2, 0, 0, 0, 30)};
    PropsTestSourcePlacement s;
    s.name = 2;
    // Name 2 is bridge.mdl, so the outline above applies. Its highest plane is 1 and plane 0
    // counts too, which makes 2 planes.
    const MapTestChunk source = PropsTestSource({.placements = {s}});
    MapBloatContext context{};
    context.params = record.params;
    Array<u8> out(64);
    EXPECT_EQ(PropsBloatHandler(MAP_CODE_BLOATED, 0, u32(source.size()), source.data(), names.c_str(),
                                &context, nullptr, &out),
              1u);
    ASSERT_NE(context.props, nullptr);
    u32 planes = 0;
    PropsGetPathPropMap(static_cast<Props*>(context.props), &planes);
    EXPECT_EQ(planes, 2u);
    MapBloatContextRelease(&context);
    EXPECT_EQ(context.props, nullptr);
    // Other targets copy the stored chunk through.
    Array<u8> raw(8);
    // The handler reports success here without writing to the output, so an empty array is no sign
    // of failure.
    EXPECT_EQ(PropsBloatHandler(MAP_CODE_RAW, 1, u32(source.size()), source.data(), names.c_str(), &context,
                                nullptr, &raw),
              1u);
    EXPECT_TRUE(raw.IsEmpty());
    EXPECT_EQ(
        PropsBloatHandler(MAP_CODE_BLOATED, 0, 4, source.data(), names.c_str(), &context, nullptr, &out), 0u);
    // Neither the raw call nor the failed one may leave a component in the context after its
    // release.
    EXPECT_EQ(context.props, nullptr);
}

}  // namespace
