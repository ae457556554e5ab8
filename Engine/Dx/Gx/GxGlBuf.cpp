/*
 * Keeps an OpenGL buffer for each vertex or index buffer the layer writes, and draws from those or
 * from vertices handed over with the call. Start must succeed first: it loads the entry points,
 * builds the vertex shader and makes the one vertex array that all draws share. Write then fills
 * the mirrors, keyed by buffer number, and Gone drops them. A buffer draw resolves its numbers in
 * Names, has its attributes set by Layout or by the caller's callback, and ends in Issue; streamed
 * draws upload into one reused buffer and go through the same Layout. Since the vertex array is
 * shared, each draw has to describe its attributes anew.
 */
#include "Engine/Dx/Gx/GxGlBuf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Base/rtl/Log.h"
#include "Engine/Dx/Gx/GxGlSlots.h"
#include "Engine/Dx/Gx/GxGlTypes.h"

namespace {

constexpr GLenum GL_ELEMENT_ARRAY_BUFFER = 0x8893;
// Uploads go through this binding point, which no draw state reads.
constexpr GLenum GL_COPY_WRITE_BUFFER = 0x8F37;
constexpr GLenum GL_DYNAMIC_DRAW = 0x88E8;
constexpr GLbitfield GL_MAP_WRITE_BIT = 0x2;
constexpr GLbitfield GL_MAP_INVALIDATE_RANGE_BIT = 0x4;
constexpr GLbitfield GL_MAP_UNSYNCHRONIZED_BIT = 0x20;

// Vertices of one streamed call: the layer's own limit on primitives (the adapter reports it) times three.
constexpr u64 MAX_STREAMED_VERTICES = 3ull * 0xFFFFF;
// Primitive types in Direct3D's numbering (1 to 6) as OpenGL modes.
constexpr GLenum MODES[] = {
    0,  0x0 /*points*/, 0x1 /*lines*/, 0x3 /*line strip*/, 0x4 /*triangles*/, 0x5 /*triangle strip*/,
    0x6 /*triangle fan*/};

// Vertex layout bits.
constexpr u32 FVF_POSITION_MASK = 0x400E;
// The position formats are values of one masked field, not separate flags, so they are compared
// whole: 0x6 shares a bit with 0x2 and another with 0x4, yet is neither of them.
constexpr u32 FVF_XYZ = 0x2;
constexpr u32 FVF_XYZRHW = 0x4;
constexpr u32 FVF_XYZB1 = 0x6;
constexpr u32 FVF_XYZB5 = 0xE;
constexpr u32 FVF_XYZW = 0x4002;
constexpr u32 FVF_NORMAL = 0x10;
constexpr u32 FVF_PSIZE = 0x20;
constexpr u32 FVF_DIFFUSE = 0x40;
constexpr u32 FVF_SPECULAR = 0x80;
constexpr u32 FVF_TEXCOUNT_SHIFT = 8;
constexpr u32 FVF_LASTBETA_UBYTE4 = 0x1000;
constexpr u32 FVF_LASTBETA_D3DCOLOR = 0x8000;
// Two bits for each coordinate set from here up, so set 3 has its size in bits 22 and 23.
constexpr u32 FVF_TEXCOORDSIZE_SHIFT = 16;
// Floats of a texture coordinate set by its two size bits.
constexpr GLint TEXCOORD_FLOATS[] = {2, 3, 4, 1};

// The locations must agree with the slots Layout fills. A pre-transformed position carries 1/w in
// its fourth component, so the shader recovers w and multiplies x, y and z by it; the hardware's
// divide then gives back the screen position and depth, while texture coordinates still
// interpolate with perspective. On a target 640 wide, x = 0 becomes 0.5 / 640 * 2 - 1, the centre
// of the leftmost pixel.
const char* const VERTEX_PROGRAM = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 diffuse;
layout(location = 6) in vec4 texcoordIn[8];
uniform mat4 transform;
uniform vec2 target;
uniform bool pretransformed;
out vec4 gxD0;
out vec4 gxD1;
out vec4 gxT[8];
out float gxFog;
void main() {
    if (pretransformed) {
        float w = position.w != 0.0 ? 1.0 / position.w : 1.0;
        // Down a little short of half a pixel: see GX_GL_EDGE_NUDGE.
        vec2 ndc = vec2((position.x + 0.5) / target.x * 2.0 - 1.0, 1.0 - (position.y + 0.49609375) / target.y * 2.0);
        gl_Position = vec4(ndc * w, position.z * w, w);
    } else {
        vec4 p = transform * vec4(position.xyz, 1.0);
        // Pixel centres lie half a pixel further right and down than Direct3D's.
        gl_Position = vec4(p.x + p.w / target.x, p.y - 0.9921875 * p.w / target.y, p.z, p.w);
    }
    gxD0 = diffuse;
    gxD1 = vec4(0.0);
    for (int i = 0; i < 8; ++i) gxT[i] = texcoordIn[i];
    gxFog = 1.0;
}
)";

// Row-vector products as Direct3D composes them: a * b.
D3DMATRIX Product(const D3DMATRIX& a, const D3DMATRIX& b) {
    // Must start at zero, as the loops add into it.
    D3DMATRIX r = {};
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            for (u32 k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// While a buffer is bound, OpenGL takes these pointer arguments as byte offsets into it, not as
// addresses.
const void* At(u32 offset) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset));
}

}  // namespace

// One list feeds both the members of Gl and the loading in Start, so an entry point added here is
// declared and looked up with no further change. Names stand without their "gl" prefix, which
// Start puts back for the lookup.
#define GX_GLBUF_ENTRIES(X)                                                                               \
    X(GLenum, GetError, ())                                                                               \
    X(void, GenBuffers, (GLsizei n, GLuint * out))                                                        \
    X(void, DeleteBuffers, (GLsizei n, const GLuint* ids))                                                \
    X(void, BindBuffer, (GLenum target, GLuint id))                                                       \
    X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))                 \
    X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))           \
    X(void*, MapBufferRange, (GLenum target, GLintptr offset, GLsizeiptr size, GLbitfield access))        \
    X(GLboolean, UnmapBuffer, (GLenum target))                                                            \
    X(void, GenVertexArrays, (GLsizei n, GLuint * out))                                                   \
    X(void, BindVertexArray, (GLuint id))                                                                 \
    X(void, VertexAttribPointer,                                                                          \
      (GLuint index, GLint size, GLenum type, GLboolean normalised, GLsizei stride, const void* offset))  \
    X(void, EnableVertexAttribArray, (GLuint index))                                                      \
    X(void, DisableVertexAttribArray, (GLuint index))                                                     \
    X(void, VertexAttrib4f, (GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w))                   \
    X(void, Uniform1i, (GLint location, GLint value))                                                     \
    X(void, Uniform2f, (GLint location, GLfloat x, GLfloat y))                                            \
    X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* values))                           \
    X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value)) \
    X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count))                                        \
    X(void, DrawElementsBaseVertex, (GLenum mode, GLsizei count, GLenum type, const void* offset, GLint base)) \
    X(void, DrawRangeElementsBaseVertex,                                                                  \
      (GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* offset, GLint base))

struct GxGlBuffers::Gl {
#define GX_GLBUF_MEMBER(ret, name, args) ret(*name) args = nullptr;
    GX_GLBUF_ENTRIES(GX_GLBUF_MEMBER)
#undef GX_GLBUF_MEMBER
};

// Needs the context current, as it creates objects in it. One missing entry point fails the whole
// start, so the other methods need not test pointers one by one.
bool GxGlBuffers::Start(GxGlLookup lookup, GxGlStages* stages) {
    if (!m_gl) m_gl = new Gl();
    Gl& gl = *m_gl;
#define GX_GLBUF_LOAD(ret, name, args)                           \
    gl.name = reinterpret_cast<ret(*) args>(lookup("gl" #name)); \
    if (!gl.name) return false;
    GX_GLBUF_ENTRIES(GX_GLBUF_LOAD)
#undef GX_GLBUF_LOAD
    m_stages = stages;
    std::string vertexProgram = VERTEX_PROGRAM;
    // The expression is the position before any transform, because Layout sends the clip planes
    // carried into that same object space.
    if (!GxGlClipAddDistances(&vertexProgram, "vec4(position.xyz, 1.0)")) return false;
    m_vertexShader = stages->CompileVertex(vertexProgram.c_str(), "the buffer program", 0);
    if (!m_vertexShader) return false;
    // A core profile context draws nothing without a vertex array bound.
    gl.GenVertexArrays(1, &m_vertexArray);
    return gl.GetError() == 0;
}

// A new or resized buffer takes the whole shadow; DISCARD orphans the old storage, so draws of
// the frame still queued keep their data; NOOVERWRITE promises the range is not being drawn from,
// so it is written without waiting for them.
void GxGlBuffers::Write(const GxBufferWrite& w) {
    if (!m_gl) return;
    Gl& gl = *m_gl;
    // The first write of a buffer makes its entry; until then Names refuses to draw from it.
    Entry& e = m_entries[w.buffer];
    if (!e.id) gl.GenBuffers(1, &e.id);
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, e.id);
    const GLintptr offset = static_cast<GLintptr>(w.offset);
    const GLsizeiptr size = static_cast<GLsizeiptr>(w.size);
    // A write covering the full length goes here whatever its lock flags. w.bytes is the start of
    // the whole shadow, not of the written range, which is why the partial paths below add
    // w.offset: in a buffer of 4096 bytes, 512 bytes at 1024 are read from w.bytes + 1024.
    if (e.length != w.length || (w.offset == 0 && w.size == w.length)) {
        gl.BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(w.length), w.bytes, GL_DYNAMIC_DRAW);
        e.length = w.length;
        ++m_counts.whole;
    } else if (w.flags & D3DLOCK_DISCARD) {
        // The null pointer gives fresh storage with undefined contents, and only the locked range
        // is filled in; the rest stays undefined, as a discarding lock allows.
        gl.BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(w.length), nullptr, GL_DYNAMIC_DRAW);
        gl.BufferSubData(GL_COPY_WRITE_BUFFER, offset, size, w.bytes + w.offset);
        ++m_counts.orphaned;
    } else if (w.flags & D3DLOCK_NOOVERWRITE) {
        // Mapping an empty range is an error in OpenGL, so a size of 0 uploads nothing.
        void* to = size ? gl.MapBufferRange(
                              GL_COPY_WRITE_BUFFER, offset, size,
                              GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT)
                        : nullptr;
        if (to) {
            std::memcpy(to, w.bytes + w.offset, w.size);
            gl.UnmapBuffer(GL_COPY_WRITE_BUFFER);
        } else if (size) {
            // Mapping can fail; this slower way gives the same bytes, with OpenGL keeping the
            // order against queued draws.
            gl.BufferSubData(GL_COPY_WRITE_BUFFER, offset, size, w.bytes + w.offset);
        }
        ++m_counts.appended;
    } else {
        // Without a flag from the caller, draws already issued must still see the old bytes.
        // OpenGL guarantees that here, at the price of a possible wait or copy.
        gl.BufferSubData(GL_COPY_WRITE_BUFFER, offset, size, w.bytes + w.offset);
        ++m_counts.replaced;
    }
    gl.BindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// An unknown number is ignored. Once the entry is erased, draws naming the buffer are refused, and
// a later write under the same number starts afresh.
void GxGlBuffers::Gone(u32 buffer) {
    const auto it = m_entries.find(buffer);
    if (it == m_entries.end()) return;
    if (m_gl && it->second.id) m_gl->DeleteBuffers(1, &it->second.id);
    m_entries.erase(it);
}

// Selects the program, sends its uniforms and points the attribute slots at the vertex format,
// reading from the given OpenGL buffer. An unsupported position format, or missing transforms for
// vertices that need them, returns false before any OpenGL call. On success the shared vertex
// array stays bound, which Issue relies on.
bool GxGlBuffers::Layout(DWORD fvf, UINT byteStride, UINT offset, u32 buffer, const D3DMATRIX* transforms,
                         const DWORD* renderStates, const DWORD* stageStates, u32 width, u32 height) {
    const u32 position = fvf & FVF_POSITION_MASK;
    const bool pretransformed = position == FVF_XYZRHW;
    // Blended formats are 0x6, 0x8, 0xA, 0xC and 0xE, for one to five betas. FVF_XYZW, at 0x4002,
    // lies above the range and is not taken for one.
    const bool blended = position >= FVF_XYZB1 && position <= FVF_XYZB5 && (position & 1) == 0;
    if (!m_gl || (!pretransformed && position != FVF_XYZ && position != FVF_XYZW && !blended)) return false;
    if (!pretransformed && !transforms) return false;
    Gl& gl = *m_gl;
    // Has to come before the uniforms, which go to the program in use.
    const GxGlStages::Linked* program = m_stages->Use(m_vertexShader, renderStates, stageStates, m_textured);
    if (!program) return false;
    gl.BindVertexArray(m_vertexArray);
    gl.Uniform2f(program->at[GX_GL_U_TARGET], static_cast<float>(width), static_cast<float>(height));
    gl.Uniform1i(program->at[GX_GL_U_PRETRANSFORMED], pretransformed ? 1 : 0);
    if (!pretransformed) {
        const D3DMATRIX& w = transforms[GX_TRANSFORM_WORLD];
        const D3DMATRIX all =
            Product(Product(w, transforms[GX_TRANSFORM_VIEW]), transforms[GX_TRANSFORM_PROJECTION]);
        // Rows of the row-vector matrix are the columns OpenGL reads: the product applies as is.
        gl.UniformMatrix4fv(program->at[GX_GL_U_TRANSFORM], 1, 0, &all.m[0][0]);
    }
    // Every draw sends its planes: pre-transformed ones all 0, as some drivers clip by every distance
    // written while no plane is enabled.
    if (program->at[GX_GL_U_CLIP] >= 0) {
        // An all-zero plane gives a distance of 0, and only negative distances are clipped, so it
        // cuts nothing away.
        float planes[GX_GL_CLIP_PLANES][4] = {};
        if (!pretransformed) GxGlClipToObject(m_clip, transforms[GX_TRANSFORM_WORLD], planes);
        gl.Uniform4fv(program->at[GX_GL_U_CLIP], static_cast<GLsizei>(GX_GL_CLIP_PLANES), &planes[0][0]);
    }

    // Each element of the layout, in its order, into the slot of its usage.
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizei stride = static_cast<GLsizei>(byteStride);
    bool used[GX_SLOTS] = {};
    // Walks through the vertex as elements are placed, so the calls below must keep the format's
    // memory order. For fvf 0x142 at offset 0: position at 0 (three floats), diffuse at 12 (four
    // bytes), the first coordinate set at 16 (two floats), ending at 24.
    u32 at = offset;
    const auto floats = [&](u32 slot, GLint count) {
        // The attribute remembers the buffer bound to GL_ARRAY_BUFFER at this call, so the bind
        // above must come first.
        gl.VertexAttribPointer(slot, count, GL_FLOAT, 0, stride, At(at));
        used[slot] = true;
        at += 4 * static_cast<u32>(count);
    };
    const auto colour = [&](u32 slot) {
        // A colour word 0xAARRGGBB lies in memory as B, G, R, A: the BGRA size reads it in order.
        gl.VertexAttribPointer(slot, static_cast<GLint>(GL_BGRA), GL_UNSIGNED_BYTE, 1, stride, At(at));
        used[slot] = true;
        at += 4;
    };
    // With three floats, OpenGL supplies 1 for the missing w.
    floats(GX_SLOT_POSITION, pretransformed || position == FVF_XYZW ? 4 : 3);
    if (blended) {
        // For 0xA this gives (10 - 6) / 2 + 1 = 3 betas. If the last holds indices, two are
        // weights: 8 bytes of weights after the position, then 4 bytes of indices.
        const u32 betas = (position - FVF_XYZB1) / 2 + 1;
        const bool lastIsIndices = (fvf & (FVF_LASTBETA_UBYTE4 | FVF_LASTBETA_D3DCOLOR)) != 0;
        const u32 weights = lastIsIndices ? betas - 1 : betas;
        if (weights) {
            // An attribute holds at most four components, so a fifth weight is not passed on, but
            // the offset still moves past all five to keep later elements in place.
            gl.VertexAttribPointer(GX_SLOT_BLEND_WEIGHT, static_cast<GLint>(weights < 4 ? weights : 4),
                                   GL_FLOAT, 0, stride, At(at));
            used[GX_SLOT_BLEND_WEIGHT] = true;
            at += 4 * weights;
        }
        if (lastIsIndices) {
            const bool asColour = (fvf & FVF_LASTBETA_D3DCOLOR) != 0;
            // Colour-typed indices arrive scaled to [0, 1] as on the device; byte ones as they are.
            gl.VertexAttribPointer(GX_SLOT_BLEND_INDICES, asColour ? static_cast<GLint>(GL_BGRA) : 4,
                                   GL_UNSIGNED_BYTE, asColour ? 1 : 0, stride, At(at));
            used[GX_SLOT_BLEND_INDICES] = true;
            at += 4;
        }
    }
    if (fvf & FVF_NORMAL) floats(GX_SLOT_NORMAL, 3);
    if (fvf & FVF_PSIZE) floats(GX_SLOT_POINT_SIZE, 1);
    if (fvf & FVF_DIFFUSE) colour(GX_SLOT_DIFFUSE);
    if (fvf & FVF_SPECULAR) colour(GX_SLOT_SPECULAR);
    // The count can reach 15, more than there are slots; sets beyond the slots are left out, and
    // as nothing follows them no offset depends on them. Size bits of 0 mean two floats, 1 three,
    // 2 four and 3 one.
    const u32 sets = (fvf >> FVF_TEXCOUNT_SHIFT) & 0xF;
    for (u32 i = 0; i < sets && i < GX_TEXCOORD_SLOTS; ++i)
        floats(GX_SLOT_TEXCOORD0 + i, TEXCOORD_FLOATS[(fvf >> (FVF_TEXCOORDSIZE_SHIFT + 2 * i)) & 3]);
    // Enabled slots persist in the shared vertex array, so those this format lacks must be
    // switched off, or they would go on reading through the previous draw's pointers.
    for (u32 slot = 0; slot < GX_SLOTS; ++slot)
        used[slot] ? gl.EnableVertexAttribArray(slot) : gl.DisableVertexAttribArray(slot);
    // Without a colour element every vertex is white.
    if (!used[GX_SLOT_DIFFUSE]) gl.VertexAttrib4f(GX_SLOT_DIFFUSE, 1.0f, 1.0f, 1.0f, 1.0f);
    return true;
}


// Turns the layer's buffer numbers into OpenGL names without changing any state. It also checks
// that the primitive type is within MODES, which Issue indexes unchecked. An index buffer number
// of 0 means a draw without indices; any other number must be known.
bool GxGlBuffers::Names(const GxBufferDraw& draw, u32* vertices, u32* indices) const {
    const u32 type = static_cast<u32>(draw.type);
    const auto v = m_entries.find(draw.vertexBuffer);
    const auto i = draw.indexBuffer ? m_entries.find(draw.indexBuffer) : m_entries.end();
    if (!m_gl || type == 0 || type >= sizeof MODES / sizeof MODES[0] || v == m_entries.end() ||
        (draw.indexBuffer && i == m_entries.end()))
        return false;
    *vertices = v->second.id;
    *indices = draw.indexBuffer ? i->second.id : 0;
    return true;
}

// Every argument of the caller reaches OpenGL: the first index (or vertex), the base vertex, and the
// vertex range where the indices keep to it, which spares the driver a pass over them.
void GxGlBuffers::Issue(const GxBufferDraw& draw, u32 indices) {
    const GLenum mode = MODES[static_cast<u32>(draw.type)];
    const GLsizei count = static_cast<GLsizei>(GxPrimitiveVertices(draw.type, draw.primitives));
    ++m_bufferDraws;
    if (!draw.indexBuffer) {
        m_gl->DrawArrays(mode, static_cast<GLint>(draw.first), count);
        return;
    }
    // This binding is part of the vertex array's state, so the vertex array must be bound already,
    // as both callers see to.
    m_gl->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    // With no vertices, the last index below would fall before the first, so such a draw takes the
    // plain call.
    if (draw.inRange && draw.vertices) {
        ++m_rangedDraws;
        // 16-bit indices name nothing beyond 0xFFFF, however many vertices the caller counts.
        const u64 last = static_cast<u64>(draw.minIndex) + draw.vertices - 1;
        // The range is in index values before the base vertex is added: minIndex 100 with 50
        // vertices gives 100 to 149. draw.first counts indices of two bytes each, so first 30
        // starts at byte 60.
        m_gl->DrawRangeElementsBaseVertex(mode, draw.minIndex, static_cast<GLuint>(last < 0xFFFF ? last : 0xFFFF),
                                          count, GL_UNSIGNED_SHORT, At(draw.first * 2), draw.baseVertex);
    } else {
        m_gl->DrawElementsBaseVertex(mode, count, GL_UNSIGNED_SHORT, At(draw.first * 2), draw.baseVertex);
    }
}

// False means nothing was drawn, either because a buffer or type is unknown or because Layout
// refused.
bool GxGlBuffers::Draw(const GxBufferDraw& draw, u32 width, u32 height) {
    u32 vertices = 0, indices = 0;
    if (!Names(draw, &vertices, &indices) ||
        !Layout(draw.fvf, draw.stride, draw.offset, vertices, draw.transforms, draw.renderStates,
                draw.stageStates, width, height))
        return false;
    Issue(draw, indices);
    return true;
}

// For callers that set the attributes themselves: the callback runs with the vertex array and
// vertex buffer bound, and gets the byte offset of the vertices. True says only that the buffers
// were found; when the callback returns false, nothing is issued.
bool GxGlBuffers::DrawLaidOut(const GxBufferDraw& draw, LayoutFn layout, void* context) {
    u32 vertices = 0, indices = 0;
    if (!Names(draw, &vertices, &indices)) return false;
    m_gl->BindVertexArray(m_vertexArray);
    m_gl->BindBuffer(GL_ARRAY_BUFFER, vertices);
    if (layout(context, draw.offset)) Issue(draw, indices);
    return true;
}

// Draws vertices straight from draw.data, without an entry in m_entries. An empty draw or one over
// the limit is refused before anything is uploaded.
bool GxGlBuffers::DrawData(const GxDrawWork& draw, u32 width, u32 height) {
    const u32 type = static_cast<u32>(draw.type);
    const u64 count = GxPrimitiveVertices(draw.type, draw.primitives);
    if (!m_gl || type == 0 || type >= sizeof MODES / sizeof MODES[0] || count == 0 ||
        count > MAX_STREAMED_VERTICES)
        return false;
    // Made at the first streamed draw and reused by later ones.
    if (!m_stream) m_gl->GenBuffers(1, &m_stream);
    // Orphaned at every call: the driver never waits for the previous draw.
    m_gl->BindBuffer(GL_COPY_WRITE_BUFFER, m_stream);
    // count is 64 bits wide, so the product with the stride does not wrap at 32 bits.
    m_gl->BufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(count * draw.stride), draw.data,
                     GL_DYNAMIC_DRAW);
    m_gl->BindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (!Layout(draw.fvf, draw.stride, 0, m_stream, draw.transforms, draw.renderStates, draw.stageStates, width,
                height))
        return false;
    // The upload holds just this call's vertices, so drawing starts at vertex 0, matching the
    // offset of 0 given to Layout.
    m_gl->DrawArrays(MODES[type], 0, static_cast<GLsizei>(count));
    return true;
}
