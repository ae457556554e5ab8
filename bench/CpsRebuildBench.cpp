// A player composite with eight base and eight item components rebuilt whole on the recording
// device: the time of one rebuild and the texture edit units it spends, which must not grow from
// one rebuild to the next.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/AgentView/CpsComposite.h"
#include "Engine/AgentView/CpsPlayer.h"
#include "Engine/AgentView/tests/CpsTestSupport.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"

namespace {

// Ids under which the one model and the one texture are stored. Each record built below points at
// these two files, so the components differ in their records but not in their data.
constexpr u32 BODY_FILE = 3000, TEXTURE_FILE = 3100;
constexpr float ORIGIN[3] = {0, 0, 0};
// Item record types that fill components 0..7.
constexpr u32 ITEM_TYPES[8] = {10, 19, 17, 15, 16, 18, 14, 7};

// An uncompressed 32-bit DDS of one level.
std::vector<u8> Dds(u32 side) {
    // The 128 bytes are the four-byte magic and the 124-byte DDS header. Offsets below count from
    // the start of the file, so each is four more than the header's own.
    std::vector<u8> file(128, 0);
    std::memcpy(file.data(), "DDS ", 4);
    LeWrite32(&file[4], 124);
    LeWrite32(&file[8], 0x100F);
    LeWrite32(&file[12], side);
    LeWrite32(&file[16], side);
    LeWrite32(&file[20], side * 4);
    LeWrite32(&file[28], 1);
    LeWrite32(&file[76], 32);
    LeWrite32(&file[80], 0x41);
    LeWrite32(&file[88], 32);
    // Channel masks for red, green, blue and alpha; with little-endian pixels the bytes lie in
    // memory as B, G, R, A. They have to agree with the 32 bits per pixel given above.
    LeWrite32(&file[92], 0x00FF0000);
    LeWrite32(&file[96], 0x0000FF00);
    LeWrite32(&file[100], 0x000000FF);
    LeWrite32(&file[104], 0xFF000000);
    // Four bytes per pixel: side 64 adds 16,384 bytes and makes a file of 16,512.
    file.resize(file.size() + size_t(side) * side * 4, 0x80);
    return file;
}

void Write(HArchive archive, u32 id, const std::vector<u8>& bytes) {
    HFile w = FileOpenArchiveId(archive, id, 0, FILE_WRITE, nullptr);
    FileWrite(w, bytes.data(), u32(bytes.size()));
    HandleClose(w);
}

// Owns the temporary archive, the device and the player, but also sets process-wide state: the
// default archive, the composite data, the texture cache and the edit budget. Two scenes must
// therefore not be alive at once.
struct Scene {
    std::string dir;
    HArchive archive = nullptr;
    HandleRecord* device = nullptr;
    HCompositePlayer player = nullptr;
    CICompositePlayer* composite = nullptr;
    Scene() {
        char pattern[] = "/tmp/cpsbenchXXXXXX";
        dir = mkdtemp(pattern);
        const std::string path = dir + "/data.arc";
        // Widening byte by byte is enough because the path is plain ASCII.
        std::u16string wide(path.begin(), path.end());
        archive = FileOpenArchive(wide.c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
        FileSetDefaultArchive(archive);
        GrResetForTest();
        GrRecordInstall();
        GrRecordSetKeep(false);
        device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        // This switch is global, so the destructor turns it back on for whatever runs next.
        GrTextureSetEditBudget(false);
        Write(archive, BODY_FILE, CpsTestModelFile());
        Write(archive, TEXTURE_FILE, Dds(64));

        CpsDataWriter w(1);
        const std::map<u32, u32> words = {{1, BODY_FILE}, {2, TEXTURE_FILE}, {3, TEXTURE_FILE},
                                          {6, BODY_FILE}, {7, TEXTURE_FILE}, {8, TEXTURE_FILE}};
        CpsTestAssets(&w, 0, 1, words);
        std::vector<u32> items;
        // Record ids are kept in the order of ITEM_TYPES, since the items can only be put on the
        // player after the data is installed.
        for (u32 type : ITEM_TYPES) items.push_back(w.Record(type, 1, words));
        w.Install();
        player = CompositePlayerCreate(0, 0, 1u << 20, ORIGIN, nullptr, nullptr);
        composite = CompositePlayerFromHandle(player);
        for (u32 id : items) CompositeSetItem(player, id, 0, 0);
        // The cape's component, so that every base component is set.
        u32 count = 0;
        if (const u16* list = CompositeDataGetList(3, 0, 1, &count))
            composite->m_base[7].Set(list[0], false, false);
        // Pending work from the setup is run here, before timing starts.
        CompositeUpdateAll();
    }
    // Teardown goes from user to used: the player before the caches and data it draws on, the
    // device before the graphics reset, and the default archive is unset before its handle is
    // closed. The file goes before the folder, because rmdir removes only an empty directory.
    ~Scene() {
        HandleClose(player);
        CompositeRebuildList().clear();
        CompositeTextureCacheClear();
        CompositeDataClear();
        ModelRecordReleaseAll();
        GrTextureSetEditBudget(true);
        HandleClose(device);
        GrResetForTest();
        FileSetDefaultArchive(nullptr);
        HandleClose(archive);
        std::remove((dir + "/data.arc").c_str());
        rmdir(dir.c_str());
    }
};

void BM_CpsRebuildSixteenComponents(benchmark::State& state) {
    Scene scene;
    u32 first = 0, most = 0;
    for (auto _ : state) {
        // Both masks are set again in each pass, so that geometry and textures of all components
        // count as changed and every pass has the same work.
        scene.composite->m_geometryDirty = scene.composite->m_textureDirty = CPS_ALL_COMPONENTS;
        // A new texture frame is begun before each rebuild, so the units read afterwards can be
        // compared from one rebuild to the next.
        GrTextureBeginFrame();
        scene.composite->Rebuild();
        const u32 units = GrTextureGetUnitsSpentForTest();
        // Zero means that no figure has been taken yet. With rebuilds of 40, 40 and 44 units,
        // first stays 40, most becomes 44 and the run is reported as an error; 40 followed by 38
        // passes.
        if (!first) first = units;
        most = std::max(most, units);
    }
    state.counters["edit_units"] = double(most);
    if (most > first) state.SkipWithError("a rebuild spent more texture edits than the first");
}
BENCHMARK(BM_CpsRebuildSixteenComponents)->Unit(benchmark::kMicrosecond);

}  // namespace
