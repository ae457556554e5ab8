// Model pictures: the archive road (streams 1 and 12, unpacking when stream 1 is missing) and the
// loose-file road (chunk 4003's checks, the decoder and its placeholder).
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/File.h"
#include "Engine/Gr/GrMdlImp.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/tests/GrChunkFile.h"
#include "Engine/Gr/tests/GrTestDevice.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Img/ImgMem.h"
#include "Os/tests/OsTestDir.h"

namespace {

GR_TEST_ENVIRONMENT();

// These are just handed to the load call; no test reads them back from a texture.
constexpr u32 FIRST_FLAGS = 112;
constexpr u32 SECOND_FLAGS = 2;

// A texture file of one white DXT1 level.
std::vector<u8> Picture(u32 side) {
    // DXT1 stores blocks of 4x4 pixels, so the tests use sides of 4, 8 and 16. The side also
    // serves as a label: it shows later which picture a texture was made from.
    const ImgSize size{side, side};
    void* image = ImgMemAlloc(IMG_FMT_DXT1, size, 1);
    ImgDxtFillColor(image, 0xFFFFFFFF, size);
    Array<u8> file;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_TRUE(ImgAtexWriteAtex(ImgLevels(image), IMG_FMT_DXT1, size, 1, &file));
    GrImageFree(image);
    return std::vector<u8>(file.begin(), file.end());
}

// Chunk 4003 as a model file holds it: the header, then the picture.
std::vector<u8> UiChunk(const std::vector<u8>& picture, u32 version = 1, u32 count = 1, u32 offset = 16) {
    // The header is 16 bytes, and the word at byte 4 stays zero. The picture is put right after it
    // whatever offset says, so a different offset describes a chunk that does not match its
    // contents.
    std::vector<u8> chunk(16, 0);
    LeWrite32(&chunk[0], version);
    LeWrite32(&chunk[8], count);
    LeWrite32(&chunk[12], offset);
    chunk.insert(chunk.end(), picture.begin(), picture.end());
    return chunk;
}

using Chunk = std::pair<u32, std::vector<u8>>;

CIGrTexture2dData* Data(HGrTexture texture) {
    // The cast is unchecked: the handle has to be non-null and belong to a 2D texture.
    return static_cast<CIGrTexture2dData*>(GrTextureFromHandle(texture)->data);
}

// What the fixture's services saw.
u32 s_unpackCalls = 0;
// Zero means that unpacking failed, and it is the default, so a test has to opt in to success.
u32 s_unpackResult = 0;
u32 s_placeholderFlags = 0;

// Counts the call and answers, but writes no streams. A stream that was missing before is
// therefore still missing after a reported success.
u32 CountingUnpack(u32) {
    ++s_unpackCalls;
    return s_unpackResult;
}

// Zero in s_placeholderFlags is read by the tests as "not called", so it has to be reset before
// each load that is checked.
HGrTexture BlankPlaceholder(u32 flags) {
    s_placeholderFlags = flags;
    const u32 size[2] = {4, 4};
    return GrTextureCreateBlank(IMG_FMT_DXT1, size, 1, flags);
}

// Gives each test its own device, temporary folder and archive, and installs the two services.
// Textures made through Load are collected in m_handles and closed in TearDown, so a test can
// reuse its variables without losing a handle.
class GrMdlImpTest : public GrDeviceFixture {
protected:
    void SetUp() override {
        GrDeviceFixture::SetUp();
        s_unpackCalls = 0;
        s_unpackResult = 0;
        s_placeholderFlags = 0;
        MdlImpSetModelServices(CountingUnpack, BlankPlaceholder);
        const std::u16string path = OsTestProgPath(m_dir.path + "/data.arc");
        m_archive = FileOpenArchive(path.c_str(), FILE_READ | FILE_WRITE, nullptr, nullptr);
        // A fatal failure leaves SetUp here, before a null archive could become the default one.
        ASSERT_NE(m_archive, nullptr);
        // The load call receives a name and no archive handle, so names made from ids depend on
        // the default archive.
        FileSetDefaultArchive(m_archive);
    }
    // Runs even when SetUp failed, hence the null check on the archive. Textures are closed and
    // the loader is pumped once while the archive is still open; the archive stops being the
    // default before it is closed, and the device goes last.
    void TearDown() override {
        for (HandleRecord* h : m_handles) HandleClose(h);
        m_handles.clear();
        GrTextureLoadPump();
        FileSetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
        MdlImpSetModelServices(nullptr, nullptr);
        GrDeviceFixture::TearDown();
    }
    void Keep(HGrTexture texture) {
        if (texture) m_handles.push_back(texture);
    }
    void WriteStream(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile w = FileOpenArchiveId(m_archive, id, stream, FILE_WRITE, nullptr);
        // The assertion leaves this helper only; the test itself carries on and fails at its later
        // checks.
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), u32(bytes.size()));
        // Closed before returning, so that no write handle on the stream is open when the load
        // starts.
        HandleClose(w);
    }
    std::u16string WriteLoose(const std::string& name, const std::vector<u8>& bytes) {
        const std::string path = m_dir.path + "/" + name;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is handed out.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return OsTestProgPath(path);
    }
    // Loads through the public entry and keeps what it made.
    u32 Load(const char16_t* name, HGrTexture* first, HGrTexture* second) {
        const u32 result = MdlImpLoadTextures(name, first, FIRST_FLAGS, second, SECOND_FLAGS);
        // Reads the output after the call whatever the result was, which relies on the entry
        // having replaced any old value with null or a new handle.
        if (first) Keep(*first);
        if (second) Keep(*second);
        return result;
    }
    // The side of a texture once its file data has arrived.
    static u32 LoadedWidth(HGrTexture t) {
        // Archive textures become ready through pumping, so this pumps and sleeps 1 ms per try, up
        // to 5000 tries. A load that never finishes gives width 0 and a failed comparison instead
        // of a hang. The handle must not be null.
        for (u32 i = 0; i < 5000 && !GrTextureIsReady(GrTextureFromHandle(t)); ++i) {
            GrTextureLoadPump();
            if (!GrTextureIsReady(GrTextureFromHandle(t))) usleep(1000);
        }
        return GrTextureIsReady(GrTextureFromHandle(t)) ? Data(t)->width : 0;
    }
    std::u16string IdName(u32 id) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(id, name);
        // The return type is a string, so the local buffer is copied before it goes away.
        return name;
    }

    OsTestFolder m_dir{"grmdlimp"};
    HArchive m_archive = nullptr;
    std::vector<HandleRecord*> m_handles;
};

TEST_F(GrMdlImpTest, ArchivedStreamsBecomeTexturesWithoutUnpacking) {
    WriteStream(700, 1, Picture(8));
    WriteStream(700, 12, Picture(16));
    HGrTexture first = nullptr, second = nullptr;
    EXPECT_EQ(Load(IdName(700).c_str(), &first, &second), 1u);
    EXPECT_EQ(s_unpackCalls, 0u);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Widths 8 and 16 prove that stream 1 fed the first texture and stream 12 the second, not the
    // reverse.
    EXPECT_EQ(LoadedWidth(first), 8u);
    EXPECT_EQ(LoadedWidth(second), 16u);
}

TEST_F(GrMdlImpTest, OnlyTheSecondPictureComesFromStream12) {
    WriteStream(701, 1, Picture(8));
    WriteStream(701, 12, Picture(16));
    HGrTexture second = nullptr;
    // The first output may be null. The result is 1 even though only the second picture was asked
    // for.
    EXPECT_EQ(Load(IdName(701).c_str(), nullptr, &second), 1u);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(LoadedWidth(second), 16u);
}

TEST_F(GrMdlImpTest, MissingStream1IsUnpackedFirstAndAFailureAnswersNothing) {
    // A non-null marker that is never dereferenced. Finding null afterwards shows that the entry
    // cleared the outputs even though the load failed.
    HGrTexture first = reinterpret_cast<HGrTexture>(&s_unpackCalls);
    HGrTexture second = first;
    EXPECT_EQ(Load(IdName(702).c_str(), &first, &second), 0u);
    EXPECT_EQ(s_unpackCalls, 1u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    // A successful unpacking goes on to the streams; without stream 12 the second stays null.
    s_unpackResult = 1;
    // Stream 0 makes the id exist in the archive while stream 1 stays absent, so the unpacking
    // service is asked again.
    WriteStream(703, 0, Picture(4));
    EXPECT_EQ(Load(IdName(703).c_str(), &first, nullptr), 0u);  // stream 1 still absent
    // One call for id 702 and one for 703: a load asks for unpacking once and does not retry.
    EXPECT_EQ(s_unpackCalls, 2u);
    EXPECT_EQ(first, nullptr);
}

TEST_F(GrMdlImpTest, LooseFileGivesOnlyTheFirstPicture) {
    const std::vector<u8> file = GrTestChunkFile(2, {{MDL_IMP_CHUNK_UI, UiChunk(Picture(8))},
                                               {MDL_IMP_CHUNK_SECOND, UiChunk(Picture(16))}});
    const std::u16string path = WriteLoose("m.mdl", file);
    HGrTexture first = nullptr;
    HGrTexture second = reinterpret_cast<HGrTexture>(&s_unpackCalls);
    // The result is 0 although a first texture is made, so on this road the output has to be
    // checked, not the return value.
    EXPECT_EQ(Load(path.c_str(), &first, &second), 0u);
    EXPECT_EQ(second, nullptr);  // reset by the entry, never set by the loose road
    ASSERT_NE(first, nullptr);
    // The width is read without pumping: a loose picture is decoded during the call, unlike the
    // archived ones.
    EXPECT_EQ(Data(first)->width, 8u);
    EXPECT_EQ(Data(first)->format, IMG_FMT_DXT1);
    // Type 5 is a model file too.
    HGrTexture again = nullptr;
    Load(WriteLoose("m5.mdl", GrTestChunkFile(5, {{MDL_IMP_CHUNK_UI, UiChunk(Picture(8))}})).c_str(), &again, nullptr);
    EXPECT_NE(again, nullptr);
    // Neither loose load asked for unpacking; that belongs to the archive road.
    EXPECT_EQ(s_unpackCalls, 0u);
}

TEST_F(GrMdlImpTest, LooseChunkHeadersThatFailTheChecksGiveNoTexture) {
    const std::vector<u8> picture = Picture(8);
    std::vector<u8> shortChunk = UiChunk(picture);
    // One byte less than the header needs.
    shortChunk.resize(15);
    const std::vector<u8> whole = UiChunk(picture);
    struct Case {
        const char* what;
        u32 type;
        std::vector<Chunk> chunks;
    };
    // Each case breaks one condition and keeps the rest valid: file type 2 or 5, a chunk of at
    // least 16 bytes, version 1, count 1, and an offset from 16 up to the chunk's size. The last
    // two cases hold a perfectly good chunk, so only the file type can reject them.
    const Case cases[] = {
        {"no chunk 4003", 2, {{MDL_IMP_CHUNK_SECOND, whole}}},
        {"shorter than 16 bytes", 2, {{MDL_IMP_CHUNK_UI, shortChunk}}},
        {"version 2", 2, {{MDL_IMP_CHUNK_UI, UiChunk(picture, 2)}}},
        {"count 0", 2, {{MDL_IMP_CHUNK_UI, UiChunk(picture, 1, 0)}}},
        {"count 2", 2, {{MDL_IMP_CHUNK_UI, UiChunk(picture, 1, 2)}}},
        {"offset 15", 2, {{MDL_IMP_CHUNK_UI, UiChunk(picture, 1, 1, 15)}}},
        {"offset past the chunk", 2, {{MDL_IMP_CHUNK_UI, UiChunk(picture, 1, 1, u32(whole.size()) + 1)}}},
        {"type 1", 1, {{MDL_IMP_CHUNK_UI, whole}}},
        {"type 3", 3, {{MDL_IMP_CHUNK_UI, whole}}},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        HGrTexture first = nullptr;
        // The counter gives each case its own file name.
        Load(WriteLoose("bad" + std::to_string(n++), GrTestChunkFile(c.type, c.chunks)).c_str(), &first, nullptr);
        EXPECT_EQ(first, nullptr) << c.what;
    }
    // Still zero after all the cases: a header that fails a check stops the load before the
    // placeholder is considered.
    EXPECT_EQ(s_placeholderFlags, 0u);
    // Not a chunk file at all, and a file that does not exist.
    HGrTexture first = nullptr;
    Load(WriteLoose("plain", picture).c_str(), &first, nullptr);
    EXPECT_EQ(first, nullptr);
    Load(OsTestProgPath(m_dir.path + "/absent").c_str(), &first, nullptr);
    EXPECT_EQ(first, nullptr);
}

TEST_F(GrMdlImpTest, TheImageLengthFollowsTheOffsetAndBadImagesGiveThePlaceholder) {
    const std::vector<u8> picture = Picture(8);
    // An offset equal to the chunk's size leaves no bytes for the decoder.
    const std::vector<u8> empty = UiChunk(picture, 1, 1, u32(picture.size()) + 16);
    // The header is valid and the 64 bytes after it are not a picture, so it is the decoder that
    // refuses them.
    const std::vector<u8> garbage = UiChunk(std::vector<u8>(64, 0x41));
    for (const std::vector<u8>& chunk : {empty, garbage}) {
        // Reset for each chunk, so the flags seen below come from this load and not from the one
        // before.
        s_placeholderFlags = 0;
        HGrTexture first = nullptr;
        Load(WriteLoose("p", GrTestChunkFile(2, {{MDL_IMP_CHUNK_UI, chunk}})).c_str(), &first, nullptr);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(s_placeholderFlags, MDL_IMP_PLACEHOLDER_FLAGS);
    }
    // Without a placeholder service the output stays null.
    MdlImpSetModelServices(CountingUnpack, nullptr);
    HGrTexture first = nullptr;
    Load(WriteLoose("q", GrTestChunkFile(2, {{MDL_IMP_CHUNK_UI, garbage}})).c_str(), &first, nullptr);
    EXPECT_EQ(first, nullptr);
}

}  // namespace
