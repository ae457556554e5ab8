/*
 * Checks the reader and writer of a map's dependency list, a short head followed by
 * zero-terminated UTF-16 names. The reader appends names with their terminators to the caller's
 * array and either succeeds or leaves the array as it found it, logging the reason. The tests
 * build chunks with a shared helper, damage them where needed, and compare the names as readable
 * text.
 */
#include <gtest/gtest.h>

#include "Base/rtl/tests/LogCapture.h"
#include "Engine/Map/MapPath.h"
#include "Tools/ContentKit/MapTestMap.h"

namespace {

// The expected texts are plain literals, and a comparison with one stops at its first zero.
// Showing each terminator as a bar keeps the whole array in the comparison.
std::u16string Names(const Array<char16_t>& a) {
    std::u16string s(a.begin(), a.end());
    for (char16_t& c : s)
        if (c == 0) c = u'|';
    return s;
}

TEST(MapPathRead, RefusesBadHeadsWithTheirLines) {
    MapTestBytes badSignature = MapTestDependencies({u"a"}, 0x12345678);
    MapTestBytes badVersion = MapTestDependencies({u"a"});
    badVersion[4] = 2;
    const struct {
        const char* name;
        MapTestBytes bytes;
        // The four bytes of the first case are the expected signature in little-endian order, so
        // it is the size alone that fails there.
        const char16_t* line;
    } cases[] = {
        {"four bytes", {0x30, 0x98, 0x93, 0x29}, u"2 MapPath: Invalid size\n"},
        {"signature", badSignature, u"2 MapPath: Invalid signature (expected 29939830, found 12345678)\n"},
        {"version", badVersion, u"2 MapPath: Invalid version (found 2, expected 1)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture per case keeps the earlier cases' lines out of the comparison.
        LogCapture log;
        Array<char16_t> names;
        EXPECT_EQ(MapPathRead(u32(c.bytes.size()), c.bytes.data(), &names), 0u);
        EXPECT_EQ(log.All(), c.line);
        EXPECT_EQ(names.Count(), 0u);
    }
}

TEST(MapPathRead, TakesTerminatedNamesUnderEitherSignature) {
    for (u32 signature : {MAP_PATH_SIGNATURE, MAP_PATH_SIGNATURE_OLD}) {
        const MapTestBytes b = MapTestDependencies({u"terrain.dat", u"x"}, signature);
        Array<char16_t> names;
        ASSERT_EQ(MapPathRead(u32(b.size()), b.data(), &names), 1u);
        EXPECT_EQ(Names(names), u"terrain.dat|x|");
    }
}

TEST(MapPathRead, EdgesOfTheNameList) {
    MapTestBytes trailing = MapTestDependencies({u"ab"});
    // These four bytes are the two characters c and d. Without a terminator they are dropped, and
    // the read still succeeds with the names before them.
    trailing.insert(trailing.end(), {'c', 0, 'd', 0});  // no terminator
    MapTestBytes odd = MapTestDependencies({u"ab"});
    odd.push_back('z');
    const struct {
        const char* name;
        MapTestBytes bytes;
        const char16_t* names;
    } cases[] = {
        {"head only", MapTestDependencies({}), u""},
        {"unterminated last name", trailing, u"ab|"},
        {"odd trailing byte", odd, u"ab|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Array<char16_t> names;
        EXPECT_EQ(MapPathRead(u32(c.bytes.size()), c.bytes.data(), &names), 1u);
        EXPECT_EQ(Names(names), c.names);
    }
}

TEST(MapPathRead, ARejectedNameCutsTheArrayBackToItsEntryCount) {
    const std::u16string longName(260, u'n');
    for (const auto& list : {std::vector<std::u16string>{u"first", longName}, {u"first", u"", u"x"}}) {
        const MapTestBytes b = MapTestDependencies(list);
        Array<char16_t> names;
        // Two entries are already there on entry. Each list starts with a valid name that gets
        // appended before the bad one is met, so a count of two afterwards shows that the valid
        // name was taken back as well.
        names.Push(u'k');
        names.Push(0);
        LogCapture log;
        EXPECT_EQ(MapPathRead(u32(b.size()), b.data(), &names), 0u);
        EXPECT_EQ(Names(names), u"k|");
        EXPECT_NE(log.All().find(u"MapPath: Invalid filename '"), std::u16string::npos);
    }
    // 259 characters are the longest accepted name, 260 entries with the terminator; an empty name
    // is refused like one that is too long.
    const MapTestBytes fits = MapTestDependencies({std::u16string(259, u'n')});
    Array<char16_t> names;
    EXPECT_EQ(MapPathRead(u32(fits.size()), fits.data(), &names), 1u);
    EXPECT_EQ(names.Count(), 260u);
}

TEST(MapPathWrite, WritesTheCurrentSignatureAndEveryName) {
    // The literal's own closing zero follows the explicit one after bc, and the empty name this
    // makes marks the end of the list.
    const char16_t list[] = u"a\0bc\0";
    Array<u8> out;
    MapPathWrite(list, &out);
    const MapTestBytes expected = MapTestDependencies({u"a", u"bc"});
    EXPECT_EQ(MapTestBytes(out.begin(), out.end()), expected);
}

}  // namespace
