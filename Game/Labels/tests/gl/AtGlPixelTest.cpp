// A speech bubble and a floating number in pixels: the frame system draws them on the OpenGL executor
// with textures of the test's own in the archive, against golden images beside this test (written
// with QZ_GOLDEN_OUT set, checked by eye).
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/File.h"
#include "Base/rtl/Prop.h"
#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Game/Labels/AtAvoid.h"
#include "Game/Labels/AtModelFloat.h"
#include "Game/Labels/AtMonolog.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"
#include "Os/PrApi.h"
#include "Os/tests/OsTestDir.h"
#include "Text/TextApi.h"
#include "Game/Labels/tests/AtTestPrefs.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

constexpr u32 ATGL_EDGE = 64;
constexpr u32 ATGL_TEXELS = 64;

// The bubble texture: a pale field with a dark rim, its bottom rows a tail that points down.
u32 BubbleTexel(u32 x, u32 y) {
    if (y >= 54) return (x >= 28 && x < 36 && (y - 54) < 10 - (x > 31 ? x - 31 : 32 - x)) ? 0xFFE8E0C8u : 0;
    const u32 edge = std::min(std::min(x, 63 - x), std::min(y, 53 - y));
    return edge < 2 ? 0xFF403828u : 0xFFE8E0C8u;
}

// The glyphs: each cell of the 4 x 4 grid a colour of its own, with a dark frame.
u32 GlyphTexel(u32 x, u32 y) {
    static const u32 COLOURS[4] = {0xFFE04040u, 0xFF40C040u, 0xFF4060E0u, 0xFFE0C040u};
    const u32 cx = x % 16, cy = y % 16;
    if (cx < 2 || cy < 2 || cx > 13 || cy > 13) return 0xFF202020u;
    return COLOURS[(x / 16 + y / 16) % 4];
}

class AtGlPixelTest : public CtlGlFixture {
protected:
    void SetUp() override {
        AtTestPrefsStart();
        CtlGlFixture::SetUp();
        if (IsSkipped()) return;
        AtAvoidInit();
    }
    void TearDown() override {
        if (!IsSkipped()) AtAvoidDestroyAll();
        for (HandleRecord* t : m_loaded) HandleClose(t);
        m_loaded.clear();
        CtlGlFixture::TearDown();
        SetDefaultArchive(nullptr);
        if (m_archive) HandleClose(m_archive);
        m_archive = nullptr;
        PrSetServices(nullptr);
    }
    // The texture file's bytes go into a fresh archive under the id the bubble loads.
    void ServeTexture(u32 id, u32 (*texel)(u32, u32)) {
        const std::u16string path = Art(("art" + std::to_string(id) + ".dds").c_str(), ATGL_TEXELS, texel);
        u32 error = 0;
        HFile file = FileOpen(path.c_str(), FILE_READ, &error);
        ASSERT_NE(file, nullptr);
        // The file layer writes in the background: wait for the whole file.
        while (!FileIsReady(file)) usleep(1000);
        u32 length = 0;
        const u8* data = static_cast<const u8*>(FileReadData(file, &length));
        ASSERT_NE(data, nullptr);
        const std::vector<u8> bytes(data, data + length);
        FileFreeData(file, data);
        HandleClose(file);
        if (!m_archive) {
            m_archive = FileOpenArchive(OsTestProgPath(ExeTestDataDir() + "/labels.arc").c_str(),
                                        FILE_READ | FILE_WRITE, nullptr, nullptr);
            ASSERT_NE(m_archive, nullptr);
            SetDefaultArchive(m_archive);
        }
        HFile w = FileOpenArchiveId(m_archive, id, 0, FILE_WRITE, nullptr);
        ASSERT_NE(w, nullptr);
        FileWrite(w, bytes.data(), static_cast<u32>(bytes.size()));
        HandleClose(w);
        // Loaded now, as the game's textures are long before a bubble shows: the bubble's texture
        // shares the loaded picture.
        char16_t name[FILE_ID_NAME_CHARS + 1] = {};
        FileIdToName(id, name);
        m_loaded.push_back(GrTextureCreateFromFile(name, 32));
        GrTextureEnsureReady(GrTextureFromHandle(m_loaded.back()));
        ASSERT_TRUE(GrTextureIsReady(GrTextureFromHandle(m_loaded.back())));
    }
    // The default archive changes outside every property set.
    static void SetDefaultArchive(HArchive archive) {
        PropSet* current = PropGetCurrent();
        PropSetCurrent(nullptr);
        FileSetDefaultArchive(archive);
        PropSetCurrent(current);
    }
    HArchive m_archive = nullptr;
    std::vector<HandleRecord*> m_loaded;
};

TEST_F(AtGlPixelTest, ABubbleMatchesTheGolden) {
    ServeTexture(AT_BUBBLE_TEXTURE_FILE, BubbleTexel);
    const AtMonologRecord r = {7, TextMakeArgs(5, TEXT_ARG_STR1, u"Hi", TEXT_ARG_END), 0, 0};
    const u32 f = FrameCreate(parent, 0, 0x300, AtMonologProc, reinterpret_cast<uptr>(&r), nullptr);
    for (int i = 0; i < 4; ++i) Step();
    const float pos[2] = {8, 8}, size[2] = {48, 44};
    FrameSetRect(f, pos, size);
    for (int i = 0; i < 4; ++i) Step();
    ASSERT_TRUE(FrameIsShown(f));
    Dx9TestFrame::MatchGolden(Shot(0, 0, ATGL_EDGE, ATGL_EDGE), ATGL_EDGE, ATGL_EDGE, "AtBubble.png",
                              "Game/Labels/tests/gl");
}

TEST_F(AtGlPixelTest, AFloatingNumberMatchesTheGolden) {
    ServeTexture(265565, GlyphTexel);
    AtFloatListInit();
    AtModelFloatInit();
    // +7: glyphs 11 and 7, two quads 32 wide 16 apart.
    const AvAnnounceRecord r = {{7, 0, 0, 0, 0, 0, 0, 0, 0, 7}};
    const u32 f = FrameCreate(parent, 0, 0x301, AtModelNumberProc, reinterpret_cast<uptr>(&r), nullptr);
    auto* label = static_cast<AtModelLabel*>(AtFloatFirst());
    ASSERT_NE(label, nullptr);
    ASSERT_EQ(label->frame, f);
    // Held still at full size where the test puts it: no rise, no agent to follow.
    FrameUnsubscribe(f, FRAME_MSG_RENDER_BEGIN);
    GrMatrixRecord unit;
    GrMatrixIdentity(&unit);
    GrModelSetTransform(label->model, 0, unit);
    const float pos[2] = {16, 6}, size[2] = {32, 52};
    FrameSetRect(f, pos, size);
    FrameShow(f, 1);
    for (int i = 0; i < 4; ++i) Step();
    Dx9TestFrame::MatchGolden(Shot(0, 0, ATGL_EDGE, ATGL_EDGE), ATGL_EDGE, ATGL_EDGE, "AtNumberPlusSeven.png",
                              "Game/Labels/tests/gl");
    FrameDestroy(f);
    AtModelFloatShutdown();
}

}  // namespace
