// The world set: the test map in the stored form the file server hands out (terrain with a hill,
// three props, path seeds over the walkable ground, a plain environment and the mission's start),
// its local picture and the models of the agents and props.
#include "Tools/ContentKit/KitWorld.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "Base/rtl/File.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvCharPlay.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapMission.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Tools/ContentKit/KitModels.h"
#include "Tools/ContentKit/EnvTestChunk.h"
#include "Tools/ContentKit/KitArt.h"
#include "Tools/ContentKit/KitParts.h"
#include "Tools/ContentKit/MapTestMap.h"
#include "Tools/ContentKit/PathTestWriter.h"
#include "Tools/ContentKit/PropsTestChunk.h"
#include "Tools/ContentKit/TrnDataWriter.h"
#include "Ui/UiFileIds.h"

namespace {

// Builds the test map and the files it refers to, all in memory, and adds them to the kit.
// KitAddWorld drives it: KitWorldMapFile joins the chunks made by the helpers, then the pictures
// and the box models follow under the ids the map names. The chunks share the KIT_WORLD places, so
// the hill, the props, the path seed and the mission's start agree with each other. KitWorldFiles
// lists the whole set for other code, including cursors, markers and sounds that KitAddWorld does
// not add itself.
constexpr u32 KIT_WORLD_SAMPLES = KIT_WORLD_CHUNKS * 32;
constexpr float KIT_WORLD_SPACING = 96.0f;
constexpr u32 KIT_WORLD_MODEL_TICKS = 100000;
constexpr u32 KIT_WORLD_MINIMAP_SIZE = 128;
constexpr u32 KIT_WORLD_TEXTURE_SIZE = TRN_TEX_SIDE;  // the one size the terrain takes
// The map's rectangle must be exactly as large as the sample grid, where one chunk spans 32 * 96 =
// 3072 units. Changing the chunk count or the spacing without the rectangle stops the build.
static_assert(KIT_WORLD_SAMPLES * KIT_WORLD_SPACING == KIT_WORLD_RECT[2] - KIT_WORLD_RECT[0]);
static_assert(KIT_WORLD_SAMPLES * KIT_WORLD_SPACING == KIT_WORLD_RECT[3] - KIT_WORLD_RECT[1]);

// The map's dependency lists hold file names in this form, not numeric ids.
std::u16string IdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(id, name);
    return name;
}

// The hill's height at a point: a cone with a flat foot, terraced by the 4 x 4 sample blocks.
i32 HillHeight(float x, float y) {
    // At half the radius rise is 0.5 and the result is half the hill's height, negated. From the
    // radius outwards max holds it at 0, which gives the flat foot.
    const float d = std::hypot(x - KIT_WORLD_HILL[0], y - KIT_WORLD_HILL[1]);
    const float rise = std::max(0.0f, 1.0f - d / KIT_WORLD_HILL_RADIUS);
    return -i32(std::lround(float(KIT_WORLD_HILL_HEIGHT) * rise));
}

std::vector<u8> TerrainChunk() {
    trntest::StoredSource s;
    s.chunksX = s.chunksY = KIT_WORLD_CHUNKS;
    s.spacing = u32(KIT_WORLD_SPACING);
    s.withShadows = false;
    // Chunks row by row, each 8 x 8 blocks row by row; one height a block (its mean coefficient).
    for (u32 cy = 0; cy < KIT_WORLD_CHUNKS; ++cy) {
        for (u32 cx = 0; cx < KIT_WORLD_CHUNKS; ++cx) {
            std::vector<trntest::Block> blocks(64);
            for (u32 b = 0; b < 64; ++b) {
                // The + 2 takes the height at the middle of a block of 4 samples. In chunk column
                // 1, row 0, block 10 is column 2, row 1: sx = 32 + 8 + 2 = 42 and sy = 4 + 2 = 6,
                // so x lies 42 * 96 = 4032 units from the rectangle's edge.
                const float sx = float(cx * 32 + (b % 8) * 4) + 2.0f, sy = float(cy * 32 + (b / 8) * 4) + 2.0f;
                blocks[b] = {};
                // The other coefficients stay zero, so each block is level and the slope rises in
                // steps.
                blocks[b][0] = HillHeight(KIT_WORLD_RECT[0] + sx * KIT_WORLD_SPACING,
                                          KIT_WORLD_RECT[1] + sy * KIT_WORLD_SPACING);
            }
            s.chunks.push_back(blocks);
        }
    }
    // One ground entry for each sample, and a quarter as many two-bit entries, four samples to
    // each. The second size is taken from the first, so keep this order.
    s.ground.assign(size_t(s.CountX()) * s.CountY(), 0);
    s.twoBit.assign(s.ground.size() / 4, 0);
    return trntest::WriteStored(s);
}

std::vector<u8> PropsChunk() {
    PropsTestSourceSpec spec;
    for (u32 i = 0; i < 3; ++i) {
        PropsTestSourcePlacement p;
        // The index counts through the dependency list that KitWorldMapFile makes from
        // UI_WORLD_PROP_MODELS; reordering those ids changes which model stands where.
        p.name = i;
        p.position = {KIT_WORLD_PROPS[i][0], KIT_WORLD_PROPS[i][1], 0.0f};
        p.c = 40 * i;  // each turned its own way about the vertical
        spec.placements.push_back(p);
    }
    return PropsTestSource(spec);
}

std::vector<u8> PathChunk() {
    PathTestStored s;
    // The seed is the same point as the mission's start, so moving the arrival moves both.
    s.seeds = {KIT_WORLD_ARRIVAL[0], KIT_WORLD_ARRIVAL[1]};
    return s.Bytes();
}

std::vector<u8> MissionChunk() {
    MapTestWriter w;
    w.U32(MAP_MISSION_MAGIC).U8(MAP_MISSION_VERSION);
    w.F32(KIT_WORLD_ARRIVAL[0]).F32(KIT_WORLD_ARRIVAL[1]).F32(0.0f);
    w.F32(KIT_WORLD_FACING[0]).F32(KIT_WORLD_FACING[1]).F32(0.0f);
    // Every list is present but empty, written as a zero count.
    for (u32 list = 0; list < MAP_MISSION_LISTS; ++list) w.U16(0);
    return w.b;
}

// The ground's texture: a grass-green tile of lighter patches, in the terrain's own texture file
// form (block format with alpha, every level).
std::vector<u8> GroundTexture(u32 seed) {
    const ImgSize size{KIT_WORLD_TEXTURE_SIZE, KIT_WORLD_TEXTURE_SIZE};
    // The generator starts from the kit's seed and the texture's id, so the same seed gives the
    // same pixels.
    KitRandom random(u64(seed) * 31 + UI_WORLD_TERRAIN_TEXTURE);
    std::vector<u32> pixels(size_t(size.width) * size.height);
    for (u32 y = 0; y < size.height; ++y)
        for (u32 x = 0; x < size.width; ++x) {
            // Tiles are 32 pixels wide, and every third diagonal of them is light: pixel (40, 70)
            // is in tile (1, 2), whose sum 3 makes it a patch.
            const bool patch = ((x / 32) + (y / 32)) % 3 == 0;
            // The green runs from 0x80 to 0x9F, or from 0xA0 to 0xBF in a patch, so it stays
            // within its byte. Red is half of it and blue a quarter: 0x80 gives 0xFF408020.
            const u32 green = (patch ? 0xA0 : 0x80) + random.Below(0x20);
            pixels[size_t(y) * size.width + x] = 0xFF000000u | (green / 2) << 16 | green << 8 | (green / 4);
        }
    void* argb = GrImageAlloc(IMG_FMT_ARGB_8888, size, 0);
    // Only the top level is filled here; the smaller ones are made from it before the conversion
    // to DXT3, so that every level is there to convert.
    __builtin_memcpy(ImgLevels(argb)[0], pixels.data(), pixels.size() * 4);
    const u32 levels = GrImageGetLevelCount(size);
    ImgGenerateMips(ImgLevels(argb), IMG_FMT_ARGB_8888, size, nullptr, 1, levels);
    void* dxt = GrImageAlloc(IMG_FMT_DXT3, size, 0);
    GrImageBlt(ImgLevels(dxt), nullptr, IMG_FMT_DXT3, ImgLevels(argb), nullptr, IMG_FMT_ARGB_8888, size, 0, 0);
    Array<u8> out;
    const bool ok = GrImageEncodeToMemory(&out, u"attx", ImgLevels(dxt), nullptr, IMG_FMT_DXT3, size, 0);
    // Both images are freed whether the encoding worked or not. A failure becomes an empty vector,
    // which KitAddWorld tests for.
    GrImageFree(dxt);
    GrImageFree(argb);
    return ok ? std::vector<u8>(out.begin(), out.end()) : std::vector<u8>{};
}

// Makes a box model with one sequence for each id, all of the same length. With no ids, as for the
// props, it still gets one default sequence, so the list is never empty.
std::vector<u8> Model(float half, float height, const std::vector<u32>& sequences) {
    MdlTestAnim anim;
    anim.bounds = {0};
    anim.sequences.clear();
    for (u32 id : sequences) {
        MdlTestSequence s;
        s.id = id;
        s.end = KIT_WORLD_MODEL_TICKS;
        anim.sequences.push_back(s);
    }
    if (anim.sequences.empty()) anim.sequences.push_back(MdlTestSequence{});
    return AvBoxStoredModelFile(half, height, &anim, false, KitModelTextureName(KIT_STAGE_TEXTURE));
}

// A day's light: an all-zero record would fog the whole view into black haze (start and end 0)
// and light it with a black sun. Colours are blue, green, red, as the chunk stores them.
std::vector<u8> Environment() {
    envtest::Chunk env;
    env.hazes = {envtest::Haze{{200, 170, 140}, 5000, 15000, -1000, -1000}};
    env.suns = {envtest::Sun{{255, 200, 200}, 179, {128, 255, 255}, 205}};
    env.posts = {envtest::Post{0, 255, 0, {255, 255, 255}}};
    return env.Write();
}

}  // namespace

const std::vector<KitWorldFile>& KitWorldFiles() {
    // Built on the first call and kept, so the reference stays valid. The ids go out in this order
    // in the peer's "Files" key.
    static const std::vector<KitWorldFile> files = [] {
        std::vector<KitWorldFile> f = {{UI_WORLD_MAP_FILE, KitWorldKind::MAP},
                                       {UI_WORLD_MINIMAP, KitWorldKind::PICTURE},
                                       {UI_WORLD_TERRAIN_TEXTURE, KitWorldKind::GROUND},
                                       {UI_WORLD_NPC_MODEL, KitWorldKind::MODEL}};
        for (u32 id : UI_WORLD_PROP_MODELS) f.push_back({id, KitWorldKind::MODEL});
        f.push_back({UI_CURSOR_AGENT, KitWorldKind::PICTURE});
        f.push_back({UI_CURSOR_HOSTILE, KitWorldKind::PICTURE});
        f.push_back({UI_SOUND_GAME_LEAVE, KitWorldKind::SOUND});
        f.push_back({UI_ART_TARGET_CLEAR, KitWorldKind::PICTURE});
        f.push_back({UI_SOUND_DIALOGUE_SHOWN, KitWorldKind::SOUND});
        for (u32 id : {UI_MAP_PLAYER_MARKER, UI_MAP_ARROW_OBSERVING, UI_MAP_CURSORS[2], UI_MAP_MARKER_HIGHLIGHT})
            f.push_back({id, KitWorldKind::PICTURE});
        return f;
    }();
    return files;
}

// Collects the sequence ids the character model needs: the standing actions and whatever the
// movement table can choose. The set drops repeated actions and sorts them, so the order of the
// result is stable.
std::vector<u32> KitWorldCharacterSequences() {
    std::set<u32> actions = {0, 1, 2, 3, 7};  // the standing actions
    for (const auto& table : AV_MOVE_ACTIONS)
        for (u8 action : table) actions.insert(action);
    std::vector<u32> ids;
    for (u32 action : actions) {
        const u32 base = AV_ACTION_TABLE[action].sequenceId;
        // The four highest values are markers, not ids, so they are skipped before a letter is
        // combined with them.
        if (base >= 0xFFFFFFFCu) continue;  // none, or an action without an animation of its own
        const u32 id = AvSequenceId(base, AvLetterCode('u'));
        // Different actions can lead to the same sequence, and the model should hold it once.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

std::vector<u8> KitWorldMapFile() {
    const u32 code = MAP_CODE_STRIPPED;
    std::vector<std::u16string> props;
    for (u32 id : UI_WORLD_PROP_MODELS) props.push_back(IdName(id));
    MapTestImage image;
    // The terrain and the props each put their dependency list before their data, and every
    // component carries the same code.
    image.Data(MAP_COMPONENT_HEADER, code, MapTestHeader())
        .Data(MAP_COMPONENT_PARAMS, code, MapTestParams(KIT_WORLD_RECT, 3u << 24))
        .Deps(MAP_COMPONENT_TERRAIN, code, MapTestDependencies({IdName(UI_WORLD_TERRAIN_TEXTURE)}))
        .Data(MAP_COMPONENT_TERRAIN, code, TerrainChunk())
        .Deps(MAP_COMPONENT_PROPS, code, MapTestDependencies(props))
        .Data(MAP_COMPONENT_PROPS, code, PropsChunk())
        .Data(MAP_COMPONENT_PATH, code, PathChunk())
        .Data(MAP_COMPONENT_ENVIRONMENT, code, Environment())
        .Data(MAP_COMPONENT_MISSION, code, MissionChunk());
    return image.Build();
}

bool KitAddWorld(KitContext& kit) {
    kit.Add(UI_WORLD_MAP_FILE, KitWorldMapFile());
    std::vector<u8> minimap = KitArtTexture({UI_WORLD_MINIMAP, KIT_WORLD_MINIMAP_SIZE, KIT_WORLD_MINIMAP_SIZE, 0, 0},
                                            kit.seed, true);
    std::vector<u8> ground = GroundTexture(kit.seed);
    // Both pictures are tested before either is added. An empty one would otherwise go into the
    // kit as an empty file.
    if (minimap.empty() || ground.empty()) return kit.Fail("cannot write the world's pictures");
    kit.Add(UI_WORLD_MINIMAP, std::move(minimap));
    kit.Add(UI_WORLD_TERRAIN_TEXTURE, std::move(ground));
    kit.Add(UI_WORLD_NPC_MODEL, Model(14.0f, 80.0f, KitWorldCharacterSequences()));
    // Half width and height of each prop's box, in the order of UI_WORLD_PROP_MODELS: the first is
    // 120 wide and 120 high.
    const float sizes[3][2] = {{60.0f, 120.0f}, {40.0f, 200.0f}, {80.0f, 60.0f}};
    for (u32 i = 0; i < 3; ++i) kit.Add(UI_WORLD_PROP_MODELS[i], Model(sizes[i][0], sizes[i][1], {}));
    return true;
}
