// A screenshot of a frame drawn on the OpenGL executor: a 64 x 48 screen cleared to one colour is
// captured, written as the first JPEG of the "Screens" folder and decoded by libjpeg-turbo.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on

#include "Engine/Controls/tests/gl/CtlGlFixture.h"
#include "Base/rtl/Path.h"
#include "Os/InInstall.h"
#include "Os/Platform/Gdiplus/PlatGdiplus.h"
#include "Os/tests/InTestHome.h"
#include "Ui/UiApi.h"
#include "Ui/UiScreen.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

namespace fs = std::filesystem;

constexpr u32 SGL_WIDTH = 64, SGL_HEIGHT = 48;
constexpr std::array<u8, 3> SGL_RGB = {40, 120, 200};

// Clears the screen to the test's colour as each frame's drawing begins (after the fixture's own
// clear, which subscribed first).
u32 SglClearProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_DRAW_BEGIN) {
        static const u32 s_colour = 0xFF000000u | u32(SGL_RGB[0]) << 16 | u32(SGL_RGB[1]) << 8 | SGL_RGB[2];
        GrDeviceClear(g_frTestDevice, 3, &s_colour);
    }
    return FrameDefaultProc(msg, value, out);
}

struct SglJpegJob {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    std::jmp_buf jump;
};
[[noreturn]] void SglJpegError(j_common_ptr cinfo) {
    std::longjmp(static_cast<SglJpegJob*>(cinfo->client_data)->jump, 1);
}
// RGB pixels of a JPEG file; empty when the library refuses it (a file not yet whole).
std::vector<u8> SglDecodeJpeg(std::vector<u8> file, u32* width, u32* height) {
    std::vector<u8> out;
    SglJpegJob job{};
    job.cinfo.err = jpeg_std_error(&job.err);
    job.err.error_exit = SglJpegError;
    job.cinfo.client_data = &job;
    if (setjmp(job.jump)) {
        jpeg_destroy_decompress(&job.cinfo);
        return {};
    }
    jpeg_create_decompress(&job.cinfo);
    jpeg_mem_src(&job.cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&job.cinfo, TRUE);
    job.cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&job.cinfo);
    *width = job.cinfo.output_width;
    *height = job.cinfo.output_height;
    out.resize(size_t(*width) * *height * 3);
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(job.cinfo.output_scanline) * *width * 3;
        jpeg_read_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job.cinfo);
    jpeg_destroy_decompress(&job.cinfo);
    return out;
}

class UiScreenGlTest : public CtlGlFixture {
protected:
    void SetUp() override {
        InTestInit();
        CtlGlFixture::SetUp();
        if (IsSkipped()) return;
        FrameSubscribe(FrameCreate(parent, 0, 0, SglClearProc, 0, nullptr), FRAME_MSG_DRAW_BEGIN);
        PlatGdiplusRegister();
        ImgJpegReset();
    }
    void TearDown() override {
        if (!IsSkipped()) ImgJpegReset();
        CtlGlFixture::TearDown();
    }
    void WindowSize(i32* width, i32* height) override {
        *width = SGL_WIDTH;
        *height = SGL_HEIGHT;
    }
    // The fixture's OpenGL device, brought to the shot's size.
    void BeforeStart() override {
        CtlGlFixture::BeforeStart();
        GrDeviceSetSetting(g_frTestDevice, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, SGL_WIDTH);
        GrDeviceSetSetting(g_frTestDevice, GR_PROFILE_WINDOWED, GR_SETTING_HEIGHT, SGL_HEIGHT);
        ASSERT_TRUE(GrDeviceApplySettings(g_frTestDevice));
    }
    static std::string Folder() {
        char16_t dir[PATH_MAX_CHARS];
        InGetUserDataDir(dir, PATH_MAX_CHARS);
        std::string folder;
        for (const char16_t* c = dir; *c; ++c) folder.push_back(*c == u'\\' ? '/' : char(*c));
        return folder + "/Screens";
    }

    InTestHome m_home{"uiscreengl"};
};

TEST_F(UiScreenGlTest, AClearedFrameIsWrittenAsAJpegOfItsColour) {
    const std::string folder = Folder();
    ASSERT_FALSE(fs::exists(folder));
    Step();  // one finished frame of the colour
    GrDeviceFlush(g_frTestDevice);
    EXPECT_EQ(GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH), SGL_WIDTH);
    EXPECT_EQ(GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT), SGL_HEIGHT);
    UiScreenRequest(1);
    UiScreenWrite();

    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, (std::vector<std::string>{"qz001.jpg"}));
    // The file layer writes behind the caller: decode once the file is whole.
    u32 width = 0, height = 0;
    std::vector<u8> rgb;
    for (int i = 0; i < 500 && rgb.empty(); ++i) {
        std::ifstream in(folder + "/qz001.jpg", std::ios::binary);
        rgb = SglDecodeJpeg(std::vector<u8>(std::istreambuf_iterator<char>(in), {}), &width, &height);
        if (rgb.empty()) usleep(2000);
    }
    ASSERT_FALSE(rgb.empty());
    EXPECT_EQ(width, SGL_WIDTH);
    EXPECT_EQ(height, SGL_HEIGHT);
    int worst = 0;
    for (size_t p = 0; p + 2 < rgb.size(); p += 3)
        for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(rgb[p + c]) - int(SGL_RGB[c])));
    EXPECT_LE(worst, 3);
}

}  // namespace
