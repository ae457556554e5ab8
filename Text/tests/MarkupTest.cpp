/*
 * Exercises the markup reader from its keyword tables up to whole tags and the stack of open
 * elements. The readers for keywords, colours, numbers and pairs come first, then whole tags with
 * their error messages, then the style built from open elements. Data flows the same way: a tag in
 * the text becomes a tag value and a parameter block, MarkupStackApply turns these into stack
 * entries, and MarkupStyleRebuild combines the entries with a base style. The stack outlives a
 * test, so each test that uses it begins with MarkupStackBegin.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Text/Markup.h"

namespace {

// Catches what the reader logs and keeps tests apart: the style finder and the log listener
// outlive a single test, so both are reset around each one. Without the removal in TearDown, the
// listener would go on recording in later tests.
class Markup : public testing::Test {
protected:
    void SetUp() override {
        s_log.clear();
        LogAddListener(Record);
        MarkupSetStyleFinder(nullptr);
    }
    void TearDown() override {
        LogRemoveListener(Record);
        MarkupSetStyleFinder(nullptr);
    }
    // Registered as a plain function without an object, which is why it and the log it fills are
    // static. It copies the text, so an entry does not depend on the caller's buffer.
    static void Record(int level, const char16_t* text) { s_log.emplace_back(level, text); }
    static inline std::vector<std::pair<int, std::u16string>> s_log;

    // Reads one tag; returns the tag value and leaves the rest of the text in *rest.
    static u32 Tag(const char16_t* text, MarkupTagParams* params, std::u16string* rest = nullptr) {
        const char16_t* p = text;
        u32 value = 0xDEAD;
        MarkupReadTag(&p, &value, params);
        if (rest) *rest = p;
        return value;
    }
};

TEST_F(Markup, TablesHaveTheirShape) {
    struct Shape {
        const TokenTable* table;
        u32 shortest, slots;
    } const shapes[] = {
        {MarkupTagTokens(), 2, 64},
        {MarkupParamTokens(), 1, 32},
        {MarkupAlignTokens(), 4, 8},
        {MarkupColorTokens(), 5, 64},
    };
    for (const Shape& s : shapes) {
        EXPECT_EQ(s.table->shortest, s.shortest);
        EXPECT_EQ(s.table->entries.Count(), s.slots);
    }
    // Every keyword finds its own value, at a cursor and whole.
    for (const TokenTablePair& t : s_tagList) {
        const char16_t* p = t.text;
        u32 v;
        ASSERT_TRUE(MarkupMatchTag(&p, &v));
        EXPECT_EQ(v, static_cast<u32>(t.value));
        // The cursor at the terminator proves the full keyword was taken, not a shorter one that
        // it begins with, as "<br" begins with "<b".
        EXPECT_EQ(*p, 0);
    }
    for (const TokenTablePair& t : s_colorList) {
        u32 v;
        EXPECT_TRUE(MarkupFindColor(t.text, &v));
        EXPECT_EQ(v, static_cast<u32>(t.value));
    }
    // Every parameter's descriptor points at its own field.
    EXPECT_EQ(s_paramInfo[MARKUP_PARAM_HALIGN].offset, offsetof(MarkupTagParams, halign));
    EXPECT_EQ(s_paramInfo[MARKUP_PARAM_VIEW_SIZE].kind, MARKUP_KIND_PAIR);
    EXPECT_EQ(s_paramInfo[MARKUP_PARAM_VALUE].offset, offsetof(MarkupTagParams, value));
}

// The longest keyword at the cursor wins, in any letter case: "<brx" gives 1, not the 0 of "<br".
// What follows the keyword is not looked at, so "<bold" matches "<b" and takes 2 characters. A
// closing tag has the opening value plus the 0x80000000 bit: 0x40000006 becomes 0xC0000006. A miss
// stores 0xFFFFFFFF and leaves the cursor in place.
TEST_F(Markup, TagLookupAtACursor) {
    struct Case {
        const char16_t* text;
        bool hit;
        u32 value;
        u32 consumed;
    } const cases[] = {
        {u"<BR", true, 0, 3},
        {u"</B", true, 0xC0000006, 3},
        {u"<brx", true, 1, 4},
        {u"<BRX>", true, 1, 4},
        {u"<br>", true, 0, 3},
        {u"<b>", true, 0x40000006, 2},
        {u"<bold", true, 0x40000006, 2},
        {u"</font>", true, 0xC0000008, 6},
        {u"<FoNt=2>", true, 0x40000008, 5},
        {u"<indent>", true, 0x40000009, 7},
        {u"<li size=(8,8)>", true, 0x4000000A, 3},
        {u"<quote=3>", true, 4, 6},
        {u"<s>", true, 0x4000000C, 2},
        {u"<zap>", false, 0xFFFFFFFF, 0},
        {u"<", false, 0xFFFFFFFF, 0},
        {u"</", false, 0xFFFFFFFF, 0},
        {u"<\u00E9>", false, 0xFFFFFFFF, 0},
        {u"x<b>", false, 0xFFFFFFFF, 0},
    };
    for (const Case& c : cases) {
        const char16_t* p = c.text;
        u32 v = 0;
        EXPECT_EQ(MarkupMatchTag(&p, &v), c.hit) << std::string(c.text, c.text + 3);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(static_cast<u32>(p - c.text), c.consumed);
    }
}

// Unlike a tag, a colour name must match to its last character. Two rows need care: ItemCommon has
// the colour 0xFFFFFFFF, which is also stored on a miss, so only the return value tells them
// apart; and U+00D2 is the code of 'R', 0x52, with 0x80 added, which must not pass as that letter.
TEST_F(Markup, ColourNamesMatchWhole) {
    struct Case {
        const char16_t* name;
        bool hit;
        u32 color;
    } const cases[] = {
        {u"ItemRare", true, 0xFFFFD24F},
        {u"iTEMrARE", true, 0xFFFFD24F},
        {u"itemrare", true, 0xFFFFD24F},
        {u"ItemRar", false, 0xFFFFFFFF},
        {u"ItemRares", false, 0xFFFFFFFF},
        {u"ItemUnique", true, 0xFF00FF00},
        {u"ItemUniquePvp", true, 0xFFED1C24},
        {u"ItemCommon", true, 0xFFFFFFFF},
        {u"Warning", true, 0xFFED0002},
        {u"Quest", true, 0xFF00FF00},
        {u"", false, 0xFFFFFFFF},
        {u"Item\u00D2are", false, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        u32 v = 0;
        EXPECT_EQ(MarkupFindColor(c.name, &v), c.hit);
        EXPECT_EQ(v, c.color);
    }
}

// Name lookup for the '$' rows: 0 is a valid style and -1 means unknown. A name of exactly
// MARKUP_NAME_MAX characters gives 42, which proves that a 79-character name arrives whole, while
// one of 80 is refused.
i32 FindStyle(const char16_t* name) {
    const std::u16string n = name;
    if (n == u"Body") return 0;
    if (n == u"Header1") return 7;
    if (n.size() == MARKUP_NAME_MAX) return 42;
    return -1;
}

// The first characters pick the form: '#' for six hex digits with full alpha added, '@' for a
// colour name, '$' for a style name, "0x" for hex, otherwise decimal. Too many digits end
// differently: hex stops after eight and leaves the rest unread, whereas a decimal above
// 4294967295 fails. Quotes count as consumed, so a quoted ItemRare takes 11 characters with its
// '@'. A failed read does not move the cursor.
TEST_F(Markup, NumberReader) {
    MarkupSetStyleFinder(FindStyle);
    const std::u16string name79(79, u'n'), name80(80, u'n');
    struct Case {
        std::u16string text;
        bool ok;
        u32 value;
        u32 consumed;
    } const cases[] = {
        {u"#32F00d", true, 0xFF32F00D, 7},
        {u"#000000>", true, 0xFF000000, 7},
        {u"#1234567", true, 0xFF123456, 7},  // the seventh digit is left for the next parameter
        {u"#12345", false, 0, 0},
        {u"#12G456", false, 0, 0},
        {u"@ItemRare>", true, 0xFFFFD24F, 9},
        {u"@itemrare x", true, 0xFFFFD24F, 9},
        {u"@\"ItemRare\">", true, 0xFFFFD24F, 11},
        {u"@\"Item Rare\"", false, 0, 0},
        {u"@\"ItemRare", false, 0, 0},  // unterminated quote
        {u"@", false, 0, 0},
        {u"@ItemRar", false, 0, 0},
        {u"$Body>", true, 0, 5},
        {u"$Header1", true, 7, 8},
        {u"$Nothing", false, 0, 0},
        {u"$" + name79, true, 42, 80},
        {u"$" + name80, false, 0, 0},
        {u"$\"" + name80 + u"\"", false, 0, 0},
        {u"0xFF00FF00", true, 0xFF00FF00, 10},
        {u"0X1a", true, 0x1A, 4},
        {u"0x123456789", true, 0x12345678, 10},  // eight hex digits at most
        {u"0x", false, 0, 0},
        {u"0xg", false, 0, 0},
        {u"0", true, 0, 1},
        {u"1337>", true, 1337, 4},
        {u"4294967295", true, 0xFFFFFFFF, 10},
        {u"4294967296", false, 0, 0},
        {u"99999999999999999999999", false, 0, 0},
        {u"-1", false, 0, 0},
        {u"", false, 0, 0},
        {u">", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const char16_t* p = c.text.c_str();
        u32 v = 0;
        EXPECT_EQ(MarkupReadNumber(&p, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        EXPECT_EQ(static_cast<u32>(p - c.text.c_str()), c.consumed);
    }
    MarkupSetStyleFinder(nullptr);
    const char16_t* p = u"$Body";
    u32 v;
    EXPECT_FALSE(MarkupReadNumber(&p, &v));  // no frame system: no style names
}

// The numbers may be hex or '#' colours too, with blanks around them. "#000001" is 0xFF000001, or
// 4278190081; a float cannot hold that exactly, but the expected literal rounds the same way, so
// the exact comparison holds.
TEST_F(Markup, PairReader) {
    struct Case {
        const char16_t* text;
        bool ok;
        float a, b;
    } const cases[] = {
        {u"(200, 100)", true, 200, 100}, {u"(32,32)", true, 32, 32},
        {u"( 1 ,\t2 )", true, 1, 2},     {u"(0x10,#000001)", true, 16, 4278190081.0f},
        {u"(1,2", false, 0, 0},          {u"(1 2)", false, 0, 0},
        {u"(a,b)", false, 0, 0},         {u"1,2)", false, 0, 0},
        {u"(,)", false, 0, 0},           {u"(", false, 0, 0},
    };
    for (const Case& c : cases) {
        const char16_t* p = c.text;
        float pair[2] = {-1, -1};
        EXPECT_EQ(MarkupReadPair(&p, pair), c.ok) << std::string(c.text, c.text + 4);
        if (c.ok) {
            EXPECT_EQ(pair[0], c.a);
            EXPECT_EQ(pair[1], c.b);
            EXPECT_EQ(*p, 0);
        } else {
            EXPECT_EQ(p, c.text);
        }
    }
}

TEST_F(Markup, TagsWithParameters) {
    MarkupTagParams params;
    std::u16string rest;
    EXPECT_EQ(Tag(u"<img=3>tail", &params, &rest), u32(MARKUP_TAG_IMG));
    // One bit per parameter; a value right after the tag name counts as MARKUP_PARAM_VALUE, which
    // is bit 10.
    EXPECT_EQ(params.present, 1u << MARKUP_PARAM_VALUE);
    EXPECT_EQ(params.value, 3u);
    EXPECT_EQ(rest, u"tail");

    EXPECT_EQ(Tag(u"<img fileId=1337 size=(32,32) halign=right artSize=(64, 64) viewPos=(0,32) "
                  u"viewSize=(32,32) consumeV=1 textFlow=0>",
                  &params),
              u32(MARKUP_TAG_IMG));
    // Bits 0 to 9 without 4 and 6, the two colours: 0x3FF - 0x10 - 0x40 = 0x3AF. The mask is what
    // tells textFlow=0 from a textFlow that was not given.
    EXPECT_EQ(params.present, 0x3AFu);
    EXPECT_EQ(params.fileId, 1337u);
    EXPECT_EQ(params.size[0], 32.0f);
    EXPECT_EQ(params.halign, MARKUP_ALIGN_RIGHT);
    EXPECT_EQ(params.artSize[1], 64.0f);
    EXPECT_EQ(params.viewPos[1], 32.0f);
    EXPECT_EQ(params.consumeV, 1u);
    EXPECT_EQ(params.textFlow, 0u);

    EXPECT_EQ(Tag(u"<a=12 color=@Label hoverColor=#FFFFFF>", &params), 0x40000005u);
    EXPECT_EQ(params.present, (1u << 10) | (1u << 4) | (1u << 6));
    EXPECT_EQ(params.color, 0xFFFFEAB8u);
    EXPECT_EQ(params.hoverColor, 0xFFFFFFFFu);

    EXPECT_EQ(Tag(u"<c=#32F00d>", &params), 0x40000007u);
    EXPECT_EQ(params.value, 0xFF32F00Du);
    EXPECT_TRUE(s_log.empty());

    // An unterminated tag ends with the text.
    EXPECT_EQ(Tag(u"<b", &params, &rest), 0x40000006u);
    EXPECT_EQ(rest, u"");
    // The same block held a value from the tag before, so 0 shows that the mask starts afresh on
    // each read.
    EXPECT_EQ(params.present, 0u);
}

// A bad parameter costs only itself: its bit stays clear, a message is logged and reading goes on
// with the next one. "halign=centerx size=(1,1)" keeps both halign and size, 0x01 | 0x20 = 0x21,
// because "center" is taken first and just the left-over 'x' is refused. An unknown tag is skipped
// up to and including its '>'.
TEST_F(Markup, ErrorsAreLoggedAndSkipped) {
    struct Case {
        const char16_t* text;
        u32 tag;
        u32 present;
        std::u16string rest;
        std::vector<std::pair<int, std::u16string>> log;
    };
    const std::u16string E = u"CtlTextMl::ConvertParamSeries() ERROR: ";
    // Error messages quote the text from the point of trouble to the end of the tag, or of the
    // text if '>' is lacking. A malformed '#' colour or pair logs twice, first from its own reader
    // and then from the parameter loop, so the order of entries matters. Warnings also have level
    // 2 but leave the parameter set: "1,337" sets 0x08 and the size after it 0x20, giving 0x28.
    const Case cases[] = {
        {u"<zap x=1>after",
         MARKUP_TAG_INVALID,
         0,
         u"after",
         {{2, u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zap x=1>\"."}}},
        {u"<zap",
         MARKUP_TAG_INVALID,
         0,
         u"",
         {{2, u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zap\"."}}},
        {u"<bold>x", 0x40000006, 0, u"x", {{2, E + u"Invalid parameter name detected. Context: \"old>\"."}}},
        {u"<img halign=CENTER>", MARKUP_TAG_IMG, 1, u"", {}},
        {u"<img halign=centerx size=(1,1)>",
         MARKUP_TAG_IMG,
         0x21,
         u"",
         {{2, E + u"Invalid parameter name detected. Context: \"x size=(1,1)>\"."}}},
        {u"<img halign=middle fileId=5>",
         MARKUP_TAG_IMG,
         0x08,
         u"",
         {{2, E + u"Unknown alignment name detected. Context: \"halign=middle fileId=5>\"."}}},
        {u"<a color=@Nope>t</a>",
         0x40000005,
         0,
         u"t</a>",
         {{2, E + u"Invalid color detected. Context: \"color=@Nope>\"."}}},
        {u"<a hoverColor=#12>",
         0x40000005,
         0,
         u"",
         {{2,
           u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be "
           u"a set of six hex digits. Both upper and lower case letters are accepted. Example of a correct "
           u"number: \"#32F00d\". Context: \"#12>\"."},
          {2, E + u"Invalid color detected. Context: \"hoverColor=#12>\"."}}},
        {u"<img fileId=abc>",
         MARKUP_TAG_IMG,
         0,
         u"",
         {{2, E + u"Invalid unsigned integer detected. Context: \"fileId=abc>\"."}}},
        {u"<img size=(1,x)>",
         MARKUP_TAG_IMG,
         0,
         u"",
         {{2,
           u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) "
           u"could be parsed out. Context: \"(1,x)>\"."},
          {2, E + u"Invalid coordinate format detected. Context: \"size=(1,x)>\"."}}},
        // Decoded numbers may carry digit grouping: the leading digits stand, with a warning.
        {u"<img fileId=1,337 size=(1,1)>",
         MARKUP_TAG_IMG,
         0x28,
         u"",
         {{2,
           u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text "
           u"for an unsigned integer. If this is because of a numerical substitution being made during text "
           u"decoding, please use \"[nosep]\" to remove these digit serperators. Context: \"1,337 "
           u"size=(1,1)>\"."}}},
        {u"<c=@\"ItemRare>",
         0x40000007,
         0,
         u"",
         {{2, E + u"Invalid unsigned integer detected. Context: \"=@\"ItemRare>\"."}}},
        {u"<font=0x123456789>",
         0x40000008,
         0x400,
         u"",
         {{2, E + u"Invalid parameter name detected. Context: \"9>\"."}}},
        {u"<img size=(1,1) size=(2,2)>",
         MARKUP_TAG_IMG,
         0x20,
         u"",
         {{2,
           u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
           u"Context: "
           u"\"<img size=(1,1) size=(2,2)>\"."}}},
        {u"<b =>", 0x40000006, 0, u"", {{2, E + u"Invalid unsigned integer detected. Context: \"=>\"."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        s_log.clear();
        MarkupTagParams params;
        std::u16string rest;
        EXPECT_EQ(Tag(c.text, &params, &rest), c.tag);
        EXPECT_EQ(params.present, c.present);
        EXPECT_EQ(rest, c.rest);
        EXPECT_EQ(s_log, c.log);
    }
    MarkupTagParams params;
    Tag(u"<img size=(1,1) size=(2,2)>", &params);
    EXPECT_EQ(params.size[0], 1.0f);  // the first value stands
}

// The length is the smaller of the tag's value and the characters left, or all that is left
// without a value. It counts raw characters, so "<quote=1><b" quotes the '<' itself. The cap keeps
// a caller who skips that many characters from running past the terminator.
TEST_F(Markup, QuoteLength) {
    MarkupTagParams params;
    std::u16string rest;
    Tag(u"<quote=1><b", &params, &rest);
    EXPECT_EQ(MarkupQuoteLength(&params, rest.c_str()), 1u);
    Tag(u"<quote=99>ab", &params, &rest);
    EXPECT_EQ(MarkupQuoteLength(&params, rest.c_str()), 2u);
    Tag(u"<quote>abc", &params, &rest);
    EXPECT_EQ(MarkupQuoteLength(&params, rest.c_str()), 3u);
}

TEST_F(Markup, OpenElementStack) {
    const MarkupStyle base = {0x10, 0xFF0000FF, 3, 0, false, 0, 0xFF000000, 0xFF000000};
    MarkupStyle style;
    MarkupTagParams params;
    // Reads a tag and applies it in one step. The result is true for paired tags, even for a
    // closing tag with nothing to close, and false for <br> or an unknown tag.
    auto apply = [&](const char16_t* tag) {
        const u32 value = Tag(tag, &params);
        return MarkupStackApply(value, &params);
    };

    MarkupStackBegin();
    EXPECT_TRUE(apply(u"<b>"));
    EXPECT_TRUE(apply(u"<c=#102030>"));
    MarkupStyleRebuild(&base, &style);
    EXPECT_EQ(style.fontFlags, 0x11u);
    EXPECT_EQ(style.color, 0xFF102030u);
    EXPECT_TRUE(apply(u"</b>"));  // bold below the colour goes; the colour stays
    ASSERT_EQ(MarkupStack().Count(), 1u);
    EXPECT_EQ(MarkupStack()[0].number, u32(MARKUP_TAG_C));
    MarkupStyleRebuild(&base, &style);
    EXPECT_EQ(style.fontFlags, 0x10u);
    EXPECT_EQ(style.color, 0xFF102030u);

    EXPECT_TRUE(apply(u"</u>"));  // nothing open of that number
    EXPECT_EQ(MarkupStack().Count(), 1u);
    EXPECT_FALSE(apply(u"<br>"));
    EXPECT_FALSE(apply(u"<zap>"));
    EXPECT_EQ(MarkupStack().Count(), 1u);

    // Later entries override colour, style and link; flags and indents add up.
    EXPECT_TRUE(apply(u"<c>"));
    EXPECT_TRUE(apply(u"<font=7>"));
    EXPECT_TRUE(apply(u"<indent>"));
    EXPECT_TRUE(apply(u"<li>"));
    EXPECT_TRUE(apply(u"<u>"));
    EXPECT_TRUE(apply(u"<s>"));
    EXPECT_TRUE(apply(u"<a=9 color=#F0E010>"));
    MarkupStyleRebuild(&base, &style);
    EXPECT_EQ(style.color, 0xFFFFFFFFu);
    EXPECT_EQ(style.textStyle, 7);
    EXPECT_EQ(style.indent, 2u);
    // 0x10 from the base plus 0x180 added by <u> and <s> together; the earlier bold bit 0x01 went
    // with its entry.
    EXPECT_EQ(style.fontFlags, 0x190u);
    EXPECT_TRUE(style.link);
    EXPECT_EQ(style.linkId, 9);
    EXPECT_EQ(style.linkColor, 0xFFF0E010u);
    // The tag gave no hover colour, so it comes from the link colour with 0x1E added to each
    // channel and a ceiling of 0xFF: F0 would be 10E and becomes FF, E0 becomes FE, 10 becomes 2E.
    EXPECT_EQ(style.linkHoverColor, 0xFFFFFE2Eu);
    EXPECT_TRUE(apply(u"<a hoverColor=#010203>"));
    EXPECT_TRUE(apply(u"<font>"));
    MarkupStyleRebuild(&base, &style);
    // The newer link brings no id, which resets it to -1, but the colour it does not give is kept
    // from the link still open below it.
    EXPECT_EQ(style.linkId, -1);
    EXPECT_EQ(style.linkColor, 0xFFF0E010u);
    EXPECT_EQ(style.linkHoverColor, 0xFF010203u);
    EXPECT_EQ(style.textStyle, -1);

    // A pass that ended with open elements leaves nothing to the next.
    MarkupStackBegin();
    EXPECT_EQ(MarkupStack().Count(), 0u);
    MarkupStyleRebuild(&base, &style);
    EXPECT_EQ(style.fontFlags, base.fontFlags);
    EXPECT_EQ(style.textStyle, base.textStyle);
    EXPECT_FALSE(style.link);
}

// Markup from string files and servers: any 16-bit text, read tag by tag, never crashes or hangs.
TEST_F(Markup, AnyTextIsReadToItsEnd) {
    const std::u16string pieces[] = {
        u"<",    u">",      u"<b",      u"</b",    u"<c=",      u"#",      u"@",       u"$",
        u"\"",   u"(",      u")",       u",",      u" ",        u"=",      u"0x",      u"9",
        u"x",    u"size=",  u"halign=", u"center", u"ItemRare", u"\xD800", u"\x01",    u"<quote=",
        u"<img", u"color=", u"\uFFFF",  u"<a",     u"</a",      u"<li",    u"<indent",
    };
    // The fixed seed gives the same texts on each run, so a failure can be repeated. The pieces
    // are fragments rather than whole tags, which makes unfinished forms common.
    std::mt19937 rng(7);
    for (int round = 0; round < 3000; ++round) {
        std::u16string text;
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        MarkupStackBegin();
        const char16_t* p = text.c_str();
        const char16_t* end = p + text.size();
        while (*p) {
            if (*p != u'<') {
                ++p;
                continue;
            }
            const char16_t* before = p;
            MarkupTagParams params;
            u32 value;
            MarkupReadTag(&p, &value, &params);
            // Each read must take at least one character, or this loop would never end, and must
            // stop at the terminator at the latest.
            ASSERT_GT(p, before);
            ASSERT_LE(p, end);
            MarkupStackApply(value, &params);
            if (value == MARKUP_TAG_QUOTE) p += MarkupQuoteLength(&params, p);
            ASSERT_LE(p, end);
        }
        MarkupStyle style = {};
        // Base and result are the same object, so this also runs the rebuild with its output
        // overwriting its input.
        MarkupStyleRebuild(&style, &style);
    }
}

}  // namespace

TEST_F(Markup, TheStackHoldsAtMost64OpenElements) {
    MarkupStackBegin();
    MarkupTagParams params = {};
    const u32 open = MARKUP_TAG_PAIRED | MARKUP_TAG_B, close = open | MARKUP_TAG_CLOSE;
    for (u32 i = 0; i < MARKUP_STACK_MAX; ++i) EXPECT_TRUE(MarkupStackApply(open, &params, u"<b>"));
    // Emptied after the pushes that succeed, so the count below covers the two refused ones alone.
    s_log.clear();
    EXPECT_FALSE(MarkupStackApply(open, &params, u"<b>"));
    EXPECT_FALSE(MarkupStackApply(open, &params, u"<b>"));
    EXPECT_EQ(MarkupStack().Count(), MARKUP_STACK_MAX);
    ASSERT_EQ(s_log.size(), 1u);  // once per pass
    EXPECT_EQ(s_log[0].first, 2);
    // Closing still works, and a new pass starts empty and may log again.
    EXPECT_TRUE(MarkupStackApply(close, &params, u"</b>"));
    EXPECT_EQ(MarkupStack().Count(), MARKUP_STACK_MAX - 1);
    MarkupStackBegin();
    EXPECT_EQ(MarkupStack().Count(), 0u);
}
