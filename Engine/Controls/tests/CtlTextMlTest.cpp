// The markup text: tags and values with their log lines, images and floats, breaks, the bottom edge,
// list bullets, link buttons and linked pictures, reported links and the decoded-text hook.
#include <algorithm>

#include "Base/rtl/Str.h"
#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/tests/CtlTestSupport.h"
#include "Text/TextApi.h"

namespace {

QZ_FILE_ENVIRONMENT(new ExeTestDataDirEnvironment);

// The log comparisons are exact, so these prefixes also pin which function reports a fault: a bad
// size is expected first from the coordinate parser and then from the parameter series.
const std::u16string P = u"CtlTextMl::ConvertParamSeries() ";
const std::u16string U = u"CtlTextMl::ConvertParamUnsigned() ";
const std::u16string C = u"CtlTextMl::ConvertParamCoordinateFloat() ";
const std::u16string I = u"CtlTextMl::MarkupTagImage() ";

// Builds one expected line in the form Own() returns: the level digit 2, a blank, the text and a
// newline. Several expected lines are joined with +.
std::u16string Line(const std::u16string& text) {
    return u"2 " + text + u"\n";
}

// What the parent of a markup text was told.
struct Told {
    u32 code;
    uptr arg;
    // Filled for CTL_TEXTML_NOTIFY_LINKS alone, where arg holds the number of links in place of
    // the pointer that came with the message. The texts are copied into strings so that a test can
    // compare them later.
    std::vector<std::pair<i32, std::u16string>> links;
};
std::vector<Told> g_told;
// While this is set, ParentProc overwrites the text offered by CTL_TEXTML_NOTIFY_DECODED; null
// leaves that text as it was decoded.
const char16_t* g_replacement = nullptr;

// Stands in for the owner of the control: it records what its children report in g_told, may swap
// the decoded text, and hands each message on to the default procedure.
u32 ParentProc(const FrameMsg* msg, uptr value, uptr out) {
    if (msg->code == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotify*>(value);
        Told t = {n->code, n->arg, {}};
        if (n->code == CTL_TEXTML_NOTIFY_LINKS) {
            const auto* l = reinterpret_cast<const CtlTextMlLinks*>(n->arg);
            if (!l->links) t.arg = 0xDEAD;
            for (u32 i = 0; i < l->count; ++i) t.links.push_back({l->links[i].linkId, l->links[i].text});
            t.arg = l->links ? l->count : 0;
        }
        // The array counts its terminator as an element, so the length plus one is appended;
        // without the extra one the replaced text would have no end mark.
        if (n->code == CTL_TEXTML_NOTIFY_DECODED && g_replacement) {
            auto* a = reinterpret_cast<Array<char16_t>*>(n->data);
            a->Clear();
            a->Append(g_replacement, StrLen(g_replacement) + 1);
        }
        // Codes up to FRAME_NOTIFY_CLICKED are dropped, so front(), back() and the neighbour
        // checks on g_told see just the higher codes.
        if (n->code > FRAME_NOTIFY_CLICKED) g_told.push_back(t);
    }
    return FrameDefaultProc(msg, value, out);
}

struct Painted {
    std::u16string text;
    u32 color;
    u32 flags;
    float x;
    float y;
};

class CtlTextMlTest : public CtlFixture {
protected:
    // The globals outlive a single test, so they are reset here, before the owner whose procedure
    // fills them is made.
    void SetUp() override {
        CtlFixture::SetUp();
        g_told.clear();
        g_replacement = nullptr;
        owner = Make(ParentProc, 0, 0, 0, 0, 1280, 1024);
    }
    void TearDown() override {
        // Bullet art is set without naming a frame, so it belongs to no control and is reset after
        // each test.
        CtlTextMlSetBulletArt(nullptr, nullptr, nullptr, nullptr, nullptr);
        CtlFixture::TearDown();
    }

    // The control takes coded text, so the markup travels as a string argument and comes out
    // unchanged when decoded. CtlTextMlRunPass takes the markup itself and needs no such wrapping.
    static const char16_t* Coded(const std::u16string& markup) {
        return TextMakeArgs(5u, TEXT_ARG_STR1, markup.c_str(), TEXT_ARG_END);
    }
    // Placing a text and making its child frames takes frame steps, so a test calls this after a
    // change and before it looks at runs, children or notifications.
    void Settle() {
        for (int i = 0; i < 4; ++i) Step();
    }
    // A markup text at (0, 0) of the owner.
    u32 Show(const std::u16string& markup, u32 style = 0, float w = 400, float h = 300) {
        const u32 f = Make(CtlTextMlProc, reinterpret_cast<uptr>(Coded(markup)), style, 0, 0, w, h, owner);
        Settle();
        return f;
    }
    // With two images (by index).
    u32 ShowImages(const std::u16string& markup, float w = 400, float h = 300) {
        // The control starts without a text because the creation argument has no room for file
        // names; the message then delivers the text together with the two names, valid as image
        // indices 0 and 1.
        const u32 f = Make(CtlTextMlProc, 0, 0, 0, 0, w, h, owner);
        const char16_t* files[] = {u"pic0", u"pic1"};
        const CtlTextMlTextImages x = {Coded(markup), 2, files};
        FrameSendMsg(f, CTL_TEXTML_SET_TEXT_IMAGES, reinterpret_cast<uptr>(&x), 0);
        Settle();
        return f;
    }
    // The ordinary runs painted, y relative to the first.
    static std::vector<Painted> Runs(u32 f) {
        // Reads the models on the text layer, passing over those without a record or with no
        // characters. Since y grows upwards, lower lines come out negative: "a<br>b" gives y 0 and
        // -22.
        std::vector<Painted> out;
        for (HandleRecord* m : LayerOf(f, CTL_LAYER_TEXT))
            if (const GrTextModelSeen* s = GrFontGetModelForTest(m))
                if (s->length) out.push_back({s->text, s->color, s->flags, s->position[0], s->position[1]});
        if (!out.empty()) {
            // The origin is copied first because the loop also rewrites the first run; reading
            // out[0] inside the loop would subtract 0 from the runs after it.
            const float x0 = out[0].x, y0 = out[0].y;
            for (Painted& r : out) {
                r.x -= x0;
                r.y -= y0;
            }
        }
        return out;
    }
    // Walks the children in the order they were created and keeps that order, which lets a test
    // take buttons[0] as the earlier piece of a wrapped link.
    static std::vector<u32> Children(u32 f, u32 childId) {
        std::vector<u32> out;
        for (u32 c = FrameGetRelative(f, FRAME_REL_FIRST_CREATED, 0); c; c = FrameGetRelative(f, FRAME_REL_NEXT_CREATED, c))
            if (FrameGetChildId(c) == childId) out.push_back(c);
        return out;
    }
    static std::pair<float, float> PosOf(u32 f) {
        float pos[2];
        FrameGetGeometry(f, pos, nullptr, nullptr, nullptr);
        return {pos[0], pos[1]};
    }
    static std::u16string ButtonText(u32 b) {
        char16_t buffer[64];
        CtlTextBtnGetText(b, buffer, 64);
        return buffer;
    }
    // The control's own lines (not the font loader's).
    static std::u16string Own(const LogCapture&) {
        std::u16string out;
        // Line() writes a 2 in front and the replace puts the line's own level there, so a message
        // logged at another level fails the comparison even when its text is right.
        for (const LogCapture::Line& l : LogCapture::s_lines)
            if (l.text.rfind(u"CtlTextMl::", 0) == 0) out += Line(l.text).replace(0, 1, 1, char16_t(u'0' + l.level));
        return out;
    }
    // The box a measuring pass places in w x h (the frame system reads an offered 0 as no limit).
    std::pair<float, float> Measured(const char16_t* text, float w, float h) {
        // Text hangs from the top of the rectangle and y grows upwards, so the height is top minus
        // the box's bottom: two lines in a height of 50 leave the bottom at 8 and measure 42.
        const FrameRect rect = {0, 0, w, h};
        FrameRect box = {};
        // A pass that reports failure counts as an empty box, and the caller then sees 0 by 0.
        if (!CtlTextMlRunPass(owner, text, CtlTextMlUse::Measure, &rect, &box)) return {0, 0};
        return {box.right - rect.left, rect.top - box.bottom};
    }
    // The log of one measuring pass over the text (the base style, no images).
    std::u16string LogOfPass(const std::u16string& text, float w = 400, float h = 300) {
        // The capture begins right before the pass, so lines logged earlier by showing the same
        // markup are not counted a second time.
        LogCapture cap;
        const FrameRect rect = {0, 0, w, h};
        CtlTextMlRunPass(owner, text.c_str(), CtlTextMlUse::Measure, &rect, nullptr);
        return Own(cap);
    }
    // The log of measuring the control once.
    std::u16string LogOfMeasure(u32 f) {
        // Measures through the control, which knows its image names; LogOfPass has no images and
        // could not check the image index messages.
        LogCapture cap;
        SizeOf(f, 400, 300);
        return Own(cap);
    }

    u32 owner = 0;
};

TEST_F(CtlTextMlTest, TagsBreakStyleAndSkip) {
    // Tag names ignore case, and a bad parameter is logged while the tag still takes effect. A
    // line is 22 high, so <br> gives -22 and <p> gives -44, whereas <brx> drops 30. After <quote>
    // or <quote=1> the next '<' is plain text, and a closing tag that has nothing open is skipped
    // without a log line.
    const struct {
        std::u16string markup;
        std::vector<std::pair<std::u16string, float>> runs;  // text and y below the first
        std::u16string log;
    } cases[] = {
        {u"a<BR>b", {{u"a", 0}, {u"b", -22}}, u""},
        {u"a<br>b", {{u"a", 0}, {u"b", -22}}, u""},
        {u"a<Br x=1>b", {{u"a", 0}, {u"b", -22}}, Line(P + u"ERROR: Invalid parameter name detected. Context: \"x=1>\".")},
        // A '<' that starts no tag swallows the text to its '>'; the context stops there.
        {u"a<zap>b>c", {{u"a", 0}, {u"b>c", 0}},
         Line(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zap>\".")},
        {u"<quote=1><br>x", {{u"<", 0}, {u"br>x", 0}}, u""},
        {u"<quote>a<b>c", {{u"a<b>c", 0}}, u""},
        {u"</b>x", {{u"x", 0}}, u""},
        {u"a<brx>b", {{u"a", 0}, {u"b", -30}}, u""},
        {u"a<p>b", {{u"a", 0}, {u"b", -44}}, u""},
        {u"a\nb", {{u"a", 0}, {u"b", -22}}, u""},
    };
    for (const auto& c : cases) {
        // The markup is plain ASCII, so copying it character by character into a narrow string
        // loses nothing.
        SCOPED_TRACE(std::string(c.markup.begin(), c.markup.end()));
        const u32 f = Show(c.markup);
        const std::vector<Painted> runs = Runs(f);
        // Stops the test on a mismatch, since the loop below indexes the expected runs by the
        // number painted.
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].text, c.runs[i].first);
            EXPECT_EQ(runs[i].y, c.runs[i].second);
        }
        // The log comes from a separate measuring pass, so it holds one pass worth of messages
        // however many passes Show caused.
        EXPECT_EQ(LogOfPass(c.markup), c.log);
        FrameDestroy(f);
    }
}

// Bit 0 of a run's flags is what tells bold from plain here. Closing a tag ends that tag's effect
// alone, whatever order the tags were opened in.
TEST_F(CtlTextMlTest, BoldColourAndClosingTags) {
    // "<b" followed by letters is bold with a bad parameter.
    u32 f = Show(u"<bx>a");
    ASSERT_EQ(Runs(f).size(), 1u);
    EXPECT_TRUE(Runs(f)[0].flags & 1);
    EXPECT_EQ(LogOfPass(u"<bx>a"), Line(P + u"ERROR: Invalid parameter name detected. Context: \"x>\"."));

    f = Show(u"<b><c=#FF0000>x</b>y");
    std::vector<Painted> runs = Runs(f);
    // </b> arrives while <c> is still open: y loses the bold but keeps the red, so there are two
    // runs of one colour.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].color, 0xFFFF0000u);
    EXPECT_TRUE(runs[0].flags & 1);
    EXPECT_EQ(runs[1].color, 0xFFFF0000u);
    EXPECT_FALSE(runs[1].flags & 1);

    f = Show(u"<c=@ItemRare>a<c>b</c></c>c");
    runs = Runs(f);
    ASSERT_EQ(runs.size(), 3u);
    // Six hex digits or a name give an opaque colour, alpha 0xFF. A <c> without a value is white,
    // and each </c> goes back one level, from white to the rare colour to the style's own.
    EXPECT_EQ(runs[0].color, 0xFFFFD24Fu);
    EXPECT_EQ(runs[1].color, 0xFFFFFFFFu);
    EXPECT_EQ(runs[2].color, Runs(Show(u"c"))[0].color);  // the style's own again

    // A font by the name of a text style.
    FrameDefineTextStyle(3, 0, 0, 0xFF00FF00u, u"Green");
    // The style was defined as "Green" and the markup asks for "$green", so the lookup ignores
    // case.
    runs = Runs(Show(u"<font=$green>g</font>w"));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].color, 0xFF00FF00u);
    EXPECT_NE(runs[1].color, 0xFF00FF00u);
}

TEST_F(CtlTextMlTest, ValueErrorsAreLoggedAtLevelTwo) {
    // A bad coordinate gives two lines: the parser quotes the value ("x>"), then the series quotes
    // the whole parameter ("size=x>").
    const std::u16string COORD = P + u"ERROR: Invalid coordinate format detected. Context: ";
    // Values are checked even where the tag has no use for them, which is why <b> can carry size
    // and fileId here. A context runs from the point of the fault to the closing '>'. After the
    // repeated fileId the series goes on, and consumeV=1 is read without complaint.
    const struct {
        std::u16string markup;
        std::u16string log;
    } cases[] = {
        {u"<a color=@ItemRair>x", Line(P + u"ERROR: Invalid color detected. Context: \"color=@ItemRair>\".")},
        {u"<b fileId=12,5>x",
         Line(U + u"WARNING: An unexpected digit separator was found inside of text for an unsigned integer. If "
                  u"this is because of a numerical substitution being made during text decoding, please use "
                  u"\"[nosep]\" to remove these digit serperators. Context: \"12,5>\".")},
        // The digits before the separator are the value.
        {u"<img fileId=12,5 size=(4,4)>",
         Line(U + u"WARNING: An unexpected digit separator was found inside of text for an unsigned integer. If "
                  u"this is because of a numerical substitution being made during text decoding, please use "
                  u"\"[nosep]\" to remove these digit serperators. Context: \"12,5 size=(4,4)>\".") +
             Line(I + u"ERROR: The image file specified using file ID 12 does not exist in this client's archive. "
                      u"Context: \"<img fileId=12,5 size=(4,4)>\".")},
        {u"<a color=#12345G>",
         Line(U + u"ERROR: A non-hex character was found in some text that should be a set of six hex digits. Both "
                  u"upper and lower case letters are accepted. Example of a correct number: \"#32F00d\". Context: "
                  u"\"#12345G>\".") +
             Line(P + u"ERROR: Invalid color detected. Context: \"color=#12345G>\".")},
        {u"<b size=x>",
         Line(C + u"ERROR: Coordinates must begin with a left parenthesis. Example: \"(200, 100)\" Context: \"x>\".") +
             Line(COORD + u"\"size=x>\".")},
        {u"<b size=(3;4)>",
         Line(C + u"ERROR: A dimension delimeter was expected, but could not be found. Context: \"(3;4)>\".") +
             Line(COORD + u"\"size=(3;4)>\".")},
        {u"<b size=(3)>",
         Line(C + u"ERROR: 2 dimensions were expected, but only 1 dimension(s) could be parsed out. Context: "
                  u"\"(3)>\".") +
             Line(COORD + u"\"size=(3)>\".")},
        {u"<b size=(1,2,3)>",
         Line(C + u"ERROR: 2 dimensions were expected, but the coordinate's end was not found after 2 dimensions "
                  u"were parsed out. Context: \"(1,2,3)>\".") +
             Line(COORD + u"\"size=(1,2,3)>\".")},
        {u"<b fileId=1 fileId=2 consumeV=1>",
         Line(P + u"WARNING: Redundant tag parameter found and ignored. Full Context: \"<b fileId=1 fileId=2 "
                  u"consumeV=1>\".")},
    };
    // No control is made for these: one pass over the bare markup is enough to log each fault
    // once.
    for (const auto& c : cases) EXPECT_EQ(LogOfPass(c.markup), c.log) << std::string(c.markup.begin(), c.markup.end());
}

TEST_F(CtlTextMlTest, LinkButtonsCarryTheirColoursAndWrap) {
    // Characters of the test font are 5 wide.
    const u32 f = Show(u"<a=7>aaaa bbbb</a>", 0, 30, 300);
    // Nine characters of 5 need 45, more than the 30 offered, so the link breaks at its blank and
    // each piece of 20 gets a button of its own.
    const std::vector<u32> buttons = Children(f, CTL_TEXTML_CHILD_LINK);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(ButtonText(buttons[0]), u"aaaa");
    EXPECT_EQ(ButtonText(buttons[1]), u"bbbb");
    for (u32 b : buttons) {
        // Both pieces carry the link's id, so either one leads to the same link.
        EXPECT_EQ(FrameGetUserData(b), 7u);
        u32 color = 0, hover = 0;
        FrameSendMsg(b, CTL_TEXTBTN_GET_COLOR, reinterpret_cast<uptr>(&color), 0);
        FrameSendMsg(b, CTL_TEXTBTN_GET_HOVER_COLOR, reinterpret_cast<uptr>(&hover), 0);
        // Without a colour parameter the hover colour is 20 above the link colour in each channel
        // (0x64 to 0x78, 0xEB to 0xFF), not 30 as for the given colours below.
        EXPECT_EQ(color, 0xFF64BEEBu);
        EXPECT_EQ(hover, 0xFF78D2FFu);
    }
    // The second button is one line of 22 lower, and lower means a smaller y.
    EXPECT_EQ(PosOf(buttons[0]).second - PosOf(buttons[1]).second, 22);
    // Link text is not painted as ordinary text.
    EXPECT_TRUE(Runs(f).empty());
    char16_t buffer[16];
    // Going by its effect here, the call fills the caller's buffer with the text of link 7. The
    // pieces are joined without the blank at which the line broke.
    CtlTextMlSetLinkText(f, 7, buffer, 16);
    EXPECT_EQ(std::u16string(buffer), u"aaaabbbb");
    // The size includes the terminator: room for 6 leaves five characters, "aaaab".
    CtlTextMlSetLinkText(f, 7, buffer, 6);
    EXPECT_EQ(std::u16string(buffer), u"aaaab");

    // The hover colour is the colour raised by 30 per channel, at most 255.
    const struct {
        const char16_t* markup;
        // 0x10 + 30 is 0x2E, while 0xF0 + 30 would be 270 and stops at 0xFF. A hoverColor in the
        // tag is taken as given, with nothing added.
        u32 color, hover;
    } cases[] = {
        {u"<a color=#F0F0F0>x", 0xFFF0F0F0, 0xFFFFFFFF},
        {u"<a color=#102030>x", 0xFF102030, 0xFF2E3E4E},
        {u"<a color=#102030 hoverColor=#010203>x", 0xFF102030, 0xFF010203},
    };
    for (const auto& c : cases) {
        // The markup leaves <a> open, and the text up to the end still becomes a button.
        const std::vector<u32> b = Children(Show(c.markup), CTL_TEXTML_CHILD_LINK);
        ASSERT_EQ(b.size(), 1u);
        u32 color = 0, hover = 0;
        FrameSendMsg(b[0], CTL_TEXTBTN_GET_COLOR, reinterpret_cast<uptr>(&color), 0);
        FrameSendMsg(b[0], CTL_TEXTBTN_GET_HOVER_COLOR, reinterpret_cast<uptr>(&hover), 0);
        EXPECT_EQ(color, c.color);
        EXPECT_EQ(hover, c.hover);
    }
}

TEST_F(CtlTextMlTest, FollowedLinksAndLinkedPictures) {
    const u32 f = ShowImages(u"<a=9><img=0 size=(20,20)>go</a> <img=1 size=(20,20)>");
    // A picture inside a link gets a different child id from a plain one, so the two images of
    // this text land in separate lists.
    const std::vector<u32> linked = Children(f, CTL_TEXTML_CHILD_LINK_PICTURE);
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_EQ(Children(f, CTL_TEXTML_CHILD_PICTURE).size(), 1u);
    EXPECT_EQ(FrameGetUserData(linked[0]), 9u);
    // Placing the text has already sent notifications; clearing them makes back() the result of
    // the click.
    g_told.clear();
    const auto at = PosOf(linked[0]);
    // The control lies at the owner's origin, so its children's positions serve as mouse
    // positions. Five in from the corner is inside the 20 by 20 picture.
    Click(at.first + 5, at.second + 5);
    ASSERT_FALSE(g_told.empty());
    EXPECT_EQ(g_told.back().code, CTL_TEXTML_NOTIFY_LINK);
    EXPECT_EQ(g_told.back().arg, 9u);

    const std::vector<u32> button = Children(f, CTL_TEXTML_CHILD_LINK);
    ASSERT_EQ(button.size(), 1u);
    g_told.clear();
    const auto b = PosOf(button[0]);
    // "go" is 10 wide, so 5 in from the left still hits the button. It must report the same code
    // and id as the picture did.
    Click(b.first + 5, b.second + 5);
    ASSERT_FALSE(g_told.empty());
    EXPECT_EQ(g_told.back().code, CTL_TEXTML_NOTIFY_LINK);
    EXPECT_EQ(g_told.back().arg, 9u);
}

TEST_F(CtlTextMlTest, ReportedLinksTakeNoSpace) {
    const u32 f = Show(u"<a=3>x</a>y<a>zz</a>", CTL_TEXTML_STYLE_REPORT_LINKS);
    // In this style a link gets no button and its text is not painted: of "x", "y" and "zz" just
    // "y" remains, and the parent receives the rest as a list.
    EXPECT_TRUE(Children(f, CTL_TEXTML_CHILD_LINK).empty());
    const std::vector<Painted> runs = Runs(f);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, u"y");
    const auto told = std::find_if(g_told.begin(), g_told.end(), [](const Told& t) { return t.code == 6; });
    ASSERT_NE(told, g_told.end());
    EXPECT_EQ(told->arg, 2u);
    // The links come in text order, and an <a> without a number is reported with the id -1.
    const std::vector<std::pair<i32, std::u16string>> links = {{3, u"x"}, {-1, u"zz"}};
    EXPECT_EQ(told->links, links);
    // 9 (placed, cookie 0) comes before 6.
    EXPECT_EQ(told[-1].code, 9u);

    // Without this the search below would find the report of the first text.
    g_told.clear();
    Show(u"plain", CTL_TEXTML_STYLE_REPORT_LINKS);
    const auto none = std::find_if(g_told.begin(), g_told.end(), [](const Told& t) { return t.code == 6; });
    ASSERT_NE(none, g_told.end());
    // A text without links still sends the report, with a count of 0, so the parent can tell that
    // there are none.
    EXPECT_EQ(none->arg, 0u);
    EXPECT_TRUE(none->links.empty());
}

TEST_F(CtlTextMlTest, TheHookMayChangeTheDecodedText) {
    const u32 f = Make(CtlTextMlProc, 0, 0, 0, 0, 400, 300, owner);
    // The hook has to be on, and the replacement ready, before the text is set, because the
    // decoded text is offered while the new text is being taken in.
    CtlTextMlSetAutoRefresh(f, 1);
    g_replacement = u"<c=#00FF00>changed";
    CtlTextMlSetText(f, Coded(u"original"));
    Settle();
    Array<char16_t> shown(16);
    CtlTextMlGetText(f, &shown);
    EXPECT_EQ(std::u16string(shown.Data()), u"<c=#00FF00>changed");
    ASSERT_EQ(Runs(f).size(), 1u);
    // The replacement is parsed as markup: its colour tag does not show up in the painted run.
    EXPECT_EQ(Runs(f)[0].text, u"changed");
    CtlTextMlGetSourceText(f, &shown);
    // The source is still the coded text that was set; the hook changes the decoded copy alone.
    EXPECT_EQ(shown.Count(), TextGetLength(Coded(u"original")));
}

TEST_F(CtlTextMlTest, RefreshDecodesAgainOnlyWithTheHook) {
    const u32 f = Show(u"text");
    // Code 9 tells that a text was placed, so counting it shows whether a refresh led to a new
    // layout.
    const auto placed = [] {
        return std::count_if(g_told.begin(), g_told.end(), [](const Told& t) { return t.code == 9; });
    };
    g_told.clear();
    CtlTextMlRefresh(f);
    Settle();
    // With the hook off a refresh sends no 9 and the list stays empty, which is what lets front()
    // below be the first word of the second refresh.
    EXPECT_EQ(placed(), 0);
    CtlTextMlSetAutoRefresh(f, 1);
    CtlTextMlRefresh(f);
    Settle();
    EXPECT_EQ(placed(), 1);
    // The hook also offers the decoded text (8) before it is placed.
    EXPECT_EQ(g_told.front().code, 8u);
}

TEST_F(CtlTextMlTest, ImageErrors) {
    const u32 f = ShowImages(u"");
    const struct {
        std::u16string markup;
        std::u16string log;
        // The errors leave the image out, while the two warnings still place it. Given both an
        // index and a file ID, the index is used: no missing file is logged for ID 5.
        bool placed;
    } cases[] = {
        {u"<img fileId=0 size=(4,4)>",
         Line(I + u"ERROR: The image file specified using file ID 0 does not exist in this client's archive. "
                  u"Context: \"<img fileId=0 size=(4,4)>\"."),
         false},
        {u"<img=2 size=(4,4)>",
         Line(I + u"ERROR: The image index of an image tag is 2, but only 2 image filenames have been specified (max "
                  u"image index = 1). Context: \"<img=2 size=(4,4)>\"."),
         false},
        {u"<img=1 fileId=5 size=(4,4)>",
         Line(I + u"WARNING: It does not make sense to specify both an image index and a file ID. Only one will be "
                  u"used. Context: \"<img=1 fileId=5 size=(4,4)>\"."),
         true},
        {u"<img=1>",
         Line(I + u"ERROR: The placement size of an image tag must be specified. Example: \"size=(32,32)\" Context: "
                  u"\"<img=1>\"."),
         false},
        {u"<img=1 size=(0,4)>",
         Line(I + u"ERROR: All size parameters must have dimensions greater than zero. Context: \"<img=1 "
                  u"size=(0,4)>\"."),
         false},
        {u"<img size=(4,4)>",
         Line(I + u"ERROR: Either the image index or file ID of an image tag must be specified. Examples: \"img=3\" "
                  u"or \"img fileId=1337\". Context: \"<img size=(4,4)>\"."),
         false},
        {u"<img=0 size=(4,4) viewSize=(2,2)>",
         Line(I + u"WARNING: It does not make sense to specify a view size without also specifying the artwork "
                  u"size. Context: \"<img=0 size=(4,4) viewSize=(2,2)>\"."),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.markup.begin(), c.markup.end()));
        const char16_t* files[] = {u"pic0", u"pic1"};
        const CtlTextMlTextImages x = {Coded(c.markup), 2, files};
        FrameSendMsg(f, CTL_TEXTML_SET_TEXT_IMAGES, reinterpret_cast<uptr>(&x), 0);
        // Settling logs the same messages while the text is placed, so the comparison takes its
        // own single measuring pass afterwards.
        Settle();
        EXPECT_EQ(LogOfMeasure(f), c.log);
        // The image is the whole content, so the measured width is 4 when it was placed and 0 when
        // it was left out.
        EXPECT_EQ(SizeOf(f, 400, 300).first, c.placed ? 4 : 0);
        EXPECT_EQ(Children(f, CTL_TEXTML_CHILD_PICTURE).size(), c.placed ? 1u : 0u);
    }
}

TEST_F(CtlTextMlTest, ImagesMoveTheEdges) {
    // A left image: the line beside it starts past it, the line after its bottom at the left edge.
    u32 f = ShowImages(u"<img=0 size=(50,30)>aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk", 200);
    std::vector<Painted> runs = Runs(f);
    ASSERT_GE(runs.size(), 2u);
    const auto pic = PosOf(Children(f, CTL_TEXTML_CHILD_PICTURE).at(0));
    EXPECT_EQ(pic.first, 0);
    // Positions are relative to the first run, which starts 50 in, beside the image; -50 is
    // therefore the control's left edge. With textFlow=0 below, 0 means still beside the image.
    EXPECT_EQ(runs[1].x, -50);
    EXPECT_EQ(runs[1].y, -22);

    // Without text flow the lines after it stay narrowed.
    f = ShowImages(u"<img=0 size=(50,30) textFlow=0>aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj", 200);
    runs = Runs(f);
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[1].x, 0);

    // A centred image moves the text below it.
    const float plain = Runs(Show(u"x<br>y"))[1].y;
    f = ShowImages(u"x<br><img=0 size=(40,30) halign=center>y");
    runs = Runs(f);
    ASSERT_EQ(runs.size(), 2u);
    // Without the image the second line is at -22; the 30 of the image push it to -52.
    EXPECT_EQ(runs[1].y, plain - 30);
    const auto centred = PosOf(Children(f, CTL_TEXTML_CHILD_PICTURE).at(0));
    // The image is centred in the control's 400: (400 - 40) / 2 = 180.
    EXPECT_EQ(centred.first, 180);

    // An image that takes its height from the flow: the text goes on below it at the left edge.
    f = ShowImages(u"x<br><img=0 size=(50,30) consumeV=1>y");
    runs = Runs(f);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].x, 0);
    EXPECT_EQ(runs[1].y, plain - 30);
}

TEST_F(CtlTextMlTest, TheBottomEdgeStopsTheText) {
    // Two lines fit in 50.
    u32 f = Show(u"aaaa bbbb cccc dddd eeee ffff", 0, 50, 50);
    // The first line takes 20 and each further one 22, so two need 42 and a third would need 64.
    // "aaaa bbbb" is 45 wide and fits the 50, which makes three lines of two words, the last of
    // them dropped.
    EXPECT_EQ(Runs(f).size(), 2u);
    f = Show(u"aaaa<br>bbbb<br>cccc", 0, 100, 50);
    EXPECT_EQ(Runs(f).size(), 2u);
    // Measuring with no height still places the first line.
    const char16_t* text = u"aaaa<br>bbbb<br>cccc";
    EXPECT_EQ(Measured(text, 100, 0), std::make_pair(20.f, 20.f));
    EXPECT_EQ(Measured(text, 100, 50), std::make_pair(20.f, 42.f));
    // The control itself is 50 high, but the offered height counts when measuring: all three lines
    // fit, 20 + 22 + 22 = 64.
    EXPECT_EQ(SizeOf(f, 100, 1000), std::make_pair(20.f, 64.f));
    // Nothing fits a width of 0.
    EXPECT_EQ(Measured(text, 0, 100), std::make_pair(0.f, 0.f));
}

TEST_F(CtlTextMlTest, BulletsStandBeforeTheIndentedItem) {
    const float art[2] = {16, 16}, view[2] = {0, 0}, offset[2] = {0, 3}, size[2] = {16, 16};
    CtlTextMlSetBulletArt(u"bullet", art, view, offset, size);
    const u32 f = Show(u"a<li>x</li>");
    const std::vector<u32> pics = Children(f, CTL_TEXTML_CHILD_PICTURE);
    ASSERT_EQ(pics.size(), 1u);
    // left edge 0 - 16 - 20 / 2 + 0 + indent 60.
    EXPECT_EQ(PosOf(pics[0]).first, 34);
    const std::vector<Painted> runs = Runs(f);
    ASSERT_EQ(runs.size(), 2u);
    // <li> starts a new line and indents it by 60; the bullet stands to the left of that indent.
    EXPECT_EQ(runs[1].x, 60);
    EXPECT_EQ(runs[1].y, -22);
    // The bullet's top is the offset above the item's line top.
    float bottomOfText[2];
    FrameGetGeometry(f, bottomOfText, nullptr, nullptr, nullptr);
    // Counted up from the bottom of a control 300 high, the item's line top is at 278, a picture
    // of 16 below it starts at 262, and the offset raises that to 265.
    EXPECT_EQ(PosOf(pics[0]).second, 300 - 22 - 16 + 3);
}

TEST_F(CtlTextMlTest, DeepNestingIsCappedWithOneLine) {
    std::u16string deep;
    // A hundred opening tags exceed the limit on open tags. The ones beyond it are ignored, and a
    // single line speaks for them all, so a runaway text does not flood the log.
    for (int i = 0; i < 100; ++i) deep += u"<u>";
    deep += u"x";
    EXPECT_EQ(LogOfPass(deep),
              Line(u"CtlTextMl::Markup() WARNING: Too many open tags; deeper opening tags are ignored. Context: "
                   u"\"<u>\"."));
}

TEST_F(CtlTextMlTest, BaseColoursAndFormatRefresh) {
    const u32 f = Show(u"x<a=1>y</a>");
    CtlTextMlSetColor3(f, 0xFF010203);
    CtlTextMlSetColor(f, 0xFF0A0B0C);
    CtlTextMlSetFormat(f, 0x100);
    // No new text is set after these calls, so the colours checked below show that the setters
    // alone lead to a new layout.
    Settle();
    const std::vector<Painted> runs = Runs(f);
    ASSERT_EQ(runs.size(), 1u);
    // The two setters reach different parts: CtlTextMlSetColor3 colours the ordinary text and
    // CtlTextMlSetColor the link buttons.
    EXPECT_EQ(runs[0].color, 0xFF010203u);
    const std::vector<u32> b = Children(f, CTL_TEXTML_CHILD_LINK);
    ASSERT_EQ(b.size(), 1u);
    u32 color = 0;
    FrameSendMsg(b[0], CTL_TEXTBTN_GET_COLOR, reinterpret_cast<uptr>(&color), 0);
    EXPECT_EQ(color, 0xFF0A0B0Cu);
    // Before a text arrives: no size, and only a terminator shown.
    const u32 empty = Make(CtlTextMlProc, 0, 0, 0, 0, 100, 100, owner);
    EXPECT_EQ(SizeOf(empty), std::make_pair(0.f, 0.f));
    Array<char16_t> a(4);
    CtlTextMlGetText(empty, &a);
    EXPECT_EQ(a.Count(), 1u);
    CtlTextMlGetSourceText(empty, &a);
    EXPECT_EQ(a.Count(), 0u);
}

using CtlTextMlDeathTest = CtlTextMlTest;

// Each statement dies in a child process, so the control stays usable for the next check. The
// empty pattern accepts whatever the failed check prints.
TEST_F(CtlTextMlDeathTest, MisuseFailsChecks) {
    const u32 f = Make(CtlTextMlProc, 0, 0, 0, 0, 100, 100, owner);
    EXPECT_DEATH(CtlTextMlSetText(f, nullptr), "");
    EXPECT_DEATH(CtlTextMlGetText(f, nullptr), "");
    EXPECT_DEATH(CtlTextMlSetLinkText(f, 1, nullptr, 4), "");
    // Claims one image name but passes no array, which must fail when the message arrives.
    const CtlTextMlTextImages noFiles = {Coded(u"x"), 1, nullptr};
    EXPECT_DEATH(FrameSendMsg(f, CTL_TEXTML_SET_TEXT_IMAGES, reinterpret_cast<uptr>(&noFiles), 0), "");
}

}  // namespace
