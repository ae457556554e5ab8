// Loading and conversion against a temporary archive, with the recording component table.
#include <gtest/gtest.h>

#include <algorithm>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/tests/MapFakeTable.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Engine/Map/tests/support/ZnTestChunk.h"
#include "Os/Evt.h"
#include "Os/tests/OsTestDir.h"

namespace {

// Runs map loading and conversion against a temporary archive in which stream 0 of MAP_ID holds
// the stored form and stream 1 the bloated form. Images are built in memory, written to a stream
// or passed straight to the loader, and judged by the log, the stream contents and the calls the
// fake component table records in mapfake::g_calls. Setting fields such as g_failImport before a
// load makes a chosen component fail. The fixture makes the archive the default and routes stream
// opens through CountingOpen, and both must be undone before the archive closes.
constexpr u32 MAP_ID = 0x12345;
u32 g_opens = 0;
bool g_refuseWrites = false;

// Stands in for the loader's stream open. The count goes up before the refusal check, so a refused
// open is counted too. With fileId 0 the name is used as it stands, otherwise the name is built
// from the id and stream.
HandleRecord* CountingOpen(const char16_t* name, u32 fileId, u32 stream, u32 flags) {
    ++g_opens;
    if (g_refuseWrites && (flags & FILE_WRITE)) return nullptr;
    u32 error = 0;
    if (!fileId) return FileOpen(name, flags, &error);
    char16_t idName[FILE_ID_NAME_CHARS];
    FileIdStreamToName(fileId, stream, idName);
    return FileOpen(idName, flags, &error);
}

// Recorded calls are a letter and a component number, such as "I3" for an import of component 3.
// The filter keeps their order, so callers can compare sequences.
std::vector<std::string> Only(char what) {
    std::vector<std::string> calls;
    for (const std::string& c : mapfake::g_calls)
        if (c[0] == what) calls.push_back(c);
    return calls;
}

class MapLoadTest : public testing::Test {
protected:
    void SetUp() override {
        u32 error = 0;
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE, &error,
                                    nullptr);
        ASSERT_TRUE(m_archive);
        FileSetDefaultArchive(m_archive);
        // These globals outlive a test, so a count or refusal left by one would otherwise reach
        // the next.
        g_opens = 0;
        g_refuseWrites = false;
        MapSetStreamOpenForTest(CountingOpen);
    }
    void TearDown() override {
        // The current map goes first, while the fake table in m_fake still exists to take the
        // destroy calls. The archive stops being the default before its handle is closed.
        MapSetCurrent(nullptr);
        MapSetStreamOpenForTest(nullptr);
        FileSetDefaultArchive(nullptr);
        HandleClose(m_archive);
    }

    static std::u16string Name(u32 id = MAP_ID) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(id, name);
        return name;
    }
    // Replaces one stream of MAP_ID. A failed ASSERT in here only leaves this helper, and the
    // calling test carries on.
    static void WriteStream(u32 stream, const MapTestBytes& bytes) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdStreamToName(MAP_ID, stream, name);
        u32 error = 0;
        HFile file = FileOpen(name, FILE_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), u32(bytes.size()));
        HandleClose(file);
    }
    // Gives an empty vector when the stream does not exist, so tests use empty() to show that
    // nothing was written. The bytes are copied out before the file data is freed.
    static MapTestBytes ReadStream(u32 stream) {
        if (!FileIdStreamExists(nullptr, MAP_ID, stream)) return {};
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdStreamToName(MAP_ID, stream, name);
        u32 error = 0;
        HFile file = FileOpen(name, FILE_READ, &error);
        u32 size = 0;
        const void* data = FileReadData(file, &size);
        MapTestBytes bytes(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
        FileFreeData(file, data);
        HandleClose(file);
        return bytes;
    }
    // Converts in memory only and touches no stream, which makes it the reference for what a
    // re-bloat should have written. Log lines from it carry the name 'stored'.
    static MapTestBytes Bloat(const MapTestBytes& stored, u32 kind = MAP_KIND_CLIENT, u32* result = nullptr) {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        Array<u8> out;
        const u32 r = MapBloat(u"stored", u32(stored.size()), stored.data(), kind, MAP_CODE_BLOATED, &progress, &out);
        if (result) *result = r;
        return MapTestBytes(out.begin(), out.end());
    }
    // Returns a copy of one chunk, taken before the chunk is released and the riff closed. A chunk
    // that is not there comes back empty, because size starts at 0 and there is nothing to
    // release.
    static MapTestBytes Chunk(const MapTestBytes& file, u32 id) {
        HRiff riff = RiffOpen(0, u32(file.size()), file.data());
        EXPECT_TRUE(riff);
        if (!riff) return {};
        u32 size = 0;
        const u8* data = static_cast<const u8*>(RiffReadChunk(riff, id, &size));
        MapTestBytes bytes(data, data + size);
        if (data) RiffReleaseChunk(riff, id);
        HandleClose(riff);
        return bytes;
    }
    // Calls the record loader directly, without re-bloating, the default map or installing a
    // current map. The caller owns the record and must pass it to MapRecordDestroy; a failed load
    // gives null.
    static MapRecord* Load(const MapTestBytes& image, const char16_t* name = u"m") {
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        return MapRecordLoad(MAP_KIND_CLIENT, name, 0, u32(image.size()), image.data(), &progress);
    }

    // Members are destroyed in reverse order after TearDown, so the folder outlives the archive
    // handle, the fake table and the log capture.
    OsTestFolder m_dir{"map"};
    HArchive m_archive = nullptr;
    mapfake::Scope m_fake;
    LogCapture m_log;
};

TEST_F(MapLoadTest, NullNameInstallsAnEmptyDefaultMapWithoutOpeningAStream) {
    // The name is the literal text "(null)", not a null pointer.
    EXPECT_EQ(MapLoad(u"(null)", 0, nullptr, nullptr), 1u);
    EXPECT_EQ(g_opens, 0u);
    ASSERT_TRUE(MapIsLoaded());
    EXPECT_EQ(MapGetCurrent()->kind, 0u);
    float rect[4];
    MapGetRect(rect);
    EXPECT_EQ(std::vector<float>(rect, rect + 4), (std::vector<float>{-3072, -3072, 3072, 3072}));
    EXPECT_EQ(Only('C').size(), 18u);  // every row of the kind but the Header
}

TEST_F(MapLoadTest, AFailingStreamIsConvertedFromTheStoredFormOnceAndLoadedAgain) {
    MapTestImage stored = MapTestMinimal(MAP_CODE_STRIPPED);
    stored.Data(MAP_COMPONENT_ZONES, MAP_CODE_STRIPPED, zntest::Stored{}.Write());
    WriteStream(0, stored.Build());
    MapTestImage bloated = MapTestMinimal(MAP_CODE_BLOATED);
    bloated.Data(MAP_COMPONENT_ZONES, MAP_CODE_BLOATED, zntest::Expanded{}.Write());
    WriteStream(1, bloated.Build());
    mapfake::g_failImport = MAP_COMPONENT_ZONES;
    // Only the first Zones import fails, so the load that follows the conversion can succeed.
    mapfake::g_failImportTimes = 1;

    EXPECT_EQ(MapLoad(Name().c_str(), 0, nullptr, nullptr), 1u);
    EXPECT_EQ(m_log.All(), u"2 Map '0x012345' corrupt chunk 'Zones Bloated Data'\n"
                           u"1 Map file '0x012345' failed to load.  Attempting to re-bloat.\n");
    // Checked before the Bloat call below, which runs the same fake table and would add its own B
    // entries. Map Parameters (12) is converted ahead of Zones (3).
    EXPECT_EQ(Only('B'), (std::vector<std::string>{"B12", "B3"}));  // one conversion of the stored chunks
    EXPECT_EQ(ReadStream(1), Bloat(stored.Build()));
    // One import from the old stream 1 and one from the newly converted data.
    EXPECT_EQ(std::count(mapfake::g_calls.begin(), mapfake::g_calls.end(), "I3"), 2);
    EXPECT_EQ(mapfake::g_live, 16u);  // the loaded map's components
}

TEST_F(MapLoadTest, ASecondFailureFallsBackToTheDefaultMap) {
    MapTestImage stored = MapTestMinimal(MAP_CODE_STRIPPED);
    stored.Data(MAP_COMPONENT_ZONES, MAP_CODE_STRIPPED, zntest::Stored{}.Write());
    WriteStream(0, stored.Build());
    // No limit on the number of failures is set here, so the import after the conversion fails as
    // well.
    mapfake::g_failImport = MAP_COMPONENT_ZONES;
    for (bool playback : {false, true}) {
        SCOPED_TRACE(playback);
        // Rewritten on each pass, because the re-bloat of the pass before may have replaced stream
        // 1.
        WriteStream(1, MapTestMinimal(MAP_CODE_BLOATED)
                           .Data(MAP_COMPONENT_ZONES, MAP_CODE_BLOATED, zntest::Expanded{}.Write())
                           .Build());
        m_log.Take();
        std::vector<float> reports;
        // The property set must outlive the scope that selects it, which is why the scope has a
        // block of its own and the set is destroyed after it.
        PropSet* set = PropSetCreate(PROP_FLAG_NO_SLOTS);
        int task = 0;  // stands for the loading task while events play back
        {
            CPropScope scope(set);
            PropSetValue(PROP_SLOT_EVENT_TASK, &task);
            EvtSetPlaybackForTest(playback);
            // The lambda captures nothing so that it can be passed as a plain function pointer;
            // the reports vector reaches it through the user argument.
            EXPECT_EQ(MapLoad(Name().c_str(), 0,
                              [](u32, void* user, float value) {
                                  static_cast<std::vector<float>*>(user)->push_back(value);
                              },
                              &reports),
                      1u);
            EvtSetPlaybackForTest(false);
            EXPECT_TRUE(MapIsLoaded());
            // Drops the installed map while the property set is still selected. Without this its
            // components would still count in g_live below.
            MapSetCurrent(nullptr);
            PropSetValue(PROP_SLOT_EVENT_TASK, nullptr);
        }
        PropSetDestroy(set);
        const std::u16string warning = u"1 Map file '0x012345' failed to load.  Attempting to re-bloat.\n";
        const std::u16string corrupt = u"2 Map '0x012345' corrupt chunk 'Zones Bloated Data'\n";
        // With playback on, the log holds the re-bloat warning alone, yet MapLoad still returns 1
        // and a map is loaded.
        EXPECT_EQ(m_log.All(), playback ? warning
                                        : corrupt + warning + corrupt + u"2 Map '0x012345' failed to load\n" +
                                              u"2 Creating default map\n");
        ASSERT_FALSE(reports.empty());
        // Progress has to end at 1 even when loading fails; the tolerance allows for float
        // rounding.
        EXPECT_NEAR(reports.back(), 1.0f, 1e-5f);
        EXPECT_EQ(mapfake::g_live, 0u);
    }
}

TEST_F(MapLoadTest, MissingAndCorruptComponents) {
    MapRecord* record = Load(MapTestMinimal(MAP_CODE_BLOATED).Build());
    ASSERT_TRUE(record);  // no Water chunk: built empty
    EXPECT_NE(std::find(mapfake::g_calls.begin(), mapfake::g_calls.end(), "C6"), mapfake::g_calls.end());
    MapRecordDestroy(record);

    // Header and Map Parameters are required, unlike Water. A Dependencies chunk that is present
    // but unreadable also fails the load, and the path reader logs its own line before the map
    // does.
    const struct {
        const char* name;
        MapTestImage image;
        const char16_t* line;
    } cases[] = {
        {"no Header", MapTestImage().Data(MAP_COMPONENT_PARAMS, 2, MapTestParams(MAP_TEST_RECT, 3u << 24)),
         u"2 Map '0x012345' missing chunk 'Header Bloated Data'\n"},
        {"no Map Parameters", MapTestImage().Data(MAP_COMPONENT_HEADER, 2, MapTestHeader()),
         u"2 Map '0x012345' missing chunk 'Map Parameters Bloated Data'\n"},
        {"bad Dependencies", MapTestMinimal(2).Deps(MAP_COMPONENT_PROPS, 2, {1, 2, 3, 4}),
         u"2 MapPath: Invalid size\n2 Map '0x012345' corrupt chunk 'Props Bloated Dependencies'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Take();
        EXPECT_EQ(Load(c.image.Build(), Name().c_str()), nullptr);
        // Comparing the whole log shows that loading stops at the first bad chunk, since a second
        // complaint would add a line.
        EXPECT_EQ(m_log.All(), c.line);
    }
    m_log.Take();
    // A wrong riff type is the only thing reported, and the map is named by the path it was loaded
    // under.
    EXPECT_EQ(Load(MapTestMinimal(2).Build(2), u"plain.map"), nullptr);
    EXPECT_EQ(m_log.All(), u"2 Map 'plain.map' is not a valid riff type\n");
}

TEST_F(MapLoadTest, AComponentFailingAfterFiveDestroysThoseBeforeItInReverse) {
    mapfake::g_failImport = MAP_COMPONENT_CUBE_MAP;  // sixth in the client list
    const MapTestImage image =
        MapTestMinimal(2).Data(MAP_COMPONENT_PROPS, 2, PropsTestClient({})).Data(MAP_COMPONENT_CUBE_MAP, 2, {1});
    EXPECT_EQ(Load(image.Build()), nullptr);
    // The destroys run 14, 3, 4, the reverse of creation. Of the five components ahead of the
    // failing one, only these three record a destroy.
    EXPECT_EQ(Only('D'), (std::vector<std::string>{"D14", "D3", "D4"}));
    EXPECT_EQ(mapfake::g_live, 0u);
}

TEST_F(MapLoadTest, ImportsSeeTheirDependenciesAndLoadArgument) {
    const MapTestImage image =
        MapTestMinimal(2).Deps(MAP_COMPONENT_SIGHT, 2, MapTestDependencies({u"x.dat", u"y.dat"}));
    MapRecord* record = Load(image.Build());
    ASSERT_TRUE(record);  // a lone Dependencies chunk still imports
    // The fake table stores the paths handed to an import, in the order they stand in the chunk.
    EXPECT_EQ(mapfake::g_dependencies, (std::vector<std::u16string>{u"x.dat", u"y.dat"}));
    MapRecordDestroy(record);
}

TEST_F(MapLoadTest, BloatCopiesThroughAndRewritesDependencies) {
    // The Zones list carries the old path signature and must come out with the current one, while
    // the Path list already has it and passes through unchanged.
    MapTestImage stored = MapTestMinimal(MAP_CODE_STRIPPED);
    stored.Data(MAP_COMPONENT_ZONES, 1, zntest::Stored{}.Write())
        .Deps(MAP_COMPONENT_ZONES, 1, MapTestDependencies({u"t.src"}, MAP_PATH_SIGNATURE_OLD))
        .Deps(MAP_COMPONENT_PATH, 1, MapTestDependencies({u"p.src"}));
    u32 result = 0;
    const MapTestBytes out = Bloat(stored.Build(), MAP_KIND_CLIENT, &result);
    ASSERT_EQ(result, 1u);
    EXPECT_EQ(RiffGetType(u32(out.size()), out.data()), 3u);
    // In a converted file the low part of a chunk id is the component number and the top byte
    // tells data from dependencies: 0x20000003 is Zones data, 0x21000003 its dependency list.
    EXPECT_EQ(Chunk(out, 0x20000003), zntest::Expanded{}.Write());
    EXPECT_EQ(Chunk(out, 0x21000003), MapTestDependencies({u"t.src"}));
    EXPECT_EQ(Chunk(out, 0x21000008), MapTestDependencies({u"p.src"}));
    EXPECT_TRUE(Chunk(out, 0x20000006).empty());  // Water: no chunk, built empty at load
    EXPECT_EQ(Chunk(out, 0x2000000C), MapTestParams(MAP_TEST_RECT, 3u << 24));
    // The converted bytes must also be accepted by the loader, not just match chunk by chunk.
    MapRecord* record = Load(out);
    ASSERT_NE(record, nullptr);
    MapRecordDestroy(record);
}

TEST_F(MapLoadTest, ServerKindSkipsDependenciesOfFlaggedEntries) {
    MapTestImage stored = MapTestMinimal(MAP_CODE_STRIPPED);
    stored.Data(MAP_COMPONENT_PROPS, 1, {7}).Deps(MAP_COMPONENT_PROPS, 1, MapTestDependencies({u"t.src"}));
    mapfake::g_copyBloat = MAP_COMPONENT_PROPS;  // the filler is no props chunk
    u32 result = 0;
    // Kind 2 gives riff type 1, where the client kind gives 3. The Props data byte 7 survives, but
    // its dependency list is neither written nor handed to the conversion.
    const MapTestBytes out = Bloat(stored.Build(), 2, &result);
    ASSERT_EQ(result, 1u);
    EXPECT_EQ(RiffGetType(u32(out.size()), out.data()), 1u);
    EXPECT_EQ(Chunk(out, 0x20000004), (MapTestBytes{7}));
    EXPECT_TRUE(Chunk(out, 0x21000004).empty());
    EXPECT_TRUE(mapfake::g_dependencies.empty());
}

TEST_F(MapLoadTest, BloatFailuresWriteNothing) {
    // A failBloat of ~0u matches no component, so the second case fails purely because the Header
    // is absent.
    const struct {
        const char* name;
        MapTestImage image;
        u32 failBloat;
        const char16_t* line;
    } cases[] = {
        {"failing row", MapTestMinimal(1).Data(MAP_COMPONENT_PROPS, 1, {1}), MAP_COMPONENT_PROPS,
         u"2 Map 'stored' corrupt chunk 'Props Stripped Data'\n"},
        {"no Header", MapTestImage().Data(MAP_COMPONENT_PARAMS, 1, MapTestParams(MAP_TEST_RECT, 0)), ~0u,
         u"2 Map 'stored' missing chunk 'Header Stripped Data'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mapfake::g_failBloat = c.failBloat;
        m_log.Take();
        // Starts at 1 so that the 0 checked below can only come from MapBloat.
        u32 result = 1;
        EXPECT_TRUE(Bloat(c.image.Build(), MAP_KIND_CLIENT, &result).empty());
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(m_log.All(), c.line);
    }
}

TEST_F(MapLoadTest, RebloatNeedsAWritableStream) {
    const MapTestBytes stored = MapTestMinimal(1).Build();
    // Affects only opens that ask for FILE_WRITE. SetUp clears it again for the next test.
    g_refuseWrites = true;
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    Array<u8> out;
    // The stored data is valid, so the failure comes from the refused open, and stream 1 must stay
    // absent.
    EXPECT_EQ(MapRebloat(MAP_ID, 0, u32(stored.size()), stored.data(), &out, &progress), 0u);
    EXPECT_EQ(m_log.All(), u"2 Map '0x012345' could not be opened for writing\n");
    EXPECT_TRUE(ReadStream(1).empty());
    // File id 0 names no archive file, so there is no stream to write the result to.
    EXPECT_EQ(MapRebloat(0, 0, u32(stored.size()), stored.data(), &out, &progress), 0u);
}

TEST_F(MapLoadTest, APathIsNeverRebloated) {
    EXPECT_EQ(MapLoad(u"no-such.map", 0, nullptr, nullptr), 1u);
    EXPECT_EQ(m_log.All(), u"2 Map 'no-such.map' failed to load\n2 Creating default map\n");
    // A single open means that no stored stream was looked for after the first failure. The log
    // has no re-bloat warning either, and the default map is installed directly.
    EXPECT_EQ(g_opens, 1u);
    EXPECT_TRUE(MapIsLoaded());
}

TEST_F(MapLoadTest, DownloadConversionWritesStreamOneAndAlwaysSucceeds) {
    const MapTestBytes stored = MapTestMinimal(1).Data(MAP_COMPONENT_ZONES, 1, {4, 4}).Build();
    // The return value is 1 whether or not the conversion works, so what happened can only be read
    // from stream 1.
    EXPECT_EQ(MapDownloadBloat(MAP_ID, u32(stored.size()), stored.data(), nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(ReadStream(1), Bloat(stored));
    const MapTestBytes broken = MapTestImage().Build();
    // Clears the output of the first conversion. Otherwise the old stream 1 would still be there
    // and the empty check below could not tell that the broken map wrote nothing.
    FileDeleteId(nullptr, MAP_ID);
    EXPECT_EQ(MapDownloadBloat(MAP_ID, u32(broken.size()), broken.data(), nullptr, nullptr, nullptr), 1u);
    EXPECT_TRUE(ReadStream(1).empty());
}

}  // namespace

namespace {

// What a downloaded map's conversion reads must be in the archive first: the archive ids its
// stored Dependencies lists name, each once; paths and the converted form's lists are not asked for.
TEST_F(MapLoadTest, ADownloadedMapNamesTheArchiveFilesItsConversionReads) {
    // 0x320004 is listed twice and must come back once. 0x320011 sits in a list of the bloated
    // form (code 2) and must not come back at all.
    const MapTestBytes stored =
        MapTestMinimal(1)
            .Deps(MAP_COMPONENT_PROPS, 1, MapTestDependencies({Name(0x320004), u"plain.src", Name(0x320005),
                                                                Name(0x320004)}))
            .Deps(MAP_COMPONENT_TERRAIN, 1, MapTestDependencies({Name(0x320010)}))
            .Deps(MAP_COMPONENT_ZONES, 2, MapTestDependencies({Name(0x320011)}))
            .Build();
    Array<u32> ids;
    MapDownloadNeeds(u32(stored.size()), stored.data(), &ids);
    std::vector<u32> got(ids.begin(), ids.end());
    // Sorted so that the check does not depend on the order in which the lists are walked.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<u32>{0x320004, 0x320005, 0x320010}));
    // Emptied first, so that the last check shows that neither bytes that are no map nor a null
    // pointer with size 0 add an id.
    ids.Clear();
    const u8 notAMap[] = {1, 2, 3, 4, 5, 6, 7, 8};
    MapDownloadNeeds(sizeof(notAMap), notAMap, &ids);
    MapDownloadNeeds(0, nullptr, &ids);
    EXPECT_TRUE(ids.IsEmpty());
}

}  // namespace
