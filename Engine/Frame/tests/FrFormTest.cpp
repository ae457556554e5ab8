// Forms: loading form files, defining forms in code, applying them, and the positions and sizes
// that their controls give the children at any parent size. The form tables live for the program;
// each test starts them empty.
#include <fstream>
#include <unordered_map>

#include "Base/rtl/File.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Frame/tests/FrBoxTestSupport.h"
#include "Os/tests/OsTestDir.h"

namespace {

class FrFormTest : public FrBoxTest {
protected:
    void SetUp() override {
        FrFormResetForTest();
        FrBoxTest::SetUp();
    }
    // Writes a UTF-16 profile file with its byte-order mark and loads it as forms.
    void Load(const char* name, const std::u16string& text) { FrameLoadFormFile(Write(name, text).c_str()); }
    std::u16string Write(const char* name, const std::u16string& text) {
        const std::string path = m_dir.path + "/" + name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.put(char(0xFF)).put(char(0xFE));
        for (char16_t c : text) out.put(char(c & 0xFF)).put(char(c >> 8));
        return OsTestProgPath(path);
    }
    u32 Named(u32 parent, const char16_t* name, float w = 33, float h = 11) {
        const u32 f = FrameCreate(parent, 0, 0, FrBoxSizedProc, 0, name);
        FrBoxSizes()[f] = {w, h};
        return f;
    }
    void SetWidth(u32 f, float w) {
        FrameSetWidth(f, w);
        Run(1);
    }
    OsTestFolder m_dir{"frform"};
};
using FrFormDeathTest = FrFormTest;

// Two different key names with one case-folded hash.
std::pair<std::u16string, std::u16string> Colliding() {
    std::unordered_map<u32, std::u16string> seen;
    for (char16_t a = u'a'; a <= u'z'; ++a)
        for (char16_t b = u'a'; b <= u'z'; ++b)
            for (char16_t c = u'a'; c <= u'z'; ++c)
                for (char16_t d = u'a'; d <= u'z'; ++d) {
                    const std::u16string s{a, b, c, d};
                    const auto [it, fresh] = seen.emplace(StrHashI(s.c_str()), s);
                    if (!fresh) return {it->second, s};
                }
    return {};
}

// Key lines of distinct hashes, so that none is skipped as a collision.
std::u16string DistinctKeys(u32 count) {
    std::u16string text;
    std::unordered_map<u32, bool> hashes;
    for (u32 i = 0; hashes.size() < count; ++i) {
        const std::u16string key =
            u"k" + std::u16string(1, u'a' + i % 26) + std::u16string(1, u'a' + i / 26 % 26) +
            std::u16string(1, u'a' + i / 676 % 26) + std::u16string(1, u'a' + i / 17576 % 26) +
            std::u16string(1, u'a' + i / 456976);
        if (hashes.emplace(StrHashI(key.c_str()), true).second) text += key + u"=1\r\n";
    }
    return text;
}

TEST_F(FrFormTest, AnchorsKeepEdgesCentresAndStretchAtAnyParentSize) {
    Load("anchors.ini", u"[Anchors]\r\nDefSize=400,300\r\n"
                                           u"both=0,0,100,20,LR\r\n"
                                           u"right=300,10,80,20,rt\r\n"
                                           u"centre=170,40,100,20,T\r\n"
                                           u"own=10,60,0,20,L\r\n"
                                           u"bottom=5,250,10,30,LB\r\n");
    const u32 parent = Fixed(0, 0, 0, 500, 300);
    const u32 both = Named(parent, u"both"), right = Named(parent, u"RIGHT"), centre = Named(parent, u"centre");
    const u32 own = Named(parent, u"own"), bottom = Named(parent, u"bottom");
    FrameApplyForm(parent, u"anchors");
    Run(1);
    const struct {
        float parentWidth;
        float bothWidth;
        float rightEdge;
        float centreLeft;
    } cases[] = {{500, 200, 480, 220}, {250, 1, 230, 95}, {400, 100, 380, 170}, {1000, 700, 980, 470}};
    for (const auto& c : cases) {
        SetWidth(parent, c.parentWidth);
        EXPECT_EQ(Local(both).right - Local(both).left, c.bothWidth) << c.parentWidth;
        EXPECT_EQ(Local(right).right, c.rightEdge) << c.parentWidth;
        EXPECT_EQ(Local(right).right - Local(right).left, 80) << c.parentWidth;
        EXPECT_EQ(Local(centre).left, c.centreLeft) << c.parentWidth;
        EXPECT_EQ(Local(own).left, 10) << c.parentWidth;
        EXPECT_EQ(Local(own).right, 43) << c.parentWidth;  // width 0: the frame's own
    }
    // y counts down from the parent's top; B alone keeps the distance to the bottom edge.
    EXPECT_EQ(Local(both).top, 300);
    EXPECT_EQ(Local(right).top, 290);
    EXPECT_EQ(Local(centre).top, 260);
    const float pos[2] = {0, 0}, size[2] = {1000, 400};
    FrameSetRect(parent, pos, size);
    Run(1);
    EXPECT_EQ(Local(both).top, 350);  // neither T nor B: the centre keeps its offset
    EXPECT_EQ(Local(bottom).bottom, 20);
    EXPECT_EQ(Local(bottom).top, 50);
}

TEST_F(FrFormTest, ScreenAnchoredControlsArePlacedAgainstTheInterface) {
    Load("screen.ini", u"[OnScreen]\r\nscr=10,20,30,40,SLT\r\n");
    const u32 parent = Fixed(0, 100, 50, 400, 300);
    const u32 f = Named(parent, u"scr");
    FrameApplyForm(parent, u"OnScreen");
    Run(1);
    const FrameRect r = FrameGetFrameRect(f);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 1024 - 20);
    EXPECT_EQ(r.right - r.left, 30);
}

TEST_F(FrFormTest, DesignSizesThatAnchoringNeedsAreWarnedOfAndTheControlKept) {
    LogCapture log;
    Load("nodesign.ini", u"[NoDesign]\r\nleft=1,2,3,4,LT\r\nr=0,0,10,10,RT\r\nplain=0,0,10,10\r\n"
                                            u"s=0,0,10,10,S\r\n");
    const std::u16string all = log.Take();
    EXPECT_EQ(all.find(u"'left'"), std::u16string::npos) << std::string(all.begin(), all.end());
    EXPECT_NE(all.find(u"2 Control 'r' in form 'NoDesign' requires a non-zero 'DefSize' width value\n"),
              std::u16string::npos);
    EXPECT_EQ(all.find(u"Control 'r' in form 'NoDesign' requires a non-zero 'DefSize' height"), std::u16string::npos);
    EXPECT_NE(all.find(u"Control 'plain' in form 'NoDesign' requires a non-zero 'DefSize' width value"),
              std::u16string::npos);
    EXPECT_NE(all.find(u"Control 'plain' in form 'NoDesign' requires a non-zero 'DefSize' height value"),
              std::u16string::npos);
    EXPECT_EQ(all.find(u"'s'"), std::u16string::npos);
    const u32 parent = Fixed(0, 0, 0, 200, 100);
    const u32 r = Named(parent, u"r");
    FrameApplyForm(parent, u"NoDesign");
    Run(1);
    EXPECT_EQ(Local(r).right, 200 + 0 + 10 - 0 - 10 + 10);
}

TEST_F(FrFormTest, CollidingFormNamesAndKeysAreLoggedAndTheLaterSkipped) {
    const auto [first, second] = Colliding();
    ASSERT_FALSE(first.empty());
    LogCapture log;
    Load("a.ini", u"[Twice]\r\nDefSize=100,100\r\n" + first + u"=1,0,10,10,LT\r\n" + second +
                                         u"=2,0,10,10,LT\r\n");
    const u32 count = FrFormCountForTest();
    Load("b.ini", u"[TWICE]\r\nDefSize=100,100\r\nx=50,0,10,10,LT\r\n");
    EXPECT_EQ(FrFormCountForTest(), count);
    const std::u16string all = log.Take();
    EXPECT_NE(all.find(u"2 Frame: Control key '" + second + u"' in form 'Twice' hashes to the same value as "
                                                            u"another key in the same section.\n"),
              std::u16string::npos);
    EXPECT_NE(all.find(u"2 Frame: Form 'TWICE' hashes to same value as an existing form.\n"), std::u16string::npos);
    const u32 parent = Fixed(0, 0, 0, 100, 100);
    const u32 b = Named(parent, second.c_str()), x = Named(parent, u"x");
    FrameApplyForm(parent, u"twice");
    Run(1);
    // Names are known by their hashes only: the skipped key's frame finds the first key's entry.
    EXPECT_EQ(Local(b).left, 1);
    EXPECT_EQ(Local(x).left, 0);  // no entry: the frame's own place
}

TEST_F(FrFormTest, ElementsOutsideTheirFieldsAreClampedAndStrayLettersIgnored) {
    LogCapture log;
    Load("bad.ini", u"[Clamped]\r\nDefSize=70000,300\r\n"
                                       u"far=99999,-99999,70000,5,xl?Tq\r\n"
                                       u"junk=abc,,7\r\n"
                                       u"short=4\r\n");
    const u32 parent = Fixed(0, 0, 0, 300, 300);
    const u32 far = Named(parent, u"far"), junk = Named(parent, u"junk"), shortKey = Named(parent, u"short");
    FrameApplyForm(parent, u"Clamped");
    Run(1);
    EXPECT_EQ(Local(far).left, 32767);
    EXPECT_EQ(Local(far).right - Local(far).left, 65535);
    EXPECT_EQ(Local(far).top, 300 + 32768);
    // Missing or unreadable elements read as 0: neither anchor keeps the centre's offset.
    EXPECT_EQ(Local(junk).right - Local(junk).left, 7);
    EXPECT_EQ(Local(shortKey).right - Local(shortKey).left, 33);
    EXPECT_NE(log.All().find(u"abc"), std::u16string::npos);
}

TEST_F(FrFormTest, AFormThatOverrunsTheControlIndexesIsRefusedWhole) {
    // At least one control is in the array before the section's 65,536.
    std::u16string text = u"[BeforeHuge]\r\nDefSize=10,10\r\none=1\r\n[Huge]\r\nDefSize=10,10\r\n";
    text += DistinctKeys(65536);
    text += u"[AfterHuge]\r\nDefSize=10,10\r\nok=3,0,5,5,LT\r\n";
    LogCapture log;
    const u32 count = FrFormCountForTest();
    Load("huge.ini", text);
    EXPECT_EQ(FrFormCountForTest(), count + 2);
    EXPECT_NE(log.All().find(u"2 Frame: Form 'Huge' has more controls"), std::u16string::npos);
    const u32 parent = Fixed(0, 0, 0, 50, 50);
    const u32 ok = Named(parent, u"ok");
    FrameApplyForm(parent, u"AfterHuge");
    Run(1);
    EXPECT_EQ(Local(ok).left, 3);
}

// The count of a form's controls is 16-bit too: a first form of 65,536 controls fits the array
// but not its own count. Each case runs in a child, whose form table starts empty.
TEST_F(FrFormDeathTest, AFirstFormOfExactly65536ControlsIsRefused) {
    ExeTestDeathStyle();
    static std::u16string path;
    path = Write("exact.ini", u"[Exact]\r\nDefSize=10,10\r\n" + DistinctKeys(65536));
    const auto load = [] {
        LogCapture log;
        const bool empty = FrFormCountForTest() == 0;
        FrameLoadFormFile(path.c_str());
        const bool refused =
            log.All().find(u"2 Frame: Form 'Exact' has more controls") != std::u16string::npos;
        std::exit(empty && refused && FrFormCountForTest() == 0 ? 0 : 3);
    };
    EXPECT_EXIT(load(), testing::ExitedWithCode(0), "");
    const auto define = [] {
        const std::vector<FrameFormRow> rows(65536, FrameFormRow{1, 0, 0, 1, 1, 0, 0, 0});
        const u32 design[2] = {1, 1};
        if (FrFormCountForTest() != 0) std::exit(3);
        FrameDefineForm(0, u"ExactInCode", design, 65536, rows.data());
    };
    EXPECT_EXIT(define(), testing::ExitedWithCode(1), "");
    EXPECT_NE(ExeTestLastReport().find("more form controls than the tables hold"), std::string::npos);
}

TEST_F(FrFormTest, FormsDefinedInCodeKeepTheirFirstDefinition) {
    const u32 design[2] = {200, 100};
    const FrameFormRow first[] = {{5, 10, 20, 30, 40, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
                                  {6, 0, 0, 50, 10, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0}};
    const FrameFormRow second[] = {{5, 99, 99, 1, 1, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
    const u32 a = Fixed(0, 0, 0, 300, 100), b = Fixed(0, 0, 0, 260, 100);
    const u32 a5 = FrameCreate(a, 0, 5, nullptr, 0, nullptr), b5 = FrameCreate(b, 0, 5, nullptr, 0, nullptr);
    const u32 b6 = FrameCreate(b, 0, 6, nullptr, 0, nullptr);
    const u32 loose = Fixed(b, 7, 8, 9, 10);
    FrameDefineForm(a, u"CodeForm", design, 2, first);
    FrameDefineForm(b, u"codeform", design, 1, second);
    Run(1);
    for (const u32 f : {a5, b5}) {
        EXPECT_EQ(Local(f).left, 10);
        EXPECT_EQ(Local(f).top, 80);
        EXPECT_EQ(Local(f).right - Local(f).left, 30);
    }
    EXPECT_EQ(Local(b6).right, 260 - 150);  // R alone: 150 from the right edge as designed
    // A child without an entry, and an entry without a child (6 in a), change nothing.
    EXPECT_EQ(Local(loose).left, 7);
    EXPECT_EQ(Local(loose).bottom, 8);
}

// A frame without a measure of its own that lays its children out by its own form measures at the
// form's design size (within what is offered); its entry's default size in its parent's form comes
// first, and a frame with neither still measures by its layout items (nothing here: 0).
TEST_F(FrFormTest, AFrameWithoutMeasureTakesTheDesignSizeOfItsOwnForm) {
    const u32 design[2] = {240, 20};
    const FrameFormRow rows[] = {{0, 0, 0, 16, 16, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0}};
    const u32 parent = Fixed(0, 0, 0, 300, 200);
    const u32 row = FrameCreate(parent, 0, 3, nullptr, 0, nullptr);
    const u32 bare = FrameCreate(parent, 0, 4, nullptr, 0, nullptr);
    FrameDefineForm(row, u"OwnRowForm", design, 1, rows);
    Run(1);
    struct Case {
        u32 frame;
        float offered[2];
        float size[2];
    };
    const Case cases[] = {
        {row, {0, 0}, {240, 20}},      // unbounded: the design size
        {row, {100, 300}, {100, 20}},  // narrower than designed: what is offered
        {bare, {0, 0}, {0, 0}},        // no form, no measure, no items
    };
    for (const Case& c : cases) {
        float out[2];
        FrameCalcSize(out, c.frame, c.offered);
        EXPECT_FLOAT_EQ(out[0], c.size[0]) << c.frame << " offered " << c.offered[0];
        EXPECT_FLOAT_EQ(out[1], c.size[1]) << c.frame << " offered " << c.offered[0];
    }
    // The entry's default size in the parent's form wins over the design size.
    const u32 parentDesign[2] = {300, 200};
    const FrameFormRow parentRows[] = {{3, 0, 0, 0, 0, FRAME_FORM_LEFT | FRAME_FORM_TOP, 50, 30}};
    FrameDefineForm(parent, u"ParentOfRow", parentDesign, 1, parentRows);
    Run(1);
    float out[2];
    const float offered[2] = {0, 0};
    FrameCalcSize(out, row, offered);
    EXPECT_FLOAT_EQ(out[0], 50);
    EXPECT_FLOAT_EQ(out[1], 30);
}

TEST_F(FrFormTest, UnreadableFilesAreLoggedAndAddNothing) {
    LogCapture log;
    const u32 count = FrFormCountForTest();
    const std::u16string missing = OsTestProgPath(m_dir.path + "/none.ini");
    FrameLoadFormFile(missing.c_str());
    char16_t idName[FILE_ID_NAME_CHARS];
    FileIdToName(0x1234, idName);
    FrameLoadFormFile(idName);
    EXPECT_EQ(FrFormCountForTest(), count);
    const std::u16string all = log.All();
    EXPECT_NE(all.find(u"2 Frame: Failed to load form file " + missing + u"\n"), std::u16string::npos);
    EXPECT_NE(all.find(u"2 Frame: Failed to load form file 0x001234\n"), std::u16string::npos);
    FrameApplyForm(0, u"no such form");  // nothing
}

TEST_F(FrFormDeathTest, MissingArgumentsAreFailedChecks) {
    ExeTestDeathStyle();
    static const u32 design[2] = {1, 1};
    static const FrameFormRow row{1, 0, 0, 1, 1, 0, 0, 0};
    EXPECT_EXIT(FrameLoadFormFile(nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameApplyForm(0, nullptr), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameDefineForm(0, nullptr, design, 1, &row), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameDefineForm(0, u"z", design, 0, &row), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(FrameDefineForm(0, u"z", design, 1, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
