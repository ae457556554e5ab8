// Stage models, the figures' part models and the composite data that names them: boxes of the
// project's own, with the links and sequences the pre-game stage looks for, stored as the archive
// holds models (the client expands them on first use).
#include "Tools/ContentKit/KitModels.h"

#include <algorithm>
#include <set>

#include "Engine/AgentView/CpsData.h"
#include "Text/ConstItem.h"
#include "Engine/Model/ModelApi.h"
#include "Tools/ContentKit/AmetTestWriter.h"
#include "Base/rtl/File.h"
#include "Tools/ContentKit/AvBoxModelFile.h"
#include "Tools/ContentKit/KitArt.h"
#include "Tools/ContentKit/CpsDataWriter.h"
#include "Tools/ContentKit/KitParts.h"
#include "Tools/ContentKit/KitWorld.h"
#include "Ui/CharSelect/UiChModel.h"
#include "Ui/UiFileIds.h"
#include "Ui/UiPregame.h"

// The start-up set's list names the composite data by the screens' header.
static_assert(UI_FILE_COMPOSITE_DATA == CPS_DATA_FILE);

namespace {

constexpr u32 KIT_TICKS = 100000;  // model ticks a second
constexpr u32 KIT_CAMPAIGN_FIRST = 1, KIT_CAMPAIGN_LAST = 5;

MdlTestSequence Sequence(u32 id, float seconds) {
    MdlTestSequence s;
    s.id = id;
    s.start = 0;
    s.end = u32(seconds * KIT_TICKS);
    return s;
}

// A box model with one sequence per id and the given links; a figure's skeleton and the parts
// combined onto it are skinned to its bone.
std::vector<u8> Box(float half, float height, const std::vector<u32>& sequenceIds, const std::vector<u32>& links,
                    bool skeleton = false, bool part = false) {
    MdlTestAnim anim;
    if (skeleton) anim.sections = 1;  // figures combine their parts onto it
    anim.bounds = {0};
    anim.linkIds = links;
    anim.sequences.clear();
    float seconds = 1.0f;
    for (u32 id : sequenceIds) anim.sequences.push_back(Sequence(id, seconds += 0.5f));
    if (anim.sequences.empty()) anim.sequences.push_back(Sequence(1, 1.0f));
    return AvBoxStoredModelFile(half, height, &anim, skeleton || part,
                                KitModelTextureName(skeleton || part ? KIT_FIGURE_TEXTURE : KIT_STAGE_TEXTURE));
}

std::vector<u32> FigureSequences() {
    // The idles, then what the figure plays in the world (the file keeps them sorted by id).
    std::vector<u32> ids = {UI_CH_MODEL_IDLE_ID, UI_CH_MODEL_LIST3_ID, UI_CH_MODEL_LIST4_ID, UI_CH_MODEL_LIST5_ID,
                            UI_CH_MODEL_LIST6_ID};
    for (u32 id : KitWorldCharacterSequences())
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return ids;
}

}  // namespace

std::u16string KitModelTextureName(u32 texture) {
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(texture, name);
    return name;
}

u32 KitFigureFile(u32 profession, u32 sex) {
    return KIT_FIGURE_FILE_FIRST + 2 * profession + sex;
}

const std::vector<u32>& KitStageModels() {
    static const std::vector<u32> ids = {UI_PREGAME_FILE_STAGE,      UI_PREGAME_FILE_HIGHLIGHT,
                                         UI_PREGAME_FILE_LOW_SHADER, UI_PREGAME_FILE_HIGH_SHADER,
                                         UI_PREGAME_FILE_REFLECTIVE, UI_PREGAME_FILE_STAND,
                                         UI_PREGAME_FILE_SKY,        UI_PREGAME_FILE_EXTRA_A,
                                         UI_PREGAME_FILE_EXTRA_B};
    return ids;
}

std::vector<u8> KitCompositeData() {
    CpsDataWriter w(1);
    // Starter items first, at the composite ids the item table names (ascending).
    std::set<u32> items;
    for (u32 campaign = KIT_CAMPAIGN_FIRST; campaign <= KIT_CAMPAIGN_LAST; ++campaign)
        for (u32 profession = 0; profession < KIT_PROFESSIONS; ++profession)
            for (u32 part = 0; part < UI_CH_MODEL_ITEM_PARTS; ++part)
                if (const u32 id = ConstItemGetValue(campaign, profession, part, nullptr)) items.insert(id);
    for (u32 id : items)
        w.RecordAt(id, CPS_TYPE_FIRST_ITEM, 0,
                   {{CPS_WORD_MALE_GEOMETRY, KIT_ITEM_FILE},
                    {CPS_WORD_FEMALE_GEOMETRY, KIT_ITEM_FILE},
                    {CPS_WORD_ITEM_GEOMETRY, KIT_ITEM_FILE}});
    // Every list a figure of each profession needs, each of one record over its body files.
    for (u32 profession = 0; profession < KIT_PROFESSIONS; ++profession) {
        const std::map<u32, u32> words = {{CPS_WORD_MALE_GEOMETRY, KitFigureFile(profession, 0)},
                                          {CPS_WORD_FEMALE_GEOMETRY, KitFigureFile(profession, 1)}};
        const auto record = [&](u32 type) { return u16(w.Record(type, profession, words)); };
        for (u32 list : {1u, 2u}) w.List(0, profession, list, {record(1)});
        for (u32 list : {10u, 11u}) w.List(0, profession, list, {record(10)});
        for (u32 list : {12u, 13u}) w.List(0, profession, list, {record(12)});
        for (u32 list : {3u, 4u, 5u, 6u}) w.List(0, profession, list, {record(list)});
    }
    return w.Bytes();
}

std::vector<u8> KitEffectsTable() {
    // One effect of one plain stage: the table loads and the models find it valid.
    AmetTestFile table;
    table.effects = {{7, 0, {{0, AMET_SOURCE_NONE, 0}}}};
    return AmetTestWrite(table);
}

bool KitAddModels(KitContext& kit) {
    // The stage models all stand at the origin, where the figure stands: a wide floor, a low stand
    // and a flat highlight under its feet, the rest too small to hide it.
    for (u32 id : KitStageModels()) {
        const bool stage = id == UI_PREGAME_FILE_STAGE;
        const float half = stage ? 400.0f : id == UI_PREGAME_FILE_STAND ? 30.0f : id == UI_PREGAME_FILE_HIGHLIGHT ? 25.0f : 1.0f;
        const float height = stage ? 2.0f : id == UI_PREGAME_FILE_STAND ? 4.0f : 1.0f;
        kit.Add(id, Box(half, height, {}, stage ? std::vector<u32>{UI_PREGAME_LINK_STAND} : std::vector<u32>{}));
    }
    for (u32 profession = 0; profession < KIT_PROFESSIONS; ++profession)
        for (u32 sex = 0; sex < 2; ++sex)
            kit.Add(KitFigureFile(profession, sex),
                    Box(10.0f + profession, 70.0f + 2.0f * sex, FigureSequences(), {UI_PREGAME_LINK_HIGHLIGHT}, true));
    kit.Add(KIT_ITEM_FILE, Box(4.0f, 8.0f, {1}, {}, false, true));
    // Opaque and small, each its own colour in the middle, where the boxes read it.
    for (u32 id : {KIT_FIGURE_TEXTURE, KIT_STAGE_TEXTURE}) {
        std::vector<u8> texture = KitArtTexture({id, 8, 8, 0, 0}, kit.seed, true);
        if (texture.empty()) return kit.Fail("cannot write the models' textures");
        kit.Add(id, std::move(texture));
    }
    kit.Add(CPS_DATA_FILE, KitCompositeData());
    kit.Add(MODEL_EFFECTS_ARCHIVE_FILE_ID, KitEffectsTable());
    return true;
}
