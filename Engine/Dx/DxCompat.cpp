/*
 * Turns an adapter's identity into compatibility flags, two values and a vendor name through
 * constant tables, and turns renderer vertex format codes into flexible vertex format codes. In a
 * match each step feeds the next: the device ids give a family and chip class, these select the
 * rules together with driver version and system code, and then the class gives the values and the
 * family the name. The system code is an argument, so a caller derives it from the version word
 * beforehand. Both back-ends share the tables, and a dx9 argument picks the column. The injected
 * version word is the only state that changes.
 */
#include "Engine/Dx/DxCompat.h"

#include "Base/rtl/EdError.h"

namespace {

// One range of device ids of a vendor, with both ends included. The family is shared by all rows
// of a vendor, while the class is the finer key that rules and values use.
struct ChipRow {
    u16 vendor, first, last;
    u8 family, chipClass;
};

// PCI vendor ids. Two of them, VNV_OLD and VNV, lead to the same family, so rules are written
// against the family and not against the vendor id.
constexpr u16 V3DFX = 0x121A, V3DLABS = 0x3D3D, VATI = 0x1002, VINTEL = 0x8086, VMATROX = 0x102B, VNV_OLD = 0x12D2,
              VNV = 0x10DE, VS3 = 0x5333, VSIS = 0x1039, VTRIDENT = 0x1023;
// Family numbers are local keys that join the chip, rule and name tables. Zero must stay unused
// here: it means an unknown vendor in a result and any family in a rule.
constexpr u8 F3DFX = 1, F3DLABS = 2, FATI = 3, FINTEL = 4, FMATROX = 5, FNV = 6, FS3 = 7, FSIS = 8, FTRIDENT = 9;

// Order matters: the first row of the vendor whose range holds the device gives the class.
constexpr ChipRow CHIPS[] = {
    {V3DFX, 0x0003, 0x0004, F3DFX, 1}, {V3DFX, 0x0005, 0x0005, F3DFX, 2}, {V3DFX, 0x0007, 0x0007, F3DFX, 3},
    {V3DFX, 0x0009, 0x0009, F3DFX, 4},
    {V3DLABS, 0x0004, 0x0005, F3DLABS, 5}, {V3DLABS, 0x1004, 0x1004, F3DLABS, 5},
    {V3DLABS, 0x0007, 0x0007, F3DLABS, 6}, {V3DLABS, 0x0009, 0x0009, F3DLABS, 6},
    {V3DLABS, 0x0100, 0x0100, F3DLABS, 6}, {V3DLABS, 0x0301, 0x0301, F3DLABS, 6},
    {V3DLABS, 0x3D04, 0x3D07, F3DLABS, 6}, {V3DLABS, 0x000A, 0x000A, F3DLABS, 7},
    {VATI, 0x4742, 0x4750, FATI, 8}, {VATI, 0x4C47, 0x4C54, FATI, 8}, {VATI, 0x5041, 0x5058, FATI, 9},
    {VATI, 0x5245, 0x534E, FATI, 9}, {VATI, 0x4C46, 0x4C46, FATI, 9}, {VATI, 0x4335, 0x4337, FATI, 10},
    {VATI, 0x4337, 0x4337, FATI, 11}, {VATI, 0x4C59, 0x4C5A, FATI, 11}, {VATI, 0x4C57, 0x4C57, FATI, 12},
    {VATI, 0x4237, 0x4237, FATI, 13}, {VATI, 0x4437, 0x4437, FATI, 13}, {VATI, 0x5159, 0x515A, FATI, 13},
    {VATI, 0xCAB3, 0xCAB3, FATI, 13}, {VATI, 0x5144, 0x5144, FATI, 14}, {VATI, 0x5157, 0x5157, FATI, 15},
    {VATI, 0x4242, 0x4242, FATI, 16}, {VATI, 0x5148, 0x5155, FATI, 16}, {VATI, 0x4966, 0x496F, FATI, 17},
    {VATI, 0x4C64, 0x4C64, FATI, 17}, {VATI, 0x4C66, 0x4C66, FATI, 17}, {VATI, 0x4C67, 0x4C6F, FATI, 17},
    {VATI, 0x514D, 0x516D, FATI, 18}, {VATI, 0x5833, 0x5838, FATI, 18}, {VATI, 0x7834, 0x7834, FATI, 18},
    {VATI, 0x5960, 0x5964, FATI, 19}, {VATI, 0x5940, 0x5942, FATI, 19}, {VATI, 0x5D44, 0x5D44, FATI, 19},
    {VATI, 0x5C41, 0x5C41, FATI, 19}, {VATI, 0x5C43, 0x5C43, FATI, 19}, {VATI, 0x5C61, 0x5C63, FATI, 19},
    {VATI, 0x4150, 0x4152, FATI, 20}, {VATI, 0x4E44, 0x4E45, FATI, 21}, {VATI, 0x4E64, 0x4E65, FATI, 21},
    {VATI, 0x4E50, 0x4E50, FATI, 21}, {VATI, 0x4148, 0x4148, FATI, 22}, {VATI, 0x4168, 0x4168, FATI, 22},
    {VATI, 0x4E48, 0x4E49, FATI, 22}, {VATI, 0x4E4A, 0x4E4B, FATI, 22}, {VATI, 0x4E68, 0x4E6B, FATI, 22},
    {VATI, 0x5B60, 0x5B60, FATI, 23}, {VATI, 0x5B70, 0x5B70, FATI, 23}, {VATI, 0x5B64, 0x5B64, FATI, 23},
    {VATI, 0x5B74, 0x5B74, FATI, 23}, {VATI, 0x3E50, 0x3E50, FATI, 24}, {VATI, 0x3E70, 0x3E70, FATI, 24},
    {VATI, 0x3E54, 0x3E54, FATI, 24}, {VATI, 0x3E74, 0x3E74, FATI, 24}, {VATI, 0x4A48, 0x4A4E, FATI, 25},
    {VATI, 0x4A68, 0x4A6E, FATI, 25}, {VATI, 0x5548, 0x5554, FATI, 25}, {VATI, 0x5568, 0x5568, FATI, 25},
    {VINTEL, 0x7800, 0x7800, FINTEL, 26}, {VINTEL, 0x7120, 0x712A, FINTEL, 27}, {VINTEL, 0x1132, 0x1132, FINTEL, 28},
    {VINTEL, 0x2562, 0x2562, FINTEL, 29}, {VINTEL, 0x2582, 0x2582, FINTEL, 30}, {VINTEL, 0x2782, 0x2782, FINTEL, 30},
    {VINTEL, 0x2592, 0x2592, FINTEL, 30}, {VINTEL, 0x2792, 0x2792, FINTEL, 30}, {VINTEL, 0x2772, 0x2772, FINTEL, 31},
    {VINTEL, 0x2776, 0x2776, FINTEL, 31}, {VINTEL, 0x27A2, 0x27A2, FINTEL, 31}, {VINTEL, 0x27A6, 0x27A6, FINTEL, 31},
    {VINTEL, 0x2972, 0x2973, FINTEL, 31}, {VINTEL, 0x29A2, 0x29A3, FINTEL, 32}, {VINTEL, 0x2A02, 0x2A03, FINTEL, 32},
    {VINTEL, 0x2992, 0x2993, FINTEL, 32},
    {VMATROX, 0x1000, 0x1001, FMATROX, 33}, {VMATROX, 0x0520, 0x0521, FMATROX, 34},
    {VMATROX, 0x0525, 0x0525, FMATROX, 35}, {VMATROX, 0x1525, 0x1525, FMATROX, 36},
    {VMATROX, 0x1527, 0x1527, FMATROX, 37}, {VMATROX, 0x2527, 0x2527, FMATROX, 37},
    {VNV_OLD, 0x0018, 0x0019, FNV, 38},
    {VNV, 0x0020, 0x0020, FNV, 39}, {VNV, 0x0028, 0x002D, FNV, 40}, {VNV, 0x00A0, 0x00A0, FNV, 40},
    {VNV, 0x002E, 0x002F, FNV, 40}, {VNV, 0x0100, 0x010F, FNV, 41}, {VNV, 0x0110, 0x011F, FNV, 42},
    {VNV, 0x0150, 0x015F, FNV, 42}, {VNV, 0x0170, 0x0173, FNV, 42}, {VNV, 0x0174, 0x017C, FNV, 45},
    {VNV, 0x0180, 0x018F, FNV, 42}, {VNV, 0x0200, 0x020F, FNV, 43}, {VNV, 0x0250, 0x025F, FNV, 44},
    {VNV, 0x0280, 0x028F, FNV, 44}, {VNV, 0x0300, 0x030F, FNV, 46}, {VNV, 0x0310, 0x031F, FNV, 46},
    {VNV, 0x0321, 0x0324, FNV, 47}, {VNV, 0x0330, 0x0338, FNV, 46}, {VNV, 0x0341, 0x0343, FNV, 46},
    {VNV, 0x031A, 0x031B, FNV, 48}, {VNV, 0x0324, 0x032C, FNV, 48}, {VNV, 0x014F, 0x014F, FNV, 49},
    {VNV, 0x0221, 0x0221, FNV, 49}, {VNV, 0x00F3, 0x00F3, FNV, 49}, {VNV, 0x0161, 0x0162, FNV, 49},
    {VNV, 0x0167, 0x0167, FNV, 49}, {VNV, 0x0164, 0x0164, FNV, 49}, {VNV, 0x00F1, 0x00F2, FNV, 50},
    {VNV, 0x0140, 0x0148, FNV, 50}, {VNV, 0x0040, 0x004E, FNV, 51}, {VNV, 0x00F0, 0x00F0, FNV, 51},
    {VNV, 0x00F9, 0x00F9, FNV, 51}, {VNV, 0x00C0, 0x00C1, FNV, 51}, {VNV, 0x00C2, 0x00C2, FNV, 51},
    {VNV, 0x00C8, 0x00C8, FNV, 51}, {VNV, 0x00C9, 0x00C9, FNV, 51}, {VNV, 0x0091, 0x0092, FNV, 52},
    {VNV, 0x0099, 0x0099, FNV, 52},
    {VS3, 0x8A20, 0x8A21, FS3, 53}, {VS3, 0x8A22, 0x8A23, FS3, 54}, {VS3, 0x8C10, 0x8C12, FS3, 54},
    {VS3, 0x9102, 0x9102, FS3, 55},
    {VSIS, 0x6300, 0x6300, FSIS, 56},
    // First above last: the row holds no device, but still names the family.
    {VTRIDENT, 0x9880, 0x9800, FTRIDENT, 57},
};
// The header publishes the row count, so adding or removing a row must change DX_CHIP_ROWS as well
// or the build stops here.
static_assert(sizeof CHIPS / sizeof CHIPS[0] == DX_CHIP_ROWS);

// Maps a version word to the small code that rules compare with. The word has the major number in
// its low byte, so 0x0105 is 5.1 and gives code 5, and 0x5A04 is 4.90 and gives code 3.
struct SystemRow {
    u16 version;
    u8 code;
};
// The last row is known to Direct3D 9 only.
constexpr SystemRow SYSTEMS[] = {{0x0004, 1}, {0x0A04, 2}, {0x5A04, 3}, {0x0005, 4}, {0x0105, 5}, {0x0006, 6}};
// Cuts the search before the sixth row, so version 6.0 has code 6 on Direct3D 9 but 0 on Direct3D
// 8. A new row placed before the last one must raise this count too.
constexpr u32 DX8_SYSTEM_ROWS = 5;

// Range ends for rules that do not depend on the driver. As the upper bound is exclusive, a
// version word of all ones matches no rule.
constexpr u64 ALL_LOW = 0, ALL_HIGH = ~u64{0};
// Short form for the rule table. The four parts are packed 16 bits each with the product on top,
// so plain integer comparison orders versions by product, version, subversion and build. The parts
// are not masked, so each must stay below 65536.
constexpr u64 V(u32 a, u32 b, u32 c, u32 d) { return DxDriverVersion(a, b, c, d); }

// A zero in family, chipClass or system means that the field is not tested. The fields that are
// set must all match, and the driver version must lie in the range, before the row gives its
// flags.
struct RuleRow {
    u8 family, chipClass, system;
    u64 low, bound;  // low <= version < bound
    u32 flags9, flags8;  // flags8 0: a row Direct3D 8 lacks
};
// Every matching row adds its flags, so order has no effect on the result. For example, FNV class
// 41 with driver 6.14.10.5670 and system code 0 on Direct3D 9 matches rows 7, 11, 15, 36 and 61:
// 0x200000, 0x1, 0x1000000, 0x200 and 0x400000 combine to 0x1600201.
constexpr RuleRow RULES[] = {
    {FATI, 8, 0, ALL_LOW, ALL_HIGH, 0x8000, 0x4000},                                  // 0
    {FATI, 9, 0, ALL_LOW, ALL_HIGH, 0x8000, 0x4000},                                  // 1
    {FNV, 38, 0, ALL_LOW, ALL_HIGH, 0x20, 0x20},                                      // 2
    {FNV, 0, 0, ALL_LOW, V(6, 0, 0, 0), 0x4000, 0x2000},                              // 3
    {FNV, 0, 0, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100, 0x100},                  // 4
    {FNV, 0, 0, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100, 0x100},                  // 5
    {FNV, 0, 0, ALL_LOW, V(6, 13, 10, 4072), 0x800000, 0x400000},                     // 6
    {FNV, 41, 0, ALL_LOW, ALL_HIGH, 0x200000, 0x100000},                              // 7
    {FNV, 42, 0, ALL_LOW, ALL_HIGH, 0x200000, 0x100000},                              // 8
    {FNV, 43, 0, ALL_LOW, ALL_HIGH, 0x200000, 0x100000},                              // 9
    {FNV, 43, 0, ALL_LOW, ALL_HIGH, 0x400, 0x400},                                    // 10
    {FNV, 41, 0, ALL_LOW, ALL_HIGH, 0x1, 0x1},                                        // 11
    {FNV, 42, 0, ALL_LOW, ALL_HIGH, 0x1, 0x1},                                        // 12
    {FNV, 43, 0, ALL_LOW, ALL_HIGH, 0x1, 0x1},                                        // 13
    {FNV, 44, 0, ALL_LOW, ALL_HIGH, 0x1, 0x1},                                        // 14
    {FNV, 0, 0, ALL_LOW, ALL_HIGH, 0x1000000, 0x800000},                              // 15
    {FATI, 13, 0, ALL_LOW, ALL_HIGH, 0x10, 0x10},                                     // 16
    {FATI, 14, 0, ALL_LOW, ALL_HIGH, 0x10, 0x10},                                     // 17
    {FATI, 15, 0, ALL_LOW, ALL_HIGH, 0x10, 0x10},                                     // 18
    {FNV, 46, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8, 0x8},                   // 19
    {FNV, 46, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8, 0x8},                   // 20
    {FNV, 47, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8, 0x8},                   // 21
    {FNV, 47, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8, 0x8},                   // 22
    {FNV, 48, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8, 0x8},                   // 23
    {FNV, 48, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8, 0x8},                   // 24
    {FINTEL, 0, 0, ALL_LOW, ALL_HIGH, 0x80, 0x80},                                    // 25
    {FNV, 0, 2, ALL_LOW, ALL_HIGH, 0x2, 0x2},                                         // 26
    {FNV, 0, 3, ALL_LOW, ALL_HIGH, 0x2, 0x2},                                         // 27
    {FATI, 13, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40, 0x40},                // 28
    {FATI, 13, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40, 0x40},                // 29
    {FATI, 10, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40, 0x40},                // 30
    {FATI, 10, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40, 0x40},                // 31
    {FINTEL, 27, 0, ALL_LOW, ALL_HIGH, 0x1000, 0x1000},                               // 32
    {FNV, 39, 0, ALL_LOW, ALL_HIGH, 0x1000, 0x1000},                                  // 33
    {FNV, 40, 0, ALL_LOW, ALL_HIGH, 0x1000, 0x1000},                                  // 34
    {FNV, 0, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x200, 0x200},                // 35
    {FNV, 0, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x200, 0x200},                // 36
    {FATI, 16, 0, ALL_LOW, ALL_HIGH, 0x20000, 0x10000},                               // 37
    {FATI, 17, 0, ALL_LOW, ALL_HIGH, 0x20000, 0x10000},                               // 38
    {FATI, 18, 0, ALL_LOW, ALL_HIGH, 0x20000, 0x10000},                               // 39
    {FATI, 19, 0, ALL_LOW, ALL_HIGH, 0x20000, 0x10000},                               // 40
    {FINTEL, 30, 0, ALL_LOW, ALL_HIGH, 0x4000040, 0x2000040},                         // 41
    {FINTEL, 31, 0, ALL_LOW, ALL_HIGH, 0x4000040, 0x2000040},                         // 42
    {FINTEL, 32, 0, ALL_LOW, ALL_HIGH, 0x4000040, 0x2000040},                         // 43
    {FINTEL, 26, 0, ALL_LOW, ALL_HIGH, 0x8000000, 0x4000000},                         // 44
    {FINTEL, 27, 0, ALL_LOW, ALL_HIGH, 0x8000000, 0x4000000},                         // 45
    {FINTEL, 28, 0, ALL_LOW, ALL_HIGH, 0x8000000, 0x4000000},                         // 46
    {FINTEL, 29, 0, ALL_LOW, ALL_HIGH, 0x8000000, 0x4000000},                         // 47
    {FINTEL, 30, 0, ALL_LOW, ALL_HIGH, 0x10000000, 0x8000000},                        // 48
    {FINTEL, 31, 0, ALL_LOW, ALL_HIGH, 0x10000000, 0x8000000},                        // 49
    {FINTEL, 32, 0, ALL_LOW, ALL_HIGH, 0x10000000, 0x8000000},                        // 50
    {FATI, 0, 1, V(4, 14, 1, 512), ALL_HIGH, 0x10800, 0x8800},                        // 51
    {FATI, 0, 2, V(4, 14, 1, 512), ALL_HIGH, 0x10800, 0x8800},                        // 52
    {FATI, 0, 3, V(4, 14, 1, 512), ALL_HIGH, 0x10800, 0x8800},                        // 53
    {0, 0, 1, ALL_LOW, ALL_HIGH, 0x10800, 0},                                         // 54
    {0, 0, 2, ALL_LOW, ALL_HIGH, 0x10800, 0},                                         // 55
    {0, 0, 3, ALL_LOW, ALL_HIGH, 0x10800, 0},                                         // 56
    {FNV, 0, 6, ALL_LOW, ALL_HIGH, 0x2000, 0},                                        // 57
    {FATI, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x400000, 0x200000},            // 58
    {FATI, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x400000, 0x200000},            // 59
    {FNV, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x400000, 0x200000},             // 60
    {FNV, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x400000, 0x200000},             // 61
};
static_assert(sizeof RULES / sizeof RULES[0] == DX9_RULE_ROWS);

// Counts the rows that have a Direct3D 8 flag word. Rows 54 to 57 have none, so 62 rows leave 58.
// Being constexpr, it lets the assertion below check the count while compiling.
constexpr u32 CountDx8Rules() {
    u32 n = 0;
    for (const RuleRow& r : RULES) n += r.flags8 != 0;
    return n;
}
static_assert(CountDx8Rules() == DX8_RULE_ROWS);

// The two values for a chip class, replacing the back-end's defaults. A class without a row, such
// as 12, keeps the defaults: 2 and 2 on Direct3D 9, 1 and 1 on Direct3D 8.
struct ClassRow {
    u8 chipClass, valueA, valueB;
};
constexpr ClassRow CLASSES[] = {
    {13, 1, 0}, {14, 1, 0}, {15, 1, 0}, {16, 1, 1}, {17, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1},
    {23, 1, 1}, {24, 1, 1}, {25, 2, 2}, {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0}, {30, 1, 1}, {31, 1, 1},
    {32, 1, 1}, {38, 0, 0}, {39, 0, 0}, {40, 0, 0}, {41, 0, 0}, {42, 0, 0}, {43, 1, 1}, {44, 1, 1}, {45, 0, 1},
    {46, 1, 1}, {47, 0, 1}, {48, 0, 1}, {49, 1, 1}, {50, 2, 2}, {51, 2, 2}, {52, 2, 2},
};
static_assert(sizeof CLASSES / sizeof CLASSES[0] == DX_CLASS_ROWS);

// Families without a row here, F3DFX, FS3 and FTRIDENT, get the empty name. The header gives the
// adapter record 32 characters including the terminator, so a new name must fit in 31.
struct NameRow {
    u8 family;
    const char16_t* name;
};
constexpr NameRow NAMES[] = {{F3DLABS, u"3dlabs"}, {FATI, u"ati"},    {FINTEL, u"intel"},
                             {FMATROX, u"matrox"}, {FNV, u"nvidia"}, {FSIS, u"sis"}};

u32 s_systemVersion;  // 0: the platform's

}  // namespace

void DxCompatSetSystemVersion(u32 versionWord) { s_systemVersion = versionWord; }
// Zero marks that nothing was injected, so a version word of 0 cannot itself be simulated. The
// default 0x0106 (6.1) is in no system row and therefore yields system code 0.
u32 DxCompatSystemVersion() { return s_systemVersion ? s_systemVersion : DX_SYSTEM_VERSION_DEFAULT; }

// Looks at the low 16 bits only, so anything the caller leaves in the upper half of the word is
// ignored.
u32 DxCompatSystemCode(u32 versionWord, bool dx9) {
    const u32 rows = dx9 ? sizeof SYSTEMS / sizeof SYSTEMS[0] : DX8_SYSTEM_ROWS;
    for (u32 i = 0; i < rows; ++i)
        if (SYSTEMS[i].version == (versionWord & 0xFFFF)) return SYSTEMS[i].code;
    // Code 0 equals no rule's nonzero system field, so an unlisted system gets just the rules that
    // leave the system open.
    return 0;
}

// Runs the four lookups in a fixed order, since the rules need the family and class that the chip
// table sets and the values and name depend on them too. It reads nothing but its arguments and
// constant tables, so equal arguments give equal results.
DxCompatResult DxCompatMatch(u32 vendorId, u32 deviceId, u64 driverVersion, u32 systemCode, bool dx9) {
    DxCompatResult r = {};
    r.valueA = r.valueB = dx9 ? DX9_COMPAT_VALUE_DEFAULT : DX8_COMPAT_VALUE_DEFAULT;
    // Set up front so that the pointer is never null, even for an unknown vendor. The names are
    // literals with static lifetime, so the caller has nothing to free.
    r.vendorName = u"";
    for (const ChipRow& c : CHIPS) {
        if (c.vendor != vendorId) continue;
        // Set before the range test on purpose: an unlisted device of a known vendor still gets
        // its family, and with it the family-wide rules and the name, while its class stays 0.
        r.family = c.family;
        if (c.first <= deviceId && deviceId <= c.last) {
            r.chipClass = c.chipClass;
            // Ranges overlap, so the search must stop at the first hit. Device 0x0324 of VNV lies
            // in the rows for class 47 and class 48 and gets 47, because that row comes first.
            break;
        }
    }
    for (const RuleRow& rule : RULES) {
        const u32 flags = dx9 ? rule.flags9 : rule.flags8;
        // Skips the rows that the chosen back-end lacks.
        if (!flags) continue;
        // An adapter of an unknown vendor has family 0 and passes only rows that leave the family
        // open, which are rows 54 to 56. These have no Direct3D 8 flags, so there such an adapter
        // ends with no flags at all.
        if (rule.family && rule.family != r.family) continue;
        // A device without a class passes just the rows that leave the class open.
        if (rule.chipClass && rule.chipClass != r.chipClass) continue;
        if (rule.system && rule.system != systemCode) continue;
        // The lower end is included and the upper is not. Row 4 runs from 4.13.1.1240 to
        // 4.13.1.1241 and so hits exactly one build.
        if (driverVersion < rule.low || driverVersion >= rule.bound) continue;
        r.flags |= flags;
    }
    // Applied after the rules and independent of them, so it is present even when no row matched.
    if (dx9) r.flags |= DX9_COMPAT_CLIP_FOLD;
    for (const ClassRow& c : CLASSES)
        if (c.chipClass == r.chipClass && r.chipClass) {
            // Each class has at most one row, so the defaults are overwritten once and the loop
            // needs no early exit. VNV device 0x0174 has class 45 and ends with 0 and 1.
            r.valueA = c.valueA;
            r.valueB = c.valueB;
        }
    for (const NameRow& n : NAMES)
        if (n.family == r.family) r.vendorName = n.name;
    return r;
}

// ---- Vertex formats ----

namespace {

// Maps a group of renderer bits to the code for each back-end. The whole group must be present for
// the row to apply.
struct FvfPair {
    u32 format;
    u32 fvf9, fvf8;  // fvf8 0: refused on Direct3D 8
};
// The row with position and bones must stay ahead of the one with position alone. A match clears
// its bits, so the plain row would otherwise take the position and leave the bones bit over, which
// fails the final check.
constexpr FvfPair FVF_PAIRS[] = {
    {DX_VF_POSITION | DX_VF_BONES, DX_FVF_XYZB1 | DX_FVF_LASTBETA_D3DCOLOR, DX_FVF_XYZB1 | DX_FVF_LASTBETA_UBYTE4},
    {DX_VF_POSITION, DX_FVF_XYZ, DX_FVF_XYZ},
    {DX_VF_NORMAL, DX_FVF_NORMAL, DX_FVF_NORMAL},
    {DX_VF_TANGENT, DX9_FVF_TANGENT, 0},
    {DX_VF_BINORMAL, DX9_FVF_BINORMAL, 0},
    {DX_VF_DIFFUSE, DX_FVF_DIFFUSE, DX_FVF_DIFFUSE},
    {DX_VF_PACKED_FRAME, DX9_FVF_PACKED_FRAME, 0},
};

// Moves bits from the format to the result and clears each one it has handled, so whatever is left
// at the end is unknown. Format 0x107 on Direct3D 8 gives 0x100 for one texture set, 0x1006 for
// position with bones and 0x10 for the normal, together 0x1116.
u32 FvfFromFormat(u32 format, bool dx9) {
    if (format & DX_VF_PACKED_FRAME)
        ASSERT_MSG(!(format & (DX_VF_NORMAL | DX_VF_TANGENT | DX_VF_BINORMAL)), "packed frame with a plain frame");
    if (!dx9) ASSERT_MSG(!(format & (DX_VF_TANGENT | DX_VF_BINORMAL | DX_VF_PACKED_FRAME)), "tangent frame on Direct3D 8");
    u32 fvf = 0;
    // The guard is needed because __builtin_clz has no defined result for zero.
    if (format & DX_VF_TEXTURE_SETS) {
        // The highest set bit counts: a hole in the field still counts its sets.
        const u32 highest = 31 - static_cast<u32>(__builtin_clz(format & DX_VF_TEXTURE_SETS));
        // Bits 8 to 15 become a count of 1 to 8 in the code's texture count field. With 0x0500 the
        // highest bit is 10, so the count is 3 and the field reads 0x300.
        fvf |= (highest - 7) << 8;
        format &= ~DX_VF_TEXTURE_SETS;
    }
    for (const FvfPair& p : FVF_PAIRS)
        if ((format & p.format) == p.format) {
            fvf |= dx9 ? p.fvf9 : p.fvf8;
            format &= ~p.format;
        }
    // Also catches the bones bit without the position bit, since no row takes it alone.
    ASSERT_MSG(format == 0, "unknown vertex format bits");
    return fvf;
}

}  // namespace

u32 Dx9FvfFromVertexFormat(u32 format) { return FvfFromFormat(format, true); }
u32 DxFvfFromVertexFormat(u32 format) { return FvfFromFormat(format, false); }

// Adds up the sizes of the parts it knows, taking every texture set as two floats. Code 0x1116
// gives 12 for the position, 4 for the bone indices, 12 for the normal and 8 for one set, 36 bytes
// in all.
u32 DxFvfStride(u32 fvf) {
    u32 bytes = 0;
    const u32 position = fvf & DX_FVF_POSITION_MASK & ~DX_FVF_LASTBETA_UBYTE4;
    if ((position & DX_FVF_XYZ) == DX_FVF_XYZ) bytes += 12;
    // The XYZB1 code contains the XYZ bit, so such a vertex passes both tests and gets 12 + 4
    // bytes.
    if ((position & DX_FVF_XYZB1) == DX_FVF_XYZB1) bytes += 4;
    if (fvf & DX_FVF_NORMAL) bytes += 12;
    if (fvf & DX_FVF_DIFFUSE) bytes += 4;
    bytes += 8 * ((fvf & DX_FVF_TEXCOUNT_MASK) >> 8);
    return bytes;
}
