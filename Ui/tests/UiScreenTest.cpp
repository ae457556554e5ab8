// Screenshots: the next free name in the "Screens" folder, the capture written as JPEG or BMP, and
// the scene prepared for the shot and put back after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Path.h"
#include "Client/Chat/CtApi.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/tests/support/AvCallRecorder.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Img/ImgApi.h"
#include "Engine/Map/MapApi.h"
#include "Engine/Model/ModelApi.h"
#include "Os/InInstall.h"
#include "Os/OsIdentity.h"
#include "Os/Param.h"
#include "Os/Platform/Gdiplus/PlatGdiplus.h"
#include "Os/tests/InTestHome.h"
#include "Text/TextApi.h"
#include "Ui/UiApi.h"
#include "Ui/UiScreen.h"
#include "Ui/tests/UiPanelsTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Defaulted equality lets a test compare the whole list at once, so an extra, missing or reordered
// line fails it as well as a wrong text.
struct ScrLine {
    u32 channel;
    std::u16string text;
    bool operator==(const ScrLine&) const = default;
};
// Global because a frame procedure has no pointer to the fixture. SetUp empties it, and a test
// that expects a fresh list after an earlier shot clears it again first.
std::vector<ScrLine> g_scrLines;

// Stands in for the chat window. It subscribes when its frame is created, so the frame must exist
// before a shot posts its line. The text goes into a string of its own, so the record does not
// depend on how long the message lives.
u32 ScrChatProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CREATE) FrameSubscribe(msg->frameId, UI_MSG_CHAT_TEXT);
    if (msg->code == UI_MSG_CHAT_TEXT) {
        const auto* m = reinterpret_cast<const CtChatText*>(value);
        g_scrLines.push_back({m->channel, m->text});
    }
    return FrameDefaultProc(msg, value, out);
}

// Drives a shot without a real screen: the recording graphics layer hands out m_pixels as the
// captured frame, Shoot requests and writes it, and the tests then look at the folder, the file's
// bytes and the chat lines.
class UiScreenTest : public UiPanelsFixture {
protected:
    void SetUp() override {
        UiPanelsFixture::SetUp();
        InTestInit();
        g_scrLines.clear();
        Make(ScrChatProc, 0, 0, 0, 0, 1, 1);
        char16_t dir[PATH_MAX_CHARS];
        InGetUserDataDir(dir, PATH_MAX_CHARS);
        m_dataDir = dir;
        // The same directory in two spellings: m_dataDir keeps the backslashes for comparison with
        // the paths the interface reports, m_folder has forward slashes for std::filesystem. One
        // char is kept per UTF-16 unit, so the path is taken to be ASCII.
        for (char16_t c : m_dataDir) m_folder.push_back(c == u'\\' ? '/' : char(c));
        m_folder += "/Screens";
        // The capture has the device's current size (its window's, here).
        GrDeviceSelectProfile(nullptr, GR_PROFILE_WINDOWED);
        m_width = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH);
        m_height = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
        // One opaque colour, 0xFF2878C8: red 40, green 120, blue 200. The three values differ so
        // that swapped channels show up in the file checks.
        m_pixels.assign(size_t(m_width) * m_height, 0xFF000000u | 40u << 16 | 120u << 8 | 200u);
        // Registered after the assign, which may move the buffer. A row is width times 4 bytes,
        // without padding.
        GrRecordSetCaptureSource(m_pixels.data(), IMG_FMT_ARGB_8888, m_width, m_height, m_width * 4);
        PlatGdiplusRegister();
        ImgJpegReset();
    }
    // Undoes what a test may have changed for the whole process, the JPEG library and the command
    // line, before the base fixture goes down.
    void TearDown() override {
        ImgJpegReset();
        PlatGdiplusSetJpegLibrary(nullptr);
        PlatGdiplusRegister();
        ParamResetForTest();
        OsCmdSetLineForTest(nullptr);
        UiPanelsFixture::TearDown();
    }
    // Parameters are reset before parsing so that switches of an earlier call do not linger. The
    // first word takes the place of the program name; empty args leave no switch set.
    static void Switches(const std::u16string& args) {
        ParamResetForTest();
        OsCmdSetLineForTest((u"Qz.exe " + args).c_str());
        ParamParse();
    }
    // An empty list still creates the folder. The content is one byte, because the choice of a
    // name is tested on names alone.
    void Touch(const std::vector<std::string>& names) {
        fs::create_directories(m_folder);
        for (const std::string& n : names) std::ofstream(m_folder + "/" + n) << "x";
    }
    // The name UiScreenSave chose, "" when none.
    std::string Chosen() {
        char16_t path[PATH_MAX_CHARS];
        // The buffer is read only after success. A result of 0 becomes the empty string.
        if (!UiScreenSave(PATH_MAX_CHARS, path)) return "";
        const std::u16string p = path;
        const std::u16string prefix = m_dataDir + u"\\Screens\\";
        EXPECT_EQ(p.substr(0, prefix.size()), prefix);
        // A failed EXPECT does not stop the function, so the minimum keeps the start iterator
        // inside a path shorter than the prefix.
        return std::string(p.begin() + std::min(prefix.size(), p.size()), p.end());
    }
    // Directory order is unspecified, hence the sort. A missing folder counts as no files, where
    // the iterator would throw.
    std::vector<std::string> Files() {
        std::vector<std::string> out;
        if (!fs::exists(m_folder)) return out;
        for (const auto& e : fs::directory_iterator(m_folder)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Large files are written behind the caller: waits until the file has at least `bytes`.
    std::vector<u8> Read(const std::string& name, size_t bytes = 1) {
        std::error_code ec;
        // Bounded at 500 steps, so a file that stays short ends in the caller's size check and not
        // in a hang.
        for (int i = 0; i < 500 && fs::file_size(m_folder + "/" + name, ec) < bytes; ++i) Step();
        std::ifstream in(m_folder + "/" + name, std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
    }
    // 54 is the 14-byte file header plus the 40-byte info header. Padding of rows to four bytes is
    // left out, so for some widths this is a lower bound: at width 5 a row counts 15 bytes but
    // takes 16.
    size_t BmpBytes() const { return 54 + size_t(m_width) * m_height * 3; }
    // Built from the same text id as the chat line, so the comparison does not depend on the
    // wording. The line is expected to hold the full path with backslashes.
    std::u16string Written(const std::string& name) {
        const std::u16string path = m_dataDir + u"\\Screens\\" + std::u16string(name.begin(), name.end());
        return TextMakeArgs(UI_TEXT_SCREEN_WRITTEN, TEXT_ARG_STR1, path.c_str(), TEXT_ARG_END);
    }
    static std::u16string NotWritten() { return TextMake(UI_TEXT_SCREEN_NOT_WRITTEN); }
    // Both ends are included. Numbered(1, 999, 4) gives 998 names, and the default skip of 0
    // leaves out nothing in a range that starts at 1.
    static std::vector<std::string> Numbered(u32 from, u32 to, u32 skip = 0) {
        std::vector<std::string> out;
        char name[16];
        for (u32 n = from; n <= to; ++n) {
            if (n == skip) continue;
            std::snprintf(name, sizeof name, "qz%03u.jpg", n);
            out.push_back(name);
        }
        return out;
    }
    // Request prepares the scene and Write captures and restores it, in that order. A large file
    // may still be unfinished after the one step, which is why Read waits.
    void Shoot(u32 withInterface) {
        UiScreenRequest(withInterface);
        UiScreenWrite();
        Step();
    }

    // As a member it is constructed before SetUp runs, so the test home is in place when SetUp
    // asks for the user data directory.
    InTestHome m_home{"uiscreen"};
    std::u16string m_dataDir;
    std::string m_folder;
    u32 m_width = 0, m_height = 0;
    std::vector<u32> m_pixels;
};

// The next number is the largest present plus one: 5 gives 6. Once that would pass 999, the lowest
// gap is taken: with 1, 2 and 999 present it is 3. With no gap left there is no name.
TEST_F(UiScreenTest, NamesFollowTheLargestNumberThenTheLowestFree) {
    struct Case {
        std::vector<std::string> present;
        std::string chosen;
    };
    std::vector<Case> cases = {
        {{}, "qz001.jpg"},
        {{"qz005.jpg"}, "qz006.jpg"},
        {Numbered(1, 999, 4), "qz004.jpg"},
        {Numbered(1, 999), ""},
        // Only three decimal digits after "qz" count.
        {{"qz12.jpg", "qzab.jpg", "qzabc.jpg", "qz0x1.jpg", "qz005.jpeg", "qz007"}, "qz001.jpg"},
        // Any extension and either case counts; 999 taken goes back to the lowest free.
        {{"qz999.bmp", "qz001.png", "QZ002.JPG"}, "qz003.jpg"},
        {{"qz000.jpg"}, "qz001.jpg"},
    };
    for (const Case& c : cases) {
        // Each case starts without the folder, since names left from the case before would change
        // the largest number.
        fs::remove_all(m_folder);
        Touch(c.present);
        EXPECT_EQ(Chosen(), c.chosen) << c.present.size() << " " << (c.present.empty() ? "" : c.present[0]);
    }
    // A folder of that name is never overwritten either.
    fs::remove_all(m_folder);
    fs::create_directories(m_folder + "/qz001.jpg");
    EXPECT_EQ(Chosen(), "qz002.jpg");
}

TEST_F(UiScreenTest, AFileInPlaceOfTheFolderOrAPathTooLongWritesNothing) {
    // The parent must exist, because opening a file does not create directories. The file then
    // occupies the name the folder needs.
    fs::create_directories(fs::path(m_folder).parent_path());
    std::ofstream(m_folder) << "x";
    EXPECT_EQ(Chosen(), "");
    fs::remove(m_folder);
    char16_t small[12];
    // "\Screens\qz001.jpg" alone is 18 characters, so 12 cannot hold the path. Failure returns 0
    // and leaves an empty string in the buffer.
    EXPECT_EQ(UiScreenSave(12, small), 0u);
    EXPECT_EQ(small[0], 0);
}

TEST_F(UiScreenTest, AllNumbersTakenPostsNotWritten) {
    Touch(Numbered(1, 999));
    Shoot(1);
    EXPECT_EQ(g_scrLines, (std::vector<ScrLine>{{UI_SCREEN_CHAT_CHANNEL, NotWritten()}}));
    // The count stays at 999: the failed shot neither added a file nor removed one to make room.
    EXPECT_EQ(Files().size(), 999u);
}

TEST_F(UiScreenTest, TheFrameIsWrittenAsJpeg) {
    Shoot(1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"qz001.jpg"}));
    const std::vector<u8> jpeg = Read("qz001.jpg");
    ASSERT_GT(jpeg.size(), 4u);
    // FF D8 is the start-of-image marker that opens a JPEG file.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(g_scrLines, (std::vector<ScrLine>{{UI_SCREEN_CHAT_CHANNEL, Written("qz001.jpg")}}));
}

// A 24-bit BMP of the frame's size whose first stored pixel is the frame's colour.
void ScrExpectBmp(const std::vector<u8>& bmp, u32 width, u32 height) {
    // ASSERT leaves just this helper, not the calling test, but it guards the indexing below.
    ASSERT_GE(bmp.size(), 54u + size_t(width) * height * 3);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    EXPECT_EQ(LeRead32(bmp.data() + 18), width);
    // The height is signed in the format: a negative value means rows are stored top first. Either
    // direction is accepted, and the frame's single colour makes the first stored pixel the same
    // in both.
    const i32 h = i32(LeRead32(bmp.data() + 22));
    EXPECT_EQ(u32(h < 0 ? -h : h), height);
    EXPECT_EQ(bmp[28], 24);
    // Offset 10 of the header tells where the pixels begin. A 24-bit pixel is stored blue, green,
    // red, so 200, 120, 40 is expected.
    const u32 offset = LeRead32(bmp.data() + 10);
    ASSERT_LE(offset + 3, bmp.size());
    EXPECT_EQ((std::vector<u8>{bmp[offset], bmp[offset + 1], bmp[offset + 2]}), (std::vector<u8>{200, 120, 40}));
}

TEST_F(UiScreenTest, TheSwitchBmpOrAMissingJpegLibraryWritesBmp) {
    Switches(u"-bmp");
    Shoot(1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"qz001.bmp"}));
    ScrExpectBmp(Read("qz001.bmp", BmpBytes()), m_width, m_height);
    EXPECT_EQ(g_scrLines, (std::vector<ScrLine>{{UI_SCREEN_CHAT_CHANNEL, Written("qz001.bmp")}}));

    // Drops -bmp, so that the second BMP can come only from the missing library.
    Switches(u"");
    g_scrLines.clear();
    PlatGdiplusSetJpegLibrary("libqz-no-such-jpeg.so");
    // Follows the change of library, as in SetUp, so that the next shot does not go on with the
    // earlier JPEG state.
    ImgJpegReset();
    Shoot(1);
    // The first file counts towards the numbering whatever its extension, so this shot gets 2.
    EXPECT_EQ(Files(), (std::vector<std::string>{"qz001.bmp", "qz002.bmp"}));
    ScrExpectBmp(Read("qz002.bmp", BmpBytes()), m_width, m_height);
    EXPECT_EQ(g_scrLines, (std::vector<ScrLine>{{UI_SCREEN_CHAT_CHANNEL, Written("qz002.bmp")}}));
}

TEST_F(UiScreenTest, TheShotDrawsAtBestDetailAndPutsEverythingBack) {
    // The starting values differ from the best ones and the two details differ from each other, so
    // a skipped or swapped restore is noticed.
    MapSetDetailPref(1, 1);
    MapSetDetailPref(2, 2);
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 1);
    GrDeviceSetSetting(nullptr, GR_PROFILE_FULL_SCREEN, GR_SETTING_DETAIL_REDUCTION, 2);
    GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION, 2);
    const bool cursor = FrameIsCursorShown();
    const u32 opacity = ModelGetImmediateOpacityCount();
    // Created after the setup calls, so the AvPrefSet calls counted below are the shot's own.
    AvCallRecorder av;

    UiScreenRequest(0);
    EXPECT_TRUE(UiScreenIsPending());
    EXPECT_FALSE(FrameIsInterfaceShown());
    EXPECT_EQ(av.Count("AvOverlaysHide"), 1u);
    EXPECT_FALSE(FrameIsCursorShown());
    // This is a counter, not a flag, so the test compares it with its earlier value. A request
    // that ran its preparation twice would leave it at plus two.
    EXPECT_EQ(ModelGetImmediateOpacityCount(), opacity + 1);
    EXPECT_EQ(MapGetDetailPref(1), 3u);
    EXPECT_EQ(MapGetDetailPref(2), 3u);
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_LEVEL), 3);
    EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, GR_PROFILE_FULL_SCREEN, GR_SETTING_DETAIL_REDUCTION), 0u);
    EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION), 0u);
    // A second press before the frame is drawn changes nothing.
    UiScreenRequest(1);
    // The first request asked to hide the interface, and that choice stands although the second
    // asks to keep it.
    EXPECT_FALSE(FrameIsInterfaceShown());
    EXPECT_EQ(ModelGetImmediateOpacityCount(), opacity + 1);

    UiScreenWrite();
    EXPECT_FALSE(UiScreenIsPending());
    EXPECT_TRUE(FrameIsInterfaceShown());
    EXPECT_EQ(av.Count("AvOverlaysShow"), 1u);
    // The cursor returns to its earlier state, which need not be shown.
    EXPECT_EQ(FrameIsCursorShown(), cursor);
    EXPECT_EQ(ModelGetImmediateOpacityCount(), opacity);
    EXPECT_EQ(MapGetDetailPref(1), 1u);
    EXPECT_EQ(MapGetDetailPref(2), 2u);
    EXPECT_EQ(AvPrefGet(AV_PREF_SHADOW_LEVEL), 1);
    EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, GR_PROFILE_FULL_SCREEN, GR_SETTING_DETAIL_REDUCTION), 2u);
    EXPECT_EQ(GrDeviceGetProfileSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION), 2u);
    // The shadow level went to 3 and back, once each.
    const std::vector<AvRecordedCall> shadow = av.Named("AvPrefSet");
    ASSERT_EQ(shadow.size(), 2u);
    EXPECT_EQ(shadow[0].args, (std::vector<uptr>{0, 3}));
    EXPECT_EQ(shadow[1].args, (std::vector<uptr>{0, 1}));

    // With the interface kept, nothing of it is touched.
    av.Take();
    UiScreenRequest(1);
    EXPECT_TRUE(FrameIsInterfaceShown());
    UiScreenWrite();
    EXPECT_EQ(av.Count("AvOverlaysHide") + av.Count("AvOverlaysShow"), 0u);
}

// Each restore step with what the scene reads right after it: details 2 and 1, the shadow level,
// setting 13 of both profiles; then the chat lines posted so far.
std::vector<std::string> g_scrSteps;
// Called by the screen code during the restore. "21300 1" reads: detail 2 at 2, detail 1 at 1,
// shadow at 3, both profiles at 0, one chat line so far.
void ScrNoteStep(const char* step) {
    g_scrSteps.push_back(std::string(step) + " " + std::to_string(MapGetDetailPref(2)) + std::to_string(MapGetDetailPref(1)) +
                         std::to_string(AvPrefGet(AV_PREF_SHADOW_LEVEL)) +
                         std::to_string(GrDeviceGetProfileSetting(nullptr, GR_PROFILE_FULL_SCREEN, GR_SETTING_DETAIL_REDUCTION)) +
                         std::to_string(GrDeviceGetProfileSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION)) +
                         " " + std::to_string(g_scrLines.size()));
}

// The shot runs at 3, 3, 3, 0, 0. The restore turns this into 23300, 21300, 21000 and 21022 step
// by step; the last step, "applied", changes no digit.
TEST_F(UiScreenTest, AfterTheWriteDetailTwoThenOneThenShadowThenSettingThirteenThenApplied) {
    MapSetDetailPref(1, 1);
    MapSetDetailPref(2, 2);
    AvPrefSet(AV_PREF_SHADOW_LEVEL, 0);
    GrDeviceSetSetting(nullptr, GR_PROFILE_FULL_SCREEN, GR_SETTING_DETAIL_REDUCTION, 2);
    GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_DETAIL_REDUCTION, 2);
    g_scrSteps.clear();
    // Set before the request, so the empty list after it shows that preparing the scene reports no
    // restore step.
    UiScreenSetRestoreObserverForTest(ScrNoteStep);
    UiScreenRequest(0);
    EXPECT_TRUE(g_scrSteps.empty());
    UiScreenWrite();
    UiScreenSetRestoreObserverForTest(nullptr);
    // Digits: detail 2, detail 1, shadow, setting 13 full screen, setting 13 windowed; the line
    // telling the file went out before any of it.
    EXPECT_EQ(g_scrSteps, (std::vector<std::string>{"detail 2 23300 1", "detail 1 21300 1", "shadow 21000 1",
                                                    "setting 13 21022 1", "applied 21022 1"}));
    EXPECT_EQ(g_scrLines, (std::vector<ScrLine>{{UI_SCREEN_CHAT_CHANNEL, Written("qz001.jpg")}}));
    Step();
}

// libjpeg-turbo as the oracle: BGRX pixels of a JPEG file, empty when the library refuses it.
struct ScrJpegJob {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // Where ScrJpegError returns to. It sits in the same struct as the decoder, so client_data
    // leads from one to the other.
    std::jmp_buf jump;
};
// An error handler of libjpeg must not return, and the default one ends the process. Jumping out
// turns a refused file into an ordinary result.
[[noreturn]] void ScrJpegError(j_common_ptr cinfo) {
    std::longjmp(static_cast<ScrJpegJob*>(cinfo->client_data)->jump, 1);
}
// The file is held by value because libjpeg reads from the caller's memory until decoding ends.
// Width and height are set only once decompression has started.
std::vector<u8> ScrDecodeJpeg(std::vector<u8> file, u32* width, u32* height) {
    std::vector<u8> out;
    ScrJpegJob job{};
    job.cinfo.err = jpeg_std_error(&job.err);
    job.err.error_exit = ScrJpegError;
    job.cinfo.client_data = &job;
    // Set before the first library call that may fail. An error comes back here with 1, and the
    // decoder's memory is released before the empty result.
    if (setjmp(job.jump)) {
        jpeg_destroy_decompress(&job.cinfo);
        return {};
    }
    jpeg_create_decompress(&job.cinfo);
    jpeg_mem_src(&job.cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&job.cinfo, TRUE);
    // Has to stand between reading the header, which picks a default colour space, and the start
    // of decompression. BGRX is a libjpeg-turbo extension with four bytes a pixel.
    job.cinfo.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&job.cinfo);
    *width = job.cinfo.output_width;
    *height = job.cinfo.output_height;
    out.resize(size_t(*width) * *height * 4);
    // Each call advances output_scanline, which also gives the target row.
    while (job.cinfo.output_scanline < job.cinfo.output_height) {
        JSAMPROW row = out.data() + size_t(job.cinfo.output_scanline) * *width * 4;
        jpeg_read_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&job.cinfo);
    jpeg_destroy_decompress(&job.cinfo);
    return out;
}

TEST_F(UiScreenTest, TheJpegDecodesToTheFramesColour) {
    GrRecordSetReporting(false);  // the size is the profile's, not the test window's
    GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_WIDTH, 64);
    GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, GR_SETTING_HEIGHT, 48);
    m_pixels.assign(64 * 48, 0xFF000000u | 40u << 16 | 120u << 8 | 200u);
    // Registered again because both the buffer and its size have changed; the pitch is now 256
    // bytes.
    GrRecordSetCaptureSource(m_pixels.data(), IMG_FMT_ARGB_8888, 64, 48, 64 * 4);
    Shoot(1);
    ASSERT_EQ(Files(), (std::vector<std::string>{"qz001.jpg"}));
    u32 width = 0, height = 0;
    std::vector<u8> jpeg;
    std::vector<u8> bgrx;
    // The file is written behind the caller, so a decode that fails is tried again after another
    // step, up to 100 times.
    for (int i = 0; i < 100 && bgrx.empty(); ++i) {
        jpeg = Read("qz001.jpg", 4);
        bgrx = ScrDecodeJpeg(jpeg, &width, &height);
        if (bgrx.empty()) Step();
    }
    ASSERT_FALSE(bgrx.empty());
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);
    int worst = 0;
    // Steps over whole pixels and compares three channels; the fourth byte is filler.
    for (size_t p = 0; p + 3 < bgrx.size(); p += 4)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(bgrx[p + c]) - int((std::array<u8, 3>{200, 120, 40})[c])));
    // JPEG is lossy, so a channel may be off by up to 3 levels.
    EXPECT_LE(worst, 3);
    GrRecordSetReporting(true);
}

TEST_F(UiScreenTest, AFrameWithoutASizeWritesNothing) {
    GrRecordSetReporting(false);
    // One dimension is zero at a time: the old value is put back at the end of each pass, so
    // height is tested with a valid width.
    for (u32 setting : {GR_SETTING_WIDTH, GR_SETTING_HEIGHT}) {
        const u32 kept = GrDeviceGetSetting(nullptr, setting);
        GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, setting, 0);
        g_scrLines.clear();
        Shoot(1);
        EXPECT_TRUE(Files().empty()) << setting;
        EXPECT_EQ(g_scrLines, (std::vector<ScrLine>{{UI_SCREEN_CHAT_CHANNEL, NotWritten()}})) << setting;
        GrDeviceSetSetting(nullptr, GR_PROFILE_WINDOWED, setting, kept);
    }
    GrRecordSetReporting(true);
}

TEST_F(UiScreenTest, WritingWithoutARequestIsAFailedCheck) {
    // The death test makes the call in a child process, so the failed check does not end this one.
    EXPECT_DEATH(UiScreenWrite(), "");
}

}  // namespace
