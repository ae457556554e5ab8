// Adapter compatibility rules and vertex format codes, shared by both Direct3D back-ends.
// Compatibility: an adapter's vendor and device ids, the system's version word and the driver
// version are matched against built-in tables once per adapter at enumeration; the result is a
// word of compatibility flags (a different numbering on each back-end), two values and a vendor
// name. It is not the capability word: that one is derived from the caps (Dx9Enum, DxEnum).
// Vertex formats: the renderer's vertex format code turned into a flexible vertex format code.
#pragma once
#include "Base/rtl/Types.h"

// ---- Compatibility ----------------------------------------------------------------------------
inline constexpr u32 DX_CHIP_ROWS = 129;
inline constexpr u32 DX_CLASS_ROWS = 34;
inline constexpr u32 DX9_RULE_ROWS = 62;
inline constexpr u32 DX8_RULE_ROWS = 58;
inline constexpr u32 DX_VENDOR_NAME_CHARS = 32;  // the adapter record's family name, terminator included

// Flags every Direct3D 9 adapter gets: this back-end keeps clip planes without sending them.
inline constexpr u32 DX9_COMPAT_CLIP_FOLD = 0x1;
// Defaults of values A and B before the class table.
inline constexpr u32 DX9_COMPAT_VALUE_DEFAULT = 2;
inline constexpr u32 DX8_COMPAT_VALUE_DEFAULT = 1;
// The system version word the platform reports (6.1: major in the low byte, minor in the high).
inline constexpr u32 DX_SYSTEM_VERSION_DEFAULT = 0x0106;

// Direct3D 9 numbering of the compatibility bits this step acts on.
inline constexpr u32 DX9_COMPAT_NO_ANISOTROPY = 0x10;
inline constexpr u32 DX9_COMPAT_FORCE_VS = 0x40;  // also set with DX9_COMPAT_VS11
inline constexpr u32 DX9_COMPAT_NO_MULTISAMPLE = 0x200;
inline constexpr u32 DX9_COMPAT_NO_PS11 = 0x800;
inline constexpr u32 DX9_COMPAT_NO_VS = 0x10000;
inline constexpr u32 DX9_COMPAT_FAMILY_FLAG = 0x400000;  // opcode 7's flag is its absence
inline constexpr u32 DX9_COMPAT_VS11 = 0x4000000;
inline constexpr u32 DX9_COMPAT_MEMORY_16MB = 0x8000000;
inline constexpr u32 DX9_COMPAT_MEMORY_64MB = 0x10000000;
// Direct3D 8 numbering: equal up to 0x1000, one bit lower from 0x4000 up (0x2000 has no twin).
inline constexpr u32 DX8_COMPAT_NO_ANISOTROPY = 0x10;
inline constexpr u32 DX8_COMPAT_FORCE_VS = 0x40;
inline constexpr u32 DX8_COMPAT_NO_MULTISAMPLE = 0x200;
inline constexpr u32 DX8_COMPAT_NO_PS11 = 0x800;
inline constexpr u32 DX8_COMPAT_NO_VS = 0x8000;
inline constexpr u32 DX8_COMPAT_NO_WINDOWED = 0x20000;
inline constexpr u32 DX8_COMPAT_FAMILY_FLAG = 0x200000;
inline constexpr u32 DX8_COMPAT_VS11 = 0x2000000;
inline constexpr u32 DX8_COMPAT_MEMORY_16MB = 0x4000000;
inline constexpr u32 DX8_COMPAT_MEMORY_64MB = 0x8000000;

// What the tables give for one adapter.
struct DxCompatResult {
    u32 flags;
    u32 valueA, valueB;
    u32 family;     // 0: a vendor of no chip row
    u32 chipClass;  // 0: no row of the vendor holds the device
    const char16_t* vendorName;  // "" when the family has none
};

// The system code of a version word (major in the low byte, minor in the high); 0 when not listed.
u32 DxCompatSystemCode(u32 versionWord, bool dx9);
// The tables' answer (the Direct3D 9 form forces DX9_COMPAT_CLIP_FOLD).
DxCompatResult DxCompatMatch(u32 vendorId, u32 deviceId, u64 driverVersion, u32 systemCode, bool dx9);
// The system version word the rules read (tests inject one; 0 restores the platform's).
void DxCompatSetSystemVersion(u32 versionWord);
u32 DxCompatSystemVersion();

// A driver version product.version.subversion.build as the identification reports it.
constexpr u64 DxDriverVersion(u32 product, u32 version, u32 subversion, u32 build) {
    return static_cast<u64>(product) << 48 | static_cast<u64>(version) << 32 | static_cast<u64>(subversion) << 16 |
           build;
}

// ---- Vertex formats ----------------------------------------------------------------------------
// Renderer vertex format bits.
inline constexpr u32 DX_VF_POSITION = 0x1;
inline constexpr u32 DX_VF_BONES = 0x2;  // with DX_VF_POSITION
inline constexpr u32 DX_VF_NORMAL = 0x4;
inline constexpr u32 DX_VF_DIFFUSE = 0x8;
inline constexpr u32 DX_VF_TANGENT = 0x10;
inline constexpr u32 DX_VF_BINORMAL = 0x20;
inline constexpr u32 DX_VF_PACKED_FRAME = 0x40;
inline constexpr u32 DX_VF_TEXTURE_SETS = 0xFF00;
// Flexible vertex format bits.
inline constexpr u32 DX_FVF_XYZ = 0x2;
inline constexpr u32 DX_FVF_XYZB1 = 0x6;
inline constexpr u32 DX_FVF_POSITION_MASK = 0x400E;
inline constexpr u32 DX_FVF_NORMAL = 0x10;
inline constexpr u32 DX_FVF_DIFFUSE = 0x40;
inline constexpr u32 DX_FVF_TEXCOUNT_MASK = 0xF00;
inline constexpr u32 DX_FVF_LASTBETA_UBYTE4 = 0x1000;
inline constexpr u32 DX_FVF_LASTBETA_D3DCOLOR = 0x8000;
// The Direct3D 9 extension bits: vertex declarations instead of SetFVF.
inline constexpr u32 DX9_FVF_TANGENT = 0x10000;
inline constexpr u32 DX9_FVF_BINORMAL = 0x20000;
inline constexpr u32 DX9_FVF_PACKED_FRAME = 0x40000;
inline constexpr u32 DX9_FVF_EXTENSIONS = 0x70000;

// Codes come from the program (model files are validated before): a forbidden combination or an
// unknown bit is a failed check.
u32 Dx9FvfFromVertexFormat(u32 format);
u32 DxFvfFromVertexFormat(u32 format);
// Bytes per vertex of a Direct3D 8 code.
u32 DxFvfStride(u32 fvf);
