/*
 * Tests an intrusive doubly linked list in which a node carries its own links and the head stores
 * the byte offset from a node to its link. Tests link, move, splice and unlink six fixture nodes,
 * then read the lists forward and backward, since either direction can be damaged alone. Heads and
 * links must be given matching offsets before use. A node linked again through the same link
 * leaves its old place first. Lists do not own nodes, so destroying one merely unlinks them;
 * misuse is run in child processes that must exit with code 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"

namespace {

// Each list membership needs a link of its own. With two links a node can be in two lists at the
// same time, as long as their heads use different offsets.
struct Node {
    int value;
    ListLink link;
    ListLink other;  // a second list at once
};

constexpr i32 OFF = LIST_OFFSET(Node, link);
constexpr i32 OTHER = LIST_OFFSET(Node, other);

std::vector<int> Values(const ListHead* head) {
    std::vector<int> out;
    for (void* n = ListFirst(head); n; n = ListNext(head, n)) out.push_back(static_cast<Node*>(n)->value);
    return out;
}

// Follows the prev links, which are stored separately from next, so a fault on one side shows up
// in only one of the two walks.
std::vector<int> ValuesBackward(const ListHead* head) {
    std::vector<int> out;
    for (void* n = ListLast(head); n; n = ListPrev(head, n)) out.push_back(static_cast<Node*>(n)->value);
    return out;
}

class ListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ListConstruct(&m_a, OFF);
        ListConstruct(&m_b, OFF);
        for (int i = 0; i < 6; ++i) {
            m_n[i].value = i;
            // Every link learns its own offset before it is first used, and the offset has to
            // match that of the list it will join.
            ListInitOffset(&m_n[i].link, OFF);
            ListInitOffset(&m_n[i].other, OTHER);
        }
    }
    void TearDown() override {
        ListDestruct(&m_a);
        ListDestruct(&m_b);
    }
    void Fill(ListHead* head, std::initializer_list<int> values) {
        // Without a reference the head takes its place. The list is circular, so before the head
        // means the back, and after the head means the front.
        for (int v : values) ListNodeLink(head, &m_n[v], LIST_LINK_BEFORE, nullptr);
    }
    ListHead m_a, m_b;
    Node m_n[6];
};

}  // namespace

TEST_F(ListTest, EmptyListYieldsNothing) {
    ListHead h;
    ListConstruct(&h);
    // Constructed without an offset, the list can be tested for emptiness, but linking into it is
    // a failed check until ListSetOffset is called. The offset can no longer be changed once nodes
    // are linked.
    EXPECT_EQ(LIST_OFFSET_UNSET, h.offset);
    EXPECT_TRUE(ListIsEmpty(&h));
    ListSetOffset(&h, OFF);
    EXPECT_TRUE(ListIsEmpty(&h));
    EXPECT_EQ(nullptr, ListFirst(&h));
    EXPECT_EQ(nullptr, ListLast(&h));
    EXPECT_EQ(0u, ListCount(&h));
    // An empty head links to itself.
    EXPECT_EQ(&h.link, ListLinkNext(&h.link));
    ListDestruct(&h);
}

TEST_F(ListTest, LinkModesAndReferences) {
    ListNodeLink(&m_a, &m_n[2], LIST_LINK_AFTER, nullptr);   // front: 2
    ListNodeLink(&m_a, &m_n[1], LIST_LINK_AFTER, nullptr);   // front: 1 2
    ListNodeLink(&m_a, &m_n[4], LIST_LINK_BEFORE, nullptr);  // back: 1 2 4
    ListNodeLink(&m_a, &m_n[3], LIST_LINK_BEFORE, &m_n[4]);  // 1 2 3 4
    ListNodeLink(&m_a, &m_n[5], LIST_LINK_AFTER, &m_n[4]);   // 1 2 3 4 5
    ListNodeLink(&m_a, &m_n[0], LIST_LINK_BEFORE, &m_n[1]);  // 0 1 2 3 4 5
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), Values(&m_a));
    EXPECT_EQ((std::vector<int>{5, 4, 3, 2, 1, 0}), ValuesBackward(&m_a));
    EXPECT_EQ(nullptr, ListNext(&m_a, &m_n[5]));
    EXPECT_EQ(nullptr, ListPrev(&m_a, &m_n[0]));

    // Linking a member again moves it (it is unlinked first).
    ListNodeLink(&m_a, &m_n[0], LIST_LINK_AFTER, &m_n[3]);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 0, 4, 5}), Values(&m_a));
}

TEST_F(ListTest, EndMarkerIsTheHeadTagged) {
    Fill(&m_a, {0, 1});
    // next holds a node address, not a link address. The head is stored as if it were a node, OFF
    // bytes before its link, so the same addition reaches the link in both cases. Bit 0, free
    // because of alignment, marks the end.
    const uptr pseudo = reinterpret_cast<uptr>(&m_a.link) - OFF;
    EXPECT_EQ(pseudo | 1, m_n[1].link.next);
    EXPECT_EQ(reinterpret_cast<uptr>(&m_n[1]), m_n[0].link.next);
    // Unlike next, prev points straight at the neighbouring link and carries no tag.
    EXPECT_EQ(&m_a.link, m_n[0].link.prev);
    EXPECT_EQ(&m_a.link, ListLinkNextChecked(&m_n[1].link, OFF));
    EXPECT_EQ(&m_n[1].link, ListLinkNext(&m_n[0].link));
}

TEST_F(ListTest, NodeLinkedIntoSecondListLeavesTheFirst) {
    Fill(&m_a, {0, 1, 2});
    // No explicit unlink is needed: both lists use the same link member, so joining m_b has to
    // take the node out of m_a.
    ListNodeLink(&m_b, &m_n[1], LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ((std::vector<int>{0, 2}), Values(&m_a));
    EXPECT_EQ((std::vector<int>{1}), Values(&m_b));
}

TEST_F(ListTest, UnlinkLeavesTheNodeUnlinkedAndIsRepeatable) {
    Fill(&m_a, {0, 1, 2});
    ListNodeUnlink(&m_n[1].link);
    EXPECT_FALSE(ListIsLinked(&m_n[1].link));
    // An unlinked node has no successor and gives null, while asking for the successor of a null
    // node is a failed check.
    EXPECT_EQ(nullptr, ListNext(&m_a, &m_n[1]));
    ListNodeUnlink(&m_n[1].link);  // changes nothing
    EXPECT_EQ((std::vector<int>{0, 2}), Values(&m_a));
    ListNodeUnlink(&m_n[2].link);  // the last one
    ListNodeUnlink(&m_n[0].link);  // the only one
    EXPECT_TRUE(ListIsEmpty(&m_a));
    Fill(&m_a, {2, 1});
    EXPECT_EQ((std::vector<int>{2, 1}), Values(&m_a));
}

TEST_F(ListTest, RelinkAndUnlinkAll) {
    Fill(&m_a, {0, 1, 2});
    // Works on links directly: the link to move, its node, and the link to put it in front of.
    ListRelink(&m_n[2].link, &m_n[2], &m_n[0].link);  // before 0
    EXPECT_EQ((std::vector<int>{2, 0, 1}), Values(&m_a));
    ListRelink(&m_n[3].link, &m_n[3], &m_b.link);  // before the head of an empty list: its back
    EXPECT_EQ((std::vector<int>{3}), Values(&m_b));

    ListUnlinkAll(&m_a);
    EXPECT_TRUE(ListIsEmpty(&m_a));
    for (int i : {0, 1, 2}) EXPECT_FALSE(ListIsLinked(&m_n[i].link)) << i;
    // A node released by ListUnlinkAll keeps its offset and can be linked again at once.
    Fill(&m_a, {1});
    EXPECT_EQ((std::vector<int>{1}), Values(&m_a));
}

TEST_F(ListTest, TwoListsAtOnce) {
    ListHead c;
    ListConstruct(&c, OTHER);
    Fill(&m_a, {0, 1, 2});
    ListNodeLink(&c, &m_n[2], LIST_LINK_BEFORE, nullptr);
    ListNodeLink(&c, &m_n[0], LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), Values(&m_a));
    EXPECT_EQ((std::vector<int>{2, 0}), Values(&c));
    // Takes the node out of both lists in one call; its neighbours in each stay linked.
    ListLinkPairUnlink(&m_n[0].link, &m_n[0].other);
    EXPECT_EQ((std::vector<int>{1, 2}), Values(&m_a));
    EXPECT_EQ((std::vector<int>{2}), Values(&c));
    // Node 2 is still linked into c, and c is a local. Destroying it unlinks the node before the
    // head's memory goes out of scope.
    ListDestruct(&c);
}

TEST_F(ListTest, Splice) {
    struct Case {
        const char* name;
        // Both bounds are exclusive: after 0 and before 3 moves nodes 1 and 2, and neighbouring
        // bounds such as 1 and 2 move nothing. Null bounds stand for the source head, so two of
        // them take the whole list.
        int after, before;  // -1 = null (the source head)
        int mode, reference;
        std::vector<int> dst, src;
    } cases[] = {
        {"whole list to an empty one", -1, -1, LIST_LINK_AFTER, -1, {0, 1, 2, 3}, {}},
        {"inner run after a reference", 0, 3, LIST_LINK_AFTER, 4, {4, 1, 2, 5}, {0, 3}},
        {"inner run before a reference", 0, 3, LIST_LINK_BEFORE, 5, {4, 1, 2, 5}, {0, 3}},
        {"tail to the back", 1, -1, LIST_LINK_BEFORE, -1, {4, 5, 2, 3}, {0, 1}},
        {"head part to the front", -1, 2, LIST_LINK_AFTER, -1, {0, 1, 4, 5}, {2, 3}},
        {"empty run", 1, 2, LIST_LINK_AFTER, -1, {4, 5}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        // The cases share the same nodes, so both lists are emptied before the next case fills
        // them.
        ListUnlinkAll(&m_a);
        ListUnlinkAll(&m_b);
        Fill(&m_a, {0, 1, 2, 3});
        // The case is recognised by its name, so this string and the one in the table must stay
        // identical.
        bool dstEmpty = std::string(c.name) == "whole list to an empty one";
        if (!dstEmpty) Fill(&m_b, {4, 5});
        auto node = [&](int i) -> void* { return i < 0 ? nullptr : &m_n[i]; };
        ListSplice(&m_b, &m_a, node(c.after), node(c.before), c.mode, node(c.reference));
        EXPECT_EQ(c.dst, Values(&m_b)) << c.name;
        EXPECT_EQ(c.src, Values(&m_a)) << c.name;
        std::vector<int> back(c.dst.rbegin(), c.dst.rend());
        EXPECT_EQ(back, ValuesBackward(&m_b)) << c.name;
    }
}

TEST_F(ListTest, TypedList) {
    CList<Node> list(OFF);
    list.LinkBack(&m_n[1]);
    list.LinkFront(&m_n[0]);
    // The node to insert comes first, its reference second. Node 3 after 1 gives 0 1 3, then node
    // 2 before 3 gives 0 1 2 3.
    list.LinkAfter(&m_n[3], &m_n[1]);
    list.LinkBefore(&m_n[2], &m_n[3]);
    std::vector<int> seen;
    for (Node* n = list.First(); n; n = list.Next(n)) seen.push_back(n->value);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), seen);
    EXPECT_EQ(4u, list.Count());
    list.Unlink(&m_n[0]);
    EXPECT_EQ(&m_n[1], list.First());
    EXPECT_EQ(&m_n[3], list.Last());
}
// The list's destructor leaves every node unlinked, so the fixture nodes outlive it safely.

TEST(ListHead, DestructFreesTheHeadWhenAsked) {
    // The head comes from MEM_ALLOC because ListDestruct is asked to free it. The node is a local
    // variable and must only be unlinked, not freed.
    auto* h = static_cast<ListHead*>(MEM_ALLOC(sizeof(ListHead), 0));
    ListConstruct(h, OFF);
    Node n{};
    ListInitOffset(&n.link, OFF);
    ListNodeLink(h, &n, LIST_LINK_AFTER, nullptr);
    ListDestruct(h, true);  // the sanitizer build reports a leak or a bad free otherwise
    EXPECT_FALSE(ListIsLinked(&n.link));
}

using ListDeathTest = ListTest;

// The alias reuses the fixture under a suite name ending in DeathTest, which GoogleTest runs ahead
// of the other suites.
TEST_F(ListDeathTest, MisuseIsAFailedCheck) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because no lambda captures anything; n points at the
        // fixture's array of nodes.
        void (*run)(ListHead* a, ListHead* b, Node* n);
    } cases[] = {
        {"node is its reference",
         [](ListHead* a, ListHead*, Node* n) { ListNodeLink(a, &n[0], LIST_LINK_AFTER, &n[0]); }},
        {"offset unset",
         [](ListHead*, ListHead*, Node* n) {
             ListHead h;
             ListConstruct(&h);
             ListNodeLink(&h, &n[0], LIST_LINK_AFTER, nullptr);
         }},
        {"unknown mode", [](ListHead* a, ListHead*, Node* n) { ListNodeLink(a, &n[0], 3, nullptr); }},
        {"next of null", [](ListHead* a, ListHead*, Node*) { ListNext(a, nullptr); }},
        {"offset of a list in use",
         [](ListHead* a, ListHead*, Node* n) {
             ListNodeLink(a, &n[0], LIST_LINK_AFTER, nullptr);
             // Nodes already linked were reached through the old offset, so changing it now would
             // make the list compute wrong link addresses.
             ListSetOffset(a, OTHER);
         }},
        {"checked next with another offset",
         [](ListHead* a, ListHead*, Node* n) {
             ListNodeLink(a, &n[0], LIST_LINK_AFTER, nullptr);
             // The link was set up with OFF. Reading its tagged next with OTHER would land on the
             // wrong member, so the checked form compares the offsets.
             ListLinkNextChecked(&n[0].link, OTHER);
         }},
        {"splice into itself",
         [](ListHead* a, ListHead*, Node*) { ListSplice(a, a, nullptr, nullptr, LIST_LINK_AFTER, nullptr); }},
        {"splice between offsets",
         [](ListHead* a, ListHead*, Node*) {
             ListHead c;
             // The two lists thread through different members of Node, so a run cannot simply be
             // handed from one to the other.
             ListConstruct(&c, OTHER);
             ListSplice(&c, a, nullptr, nullptr, LIST_LINK_AFTER, nullptr);
         }},
        {"splice with an unlinked bound",
         [](ListHead* a, ListHead* b, Node* n) {
             ListNodeLink(a, &n[0], LIST_LINK_AFTER, nullptr);
             // Node 1 is in no list, so it cannot mark where a run in a begins.
             ListSplice(b, a, &n[1], nullptr, LIST_LINK_AFTER, nullptr);
         }},
        {"splice with bounds out of order",
         [](ListHead* a, ListHead* b, Node* n) {
             for (int i = 0; i < 3; ++i) ListNodeLink(a, &n[i], LIST_LINK_BEFORE, nullptr);
             // The list is 0 1 2. Going forward from node 2 reaches the head without meeting node
             // 0, so these bounds enclose no run.
             ListSplice(b, a, &n[2], &n[0], LIST_LINK_AFTER, nullptr);
         }},
        {"splice with another mode",
         [](ListHead* a, ListHead* b, Node*) { ListSplice(b, a, nullptr, nullptr, 0, nullptr); }},
    };
    for (const Case& c : cases) {
        // Each case runs in its own child process, so the links it makes do not carry over to the
        // next case or to TearDown.
        EXPECT_EXIT(c.run(&m_a, &m_b, m_n), ::testing::ExitedWithCode(1), "") << c.name;
    }
}
