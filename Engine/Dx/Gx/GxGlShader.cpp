/*
 * Turns vertex shader 1.1 words into linked OpenGL programs and feeds them the vertices of a draw.
 * Prepare translates, compiles and test-links code once and stores it in m_programs; a device then
 * holds only an index into that list. At a draw, Takes tells whether the device's shader applies,
 * Begin binds the program, uploads uniforms and points the attribute arrays at the vertices, and
 * End switches those arrays off again before the next Begin. Declared shader inputs and vertex
 * elements meet through SlotOf, which gives both the same attribute number for the same usage.
 * Constant uploads are skipped by comparing a generation number drawn from one counter shared by
 * the devices.
 */
#include "Engine/Dx/Gx/GxGlShader.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Engine/Dx/Gx/GxGlSlots.h"
#include "Engine/Dx/Gx/GxGlTypes.h"
#include "Engine/Dx/Gx/GxShaderCode.h"

namespace {

constexpr GLenum GL_MAX_VERTEX_ATTRIBS = 0x8869;
constexpr GLenum GL_SHORT = 0x1402;
constexpr GLenum GL_HALF_FLOAT = 0x140B;

// Usages without a slot in the shared table take the ones after it, where the driver has them.
constexpr u32 TANGENT_SLOT = GX_SLOT_POINT_SIZE + 1;
constexpr u32 BINORMAL_SLOT = GX_SLOT_POINT_SIZE + 2;
constexpr u32 NO_SLOT = GX_GLSL_NO_ATTRIBUTE;
// Slot sets are kept as bits of a u32, so a slot of 32 or more could not be recorded and shifting
// by it would be undefined.
constexpr u32 SLOT_BITS = 32;

// Vertex element usages and types by number.
enum : u32 {
    USAGE_POSITION = 0,
    USAGE_BLENDWEIGHT = 1,
    USAGE_BLENDINDICES = 2,
    USAGE_NORMAL = 3,
    USAGE_PSIZE = 4,
    USAGE_TEXCOORD = 5,
    USAGE_TANGENT = 6,
    USAGE_BINORMAL = 7,
    USAGE_COLOR = 10,
};
enum : u8 {
    TYPE_FLOAT1 = 0,
    TYPE_FLOAT4 = 3,
    TYPE_COLOR = 4,
    TYPE_UBYTE4 = 5,
    TYPE_SHORT2 = 6,
    TYPE_SHORT4 = 7,
    TYPE_UBYTE4N = 8,
    TYPE_SHORT2N = 9,
    TYPE_SHORT4N = 10,
    TYPE_USHORT2N = 11,
    TYPE_USHORT4N = 12,
    TYPE_FLOAT16_2 = 15,
    TYPE_FLOAT16_4 = 16,
};

// Flexible vertex format bits.
constexpr u32 FVF_POSITION_MASK = 0x400E;
constexpr u32 FVF_XYZ = 0x002;
constexpr u32 FVF_XYZRHW = 0x004;
constexpr u32 FVF_XYZB1 = 0x006;
constexpr u32 FVF_XYZB5 = 0x00E;
constexpr u32 FVF_XYZW = 0x4002;
constexpr u32 FVF_NORMAL = 0x10;
constexpr u32 FVF_PSIZE = 0x20;
constexpr u32 FVF_DIFFUSE = 0x40;
constexpr u32 FVF_SPECULAR = 0x80;
constexpr u32 FVF_TEXCOUNT_SHIFT = 8;
constexpr u32 FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr u32 FVF_LASTBETA_COLOR = 0x8000;
constexpr u32 FVF_TEXSIZE_SHIFT = 16;  // two bits per set: 0 two floats, 1 three, 2 four, 3 one

// The arguments glVertexAttribPointer needs for one element, plus its size in bytes, which Begin
// uses to check that the element ends inside the vertex.
struct Format {
    GLint size;
    GLenum type;
    bool normalised;
    u32 bytes;
};

// False for types OpenGL has no direct form of (the 10-bit packs): such elements feed nothing.
bool FormatOf(u8 type, Format* f) {
    // The float types are numbered 0 to 3 in order of size, so the count is the type plus one:
    // type 2 gives 3 floats in 12 bytes.
    if (type <= TYPE_FLOAT4) {
        *f = {type + 1, GL_FLOAT, false, 4u * (type + 1u)};
        return true;
    }
    switch (type) {
        // A Direct3D colour lies in memory as blue, green, red, alpha. GL_BGRA as the size makes
        // OpenGL swap it back to red first, and OpenGL accepts that size with unsigned bytes only
        // when they are normalised.
        case TYPE_COLOR:
            *f = {static_cast<GLint>(GL_BGRA), GL_UNSIGNED_BYTE, true, 4};
            return true;
        // Not normalised, so a byte of 255 reaches the shader as 255.0, as blend indices need; the
        // UBYTE4N form below reads the same byte as 1.0.
        case TYPE_UBYTE4:
            *f = {4, GL_UNSIGNED_BYTE, false, 4};
            return true;
        case TYPE_UBYTE4N:
            *f = {4, GL_UNSIGNED_BYTE, true, 4};
            return true;
        case TYPE_SHORT2:
            *f = {2, GL_SHORT, false, 4};
            return true;
        case TYPE_SHORT4:
            *f = {4, GL_SHORT, false, 8};
            return true;
        case TYPE_SHORT2N:
            *f = {2, GL_SHORT, true, 4};
            return true;
        case TYPE_SHORT4N:
            *f = {4, GL_SHORT, true, 8};
            return true;
        case TYPE_USHORT2N:
            *f = {2, GL_UNSIGNED_SHORT, true, 4};
            return true;
        case TYPE_USHORT4N:
            *f = {4, GL_UNSIGNED_SHORT, true, 8};
            return true;
        case TYPE_FLOAT16_2:
            *f = {2, GL_HALF_FLOAT, false, 4};
            return true;
        case TYPE_FLOAT16_4:
            *f = {4, GL_HALF_FLOAT, false, 8};
            return true;
        default:
            return false;
    }
}

// Called both for the shader's declarations and for the vertex elements of a draw, so an input and
// the data for it land on one number without being matched to each other. A change here moves both
// sides together. Usage and index pairs without a slot give NO_SLOT and are then left out.
u32 SlotOf(u32 usage, u32 index) {
    switch (usage) {
        case USAGE_POSITION:
            return index == 0 ? GX_SLOT_POSITION : NO_SLOT;
        case USAGE_COLOR:
            return index < 2 ? GX_SLOT_DIFFUSE + index : NO_SLOT;
        case USAGE_NORMAL:
            return index == 0 ? GX_SLOT_NORMAL : NO_SLOT;
        case USAGE_BLENDWEIGHT:
            return index == 0 ? GX_SLOT_BLEND_WEIGHT : NO_SLOT;
        case USAGE_BLENDINDICES:
            return index == 0 ? GX_SLOT_BLEND_INDICES : NO_SLOT;
        case USAGE_TEXCOORD:
            return index < GX_TEXCOORD_SLOTS ? GX_SLOT_TEXCOORD0 + index : NO_SLOT;
        case USAGE_PSIZE:
            return index == 0 ? GX_SLOT_POINT_SIZE : NO_SLOT;
        case USAGE_TANGENT:
            return index == 0 ? TANGENT_SLOT : NO_SLOT;
        case USAGE_BINORMAL:
            return index == 0 ? BINORMAL_SLOT : NO_SLOT;
        default:
            return NO_SLOT;
    }
}

// Stream 0 is fixed here because a flexible format describes a single stream, and Begin skips
// elements of other streams.
D3DVERTEXELEMENT9 Element(u32 offset, u8 type, u32 usage, u32 index = 0) {
    return {0, static_cast<u16>(offset), type, 0, static_cast<u8>(usage), static_cast<u8>(index)};
}

// The elements a flexible vertex format lays out, in its order.
std::vector<D3DVERTEXELEMENT9> FvfElements(u32 fvf) {
    std::vector<D3DVERTEXELEMENT9> out;
    // Running byte offset of the next field; it must grow by the full size of each field present,
    // even one that yields no element, or later fields shift. For 0x152 the position is at 0, the
    // normal at 12, the diffuse colour at 24 and one two-float texture set at 28, 36 bytes in all.
    u32 at = 0;
    const u32 position = fvf & FVF_POSITION_MASK;
    if (position == FVF_XYZW) {
        out.push_back(Element(at, TYPE_FLOAT4, USAGE_POSITION));
        at += 16;
    } else if (position == FVF_XYZ || (position >= FVF_XYZB1 && position <= FVF_XYZB5)) {
        out.push_back(Element(at, TYPE_FLOAT1 + 2, USAGE_POSITION));
        at += 12;
        // The blended position formats go up in steps of 2, one more beta each: 0x00E gives (0x00E
        // - 0x006) / 2 + 1 = 5.
        u32 betas = position == FVF_XYZ ? 0 : (position - FVF_XYZB1) / 2 + 1;
        // Either flag turns the last beta into four packed blend indices. With 5 betas that leaves
        // 4 weights at 12 to 27 and the indices at 28, so the next field starts at 32.
        const bool indices = betas && (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_COLOR));
        const u32 weights = indices ? betas - 1 : betas;
        // One element holds four weights at most; a fifth is skipped over.
        if (weights)
            out.push_back(Element(at, static_cast<u8>(TYPE_FLOAT1 + (weights < 4 ? weights : 4) - 1),
                                  USAGE_BLENDWEIGHT));
        at += 4 * weights;
        if (indices) {
            out.push_back(
                Element(at, (fvf & FVF_LASTBETA_COLOR) ? TYPE_COLOR : TYPE_UBYTE4, USAGE_BLENDINDICES));
            at += 4;
        }
    }
    if (fvf & FVF_NORMAL) {
        out.push_back(Element(at, TYPE_FLOAT1 + 2, USAGE_NORMAL));
        at += 12;
    }
    if (fvf & FVF_PSIZE) {
        out.push_back(Element(at, TYPE_FLOAT1, USAGE_PSIZE));
        at += 4;
    }
    if (fvf & FVF_DIFFUSE) {
        out.push_back(Element(at, TYPE_COLOR, USAGE_COLOR, 0));
        at += 4;
    }
    if (fvf & FVF_SPECULAR) {
        out.push_back(Element(at, TYPE_COLOR, USAGE_COLOR, 1));
        at += 4;
    }
    const u32 sets = (fvf >> FVF_TEXCOUNT_SHIFT) & 0xF;
    for (u32 i = 0; i < sets && i < GX_TEXCOORD_SLOTS; ++i) {
        static constexpr u32 FLOATS[] = {2, 3, 4, 1};
        // Two bits per set, and the codes are not in order of size: 0 is two floats, 1 three, 2
        // four and 3 one, hence the table.
        const u32 floats = FLOATS[(fvf >> (FVF_TEXSIZE_SHIFT + 2 * i)) & 3];
        out.push_back(Element(at, static_cast<u8>(TYPE_FLOAT1 + floats - 1), USAGE_TEXCOORD, i));
        at += 4 * floats;
    }
    return out;
}

}  // namespace

bool GxGlShaderText(const u32* words, u32 count, u32 constants, u32 maxSlots, std::string* out, u32* slots) {
    // Each input reads the slot of the usage it declares.
    u32 locations[GX_VS11_INPUTS];
    // An input register that no declaration names, or whose usage has no slot the driver offers,
    // keeps NO_SLOT when the code is translated.
    for (u32& l : locations) l = NO_SLOT;
    *slots = 0;
    // Starts at 1 because word 0 is the version token. The walk goes from instruction to
    // instruction, so an operand or comment word that happens to equal the end token does not stop
    // it.
    for (u32 i = 1; i < count && words[i] != GX_SHADER_END;) {
        const u32 token = words[i], op = token & 0xFFFF;
        // Words that follow the token: a comment keeps its length in 15 bits from bit 16, other
        // instructions in 4 bits from bit 24. Reading a comment the second way would land the walk
        // inside its data.
        const u32 length = op == GX_OP_COMMENT ? (token >> 16) & 0x7FFF : (token >> 24) & 0xF;
        if (op == GX_OP_DCL && length == 2 && i + 2 < count) {
            // The usage is in the low 5 bits and its index in bits 16 to 19: 0x80010005 is usage
            // 5, index 1, which is the second texture coordinate and goes to GX_SLOT_TEXCOORD0 +
            // 1.
            const u32 usage = words[i + 1] & 0x1F, index = (words[i + 1] >> 16) & 0xF;
            const u32 reg = GxTokenRegNumber(words[i + 2]);
            const u32 slot = SlotOf(usage, index);
            if (reg < GX_VS11_INPUTS && slot < maxSlots && slot < SLOT_BITS) {
                locations[reg] = slot;
                *slots |= 1u << slot;
            }
        }
        i += 1 + length;
    }
    // Distances from the position as the code wrote it, before the half-pixel shift.
    return GxShaderVs11ToGlsl(words, count, constants, locations, out) && GxGlClipAddDistances(out, "oPos");
}

// The single list of entry points: it is expanded once to declare the pointers in Calls and once
// in Start to load them, so a new function is added here only. The argument types must match
// OpenGL's, because the loader casts to them unchecked.
#define GX_GL_SHADER_ENTRIES(X)                                                                          \
    X(void, GetIntegerv, (GLenum name, GLint * out))                                                     \
    X(void, Uniform2f, (GLint location, GLfloat x, GLfloat y))                                           \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* values))                          \
    X(void, VertexAttribPointer,                                                                         \
      (GLuint index, GLint size, GLenum type, GLboolean normalised, GLsizei stride, const void* offset)) \
    X(void, EnableVertexAttribArray, (GLuint index))                                                     \
    X(void, DisableVertexAttribArray, (GLuint index))                                                    \
    X(void, VertexAttrib4f, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w))

struct GxGlShaders::Calls {
#define GX_GL_MEMBER(ret, name, args) ret(*name) args = nullptr;
    GX_GL_SHADER_ENTRIES(GX_GL_MEMBER)
#undef GX_GL_MEMBER
};

// The table of pointers is static, so it is shared by every GxGlShaders. m_gl is set only after
// all entries have loaded; on an object never started it stays null, and Prepare and Begin refuse
// to work.
bool GxGlShaders::Start(GetProc getProc, GxGlStages* stages, float pixelShift) {
    static Calls calls;
#define GX_GL_LOAD(ret, name, args)                                  \
    calls.name = reinterpret_cast<ret(*) args>(getProc("gl" #name)); \
    if (!calls.name) return false;
    GX_GL_SHADER_ENTRIES(GX_GL_LOAD)
#undef GX_GL_LOAD
    m_gl = &calls;
    m_stages = stages;
    // In pixels; Begin scales it to clip units, where the target is 2 wide and 2 high. A shift of
    // 0.5 on an 800 x 600 target becomes 0.00125 in x and, less the edge nudge, about -0.00165 in
    // y.
    m_pixelShift = pixelShift;
    GLint slots = 0;
    calls.GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &slots);
    // Limited to the 32 slots a mask can hold; a negative answer counts as none. Later shifts by a
    // slot number rely on this limit.
    m_maxSlots = slots < 0 ? 0 : static_cast<u32>(slots) > SLOT_BITS ? SLOT_BITS : static_cast<u32>(slots);
    return true;
}

// Returns an index into m_programs, or -1. The hash covers the words alone, so different code may
// collide and the same code with another register count shares a key; the full comparison tells
// them apart.
i32 GxGlShaders::Lookup(const u32* words, u32 count, u32 constants) const {
    for (auto [at, end] = m_byHash.equal_range(HashBytes(words, count * 4)); at != end; ++at) {
        const Program& p = m_programs[at->second];
        if (p.constants == constants && p.words.size() == count &&
            std::equal(p.words.begin(), p.words.end(), words))
            return static_cast<i32>(at->second);
    }
    return -1;
}

// Does nothing more for code already kept. Refused code is not remembered, so passing it again
// translates and compiles it again.
bool GxGlShaders::Prepare(const u32* words, u32 count, u32 constants) {
    if (!m_gl) return false;
    if (Lookup(words, count, constants) >= 0) return true;
    std::string glsl;
    Program p;
    if (!GxGlShaderText(words, count, constants, m_maxSlots, &glsl, &p.slots)) return false;
    p.vertex = m_stages->CompileVertex(glsl.c_str(), "a vertex shader", 2);
    if (!p.vertex) return false;
    // Refused now when it cannot be drawn at all: linked with the plainest pixel side.
    GxGlStageKey plain = {};
    plain.stages[0].colourOp = 1;
    // A failed link gives the compiled vertex side back before returning, since no Program is
    // stored that would refer to it.
    if (!m_stages->Link(p.vertex, plain)) {
        m_stages->VertexGone(p.vertex);
        return false;
    }
    p.constants = constants;
    p.words.assign(words, words + count);
    // The size before the push is the index the new program gets, so this must stay ahead of
    // push_back. Programs are never removed, which keeps these indices and the ones devices hold
    // valid.
    m_byHash.emplace(HashBytes(words, count * 4), static_cast<u32>(m_programs.size()));
    m_programs.push_back(std::move(p));
    return true;
}

// Creates the device on first mention. Its fresh generation differs from any handed out before, so
// a program last loaded with another device's constants, or with those of a forgotten device of
// the same number, is not taken as up to date.
GxGlShaders::Device& GxGlShaders::Get(u32 device) {
    auto [at, made] = m_devices.try_emplace(device);
    if (made) at->second.generation = ++m_generations;
    return at->second;
}

void GxGlShaders::SetShader(u32 device, const u32* words, u32 count, u32 constants) {
    Device& d = Get(device);
    // Cleared first, so null or empty code, or code that does not compile, leaves the device
    // without a shader and Takes answers false.
    d.program = -1;
    // Made before the context could compile it: compiled at its first use.
    if (words && count && Prepare(words, count, constants)) d.program = Lookup(words, count, constants);
    // Only ever grows: registers set earlier, even before any shader, keep their values across a
    // change of shader, and new ones start at 0.
    if (d.constants.size() < 4ull * constants) d.constants.resize(4ull * constants, 0.0f);
}

void GxGlShaders::SetDeclaration(u32 device, const D3DVERTEXELEMENT9* elements, u32 count) {
    Get(device).declaration.assign(elements, elements + count);
}

void GxGlShaders::SetConstants(u32 device, u32 start, const float* values, u32 count) {
    Device& d = Get(device);
    // Widened to 64 bits so that a large start plus count cannot wrap. Setting 4 registers from 10
    // gives 14, so at least 56 floats are held and floats 40 to 55 are written.
    const u64 end = static_cast<u64>(start) + count;
    if (d.constants.size() < 4 * end) d.constants.resize(4 * end, 0.0f);
    std::copy(values, values + 4ull * count, d.constants.begin() + 4 * static_cast<std::ptrdiff_t>(start));
    // Marks the copies in linked programs as stale; the upload itself waits for the next draw, so
    // several calls in a row cost one upload.
    d.generation = ++m_generations;
}

// Drops the device's own state only; the compiled programs stay for other devices and for later
// use.
void GxGlShaders::Forget(u32 device) {
    m_devices.erase(device);
}

bool GxGlShaders::Takes(u32 device, DWORD fvf) const {
    // Looks the device up without creating it. A format of 0, meaning a vertex declaration, passes
    // the position test and goes through the shader.
    const auto at = m_devices.find(device);
    return at != m_devices.end() && at->second.program >= 0 && (fvf & FVF_POSITION_MASK) != FVF_XYZRHW;
}

// The caller must already have bound the vertex array and the array buffer holding the vertices.
// Each early return comes before an attribute array is enabled.
bool GxGlShaders::Begin(u32 device, const GxDrawWork& draw, u32 targetWidth, u32 targetHeight,
                        uintptr_t base) {
    Device& d = Get(device);
    if (d.program < 0 || !m_gl) return false;
    Program& p = m_programs[static_cast<u32>(d.program)];
    GxGlStages::Linked* l = m_stages->Use(p.vertex, draw.renderStates, draw.stageStates, m_textured);
    if (!l) return false;
    const Calls& gl = *m_gl;
    // Uniform values belong to each linked program, and one vertex side can be linked with several
    // fragment sides, so the stamp is kept per link. Binding another link uploads the constants
    // again even when the device has not changed them.
    if (l->at[GX_GL_U_CONSTANTS] >= 0 && l->stamp != d.generation) {
        // The smaller of what the device holds and what the program was compiled with: the device
        // may have grown its registers for a larger shader.
        const u32 n = static_cast<u32>(d.constants.size() / 4) < p.constants
                          ? static_cast<u32>(d.constants.size() / 4)
                          : p.constants;
        if (n) gl.Uniform4fv(l->at[GX_GL_U_CONSTANTS], static_cast<GLsizei>(n), d.constants.data());
        l->stamp = d.generation;
    }
    // Sent at each draw that has the uniform, since the planes carry no generation to compare; a
    // location below 0 means the linked program does not use it.
    if (l->at[GX_GL_U_CLIP] >= 0)
        gl.Uniform4fv(l->at[GX_GL_U_CLIP], static_cast<GLsizei>(GX_GL_CLIP_PLANES), &m_clip[0][0]);
    // Whole pixels in clip units, the way the pre-transformed path shifts its screen coordinates.
    if (l->at[GX_GL_U_PIXEL_SHIFT] >= 0 && targetWidth && targetHeight)
        gl.Uniform2f(l->at[GX_GL_U_PIXEL_SHIFT], 2.0f * m_pixelShift / static_cast<float>(targetWidth),
                     -2.0f * (m_pixelShift - GX_GL_EDGE_NUDGE) / static_cast<float>(targetHeight));
    // Laid out once per format: draws in a row mostly share it.
    if (draw.fvf && draw.fvf != m_fvf) {
        m_fvfElements = FvfElements(draw.fvf);
        m_fvf = draw.fvf;
    }
    // A format of 0 selects the declaration from SetDeclaration and leaves the cached format
    // layout as it is for the next draw that names one.
    const std::vector<D3DVERTEXELEMENT9>& elements = draw.fvf ? m_fvfElements : d.declaration;
    for (const D3DVERTEXELEMENT9& e : elements) {
        // The slot must be tested against m_maxSlots before it is used as a shift below. With a
        // stride of 32, two floats at offset 24 end at 32 and are fed; three floats there would
        // end at 36 and are skipped.
        const u32 slot = SlotOf(e.Usage, e.UsageIndex);
        Format f;
        // Only stream 0 reaches a draw; an element reaching past the vertex would read past the data.
        if (e.Stream != 0 || slot >= m_maxSlots || !(p.slots & (1u << slot)) || !FormatOf(e.Type, &f) ||
            e.Offset + f.bytes > draw.stride)
            continue;
        // OpenGL records the array buffer bound at this call, and the pointer argument is a byte
        // offset into it rather than an address.
        gl.VertexAttribPointer(slot, f.size, f.type, f.normalised, static_cast<GLsizei>(draw.stride),
                               reinterpret_cast<const void*>(base + e.Offset));
        gl.EnableVertexAttribArray(slot);
        m_enabled |= 1u << slot;
    }
    // A declared input the vertices do not carry reads (0, 0, 0, 1).
    for (u32 slot = 0; slot < m_maxSlots; ++slot)
        if ((p.slots & ~m_enabled) & (1u << slot)) {
            // With its array off, an attribute takes the constant value set next for every vertex,
            // so both calls are needed.
            gl.DisableVertexAttribArray(slot);
            gl.VertexAttrib4f(slot, 0.0f, 0.0f, 0.0f, 1.0f);
        }
    return true;
}


// Must run between two Begins: a slot left in m_enabled would count as fed for the next draw and
// keep reading the old vertices. The loop ends once the mask is empty, so calling it with nothing
// enabled touches no OpenGL state, even before Start.
void GxGlShaders::End() {
    for (u32 slot = 0; m_enabled; ++slot)
        if (m_enabled & (1u << slot)) {
            m_gl->DisableVertexAttribArray(slot);
            m_enabled &= ~(1u << slot);
        }
}
