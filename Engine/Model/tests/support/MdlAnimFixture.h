// Bare instances over hand-filled records: no file, no build. Each test sets only the fields its
// behaviour reads; "built" instances get the content flag without render parts.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/ModelApi.h"
#include "Engine/Model/ModelInstance.h"
#include "Os/Platform/PlatConfig.h"
#include "Os/tests/OsTestDir.h"

struct MdlTestSeq {
    u32 id;
    u32 start, end;
    u32 loopStart = 0;
};

struct MdlTestLocation {
    u32 id;
    float offset[3] = {0, 0, 0};
};

class MdlAnimFixture : public testing::Test {
protected:
    void SetUp() override {
        // The variable must be set before PlatConfigReload, which would otherwise read the
        // configuration under the previous home.
        setenv("QZ_HOME", m_dir.path.c_str(), 1);
        PlatConfigReload();
        GrResetForTest();
        // Installed after the reset and before the device is created, so that the DX9 device is
        // made over the recording back-end.
        GrRecordInstall();
        m_device = GrDeviceCreate(GR_API_DX9, 0, nullptr);
        ModelSetKeepData(1);
        ModelAnimResetForTests();
        GrTransResetForTests();
    }
    void TearDown() override {
        // Newest first. The index is tested before it is decremented, so two handles are visited
        // as 1, 0 and an empty list not at all, without the unsigned index wrapping inside the
        // loop.
        for (size_t i = m_handles.size(); i-- > 0;) HandleClose(m_handles[i]);
        m_handles.clear();
        // Instances are closed by now. Keeping is switched off before the records are released,
        // and the device goes last.
        ModelSetKeepData(0);
        ModelRecordReleaseAll();
        ModelAnimResetForTests();
        if (m_device) HandleClose(m_device);
        GrResetForTest();
    }
    // A new instance; `built` gives it the content flag as a build would.
    HModel Make(const std::vector<MdlTestSeq>& seqs = {}, const std::vector<MdlTestLocation>& locations = {},
                bool built = true, u32 options = 0) {
        CModelAnim* anim = ModelAnimCreate(u"anim");
        CModelData* data = ModelDataCreate(u"data");
        for (const MdlTestSeq& s : seqs)
            anim->sequences.push_back({s.id, 0, s.start, s.end, 0, s.loopStart, 0, nullptr});
        anim->linkLocationCount = u32(locations.size());
        anim->linkLocations.resize(locations.size() * MDL_LINK_LOCATION_BYTES);
        for (size_t i = 0; i < locations.size(); ++i) {
            // Records lie back to back: the id at byte 0, the three floats at 4, 8 and 12. The
            // resize above has zeroed whatever else a record holds.
            u8* p = anim->linkLocations.data() + i * MDL_LINK_LOCATION_BYTES;
            LeWrite32(p, locations[i].id);
            for (u32 k = 0; k < 3; ++k) LeWriteF32(p + 4 + 4 * k, locations[i].offset[k]);
        }
        auto* inst = new CModelInstance;
        const float origin[3] = {0, 0, 0};
        ModelInstanceConstruct(inst, anim, data, options, origin);
        // Or-ed in after construction, so the flags that construction set stay.
        if (built) inst->flags |= MODEL_FLAG_CONTENT;
        HModel h = HandleCreate(inst, MODEL_HANDLE_TYPE, MODEL_HANDLE_KEY);
        // TearDown closes these handles, so a test must not close one itself.
        m_handles.push_back(h);
        return h;
    }
    static CModelInstance* Inst(HModel h) { return ModelFromHandle(h); }
    OsTestFolder m_dir{"mdlanim"};
    HandleRecord* m_device = nullptr;
    std::vector<HModel> m_handles;
};
