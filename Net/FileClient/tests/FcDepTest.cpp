// The dependency lookup: table parsing, resolution order, malformed tables.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Net/FileClient/FcInternal.h"

namespace {

// Lays the words out in little-endian order, as the table is stored. Record order is data id, name
// id, dependency name ids, zero, after one header word.
std::vector<u8> Table(std::initializer_list<u32> words) {
    std::vector<u8> bytes(words.size() * 4);
    u32 i = 0;
    for (u32 w : words)
        LeWrite32(bytes.data() + 4 * i++, w);
    return bytes;
}

// Name ids 0x100+ are files A, B, C...; data id = name id + 0x10000.
constexpr u32 A = 0x101, B = 0x102, C = 0x103, D = 0x104;
constexpr u32 Data(u32 name) {
    return name + 0x10000;
}

// FcDepResolve works in place: it fills in data ids, adds dependencies and removes repeated or
// unknown names. The pairs go in with data id 0, so the check below proves that each one was
// filled.
std::vector<u32> Resolve(std::initializer_list<u32> names, bool noDeps = false) {
    Array<FcPair> pairs(64);
    for (u32 n : names)
        pairs.Push(FcPair{0, n});
    FcDepContext* context = nullptr;
    FcDepResolve(&pairs, &context, noDeps);
    // The context is released before the pairs are read; the result does not depend on it.
    FcDepContextFree(context);
    std::vector<u32> out;
    for (const FcPair& p : pairs) {
        EXPECT_EQ(p.dataId, Data(p.nameId));
        out.push_back(p.nameId);
    }
    return out;
}

class FcDepTest : public testing::Test {
protected:
    // The lookup is global, so a table left loaded would leak into the next test.
    void TearDown() override { FcDepClear(); }
    void Load(const std::vector<u8>& t) { ASSERT_EQ(FcDepLoadTable(t.data(), u32(t.size())), 0u); }
};

TEST_F(FcDepTest, ParseErrors) {
    // In the data id case the word after the first record's closing zero is 0 again, where a data
    // id has to stand. In the unterminated cases the input ends before the closing zero.
    struct Case {
        std::vector<u8> bytes;
        u32 error;
    } cases[] = {
        {{}, FC_DEP_ERR_TRUNCATED},
        {{0, 0, 0}, FC_DEP_ERR_TRUNCATED},
        {Table({0, Data(A)}), FC_DEP_ERR_TRUNCATED},  // a record without its name id
        {Table({1}), FC_DEP_ERR_HEADER},
        {Table({1, Data(A), A, 0}), FC_DEP_ERR_HEADER},
        {Table({0, Data(A), A, 0, 0, B, 0}), FC_DEP_ERR_DATA_ID},
        {Table({0, Data(A), 0, 0}), FC_DEP_ERR_NAME_ID},
        {Table({0, Data(A), A, B}), FC_DEP_ERR_UNTERMINATED},
        {Table({0, Data(A), A}), FC_DEP_ERR_UNTERMINATED},
        {[] {
             // The four words form a valid table, but 17 bytes are not a whole number of words, so
             // the length alone rejects it.
             auto t = Table({0, Data(A), A, 0});
             t.push_back(0);  // not whole words
             return t;
         }(),
         FC_DEP_ERR_TRUNCATED},
        {Table({0}), FC_DEP_OK},
        {Table({0, Data(A), A, B, C, 0, Data(B), B, 0}), FC_DEP_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FcDepLoadTable(c.bytes.data(), u32(c.bytes.size())), c.error);
        Array<FcPair> pairs(64);
        // Loading and parsing into pairs have to agree on the error for every input.
        EXPECT_EQ(FcDepParsePairs(c.bytes.data(), u32(c.bytes.size()), &pairs), c.error);
        FcDepClear();
    }
}

TEST_F(FcDepTest, BadTableLeavesTheLookupAsItWas) {
    Load(Table({0, Data(A), A, 0}));
    auto bad = Table({0, Data(B), B, 0, 0, C, 0});
    EXPECT_EQ(FcDepLoadTable(bad.data(), u32(bad.size())), FC_DEP_ERR_DATA_ID);
    // The bad table has a good record for B before the broken one. B stays unknown and A is still
    // found, so loading takes over the whole table or nothing.
    EXPECT_EQ(Resolve({A, B}), (std::vector<u32>{A}));
}

TEST_F(FcDepTest, DependenciesComeFirstAndEachFileOnce) {
    // A needs B, B needs C; D needs C and A.
    Load(Table({0, Data(A), A, B, 0, Data(B), B, C, 0, Data(C), C, 0, Data(D), D, C, A, 0}));
    // For D, its first dependency C goes in, then A brings B before itself; C is already there and
    // is not repeated. Without dependencies the order of the request is kept and just repeats are
    // removed.
    struct Case {
        std::initializer_list<u32> in;
        bool noDeps;
        std::vector<u32> out;
    } cases[] = {
        {{A}, false, {C, B, A}},
        {{A, C}, false, {C, B, A}},
        {{C, A}, false, {C, B, A}},
        {{A, B, C}, false, {C, B, A}},
        {{D}, false, {C, B, A, D}},
        {{A, C}, true, {A, C}},
        {{A, A}, true, {A}},
        {{0x999, A}, false, {C, B, A}},  // a name not in the table is skipped
    };
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.in, c.noDeps), c.out);
}

TEST_F(FcDepTest, MalformedTablesStayConsistent) {
    // A <-> B is a cycle, C needs itself, D needs a name that is missing; A is listed twice (the
    // first record holds).
    Load(Table({0, Data(A), A, B, 0, Data(B), B, A, 0, Data(C), C, C, 0, Data(D), D, 0x777, C, 0, 0x5555, A, 0}));
    // The cycle ends with both files listed once. The order meets B's need for A, not A's need for
    // B.
    EXPECT_EQ(Resolve({A}), (std::vector<u32>{A, B}));
    EXPECT_EQ(Resolve({C}), (std::vector<u32>{C}));
    // The missing 0x777 is skipped without losing D or its other dependency.
    EXPECT_EQ(Resolve({D}), (std::vector<u32>{C, D}));
    Array<FcPair> all(64);
    FcDepAllFiles(&all);
    // Five records give four files, since the second one for A is not counted. The first keeps its
    // data id 0x10101, not 0x5555.
    ASSERT_EQ(all.Count(), 4u);
    EXPECT_EQ(all[0].dataId, Data(A));
}

TEST_F(FcDepTest, ParsedPairsAreSortedByName) {
    auto t = Table({0, Data(C), C, 0, Data(A), A, B, 0, Data(B), B, 0});
    Array<FcPair> pairs(64);
    ASSERT_EQ(FcDepParsePairs(t.data(), u32(t.size()), &pairs), 0u);
    // The records come in the order C, A, B. A's dependency on B adds no pair, so there are three.
    ASSERT_EQ(pairs.Count(), 3u);
    EXPECT_EQ(pairs[0].nameId, A);
    EXPECT_EQ(pairs[1].nameId, B);
    EXPECT_EQ(pairs[2].nameId, C);
}

}  // namespace
