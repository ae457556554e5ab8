/*
 * Checks the chat filter, which walks a tree of words and overwrites matches with dashes in place.
 * Most tests build a small tree with Tree or OneWord and run it through ConstFilterChatWith, so
 * they depend on no real word list. The last ones use the built-in table through ConstFilterChat
 * and check the layout rules that the hand-built trees imitate.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Text/ConstFilter.h"

namespace {

struct Word {
    std::u16string text;
    // One action for each filter level, with level 1 at index 0.
    u8 action[3];
};

// A filter tree laid out as the table is: the root's children first, then breadth first, every
// node's children consecutive and sorted.
struct Tree {
    std::vector<ConstFilterNode> nodes;
    u32 rootCount = 0;

    // Builds a pointer trie first, then flattens it. For "bad" and a two-letter kana word the
    // nodes come out as b, the first kana, a, the second kana, d; b then has firstChild 2, the
    // first kana 3 and a 4.
    explicit Tree(const std::vector<Word>& words) {
        struct Trie {
            std::map<char16_t, std::unique_ptr<Trie>> kids;
            u8 action[3] = {0, 0, 0};
        } root;
        for (const Word& w : words) {
            Trie* t = &root;
            for (char16_t c : w.text) {
                auto& k = t->kids[c];
                if (!k) k = std::make_unique<Trie>();
                t = k.get();
            }
            // Only the node of the last letter gets the actions. Nodes on the way keep 0, so a
            // mere prefix of a word masks nothing, and a word listed twice takes its later
            // actions.
            for (u32 i = 0; i < 3; ++i) t->action[i] = w.action[i];
        }
        std::vector<std::pair<u32, const Trie*>> queue;
        auto place = [&](const Trie* parent) {
            const u32 first = u32(nodes.size());
            // The map iterates in character order, which gives the sorted siblings the table
            // layout asks for.
            for (const auto& [c, kid] : parent->kids) {
                nodes.push_back({c, 0, 0, {kid->action[0], kid->action[1], kid->action[2]}, 0});
                queue.push_back({u32(nodes.size() - 1), kid.get()});
            }
            return first;
        };
        place(&root);
        rootCount = u32(root.kids.size());
        for (size_t q = 0; q < queue.size(); ++q) {
            // Copied out of the queue because place appends to both vectors and may move their
            // storage; nodes are reached by index for the same reason.
            const auto [index, trie] = queue[q];
            const u32 first = place(trie);
            // A leaf stores 0 instead of the position where its children would have started;
            // childCount is what tells it from a real link.
            nodes[index].firstChild = u16(trie->kids.empty() ? 0 : first);
            nodes[index].childCount = u16(trie->kids.size());
        }
    }

    // Takes the text by value, since the filter writes into the buffer, and hands back the edited
    // copy.
    std::u16string Filter(std::u16string text, i32 level) const {
        ConstFilterChatWith(nodes.data(), u32(nodes.size()), rootCount, text.data(), level);
        return text;
    }
};

Tree OneWord(const char16_t* word, u8 action) {
    return Tree({{word, {action, action, action}}});
}

}  // namespace

TEST(ConstFilter, ActionsDecideWhereAWordIsMasked) {
    // Actions 1 and 2 mask inside a longer word. Action 3 refuses a letter before the match but
    // allows one after it, action 4 refuses both, and 0 masks nothing.
    struct Case {
        u8 action;
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {1, u"xbadx", u"x---x"},   {2, u"xbadx", u"x---x"},   {3, u"xbadx", u"xbadx"},
        {3, u"badx y", u"---x y"}, {4, u"badx y", u"badx y"}, {4, u"a bad y", u"a --- y"},
        {4, u"bad", u"---"},       {4, u"bad.", u"---."},     {0, u"bad", u"bad"},
        {1, u"bad bad", u"--- ---"},
    };
    for (const Case& c : cases) {
        const Tree t = OneWord(u"bad", c.action);
        EXPECT_TRUE(t.Filter(c.in, 1) == c.out) << int(c.action) << " " << std::string(c.in, c.in + 3);
    }
}

TEST(ConstFilter, SpacedWordsOnlyUnderActionTwo) {
    for (u8 action = 1; action <= 4; ++action) {
        const Tree t = OneWord(u"bad", action);
        const std::u16string want = action == 2 ? u"- - -!" : u"b a d!";
        EXPECT_TRUE(t.Filter(u"b a d!", 1) == want) << int(action);
    }
    // Punctuation counts as a space.
    EXPECT_TRUE(OneWord(u"bad", 2).Filter(u"b.a-d", 1) == u"-.---");
}

TEST(ConstFilter, FullWidthCapitalAndKanaFormsAreMasked) {
    const Tree t = Tree({{u"bad", {1, 1, 1}}, {u"\u3042\u304b", {1, 1, 1}}});
    EXPECT_TRUE(t.Filter(u"\uFF42\uFF41\uFF44", 1) == u"---");  // full-width
    EXPECT_TRUE(t.Filter(u"BaD", 1) == u"---");
    EXPECT_TRUE(t.Filter(u"\uFF22\uFF21\uFF24", 1) == u"---");  // full-width capitals
    EXPECT_TRUE(t.Filter(u"\u30A2\u30AB", 1) == u"--");         // katakana
    EXPECT_TRUE(t.Filter(u"\uFF71\uFF76", 1) == u"--");         // half-width katakana
    EXPECT_EQ(u'a', ConstFilterNormalize(u'A'));
    EXPECT_EQ(u'\u00C0', ConstFilterNormalize(u'\u00C0'));  // other capitals keep their case
    EXPECT_EQ(u' ', ConstFilterNormalize(u'\u3000'));
    EXPECT_EQ(u' ', ConstFilterNormalize(u'\u2026'));
    EXPECT_EQ(u'\u3092', ConstFilterNormalize(u'\uFF66'));
    EXPECT_EQ(u'\u3093', ConstFilterNormalize(u'\uFF9D'));
}

TEST(ConstFilter, MatchesLongerThanTheRingAreLost) {
    // A state is ended by the character after its match; by then a 17-character match has had its
    // ring slot taken by the 18th state, so 16 non-space characters is the longest that is masked.
    const std::u16string w16 = u"abcdefghijklmnop", w17 = u"abcdefghijklmnopq";
    const Tree t = Tree({{w16, {2, 2, 2}}, {w17, {2, 2, 2}}, {u"cdefghijklmnopq", {2, 2, 2}}});
    // Sixteen letters and the z make 17 states, so the first state still holds its slot when the z
    // ends it.
    EXPECT_TRUE(t.Filter(w16 + u"z", 1) == std::u16string(16, u'-') + u"z");
    // The 16-character prefix's end is lost with the longer match's state.
    EXPECT_TRUE(t.Filter(w17 + u"z", 1) == u"ab" + std::u16string(15, u'-') + u"z");  // only the word inside
    EXPECT_TRUE(OneWord(w16.c_str(), 2).Filter(w16, 1) == std::u16string(16, u'-'));
    EXPECT_TRUE(OneWord(w17.c_str(), 2).Filter(w17, 1) == w17);
    // Spaces do not use up slots.
    EXPECT_TRUE(OneWord(w16.c_str(), 2).Filter(u"abcdefgh   ijklmnop", 1) == u"--------   --------");
}

TEST(ConstFilter, LevelsChooseTheActionByte) {
    // Level 1 reads action 0, level 2 action 1 and level 3 action 4, so "xbad" is masked at level
    // 2 alone. Levels past 3 mask nothing.
    const Tree t = Tree({{u"bad", {0, 1, 4}}});
    EXPECT_TRUE(t.Filter(u"xbad", 1) == u"xbad");
    EXPECT_TRUE(t.Filter(u"xbad", 2) == u"x---");
    EXPECT_TRUE(t.Filter(u"xbad", 3) == u"xbad");
    EXPECT_TRUE(t.Filter(u"bad", 3) == u"---");
    for (i32 level : {0, 4, 100}) EXPECT_TRUE(t.Filter(u"bad", level) == u"bad") << level;
}

TEST(ConstFilter, LaterEndReplacesEarlierAndPrefixesMatch) {
    const Tree t = Tree({{u"ab", {2, 2, 2}}, {u"abcd", {2, 2, 2}}});
    // The c goes beyond "ab" without completing "abcd", so the end recorded at b stands and two
    // letters are masked.
    EXPECT_TRUE(t.Filter(u"abcx", 1) == u"--cx");
    EXPECT_TRUE(t.Filter(u"abcd", 1) == u"----");
    EXPECT_TRUE(t.Filter(u"aab", 1) == u"a--");
}

TEST(ConstFilter, AnyUtf16IsSafe) {
    const Tree t = OneWord(u"bad", 1);
    const std::u16string odd = {0xD800, u'b', u'a', u'd', 0xDC00, 0xFFFF, 0x0001, 0xDBFF};
    std::u16string want = odd;
    want[1] = want[2] = want[3] = u'-';
    EXPECT_TRUE(t.Filter(odd, 1) == want);
    EXPECT_TRUE(t.Filter(u"", 1).empty());
    // A long line goes through the heap copy.
    std::u16string longLine(3000, u'x');
    longLine.replace(2000, 3, u"bad");
    std::u16string masked = longLine;
    masked.replace(2000, 3, u"---");
    EXPECT_TRUE(t.Filter(longLine, 1) == masked);
    ConstFilterChat(nullptr, 1);
}

TEST(ConstFilter, BuiltInTreeShape) {
    u32 count = 0;
    const ConstFilterNode* nodes = ConstFilterGetNodes(&count);
    ASSERT_EQ(2139u, count);
    u32 spaces = 0;
    for (u32 i = 0; i < count; ++i) {
        EXPECT_NE(0, nodes[i].character);
        EXPECT_EQ(0, nodes[i].zero);
        spaces += nodes[i].character == u' ';
        for (u8 a : nodes[i].action) EXPECT_LE(a, 4);
        if (nodes[i].childCount) {
            // Asserted, not just expected, so that the loop below cannot read past the table when
            // a link is wrong.
            ASSERT_LE(u32(nodes[i].firstChild) + nodes[i].childCount, count);
            for (u32 k = 1; k < nodes[i].childCount; ++k)
                EXPECT_LT(nodes[nodes[i].firstChild + k - 1].character, nodes[nodes[i].firstChild + k].character);
        }
    }
    EXPECT_EQ(3u, spaces);
    for (u32 k = 1; k < CONST_FILTER_ROOT_CHILDREN; ++k) EXPECT_LT(nodes[k - 1].character, nodes[k].character);
    // Every root child is a word of its own at level 3, masked anywhere.
    char16_t line[] = {u'x', nodes[0].character, u'x', 0};
    ConstFilterChat(line, 3);
    EXPECT_EQ(u'-', line[1]);
}

TEST(ConstFilterDeathTest, NegativeLevelIsAFailedCheck) {
    char16_t text[] = u"text";
    EXPECT_EXIT(ConstFilterChat(text, -1), testing::ExitedWithCode(1), "");
}
