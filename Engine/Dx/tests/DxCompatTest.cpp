// The adapter tables, the vertex format codes, the declaration layouts and the texts the adapters
// give (crash section, diagnostics memory): pure functions, checked against worked cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/DxCompat.h"
#include "Os/tests/ExeTestReport.h"

namespace {

using namespace IDx9;

// The last part, 4000, lies below the 5664 to 5672 range that rows 20 and 36 match, so tests using
// this version never pick up those two rows by accident.
constexpr u64 DRIVER_4000 = DxDriverVersion(6, 14, 10, 4000);

TEST(DxCompat, AGeforceClassAdapterGetsItsRowsOnBothForms) {
    const DxCompatResult nine = DxCompatMatch(0x10DE, 0x0110, DRIVER_4000, 0, true);
    EXPECT_EQ(nine.family, 6u);
    EXPECT_EQ(nine.chipClass, 42u);
    // Rows 8, 12, 15 and 61, and the forced clip-plane bit.
    EXPECT_EQ(nine.flags, 0x1600001u);
    EXPECT_EQ(nine.valueA, 0u);
    EXPECT_EQ(nine.valueB, 0u);
    EXPECT_EQ(std::u16string(nine.vendorName), u"nvidia");

    const DxCompatResult eight = DxCompatMatch(0x10DE, 0x0110, DRIVER_4000, 0, false);
    // The high bits sit one place lower in the Direct3D 8 numbering: 0x1600000 becomes 0xB00000.
    // Bit 0 is not forced on this form, as the unknown vendor below gets flags 0 there, so here a
    // row must supply it.
    EXPECT_EQ(eight.flags, 0xB00001u);
    EXPECT_EQ(eight.valueA, 0u);
    EXPECT_EQ(eight.valueB, 0u);
}

TEST(DxCompat, ChipLookupCases) {
    const struct {
        u32 vendor, device;
        u32 family, chipClass;
    } cases[] = {
        {0x10DE, 0x0FFF, 6, 0},   // in no range: the vendor's family, class 0
        {0x12D2, 0x0019, 6, 38},  // the older vendor id of the same family
        {0x1002, 0x4337, 3, 10},  // in two ranges: the earlier row decides
        {0x1023, 0x9800, 9, 0},   // the backward range holds nothing
        {0x1023, 0x9850, 9, 0},
        {0x1023, 0x9880, 9, 0},
        {0x3D3D, 0x000A, 2, 7},
        {0x1AF4, 0x0001, 0, 0},   // a vendor of no row
    };
    // The lookup does not depend on the driver or system code passed here. Both ids go into the
    // failure message in hex, because the two expectations alone would not tell which row of the
    // table failed.
    for (const auto& c : cases) {
        const DxCompatResult r = DxCompatMatch(c.vendor, c.device, DRIVER_4000, 0, true);
        EXPECT_EQ(r.family, c.family) << std::hex << c.vendor << " " << c.device;
        EXPECT_EQ(r.chipClass, c.chipClass) << std::hex << c.vendor << " " << c.device;
    }
}

TEST(DxCompat, AnUnlistedDeviceOfAKnownVendorOnlyMeetsClassFreeRules) {
    const DxCompatResult r = DxCompatMatch(0x10DE, 0x0FFF, DRIVER_4000, 0, true);
    // Compared with class 42 above, only 0x200000 is gone, the part that needs a chip class. The
    // two values move as well, from 0 to 2.
    EXPECT_EQ(r.flags, 0x1400001u);  // rows 15 and 61
    EXPECT_EQ(r.valueA, 2u);
    EXPECT_EQ(r.valueB, 2u);
    const DxCompatResult none = DxCompatMatch(0x1AF4, 1, DRIVER_4000, 0, true);
    // With no vendor row the forced bit is all that remains, the name is empty rather than null,
    // and the Direct3D 8 form has no flag left at all.
    EXPECT_EQ(none.flags, 0x1u);
    EXPECT_EQ(std::u16string(none.vendorName), u"");
    EXPECT_EQ(DxCompatMatch(0x1AF4, 1, DRIVER_4000, 0, false).flags, 0u);
    EXPECT_EQ(DxCompatMatch(0x1AF4, 1, DRIVER_4000, 0, false).valueA, 1u);
}

TEST(DxCompat, DriverBoundsAreExclusiveAndCompareAsSixtyFourBits) {
    // The upper bound is exclusive, so 5672 matches and 5673 does not. 6.14.11.5665 has a last
    // part inside the range but a larger third part, which a comparison of the last part alone
    // would let through.
    const struct {
        u64 driver;
        bool inRange;  // rows 20 and 36: 6.14.10.5664 to below 6.14.10.5673
    } cases[] = {
        {DxDriverVersion(6, 14, 10, 5663), false}, {DxDriverVersion(6, 14, 10, 5664), true},
        {DxDriverVersion(6, 14, 10, 5672), true},  {DxDriverVersion(6, 14, 10, 5673), false},
        {DxDriverVersion(6, 14, 11, 5665), false}, {DxDriverVersion(6, 15, 0, 0), false},
    };
    for (const auto& c : cases) {
        const u32 flags = DxCompatMatch(0x10DE, 0x0300, c.driver, 0, true).flags;  // class 46
        // The two checks together demand both bits inside the range and neither outside it. With
        // the first alone, a single stray bit outside the range would go unnoticed.
        EXPECT_EQ((flags & 0x208) == 0x208, c.inRange) << std::hex << c.driver;
        EXPECT_EQ((flags & 0x208) == 0, !c.inRange) << std::hex << c.driver;
    }
}

TEST(DxCompat, TheTwoNumberingsOfIntelRulesAndSystemRows) {
    // Flags are written as the separate contributions of the rows, so that the Direct3D 8 value
    // below can be compared term by term.
    const DxCompatResult nine = DxCompatMatch(0x8086, 0x2582, DRIVER_4000, 0, true);  // class 30
    EXPECT_EQ(nine.flags, 0x80u | 0x4000040u | 0x10000000u | 0x1u);
    EXPECT_EQ(nine.valueA, 1u);
    EXPECT_EQ(std::u16string(nine.vendorName), u"intel");
    const DxCompatResult eight = DxCompatMatch(0x8086, 0x2582, DRIVER_4000, 0, false);
    // Low bits such as 0x80 and 0x40 keep their place, while 0x4000000 moves to 0x2000000 and
    // 0x10000000 to 0x8000000. The forced bit 0x1 has no counterpart here.
    EXPECT_EQ(eight.flags, 0x80u | 0x2000040u | 0x8000000u);
    // Rows 54 to 57 exist on Direct3D 9 only.
    EXPECT_EQ(DxCompatMatch(0x1AF4, 1, DRIVER_4000, 1, true).flags, 0x10801u);
    EXPECT_EQ(DxCompatMatch(0x1AF4, 1, DRIVER_4000, 1, false).flags, 0u);
    // Other rows may add flags for this vendor, so the mask isolates the bit that system code 6
    // brings.
    EXPECT_EQ(DxCompatMatch(0x10DE, 0x0FFF, DRIVER_4000, 6, true).flags & 0x2000u, 0x2000u);
}

TEST(DxCompat, SystemCodes) {
    // The whole word decides, not its low byte: 0x0006 gives 6 on Direct3D 9, but 0x0206 and
    // 0x0106 give 0, and 0x0004 and 0x5A04 give different codes. Code 6 is unknown to the Direct3D
    // 8 form, which answers 0.
    const struct {
        u32 word;
        u32 nine, eight;
    } cases[] = {{0x0106, 0, 0}, {0x0105, 5, 5}, {0x0004, 1, 1}, {0x5A04, 3, 3}, {0x0006, 6, 0}, {0x0206, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(DxCompatSystemCode(c.word, true), c.nine) << std::hex << c.word;
        EXPECT_EQ(DxCompatSystemCode(c.word, false), c.eight) << std::hex << c.word;
    }
    EXPECT_EQ(DxCompatSystemVersion(), DX_SYSTEM_VERSION_DEFAULT);
}

TEST(DxFvf, FormatCodesOnBothForms) {
    // Worked case: 0x10D is position 0x1, normal 0x4, colour 0x8 and the first coordinate set
    // 0x100, giving 0x2 + 0x10 + 0x40 + 0x100 = 0x152. The count of sets follows the highest one
    // present: 0x100 with 0x400 counts three (0x300), and 0x8000 alone counts eight (0x800).
    const struct {
        u32 format;
        u32 nine, eight;  // eight 0: refused there
    } cases[] = {
        {0x10D, 0x152, 0x152},
        {0x3 | 0x4 | 0x100, 0x8116, 0x1116},
        {0x3 | 0x4 | 0x10 | 0x100, 0x18116, 0},
        {0x41 | 0x300, 0x40202, 0},
        {0x1 | 0x100 | 0x400, 0x302, 0x302},  // a hole in the sets still counts three
        {0x1 | 0x20, 0x20002, 0},
        {0x1 | 0x8000, 0x802, 0x802},
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Dx9FvfFromVertexFormat(c.format), c.nine) << std::hex << c.format;
        // A 0 in the last column means refusal, and a refused format ends the process, so the call
        // must be left out. Format 0 is the exception: its code really is 0 and the call returns.
        if (c.eight || c.format == 0) {
            EXPECT_EQ(DxFvfFromVertexFormat(c.format), c.eight) << std::hex << c.format;
        }
    }
}

TEST(DxFvf, DirectX8Strides) {
    // 0x152 adds 12 for position, 12 for normal, 4 for colour and 8 for one coordinate pair, 36 in
    // all. 0x1116 also gives 36, with a 4-byte blend word in place of the colour, and 0x842 gives
    // 12 + 4 + 8 * 8 = 80.
    const struct {
        u32 fvf, bytes;
    } cases[] = {{0x152, 36}, {0x1116, 36}, {0x2, 12}, {0x6, 16}, {0x842, 80}, {0x40, 4}};
    for (const auto& c : cases) EXPECT_EQ(DxFvfStride(c.fvf), c.bytes) << std::hex << c.fvf;
}

using DxFvfDeathTest = testing::Test;

TEST_F(DxFvfDeathTest, ForbiddenCombinationsAndLeftoverBitsAreFailedChecks) {
    ExeTestDataDir();
    // Bit 0x40 already brings a packed normal of its own, so it cannot be combined with the plain
    // normal 0x4.
    EXPECT_EXIT(Dx9FvfFromVertexFormat(0x1 | 0x40 | 0x4), testing::ExitedWithCode(1), "");
    // Bits 0x10 and 0x40 are accepted by the Direct3D 9 form in the table above; the Direct3D 8
    // form has no code for them and refuses.
    EXPECT_EXIT(DxFvfFromVertexFormat(0x1 | 0x10), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(DxFvfFromVertexFormat(0x1 | 0x40), testing::ExitedWithCode(1), "");
    // 0x8000 is the last coordinate set, so 0x10000 is left over once every known bit has been
    // taken out.
    EXPECT_EXIT(Dx9FvfFromVertexFormat(0x1 | 0x10000), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(Dx9FvfFromVertexFormat(0x2), testing::ExitedWithCode(1), "");  // indices without position
}

// Stream and method are missing because Declaration checks them itself; they are the same for
// every element.
struct Element {
    u16 offset;
    u8 type, usage, index;
    bool operator==(const Element&) const = default;
};

std::vector<Element> Declaration(u32 fvf, u32 caps) {
    D3DVERTEXELEMENT9 e[16];
    // The returned count includes the end marker, so the real elements are the first n - 1 and the
    // marker is checked apart from them.
    const u32 n = Dx9DeclarationElements(fvf, caps, e, 16);
    std::vector<Element> out;
    for (u32 i = 0; i + 1 < n; ++i) {
        EXPECT_EQ(e[i].Stream, 0u);
        EXPECT_EQ(e[i].Method, D3DDECLMETHOD_DEFAULT);
        out.push_back({e[i].Offset, e[i].Type, e[i].Usage, e[i].UsageIndex});
    }
    EXPECT_EQ(e[n - 1].Stream, D3DDECL_END_STREAM);
    return out;
}

TEST(DxDeclaration, LayoutsOfExtendedCodes) {
    using E = Element;
    // Each offset is the sum of the sizes before it: 12 for position, 4 for the packed indices,
    // then 12 each for normal and tangent, which puts the coordinates at 40.
    EXPECT_EQ(Declaration(0x18116, 0), (std::vector<E>{{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                                                       {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0},
                                                       {16, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                                                       {28, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0},
                                                       {40, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}));
    // The packed frame takes three 4-byte elements, so the coordinates start at 12 + 3 * 4 = 24,
    // and the second set follows 8 bytes later with usage index 1.
    EXPECT_EQ(Declaration(0x40202, 0), (std::vector<E>{{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                                                       {12, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0},
                                                       {16, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0},
                                                       {20, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0},
                                                       {24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
                                                       {32, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1}}));
    // Colour after the plain frame; UBYTE4 only with the capability this back-end never derives.
    EXPECT_EQ(Declaration(0x38156, DX9_CAP_UBYTE4),
              (std::vector<E>{{0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
                              {12, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0},
                              {16, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
                              {28, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0},
                              {40, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0},
                              {52, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
                              {56, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0}}));
}

TEST(DxDeviceInfo, TheCrashSectionText) {
    char text[1024];
    // The third version part is padded to four digits (10 prints as 0010), and 0x10000000 bytes
    // are 256 units of 1 MB.
    Dx9FormatDeviceInfo(text, sizeof text, 0x10DE, 0x0110, DRIVER_4000, "X", 0x1600001, 0x10000000);
    EXPECT_STREQ(text,
                 "VendorId    = 0x10de\r\nDeviceId    = 0x0110\r\nVersion     = 6.14.0010.4000\r\n"
                 "Description = X\r\nCompat      = 0x01600001\r\nVidMem      = 256 MB\r\n");
    // Rounded to nearest in 64 bits: a full word does not wrap to 0.
    Dx9FormatDeviceInfo(text, sizeof text, 1, 1, 0, "", 0, 0xFFFFFFFF);
    EXPECT_NE(std::string(text).find("VidMem      = 4096 MB\r\n"), std::string::npos);
    // 0x7FFFF is one byte short of half a megabyte, so it must round down to 0.
    Dx9FormatDeviceInfo(text, sizeof text, 1, 1, 0, "", 0, 0x7FFFF);
    EXPECT_NE(std::string(text).find("VidMem      = 0 MB\r\n"), std::string::npos);
}

TEST(DxVideoMemory, OnlyTheLeadingDecimalNumberOfTheTextCounts) {
    // Digits are read up to the first other character and taken as megabytes whatever unit
    // follows, so "3.5 GB" yields 3 MB. 4096 MB would be 2^32 and does not fit in 32 bits, so it
    // is held at 0xFFFFFFFF; 4095 MB is the largest exact value.
    const struct {
        const char16_t* text;
        u32 bytes;
    } cases[] = {
        {u"256 MB", 0x10000000},  {u"4096 MB", 0xFFFFFFFF}, {u"8192 MB", 0xFFFFFFFF},
        {u"3.5 GB", 3u << 20},    {u"n/a", 0},              {u"", 0},
        {u"4095 MB", 0xFFF00000}, {nullptr, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Dx9VideoMemoryFromText(c.text), c.bytes);
}

}  // namespace
