// Gathering borrowed animation sources: depth first through the stored lists, refusals with their
// reasons while the others stay, cyclic lists that end, and paths resolved against the listing
// file's folder but recorded against the top model's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/MdlFile.h"
#include "Tools/ContentKit/MdlTestWriter.h"
#include "Os/Platform/PlatConfig.h"
#include "Engine/Model/tests/support/MdlArchiveTest.h"
#include "Os/tests/OsTestDir.h"

namespace {

using Chunks = std::vector<std::pair<u32, std::vector<u8>>>;

// Stored chunk 3005.
std::vector<u8> SourceList(const std::vector<std::u16string>& names) {
    // A leading 1, the count, then each name in 16-bit units closed by a zero: the single name
    // u"b" gives 1, 1, 'b', 0. An empty list still has its two leading words.
    std::vector<u8> b;
    MdlTestPut32(&b, 1);
    MdlTestPut32(&b, u32(names.size()));
    for (const std::u16string& n : names) {
        for (char16_t c : n) MdlTestPut16(&b, c);
        MdlTestPut16(&b, 0);
    }
    return b;
}

// Gather asks for one bone, so the default is accepted, while Anim(2) makes a source whose
// skeleton does not match.
std::vector<u8> Anim(u32 bones = 1) {
    MdlTestAnim a;
    a.bones.assign(bones, MdlTestBone{});
    return MdlTestWriteAnim(a);
}

// Turns the zero after each recorded name into a bar, so that "a" and "b" compare as "a|b|" and a
// missing last terminator would show.
std::u16string Text(const std::vector<char16_t>& names) {
    std::u16string t(names.begin(), names.end());
    for (char16_t& c : t)
        if (c == 0) c = u'|';
    return t;
}

class MdlAnimSourceTest : public MdlArchiveTest {
protected:
    MdlAnimSourceTest() : MdlArchiveTest("mdlsource") {}
    void SetUp() override {
        OpenArchive();
    }
    void TearDown() override {
        CloseArchive();
    }
    // The folders come first because fopen creates none. A failed ASSERT leaves this helper only;
    // the calling test runs on.
    void WriteLoose(const std::string& rel, const std::vector<u8>& bytes) {
        const std::filesystem::path p = m_dir.path + "/" + rel;
        std::filesystem::create_directories(p.parent_path());
        FILE* f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // A source in the archive: its bloated animation data, and a stored list when given.
    void Source(u32 id, const std::vector<u8>& anim, const std::vector<std::u16string>& list = {}) {
        // The two streams are separate: the animation is taken from the bloated one, the further
        // names from the stored one. The stored stream is written for an empty list too, with a
        // count of 0.
        Write(id, MDL_STREAM_BLOATED_MODEL, GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_ANIM, anim}}));
        Write(id, MDL_STREAM_STORED,
              GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_STORED_ANIM_SOURCES, SourceList(list)}}));
    }
    // The list is handed over in memory, so the top model needs neither a file nor an archive
    // entry; its name alone is used. The local bytes live until after HandleClose, so they last as
    // long as the handle. The signatures keep the values a new MdlAnimGather starts with.
    void Gather(MdlAnimGather* g, const std::u16string& top, const std::vector<std::u16string>& list) {
        g->topName = top;
        g->boneCount = 1;
        const std::vector<u8> stored =
            GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_STORED_ANIM_SOURCES, SourceList(list)}});
        HRiff riff = RiffOpen(RIFF_FLAG_USER_DATA, u32(stored.size()), stored.data());
        ASSERT_NE(riff, nullptr);
        MdlAnimGatherSources(g, top.c_str(), riff);
        HandleClose(riff);
    }
};

TEST_F(MdlAnimSourceTest, SourcesAreTakenDepthFirstAndRefusedOnesLeftOut) {
    // The walk is 0x201, its own 0x203, then 0x202 (two bones, refused), 0x204 (not written,
    // refused) and 0x205. Taking the whole top list first would put 0x203 last.
    Source(0x201, Anim(), {MdlTestIdName(0x203)});  // lists its own source, taken right after it
    Source(0x202, Anim(2));                  // another skeleton
    Source(0x203, Anim());
    Source(0x205, Anim());
    LogCapture log;
    MdlAnimGather g;
    Gather(&g, MdlTestIdName(0x200),
           {MdlTestIdName(0x201), MdlTestIdName(0x202), MdlTestIdName(0x204), MdlTestIdName(0x205)});
    ASSERT_EQ(g.sources.size(), 3u);
    EXPECT_EQ(g.sources[0]->name, MdlTestIdName(0x201));
    EXPECT_EQ(g.sources[1]->name, MdlTestIdName(0x203));
    EXPECT_EQ(g.sources[2]->name, MdlTestIdName(0x205));
    // Numbers count the sources taken, from 1, not the places in the list: 0x205 is the fourth
    // name there but gets 3.
    EXPECT_EQ(g.sources[2]->number, 3u);
    EXPECT_EQ(Text(g.names),
              MdlTestIdName(0x201) + u"|" + MdlTestIdName(0x203) + u"|" + MdlTestIdName(0x205) + u"|");
    // Each refusal gives two lines in walk order: the reason, then the source it concerns.
    EXPECT_EQ(log.Take(), u"2 MdlBloat: Animation counts differ\n"
                          u"2 failed to combine skeleton 0x000202\n"
                          u"2 MdlBloat: unable to find anim file 0x204\n"
                          u"2 failed to combine skeleton 0x000204\n");
}

TEST_F(MdlAnimSourceTest, SignaturesAndWalkAreChecked) {
    struct Case {
        const char* what;
        u32 offset, value;
        const char16_t* line;
    } const cases[] = {
        {"model signature", MDL_ANIM_OFF_MODEL_SIGNATURE, 9, u"2 MdlBloat: Model signatures differ\n"},
        {"visibility signature", MDL_ANIM_OFF_VIS_SIGNATURE, 9, u"2 MdlBloat: Vis signatures differ\n"},
        {"a walk past the end", MDL_ANIM_OFF_SEQUENCES, 1000, u"2 MdlBloat: Parse error\n"},
    };
    u32 id = 0x300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u8> anim = Anim();
        // One word is changed in an otherwise acceptable animation, so that the refusal can have
        // no other cause. The first two cases differ from what the gather expects; the third
        // claims 1000 sequences that the chunk does not hold.
        LeWrite32(anim.data() + c.offset, c.value);
        Source(++id, anim);
        LogCapture log;
        MdlAnimGather g;
        Gather(&g, MdlTestIdName(0x3FF), {MdlTestIdName(id)});
        EXPECT_TRUE(g.sources.empty());
        char expect[64];
        // The width of 8 includes the 0x prefix, so 0x301 prints as 0x000301.
        std::snprintf(expect, sizeof expect, "2 failed to combine skeleton %#08x\n", id);
        EXPECT_EQ(log.Take(), std::u16string(c.line) + std::u16string(expect, expect + std::strlen(expect)));
    }
}

TEST_F(MdlAnimSourceTest, CyclicAndRepeatedListsEnd) {
    // 0x401 names the top model, itself and 0x402, which names 0x401 again. Without a check
    // against what is already gathered, these two would call each other up without end. The top's
    // repeated 0x401 must not add a third source either.
    Source(0x401, Anim(), {MdlTestIdName(0x400), MdlTestIdName(0x401), MdlTestIdName(0x402)});
    Source(0x402, Anim(), {MdlTestIdName(0x401)});
    MdlAnimGather g;
    Gather(&g, MdlTestIdName(0x400), {MdlTestIdName(0x401), MdlTestIdName(0x402), MdlTestIdName(0x401)});
    ASSERT_EQ(g.sources.size(), 2u);
    EXPECT_EQ(g.sources[0]->name, MdlTestIdName(0x401));
    EXPECT_EQ(g.sources[1]->name, MdlTestIdName(0x402));
}

TEST_F(MdlAnimSourceTest, PathsResolveBesideTheirListAndAreRecordedFromTheTopModel) {
    // top.mdl lists sub/b.mdl; b.mdl (a loose file: bloated and stored chunks in one) lists
    // ../other/c.mdl, which lies beside sub, not beside top.mdl's list.
    WriteLoose("models/sub/b.mdl", GrTestChunkFile(MDL_FILE_TYPE_MODEL,
                                                   {{MDL_CHUNK_ANIM, Anim()},
                                                    {MDL_CHUNK_STORED_ANIM_SOURCES, SourceList({u"..\\other\\c.mdl"})}}));
    WriteLoose("models/other/c.mdl", GrTestChunkFile(MDL_FILE_TYPE_MODEL, {{MDL_CHUNK_ANIM, Anim()}}));
    // No top.mdl is written; only the folder in its path matters.
    const std::u16string top = OsTestProgPath(m_dir.path + "/models/top.mdl");
    LogCapture log;
    MdlAnimGather g;
    Gather(&g, top, {u"sub\\b.mdl"});
    EXPECT_EQ(log.Take(), u"");
    ASSERT_EQ(g.sources.size(), 2u);
    // The listed ..\other\c.mdl starts from models/sub, where b.mdl lies, and so resolves to
    // models/other/c.mdl. Starting from top.mdl's folder would leave models altogether.
    EXPECT_EQ(g.sources[1]->name, OsTestProgPath(m_dir.path + "/models/other/c.mdl"));
    const std::u16string names = Text(g.names);
    // The same file is recorded as .\other\c.mdl, without the step up, because the record starts
    // from models, where top.mdl lies.
    EXPECT_EQ(names, u".\\sub\\b.mdl|.\\other\\c.mdl|");
}

TEST_F(MdlAnimSourceTest, PathSourcesNeedAListingFileNamedByAPath) {
    LogCapture log;
    MdlAnimGather g;
    // An id name has no folder to start from, so b.mdl cannot be resolved. Only the line naming
    // the source is logged, with no reason before it.
    Gather(&g, MdlTestIdName(0x500), {u"b.mdl"});
    EXPECT_TRUE(g.sources.empty());
    EXPECT_EQ(log.Take(), u"2 failed to combine skeleton b.mdl\n");
}

}  // namespace
