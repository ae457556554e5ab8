// The rewrite of decoded chat lines: player text shown literally, template links found in it, the
// chat filter over shown characters only, and hostile text kept linear and inert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/GmChat.h"
#include "Game/GmChatLog.h"

namespace {

const std::u16string SKILLS = u"OQAAAAAAAAAAAAAA";  // a valid skill template code
const std::u16string LABEL_SKILLS = u"L";
const std::u16string LABEL_EQUIPMENT = u"EQ";
constexpr u32 TEXT_0 = 0xFFE0E0E0;  // channel 0's text colour

struct Result {
    bool marked;
    std::u16string text;
    std::vector<GmChatLink> links;
    GmChatLinks store;
};

Result Rewrite(const std::u16string& decoded, u32 channel, u32 level = 0) {
    const GmChatKindLabels labels = {{LABEL_SKILLS.c_str(), LABEL_EQUIPMENT.c_str()},
                                     {u32(LABEL_SKILLS.size()), u32(LABEL_EQUIPMENT.size())}};
    Array<char16_t> out;
    Result r;
    r.marked = GmChatRewriteLine(decoded.data(), u32(decoded.size()), channel, GmChatChannelTextColor(channel),
                                 labels, level, &out, &r.store);
    r.text.assign(out.begin(), out.end());
    r.links = r.store.list;
    return r;
}

std::u16string CodeOf(const Result& r, u32 i) {
    return r.store.text.data() + r.links[i].codeAt;
}
std::u16string NameOf(const Result& r, u32 i) {
    return r.store.text.data() + r.links[i].nameAt;
}

std::u16string Link(u32 id, const std::u16string& label, u32 color, const std::u16string& name) {
    const std::u16string n = u"<a=" + std::u16string(1, char16_t(u'0' + id));
    std::string c = std::to_string(color), len = std::to_string(name.size());
    return n + u" color=@Quest>[" + label + u"</a>" + n + u" color=" + std::u16string(c.begin(), c.end()) +
           u"><quote=" + std::u16string(len.begin(), len.end()) + u">" + name + u"</a>" + n +
           u" color=@Quest>]</a>";
}

// A literal run.
std::u16string Q(const std::u16string& s) {
    const std::string n = std::to_string(s.size());
    return u"<quote=" + std::u16string(n.begin(), n.end()) + u">" + s;
}

TEST(GmChatRewrite, AValidCodeBecomesALinkAndTheRestLiteralRuns) {
    const std::u16string prefix = u"<a=1>Bob</a>: ";
    const Result r = Rewrite(prefix + u"<quote>hi [B;" + SKILLS + u"] x", 0);
    EXPECT_TRUE(r.marked);
    EXPECT_EQ(r.text, prefix + u"<quote=3>hi " + Link(2, LABEL_SKILLS, TEXT_0, u"B") + u"<quote=2> x");
    EXPECT_EQ(r.text, prefix +
                          u"<quote=3>hi <a=2 color=@Quest>[L</a><a=2 color=4292927712><quote=1>B</a>"
                          u"<a=2 color=@Quest>]</a><quote=2> x");
    ASSERT_EQ(r.links.size(), 1u);
    EXPECT_EQ(r.links[0].id, 2u);
    EXPECT_EQ(r.links[0].kind, 0);
    EXPECT_EQ(CodeOf(r, 0), SKILLS);
    EXPECT_EQ(NameOf(r, 0), u"B");
}

TEST(GmChatRewrite, LinksCountFromTwoAndTheSearchGoesOnAfterEach) {
    const Result r = Rewrite(u"<quote>[one;" + SKILLS + u"][two;" + SKILLS + u"]", 9);
    EXPECT_EQ(r.text, Link(2, LABEL_SKILLS, GmChatChannelTextColor(9), u"one") +
                          Link(3, LABEL_SKILLS, GmChatChannelTextColor(9), u"two"));
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[1].id, 3u);
    EXPECT_EQ(NameOf(r, 1), u"two");
}

TEST(GmChatRewrite, PlainTextCases) {
    struct Case {
        std::u16string in;
        u32 channel;
        std::u16string out;
    } cases[] = {
        // Player markup is shown literally; a typed "<quote>" after the marker is plain text.
        {u"<quote><c=#f00>x", 0, u"<quote=9><c=#f00>x"},
        {u"<quote>a<quote><c=#f00>b", 0, u"<quote=17>a<quote><c=#f00>b"},
        // Text before the marker stays; the marker itself is consumed.
        {u"<a=1>N</a>: <quote>", 0, u"<a=1>N</a>: "},
        // An invalid code ends the search: the bracket and all after it stay plain.
        {u"<quote>[a;zz!] [b;" + SKILLS + u"]", 0, Q(u"[a;zz!] [b;" + SKILLS + u"]")},
        // Channels 3 and 12 get no links.
        {u"<quote>[B;" + SKILLS + u"]", 3, Q(u"[B;" + SKILLS + u"]")},
        {u"<quote>[B;" + SKILLS + u"]", 12, Q(u"[B;" + SKILLS + u"]")},
        // Shapes that are no link: nothing between "[" and ";", or between ";" and "]", or no "]".
        {u"<quote>[;" + SKILLS + u"]", 0, Q(u"[;" + SKILLS + u"]")},
        {u"<quote>[B;]", 0, u"<quote=4>[B;]"},
        {u"<quote>[B;" + SKILLS, 0, Q(u"[B;" + SKILLS)},
        {u"<quote>[a;" + std::u16string(5000, u'A') + u"] x", 0, Q(u"[a;" + std::u16string(5000, u'A') + u"] x")},
        // Channel 11: runs ended by "<p>" first, then the rest, links searched only there.
        {u"<quote>ab<p>cd<p>[x", 11, u"<quote=2>ab<quote=2>cd<quote=2>[x"},
        {u"<quote>ab<p>", 11, u"<quote=2>ab"},
        {u"<quote>ab<p>", 0, u"<quote=5>ab<p>"},
    };
    for (const Case& c : cases) {
        const Result r = Rewrite(c.in, c.channel);
        EXPECT_EQ(r.text, c.out) << std::string(c.in.begin(), c.in.end());
        EXPECT_TRUE(r.links.empty());
    }
}

TEST(GmChatRewrite, ALineWithoutTheMarkerIsShownAsItIs) {
    const Result r = Rewrite(u"<c=#f00>system [B;" + SKILLS + u"]", 0);
    EXPECT_FALSE(r.marked);
    EXPECT_EQ(r.text, u"<c=#f00>system [B;" + SKILLS + u"]");
    EXPECT_TRUE(r.links.empty());
}

TEST(GmChatRewrite, AnEarlierBracketStaysPlainAndTheNameStartsAtTheLastOne) {
    const Result r = Rewrite(u"<quote>[x [B;" + SKILLS + u"]", 0);
    EXPECT_EQ(r.text, u"<quote=3>[x " + Link(2, LABEL_SKILLS, TEXT_0, u"B"));
}

TEST(GmChatRewrite, TheFilterSeesShownCharactersOnlyAndKeepsEveryCount) {
    // Level 3 masks every letter: markup words would break if the filter saw them.
    const Result r = Rewrite(u"<a=1>Bob</a>: <quote>hi [Bo;" + SKILLS + u"] x", 0, 3);
    EXPECT_EQ(r.text, u"<a=1>---</a>: <quote=3>-- " + Link(2, LABEL_SKILLS, TEXT_0, u"--") + u"<quote=2> -");
    ASSERT_EQ(r.links.size(), 1u);
    EXPECT_EQ(CodeOf(r, 0), SKILLS);  // the code is not filtered
    EXPECT_EQ(NameOf(r, 0), u"--");
}

TEST(GmChatRewrite, HostileTextStaysInertAndLinear) {
    // Unpaired surrogates, zeros, brackets and semicolons in any number, codes of any length.
    std::u16string noise = u"<quote>";
    for (int i = 0; i < 2000; ++i) noise += u"[;]<>\xD800\xDC00\xDFFF" + std::u16string(1, char16_t(0)) + u"[a;";
    noise += std::u16string(5000, u'A') + u"]";
    const Result r = Rewrite(noise, 0);
    // A zero inside a run would end the shown text early: it shows as a space, the count kept.
    std::u16string body = noise.substr(7);
    for (char16_t& c : body)
        if (c == 0) c = u' ';
    EXPECT_TRUE(r.text == Q(body));
    EXPECT_TRUE(r.links.empty());
    // Every run's count is its length in UTF-16 units.
    const std::u16string lone = u"<quote>\xD800[B;" + SKILLS + u"]\xDC00";
    EXPECT_EQ(Rewrite(lone, 0).text,
              u"<quote=1>\xD800" + Link(2, LABEL_SKILLS, TEXT_0, u"B") + u"<quote=1>\xDC00");
}

}  // namespace
