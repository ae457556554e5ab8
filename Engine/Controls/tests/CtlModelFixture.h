// Controls that show models: the control fixture plus an archive of its own in the test's folder,
// into which tests write small model files.
#pragma once
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlRecord.h"
#include "Engine/Model/ModelApi.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Os/tests/OsTestDir.h"

inline std::u16string CtlIdName(u32 id) {
    char16_t name[FILE_ID_NAME_CHARS];
    FileIdToName(id, name);
    return name;
}

// A model of `meshes` one-triangle meshes and the given sequences (id, start, end).
inline std::vector<u8> CtlModelFile(u32 meshes, const std::vector<MdlTestSequence>& sequences = {MdlTestSequence{}}) {
    MdlTestData d;
    MdlTestPart part;
    part.stageCount = 1;
    d.parts.push_back(part);
    d.stages.push_back({});
    d.meshes.assign(meshes, MdlTestMesh{});
    MdlTestAnim a;
    a.sequences = sequences;
    return GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_TEXTURE_NAMES, MdlTestWriteNames({u"white.dds"})},
                                                 {MDL_CHUNK_DATA, MdlTestWriteData(d)},
                                                 {MDL_CHUNK_ANIM, MdlTestWriteAnim(a)}});
}

class CtlModelFixture : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        m_archive = FileOpenArchive(OsTestProgPath(m_dir.path + "/data.arc").c_str(), FILE_READ | FILE_WRITE,
                                    nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        SetDefaultArchive(m_archive);
        ModelRecordSetClock([] { return 5000u; });  // model records age by a clock of their own
    }
    void TearDown() override {
        CtlFixture::TearDown();
        ModelRecordReleaseAll();
        ModelRecordSetClock(nullptr);
        SetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
    }
    // The default archive is set outside every property set.
    static void SetDefaultArchive(HArchive archive) {
        CPropScope outside(nullptr);
        FileSetDefaultArchive(archive);
    }
    void Write(u32 id, const std::vector<u8>& bytes) {
        HFile w = FileOpenArchiveId(m_archive, id, 0, FILE_WRITE, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        HandleClose(w);
    }
    // Updated once, so that its file is read.
    HandleRecord* Instance(u32 id) {
        const float origin[3] = {0, 0, 0};
        HandleRecord* model = ModelCreate(CtlIdName(id).c_str(), origin, 0, nullptr);
        Array<HandleRecord*> list;
        ModelUpdate(model, &list, 0, 0);
        return model;
    }

    OsTestFolder m_dir{"ctlmodel"};
    HArchive m_archive = nullptr;
};
