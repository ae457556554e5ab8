// What the look tests share: a recording device whose special-material setting and validation
// answer a test chooses, model data records built in memory, and the look's program-wide state
// put back after each test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrCommand.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlMatSet.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/ExeTestReport.h"
#include "Os/tests/OsTestDir.h"

// One geometry part's stages: texture number, blit id, op, flags, coordinate source.
struct LookTestStage {
    // An index into the texture list passed to Data.
    u32 texture = 0;
    u32 blit = 6;
    u32 op = 0;
    u32 flags = 0;
    // Signed here, but stored in an unsigned column: -1 becomes FFFFFFFF.
    i32 source = 0;
};
struct LookTestPart {
    std::vector<LookTestStage> stages;
    u32 sort = 0;
    u32 kind = 0;
    u32 renderWord = 0;
    u32 partWord = 0;
};

inline LookTestStage MdlStage(u32 texture, u32 blit, u32 op = 0, u32 flags = 0, i32 source = 0) {
    return LookTestStage{texture, blit, op, flags, source};
}
// The two raw words stay 0; a test that needs them sets them on the returned part.
inline LookTestPart MdlPart(std::vector<LookTestStage> stages, u32 sort = 0, u32 kind = 0) {
    LookTestPart p;
    p.stages = std::move(stages);
    p.sort = sort;
    p.kind = kind;
    return p;
}

class MdlLookFixture : public testing::Test {
protected:
    void SetUp() override {
        // The home is the shared test data; m_dir serves just the files a test writes with
        // WriteFile.
        setenv("QZ_HOME", ExeTestDataDir().c_str(), 1);
        PlatConfigReload();
        GrResetForTest();
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        // The starting state is setting 0 with materials accepted. A test calls SetDevice again to
        // change either.
        SetDevice(0, true);
    }
    void TearDown() override {
        ModelSetShadingMode(0);
        // Gives back the reference Data took on each record, before the look is shut down and the
        // device closed.
        for (CModelData* d : m_data) ModelRecordRelease(d, 1);
        MdlLookShutdown();
        if (m_device) HandleClose(m_device);
        GrResetForTest();
    }
    // Device setting 18 and whether the device draws every material it is asked about.
    void SetDevice(u32 setting, bool validates) {
        GrDeviceSetSetting(m_device, 0, GR_SETTING_CAPS, setting);
        GrDeviceSelectProfile(m_device, 0);
        // The back-end answers 0 for a material it can draw.
        GrRecordSetResult(GR_API_DX9, GR_CMD_VALIDATE_MATERIAL, validates ? 0 : 1);
    }
    // Builds a record as if loaded: packed texture names, then parts with their stages, then the
    // texture data prepared from them. The fixture holds a reference until TearDown, so callers
    // must not release the pointer for it.
    CModelData* Data(const char16_t* name, const std::vector<std::u16string>& textures,
                     const std::vector<LookTestPart>& parts) {
        CModelData* d = ModelDataCreate(name);
        ModelRecordAddRef(d);
        m_data.push_back(d);
        for (const std::u16string& t : textures)
            d->textureNames.chars.insert(d->textureNames.chars.end(), t.begin(), t.end() + 1);
        d->textureNames.count = u32(textures.size());
        // Pointers are taken once all the characters are in, because a growing vector may move its
        // storage. For "ab" and "c" the buffer holds five characters with the terminators, and the
        // names start at 0 and 3.
        const char16_t* at = d->textureNames.chars.data();
        for (const std::u16string& t : textures) {
            d->textureNames.names.push_back(at);
            at += t.size() + 1;
        }
        for (const LookTestPart& p : parts) {
            // A part records just its number of stages, not where they begin. Stages are appended
            // in part order, so parts of 2 and 1 stages own rows 0 to 1 and row 2.
            d->parts.push_back({p.renderWord, p.partWord, u32(p.stages.size()), p.sort, 0, 0, p.kind});
            for (const LookTestStage& s : p.stages) {
                // Stages are stored by column, and this order fixes which column gets which value:
                // blit 0, flags 1, source 2, op 5, texture 6. Columns 3 and 4 stay zero.
                const u32 v[MODEL_STAGE_COLUMNS] = {s.blit, s.flags, u32(s.source), 0, 0, s.op, s.texture};
                for (u32 c = 0; c < MODEL_STAGE_COLUMNS; ++c) d->stages[c].push_back(v[c]);
                ++d->stageCount;
            }
        }
        // Comes last, when the names, parts and stages are all in place.
        MdlTexDataPrepare(d);
        return d;
    }
    // Effect parts drawn with the named material files, each with one texture binding (texture 0,
    // no slot) and the shader constant records [first, end) of the list given.
    static void EffectParts(CModelData* d, const std::vector<std::u16string>& materials,
                            const std::vector<std::pair<u32, u32>>& ranges, u32 constantCount) {
        // Call this once per record. The name pointers are rebuilt from the start of the buffer,
        // so a second call would invalidate the earlier ones and list the first names again.
        for (const std::u16string& m : materials)
            d->materialNames.chars.insert(d->materialNames.chars.end(), m.begin(), m.end() + 1);
        d->materialNames.count = u32(materials.size());
        const char16_t* at = d->materialNames.chars.data();
        for (const std::u16string& m : materials) {
            d->materialNames.names.push_back(at);
            at += m.size() + 1;
        }
        for (u32 i = 0; i < materials.size(); ++i) {
            // Part i uses material i and needs its own entry in ranges, which is indexed
            // unchecked. The end is exclusive: {2, 5} covers constants 2, 3 and 4, so
            // constantCount should be at least 5.
            d->effectParts.push_back({0, 1, i, 1, 0, 0, ranges[i].first, ranges[i].second, 0});
            d->effectStages.push_back({0, 0, 6});
        }
        for (u32 i = 0; i < constantCount; ++i) d->constants.push_back({0, 0, 0, 0, "c"});
    }
    static u32 ProgramOf(HGrMaterial m) {
        u32 id = 0;
        GrMaterialDescribe(GrMaterialFromHandle(m), &id, nullptr, nullptr, nullptr, nullptr);
        return id;
    }
    static u32 MaterialFlags(HGrMaterial m) {
        u32 flags = 0;
        GrMaterialDescribe(GrMaterialFromHandle(m), nullptr, nullptr, nullptr, &flags, nullptr);
        return flags;
    }
    // The records (nine words each) of one pass of a material's program.
    static std::vector<std::array<u32, GR_STAGE_WORDS>> Pass(HGrMaterial m, u32 pass,
                                                             u32* outCount = nullptr) {
        // One entry for each pass up to the wanted one, so pass 2 needs three. An entry goes in as
        // the room for 16 records; the wanted pass's entry is read back as its record count.
        std::vector<u32> caps(pass + 1, 16);
        // Room for 16 records. The copy below trusts the returned count, so it must not exceed 16.
        std::vector<u32> buffer(16 * GR_STAGE_WORDS, 0);
        u32 flags = 0, last = 0;
        DdiMaterialGetPass(ProgramOf(m), pass, caps.data(), buffer.data(), &flags, &last);
        std::vector<std::array<u32, GR_STAGE_WORDS>> out(caps[pass]);
        // The buffer is flat: with nine words to a record, word 3 of record 2 is at 2 * 9 + 3 =
        // 21.
        for (u32 i = 0; i < caps[pass]; ++i)
            for (u32 w = 0; w < GR_STAGE_WORDS; ++w) out[i][w] = buffer[i * GR_STAGE_WORDS + w];
        if (outCount) *outCount = caps[pass];
        return out;
    }
    std::u16string WriteFile(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = m_dir.path + "/" + name;
        // The stream is a temporary, closed at the end of this statement, so the bytes are written
        // out before the path is returned. Binary mode keeps newline bytes unchanged.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return OsTestProgPath(path);
    }

    HGrDevice m_device = nullptr;
    // Records made by Data, each with one reference held for TearDown.
    std::vector<CModelData*> m_data;
    OsTestFolder m_dir{"mdllook"};
};
