// The shared object model of the graphics layer. Objects are plain C++ objects behind the
// interfaces; a released object keeps a small shell for a while so that a use after the last
// release is caught as a failed check rather than read from freed memory.
#include "Engine/Dx/Gx/GxCore.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#include "Base/rtl/EdError.h"
#include "Engine/Dx/Gx/GxShaderCode.h"
#include "Os/Platform/Thread/OsThread.h"

namespace {

// An object carries this mark from construction until its Die has run, then GX_DEAD. CheckUse
// compares against the first, so a call through a kept pointer trips the assertion for as long as
// the shell is still allocated.
constexpr u32 GX_ALIVE = 0x6C61786Eu;
constexpr u32 GX_DEAD = 0x64617864u;
// Number of released shells kept. A shell put into slot k is deleted by the 4096th burial after
// it, when the ring comes round to k again; a use of the old pointer later than that is no longer
// caught.
constexpr u32 GRAVE_SLOTS = 4096;
// Bounds the state numbers taken by SetRenderState and GetRenderState. ResetStates writes indices
// as high as 189 directly, so the array must stay larger than that.
constexpr u32 RENDER_STATES = 256;
constexpr u32 STAGES = GX_STAGES;
constexpr u32 STAGE_STATES = GX_STAGE_STATES;
// Only a bound for the index checks of SetLight and LightEnable; the device stores no light.
constexpr u32 LIGHTS = 32;
constexpr u32 CLIP_PLANES = 6;
// SetStreamSource accepts stream numbers 0 to 15, but the draws read stream 0 alone.
constexpr u32 STREAMS = 16;
// Transform states by number.
constexpr u32 TS_VIEW = 2;
constexpr u32 TS_PROJECTION = 3;
constexpr u32 TS_WORLD = 256;
constexpr D3DMATRIX IDENTITY = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

class GxDevice;
class GxObject;
// The device's serial, for the executor's texture and surface calls (defined with the device).
u32 DeviceSerial(const GxDevice* device);

// Shared by all objects, whatever their kind. It is incremented before use, so the first object
// gets 1, which leaves 0 free to mean "no object" in recorded arguments, texture binds and draws
// without an index buffer.
u32 s_serial;
// Every call checks its thread; the kernel id is asked once per thread.
thread_local u32 t_threadId;
// A zero t_threadId means this thread has not asked yet. Later calls on the same thread return the
// cached value without going to the operating system.
u32 ThreadId() {
    if (!t_threadId) t_threadId = OsThreadCurrentId();
    return t_threadId;
}
// Objects that called Count and have not been killed. Level surfaces and the device's own back
// buffer and depth surface are left out, so a leak check sees just what a caller must release.
u32 s_liveObjects;
// Default-pool resources across all devices; each device also keeps its own count, which is the
// one Reset tests.
u32 s_defaultPool;
// Ring of dead shells, owned here: a slot is null until first used, and its object is deleted when
// the slot is reused or when GxCoreFlushReleased empties the ring.
GxObject* s_grave[GRAVE_SLOTS];
u32 s_graveNext;

// Base of everything the layer hands out. An object starts with one reference, owned by whoever
// created it. When its life ends, Kill runs Die, marks the object dead and buries it, while the
// C++ destructor runs later, when the grave lets go. Releasing of resources therefore belongs in
// Die, and an override must end with its base's Die to keep the device's bookkeeping right.
class GxObject {
public:
    GxObject(GxExecutor* exec, GxDevice* device) : m_exec(exec), m_device(device), m_serial(++s_serial) {}
    virtual ~GxObject() = default;
    GxObject(const GxObject&) = delete;
    GxObject& operator=(const GxObject&) = delete;

    u32 Serial() const { return m_serial; }
    GxExecutor* Exec() const { return m_exec; }
    GxDevice* Device() const { return m_device; }
    void CheckUse() const;
    DWORD DoAddRef() {
        CheckUse();
        return ++m_refs;
    }
    // Returns the remaining count. Reading m_refs after Kill is valid because Kill buries this
    // object in the ring and deletes the older one it displaces, not this one. A derived class
    // that deleted itself in Die would break that.
    DWORD DoRelease() {
        CheckUse();
        ASSERT(m_refs > 0);
        if (--m_refs == 0) Kill();
        return m_refs;
    }
    u32 Refs() const { return m_refs; }
    bool Alive() const { return m_magic == GX_ALIVE; }
    // Counted among the live objects (the level surfaces of a texture live inside it).
    void Count() {
        // Remembered so that Kill takes one off the total only for objects that were added to it;
        // uncounted surfaces go through Kill too.
        m_counted = true;
        ++s_liveObjects;
    }

protected:
    // Frees what the object holds and unlinks it; runs once, when the count reaches 0.
    virtual void Die() {}
    void Kill();

    GxExecutor* m_exec;
    GxDevice* m_device;
    u32 m_magic = GX_ALIVE;
    u32 m_refs = 1;
    u32 m_serial;
    bool m_counted = false;
};

// Puts the newly dead object into the next slot and deletes the shell that was there, possibly
// null. With s_graveNext at 4095 the object goes into the last slot and the next burial wraps to
// slot 0.
void Bury(GxObject* object) {
    GxObject* old = s_grave[s_graveNext];
    s_grave[s_graveNext] = object;
    s_graveNext = (s_graveNext + 1) % GRAVE_SLOTS;
    delete old;
}

// Runs once per object, from DoRelease at count 0 or from the device's MaybeKill. Die comes first,
// while the executor, the serial and the device pointer are all still usable; Bury comes last,
// since it hands ownership of the memory to the ring.
void GxObject::Kill() {
    Die();
    m_magic = GX_DEAD;
    if (m_counted) --s_liveObjects;
    Bury(this);
}

// Arguments as the executor sees them.
inline void PutArg(GxCall& c, u32 i, float v) {
    // The bits are copied, not converted: 1.0f is recorded as 0x3F800000, and bit i of floatMask
    // tells a reader to turn them back. This plain overload wins over the template for a float
    // argument; the template's signed branch would cut 0.5 down to 0.
    u32 bits;
    std::memcpy(&bits, &v, 4);
    c.args[i] = bits;
    c.floatMask |= 1u << i;
}
// Turns a value into 64 bits that do not depend on memory addresses, so two runs can be compared.
// A pointer to a polymorphic type is cross-cast to GxObject and becomes its serial, or 0; another
// pointer becomes 1 or 0 for given or null. Signed numbers are sign-extended, so -1 fills all 64
// bits, and enums and unsigned numbers are zero-extended.
template <class T>
inline void PutArg(GxCall& c, u32 i, T v) {
    if constexpr (std::is_pointer_v<T>) {
        using P = std::remove_cv_t<std::remove_pointer_t<T>>;
        if constexpr (std::is_polymorphic_v<P>) {
            const GxObject* o = v ? dynamic_cast<const GxObject*>(v) : nullptr;
            c.args[i] = o ? o->Serial() : 0;
        } else {
            c.args[i] = v ? 1 : 0;
        }
    } else if constexpr (std::is_signed_v<T>) {
        c.args[i] = static_cast<u64>(static_cast<i64>(v));
    } else {
        c.args[i] = static_cast<u64>(v);
    }
}

// Packs a call into a GxCall and asks the executor about it. The comma fold runs left to right, so
// argument i lands in args[i]. The result is the executor's verdict: GX_ENTER returns a failure to
// the caller at once, before the object has changed anything, which is how an executor makes a
// chosen call fail.
template <class... A>
HRESULT CallOf(GxExecutor* exec, const char* name, A... a) {
    // Guards the fixed args array: a call with too many arguments fails to compile instead of
    // writing past the end.
    static_assert(sizeof...(A) <= GX_CALL_ARGS);
    GxCall c{name, static_cast<u32>(sizeof...(A)), 0, {}};
    u32 i = 0;
    (PutArg(c, i++, a), ...);
    return exec->OnCall(c);
}

// The checks every call of an object starts with, then the executor's say.
#define GX_ENTER(obj, name, ...)                                   \
    do {                                                           \
        (obj)->CheckUse();                                         \
        HRESULT gxHr = CallOf((obj)->Exec(), name, ##__VA_ARGS__); \
        if (FAILED(gxHr)) return gxHr;                             \
    } while (0)

bool Has(const std::vector<D3DFORMAT>& list, D3DFORMAT f) {
    for (D3DFORMAT x : list)
        if (x == f) return true;
    return false;
}

// These formats store blocks of 4 by 4 pixels. The answer decides the row count in GxFormatRows
// and the alignment that locks and rectangle copies demand.
bool IsCompressed(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// ---- resources ----

class GxResource : public GxObject {
public:
    // A linked resource holds its device and counts in its pool; the levels of a texture and the
    // device's own back buffer and depth surface are not linked.
    GxResource(GxDevice* device, D3DPOOL pool, DWORD usage, bool linked = true);
    D3DPOOL Pool() const { return m_pool; }
    // Default-pool contents are gone when the device is lost.
    virtual void LoseContents() {}

protected:
    // The end of every derived Die: it takes the resource off the device's list and drops the hold
    // on the device. An unlinked resource has neither and returns at once.
    void Die() override;
    D3DPOOL m_pool;
    DWORD m_usage;
    DWORD m_priority = 0;
    // Fixed at construction. It decides both whether the constructor registered the resource and
    // whether Die unregisters it, so the two stay paired.
    bool m_linked;
};

// A block of pixels in main memory that serves the version 9 and version 8 interfaces with one
// object. It comes in two forms: standing alone with its own count, or as a level owned by a
// texture, where m_parent is set and counting goes to the texture. It can also be the device's
// back buffer or depth surface, which stands alone but is not linked.
class GxSurface final : public GxResource, public IDirect3DSurface9, public IDirect3DSurface8 {
public:
    // A surface with a parent is not linked even if asked to be, because the texture already holds
    // the device. The bytes are sized as pitch times rows: a 16 by 16 DXT1 surface has pitch 32
    // and 4 rows, 128 bytes. They begin as marker bytes, so texels nobody wrote can be recognised.
    GxSurface(GxDevice* device, GxObject* parent, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
              DWORD usage, D3DRESOURCETYPE type, bool linked = true)
        : GxResource(device, pool, usage, linked && !parent), m_parent(parent), m_width(width), m_height(height), m_format(format),
          m_type(type), m_pitch(GxFormatPitch(format, width)), m_bits(static_cast<size_t>(m_pitch) * GxFormatRows(format, height), GX_MARKER_BYTE) {}

    // A level's references are the texture's references, so a caller who holds one level keeps the
    // whole texture alive. The level's own m_refs stays at its starting 1 and does not decide its
    // life.
    DWORD AddRef() override { return m_parent ? m_parent->DoAddRef() : DoAddRef(); }
    DWORD Release() override { return m_parent ? m_parent->DoRelease() : DoRelease(); }
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetDevice(IDirect3DDevice8** device) override;
    DWORD SetPriority(DWORD priority) override {
        CheckUse();
        DWORD old = m_priority;
        m_priority = priority;
        return old;
    }
    void PreLoad() override { CheckUse(); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        GX_ENTER(this, "GetDesc");
        if (!desc) return D3DERR_INVALIDCALL;
        Describe(desc);
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        GX_ENTER(this, "LockRect", rect, flags);
        return Lock(locked, rect, flags);
    }
    HRESULT UnlockRect() override {
        GX_ENTER(this, "UnlockRect");
        return Unlock();
    }

    // Used by the device before it touches a surface given to it. For a level the texture's mark
    // is tested, as that is the object with the real count.
    void CheckUseLevel() const { m_parent ? m_parent->CheckUse() : CheckUse(); }
    void Describe(D3DSURFACE_DESC* desc) const {
        *desc = {};
        desc->Format = m_format;
        desc->Type = m_type;
        desc->Usage = m_usage;
        desc->Pool = m_pool;
        desc->Size = static_cast<UINT>(m_bits.size());
        desc->Width = m_width;
        desc->Height = m_height;
    }
    // Hands out a pointer into m_bits. One lock may be open at a time, and a surface without
    // bytes, such as one of a format GxFormatPitch does not know, cannot be locked. The rectangle
    // and flags are kept, because Unlock needs them to report what changed.
    HRESULT Lock(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
        if (!locked || m_locked || m_bits.empty()) return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (rect) {
            // The rectangle is half open: right and bottom lie one past the last pixel. The signed
            // tests come first; once left is at least 0 and below right, the casts to UINT cannot
            // turn a negative number into a large one.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
                static_cast<UINT>(rect->right) > m_width || static_cast<UINT>(rect->bottom) > m_height)
                return D3DERR_INVALIDCALL;
            const u32 block = IsCompressed(m_format) ? 4 : 1;
            // A compressed rectangle must start on a block corner, since a pointer cannot address
            // the middle of a block. Its right and bottom edges are not tested for alignment here.
            if (rect->left % block || rect->top % block) return D3DERR_INVALIDCALL;
            // Rows of blocks times pitch, plus the bytes left of the rectangle. For DXT1, 64 wide,
            // a rectangle at left 8 and top 4 gives 1 * 128 + 16 = 144.
            offset = static_cast<size_t>(rect->top / block) * m_pitch +
                     (rect->left ? GxFormatPitch(m_format, static_cast<u32>(rect->left)) : 0);
        }
        // A discard lock overwrites the entire surface with marker bytes, even when only a
        // rectangle is locked, so texels the caller does not rewrite show up.
        if (flags & D3DLOCK_DISCARD) std::memset(m_bits.data(), GX_MARKER_BYTE, m_bits.size());
        m_locked = true;
        m_lockRect = rect ? *rect : RECT{0, 0, static_cast<i32>(m_width), static_cast<i32>(m_height)};
        m_lockFlags = flags;
        locked->Pitch = static_cast<i32>(m_pitch);
        locked->pBits = m_bits.data() + offset;
        return D3D_OK;
    }
    // Closes the lock and, for a level, reports the rectangle taken by Lock under the texture's
    // serial with this level's face and number. A surface that stands alone reports nothing here.
    HRESULT Unlock() {
        if (!m_locked) return D3DERR_INVALIDCALL;
        m_locked = false;
        // A texture level's change reaches the executor unless the lock said otherwise.
        if (m_parent && !(m_lockFlags & (D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_READONLY)))
            m_exec->OnTextureDirty(DeviceSerial(m_device), m_parent->Serial(), m_face, m_level, m_lockRect);
        return D3D_OK;
    }
    // Where a level surface sits in its texture.
    void SetPlace(u32 face, u32 level) {
        m_face = face;
        m_level = level;
    }
    u32 Face() const { return m_face; }
    u32 LevelIndex() const { return m_level; }
    GxObject* Parent() const { return m_parent; }
    DWORD Usage() const { return m_usage; }
    void LoseContents() override { std::memset(m_bits.data(), GX_MARKER_BYTE, m_bits.size()); }
    // Changes size and format in place and refills with marker bytes. The object and its serial
    // stay the same, so the device can keep its pointers to the back buffer and depth surface
    // across a Reset. Pointers to the old pixels become invalid.
    void Resize(UINT width, UINT height, D3DFORMAT format) {
        m_width = width;
        m_height = height;
        m_format = format;
        m_pitch = GxFormatPitch(format, width);
        m_bits.assign(static_cast<size_t>(m_pitch) * GxFormatRows(format, height), GX_MARKER_BYTE);
    }
    bool Locked() const { return m_locked; }
    u8* Bits() { return m_bits.data(); }
    size_t Bytes() const { return m_bits.size(); }
    UINT Width() const { return m_width; }
    UINT Height() const { return m_height; }
    D3DFORMAT Format() const { return m_format; }
    // The level surfaces die with their texture; a shell kept only through it.
    void DieAsLevel() {
        // Called by the texture's Die in place of Kill, because levels are neither counted nor
        // buried. The dead mark makes a direct call on a kept level pointer fail its check until
        // the texture's shell is deleted.
        m_bits = {};
        m_magic = GX_DEAD;
    }

protected:
    // The executor is told before GxResource::Die, which may drop the last hold on the device and
    // so end the device as well. In that order the executor hears of the surface before it hears
    // that the device is gone.
    void Die() override {
        if (!m_parent) m_exec->OnSurfaceGone(DeviceSerial(m_device), m_serial);
        m_bits = {};
        GxResource::Die();
    }

private:
    // Not a counted reference. The texture owns its levels and deletes them in its destructor, so
    // the parent outlives this pointer.
    GxObject* m_parent;
    UINT m_width, m_height;
    D3DFORMAT m_format;
    D3DRESOURCETYPE m_type;
    // Must stay declared before m_bits: members are initialised in order of declaration, and the
    // size of m_bits is computed from this value.
    u32 m_pitch;
    std::vector<u8> m_bits;
    bool m_locked = false;
    u32 m_face = 0, m_level = 0;
    RECT m_lockRect = {};
    DWORD m_lockFlags = 0;
};

// Common part of plain and cube textures: a list of level surfaces plus the calls that report
// changes to the executor. MakeTexture constructs the object, then Build fills the list, then Work
// describes it to the executor; the other methods expect Build to have run. Faces follow one
// another in the list, each with all its levels.
class GxTextureBase : public GxResource {
public:
    GxTextureBase(GxDevice* device, D3DPOOL pool, DWORD usage) : GxResource(device, pool, usage) {}
    // Runs when the grave releases the texture's shell, not at the last release. Until then the
    // emptied levels remain as shells too, so a stale level pointer is still caught.
    ~GxTextureBase() override {
        for (GxSurface* s : m_levels) delete s;
    }
    // Creates the level surfaces of all faces. A level count of 0 asks for the full chain down to
    // 1 by 1: 8 by 2 goes 8x2, 4x1, 2x1, 1x1, which is 4 levels. The count is trusted as given
    // otherwise, so MakeTexture limits it first.
    void Build(UINT width, UINT height, UINT levels, D3DFORMAT format, u32 faces, D3DRESOURCETYPE type) {
        if (levels == 0) {
            levels = 1;
            for (UINT w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++levels;
        }
        m_levelCount = levels;
        for (u32 f = 0; f < faces; ++f) {
            UINT w = width, h = height;
            for (UINT l = 0; l < levels; ++l) {
                // Passing this as the parent keeps the level off the device's list and routes its
                // references here. SetPlace must follow, or its unlocks would be reported as face
                // 0, level 0.
                m_levels.push_back(new GxSurface(m_device, this, w, h, format, m_pool, m_usage, type));
                m_levels.back()->SetPlace(f, l);
                w = w > 1 ? w / 2 : 1;
                h = h > 1 ? h / 2 : 1;
            }
        }
    }
    // Finds a level at face * levels + level: with 4 levels per face, face 2 level 1 is entry 9.
    // Returns null for a place that does not exist; callers turn that into a failed call or the
    // end of a loop.
    GxSurface* Level(u32 face, UINT level) const {
        // The level is tested on its own as well as the final index. Without it, level 4 of face 0
        // in a cube with 4 levels would silently name level 0 of face 1.
        if (level >= m_levelCount || face >= D3DCUBEMAP_FACES) return nullptr;
        const size_t at = static_cast<size_t>(face) * m_levelCount + level;
        return at < m_levels.size() ? m_levels[at] : nullptr;
    }
    // The executor hears of the lost texels as of any change.
    void LoseContents() override {
        for (GxSurface* s : m_levels) s->LoseContents();
        // The number of faces is recovered from the list size. The test of m_levelCount keeps an
        // unbuilt texture from dividing by zero.
        for (u32 f = 0; m_levelCount && f < m_levels.size() / m_levelCount; ++f) MarkDirty(f, nullptr);
    }
    UINT LevelCount() const { return m_levelCount; }
    HRESULT DescribeLevel(UINT level, D3DSURFACE_DESC* desc) const {
        GxSurface* s = Level(0, level);
        if (!s || !desc) return D3DERR_INVALIDCALL;
        s->Describe(desc);
        return D3D_OK;
    }
    // A level surface handed out holds the texture.
    template <class I>
    HRESULT LevelOut(u32 face, UINT level, I** out) {
        GxSurface* s = Level(face, level);
        if (!s || !out) return D3DERR_INVALIDCALL;
        // Taken after the checks, so a refused call leaves the count alone. The caller gives the
        // reference back by releasing the surface, which forwards to the texture.
        DoAddRef();
        *out = s;
        return D3D_OK;
    }
    HRESULT LockLevel(u32 face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
        GxSurface* s = Level(face, level);
        return s ? s->Lock(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockLevel(u32 face, UINT level) {
        GxSurface* s = Level(face, level);
        return s ? s->Unlock() : D3DERR_INVALIDCALL;
    }
    // Returns the previous value. Only managed textures accept a new one; for the other pools
    // nothing is stored or reported. The value is clamped to the last level: with 4 levels, a
    // request for 9 becomes 3.
    DWORD DoSetLOD(DWORD lod) {
        CheckUse();
        DWORD old = m_lod;
        if (m_pool == D3DPOOL_MANAGED) {
            m_lod = lod < m_levelCount ? lod : m_levelCount - 1;
            m_exec->OnTextureLod(DeviceSerial(m_device), m_serial, m_lod);
        }
        return old;
    }
    // What the executor is told at creation.
    GxTextureWork Work(u32 faces) {
        // The result points into m_levelBits, so that list is a member and not a local; the next
        // call to Work rebuilds it. The byte pointers follow the order of m_levels, face by face.
        // The front() below needs Build to have made at least one level.
        m_levelBits.clear();
        for (GxSurface* s : m_levels) m_levelBits.push_back(s->Bits());
        GxSurface* top = m_levels.front();
        return {m_serial, top->Width(), top->Height(), m_levelCount, faces, top->Format(), m_usage, m_pool,
                m_levelBits.data()};
    }
    // A rectangle of level 0 (null: all of it) marks the same texels of every level of the face,
    // each rounded outwards.
    void MarkDirty(u32 face, const RECT* rect) {
        // For example, a rectangle from x 3 to 5 on level 0 covers 1 to 3 on level 1: the left
        // edge is rounded down and the right edge is (5 + 1) / 2 = 3. A face the texture does not
        // have ends the loop at its first missing level.
        for (UINT l = 0; l < m_levelCount; ++l) {
            const GxSurface* s = Level(face, l);
            if (!s) return;
            const i64 w = s->Width(), h = s->Height();
            i64 left = 0, top = 0, right = w, bottom = h;
            if (rect) {
                // Computed in 64 bits, so neither the shift nor adding scale - 1 to a large right
                // edge can overflow. The cap keeps the shift in range for any level number.
                const i64 scale = i64{1} << (l < 32 ? l : 32);
                left = std::max<i64>(rect->left / scale, 0);
                top = std::max<i64>(rect->top / scale, 0);
                right = std::min<i64>((rect->right + scale - 1) / scale, w);
                bottom = std::min<i64>((rect->bottom + scale - 1) / scale, h);
                // Nothing of the rectangle falls inside this level after clipping. The loop goes
                // on, and a rectangle that misses all levels is simply not reported.
                if (left >= right || top >= bottom) continue;
            }
            const RECT r = {static_cast<i32>(left), static_cast<i32>(top), static_cast<i32>(right),
                            static_cast<i32>(bottom)};
            m_exec->OnTextureDirty(DeviceSerial(m_device), m_serial, face, l, r);
        }
    }

protected:
    // The executor drops its copy first, then the levels are emptied and marked dead, and the base
    // unlinks last, since the device may die inside that call.
    void Die() override {
        m_exec->OnTextureGone(DeviceSerial(m_device), m_serial);
        for (GxSurface* s : m_levels) s->DieAsLevel();
        GxResource::Die();
    }
    // Backing store for the pointer that Work returns; it has no other use.
    std::vector<u8*> m_levelBits;
    // Owned. The levels of face 0 come first, then those of face 1 and so on, the order that Level
    // and Work rely on.
    std::vector<GxSurface*> m_levels;
    UINT m_levelCount = 0;
    DWORD m_lod = 0;
};

// The calls that every concrete resource must override. They are stamped into the final classes
// because the interfaces are mixed in there and GxResource knows neither of them; one AddRef body
// overrides the versions of both interfaces. GetDevice is only declared here: its body needs the
// complete GxDevice and comes from GX_GET_DEVICE further down.
#define GX_RESOURCE_COMMON(TYPE)                                                     \
    DWORD AddRef() override { return DoAddRef(); }                                   \
    DWORD Release() override { return DoRelease(); }                                 \
    HRESULT GetDevice(IDirect3DDevice9** device) override;                           \
    HRESULT GetDevice(IDirect3DDevice8** device) override;                           \
    DWORD SetPriority(DWORD priority) override {                                     \
        CheckUse();                                                                  \
        DWORD old = m_priority;                                                      \
        m_priority = priority;                                                       \
        return old;                                                                  \
    }                                                                                \
    void PreLoad() override {                                                        \
        CheckUse();                                                                  \
        m_exec->OnPreLoad(DeviceSerial(m_device), m_serial);                         \
    }                                                                                \
    D3DRESOURCETYPE GetType() override { return TYPE; }

// Both texture kinds: the base texture calls, and level access by face (a plain texture has one).
#define GX_TEXTURE_COMMON(TYPE)                                        \
    GX_RESOURCE_COMMON(TYPE)                                           \
    DWORD SetLOD(DWORD lod) override { return DoSetLOD(lod); }         \
    DWORD GetLOD() override {                                          \
        CheckUse();                                                    \
        return m_lod;                                                  \
    }                                                                  \
    DWORD GetLevelCount() override {                                   \
        CheckUse();                                                    \
        return m_levelCount;                                           \
    }                                                                  \
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { \
        GX_ENTER(this, "GetLevelDesc", level);                         \
        return DescribeLevel(level, desc);                             \
    }

// One object behind both texture interfaces, with everything mapped to face 0 of the base. The
// overloads that return a level differ only in the pointer type they fill.
class GxTexture final : public GxTextureBase, public IDirect3DTexture9, public IDirect3DTexture8 {
public:
    using GxTextureBase::GxTextureBase;
    GX_TEXTURE_COMMON(D3DRTYPE_TEXTURE)
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
        GX_ENTER(this, "GetSurfaceLevel", level);
        return LevelOut(0, level, surface);
    }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override {
        GX_ENTER(this, "GetSurfaceLevel", level);
        return LevelOut(0, level, surface);
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        GX_ENTER(this, "LockRect", level, rect, flags);
        return LockLevel(0, level, locked, rect, flags);
    }
    HRESULT UnlockRect(UINT level) override {
        GX_ENTER(this, "UnlockRect", level);
        return UnlockLevel(0, level);
    }
    // Succeeds even when the rectangle lies outside the texture, because MarkDirty clips it away
    // and has no result to return.
    HRESULT AddDirtyRect(const RECT* rect) override {
        GX_ENTER(this, "AddDirtyRect", rect);
        MarkDirty(0, rect);
        return D3D_OK;
    }
};

class GxCubeTexture final : public GxTextureBase, public IDirect3DCubeTexture9, public IDirect3DCubeTexture8 {
public:
    using GxTextureBase::GxTextureBase;
    GX_TEXTURE_COMMON(D3DRTYPE_CUBETEXTURE)
    HRESULT GetCubeMapSurface(u32 face, UINT level, IDirect3DSurface9** surface) override {
        GX_ENTER(this, "GetCubeMapSurface", face, level);
        return LevelOut(face, level, surface);
    }
    HRESULT GetCubeMapSurface(u32 face, UINT level, IDirect3DSurface8** surface) override {
        GX_ENTER(this, "GetCubeMapSurface", face, level);
        return LevelOut(face, level, surface);
    }
    HRESULT LockRect(u32 face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        GX_ENTER(this, "LockRect", face, level, rect, flags);
        return LockLevel(face, level, locked, rect, flags);
    }
    HRESULT UnlockRect(u32 face, UINT level) override {
        GX_ENTER(this, "UnlockRect", face, level);
        return UnlockLevel(face, level);
    }
    HRESULT AddDirtyRect(u32 face, const RECT* rect) override {
        GX_ENTER(this, "AddDirtyRect", face, rect);
        // Tested here since MarkDirty returns nothing. The other cube calls leave a bad face to
        // Level, whose null turns into the same error.
        if (face >= D3DCUBEMAP_FACES) return D3DERR_INVALIDCALL;
        MarkDirty(face, rect);
        return D3D_OK;
    }
};

// Vertex and index buffers share their storage and lock rules.
class GxBufferBase : public GxResource {
public:
    // Storage starts as marker bytes. There is no creation call for buffers on the executor; the
    // write reported below, covering the whole length, is the first it hears of this serial.
    GxBufferBase(GxDevice* device, UINT length, DWORD usage, D3DPOOL pool, D3DFORMAT format, DWORD fvf)
        : GxResource(device, pool, usage), m_bytes(length, GX_MARKER_BYTE), m_format(format), m_fvf(fvf) {
        Mirror(0, length, D3DLOCK_DISCARD);
    }
    // Opens the single allowed lock and returns a pointer at the offset. A size of 0 means up to
    // the end: in a buffer of 100 bytes, offset 60 with size 0 locks 40. An offset equal to the
    // length with size 0 passes and locks nothing.
    HRESULT LockBytes(UINT offset, UINT size, void** data, DWORD flags) {
        if (!data || m_locked) return D3DERR_INVALIDCALL;
        const u64 length = m_bytes.size();
        // The sum is made in 64 bits; in 32 bits a huge size could wrap round to a small end and
        // pass.
        if (offset > length || (size && static_cast<u64>(offset) + size > length)) return D3DERR_INVALIDCALL;
        if (flags & D3DLOCK_DISCARD) std::memset(m_bytes.data(), GX_MARKER_BYTE, m_bytes.size());
        m_locked = true;
        m_lockOffset = offset;
        // The real size is stored, not the 0 the caller may have passed, because UnlockBytes
        // reports exactly this range.
        m_lockSize = size ? size : static_cast<UINT>(length - offset);
        m_lockFlags = flags;
        *data = m_bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT UnlockBytes() {
        if (!m_locked) return D3DERR_INVALIDCALL;
        m_locked = false;
        // The flags of the lock travel with the range, so the executor can tell a discard from a
        // partial update. A read-only lock changes nothing and is not reported.
        if (!(m_lockFlags & D3DLOCK_READONLY)) Mirror(m_lockOffset, m_lockSize, m_lockFlags);
        return D3D_OK;
    }
    // Used when the device is lost. The marker bytes are sent to the executor as a write of the
    // full buffer, so its copy loses the old contents too.
    void LoseContents() override {
        std::memset(m_bytes.data(), GX_MARKER_BYTE, m_bytes.size());
        Mirror(0, static_cast<UINT>(m_bytes.size()), D3DLOCK_DISCARD);
    }
    const std::vector<u8>& Bytes() const { return m_bytes; }
    D3DFORMAT Format() const { return m_format; }

protected:
    void Die() override {
        m_exec->OnBufferGone(m_serial);
        m_bytes = {};
        GxResource::Die();
    }
    // Reports a changed range together with the start and size of the whole buffer, so the
    // executor can copy a part or everything. The index flag follows from the format: vertex
    // buffers are created with D3DFMT_UNKNOWN and report false.
    void Mirror(UINT offset, UINT size, DWORD flags) {
        const bool index = m_format == D3DFMT_INDEX16 || m_format == D3DFMT_INDEX32;
        m_exec->OnBufferWrite(
            {m_serial, index, m_bytes.data(), static_cast<UINT>(m_bytes.size()), offset, size, flags});
    }
    std::vector<u8> m_bytes;
    D3DFORMAT m_format;
    // Kept to be returned by GetDesc. Draws use the device's m_fvf instead.
    DWORD m_fvf;
    bool m_locked = false;
    UINT m_lockOffset = 0, m_lockSize = 0;
    DWORD m_lockFlags = 0;
};

// Both interfaces share these lock calls. The event is sent to the executor before the lock is
// tried, so a lock refused by LockBytes has been recorded all the same.
#define GX_BUFFER_COMMON(TYPE)                                         \
    GX_RESOURCE_COMMON(TYPE)                                           \
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override { \
        GX_ENTER(this, "Lock", offset, size, flags);                   \
        return LockBytes(offset, size, data, flags);                   \
    }                                                                  \
    HRESULT Unlock() override {                                        \
        GX_ENTER(this, "Unlock");                                      \
        return UnlockBytes();                                          \
    }

class GxVertexBuffer final : public GxBufferBase, public IDirect3DVertexBuffer9, public IDirect3DVertexBuffer8 {
public:
    using GxBufferBase::GxBufferBase;
    GX_BUFFER_COMMON(D3DRTYPE_VERTEXBUFFER)
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override {
        GX_ENTER(this, "GetDesc");
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, static_cast<UINT>(m_bytes.size()), m_fvf};
        return D3D_OK;
    }
};

class GxIndexBuffer final : public GxBufferBase, public IDirect3DIndexBuffer9, public IDirect3DIndexBuffer8 {
public:
    using GxBufferBase::GxBufferBase;
    GX_BUFFER_COMMON(D3DRTYPE_INDEXBUFFER)
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override {
        GX_ENTER(this, "GetDesc");
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = {m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, static_cast<UINT>(m_bytes.size())};
        return D3D_OK;
    }
};

// Declarations and shaders keep their tokens (a later validator reads them).
template <class I>
class GxCode final : public GxObject, public I {
public:
    // Keeps its own copy of the tokens, so the caller's array may go away after creation. It holds
    // the device but is not on the device's resource list; a living shader or declaration
    // therefore does not stop Reset.
    GxCode(GxExecutor* exec, GxDevice* device, std::vector<DWORD> tokens);
    DWORD AddRef() override { return DoAddRef(); }
    DWORD Release() override { return DoRelease(); }
    const std::vector<DWORD>& Tokens() const { return m_tokens; }

private:
    void Die() override;
    std::vector<DWORD> m_tokens;
};

// Tokens up to the end token (0x0000FFFF), at most a bound that no shader of the back-ends reaches.
std::vector<DWORD> CopyTokens(const DWORD* tokens) {
    // The end token is part of the copy, and the setters pass the full size on to the executor. A
    // null input gives an empty list. The loop bound of 65536 stops a stream without an end token.
    std::vector<DWORD> out;
    if (!tokens) return out;
    for (u32 i = 0; i < 0x10000; ++i) {
        out.push_back(tokens[i]);
        if (tokens[i] == 0x0000FFFFu) break;
    }
    return out;
}

// ---- the device ----

enum class GxLost : u8 { None, Lost, NotReset };

class GxD3D;

// The device behind both interface versions. Most calls follow one pattern: GX_ENTER asks the
// executor, the arguments are checked, then the new value is stored or passed on. Render, stage
// and sampler states and transforms are gathered here and travel with the next draw; targets,
// textures, shaders and constants are forwarded at once. Its life depends on two counts, the
// callers' references and the holds of living resources.
class GxDevice final : public GxObject, public IDirect3DDevice9, public IDirect3DDevice8 {
public:
    GxDevice(GxExecutor* exec, GxD3D* d3d, UINT adapter, const D3DPRESENT_PARAMETERS& params);

    // Resources hold the device while they live.
    void Hold() { ++m_held; }
    // The last resource to go may end a device whose callers have already released it, so a caller
    // of this function must not use the device afterwards.
    void Unhold() {
        ASSERT(m_held > 0);
        --m_held;
        MaybeKill();
    }
    // Called from the GxResource constructor, when the derived object does not exist yet; nothing
    // virtual may be called on it here. Both default-pool counters rise together and fall together
    // in Unlink.
    void Link(GxResource* r) {
        m_resources.push_back(r);
        if (r->Pool() == D3DPOOL_DEFAULT) ++s_defaultPool, ++m_defaultPool;
    }
    // Forgets a dying resource everywhere the device may point to it. The list and the bound
    // pointers are not counted references, so a binding missed here would leave a pointer to a
    // dead object for the next draw.
    void Unlink(GxResource* r) {
        for (size_t i = 0; i < m_resources.size(); ++i)
            if (m_resources[i] == r) {
                // The last entry fills the gap, which saves moving the rest but does not keep the
                // order: removing A from A, B, C leaves C, B.
                m_resources[i] = m_resources.back();
                m_resources.pop_back();
                break;
            }
        if (r->Pool() == D3DPOOL_DEFAULT) --s_defaultPool, --m_defaultPool;
        // A texture that dies as the target takes its level with it: the back buffer is the target again.
        if (m_target && (m_target == r || m_target->Parent() == r)) {
            // Levels are not on the list themselves, hence the test of the target's parent above.
            // The executor must be told as well, or it would go on drawing into a surface that no
            // longer exists.
            m_target = nullptr;
            m_exec->OnSetRenderTarget(m_serial, Ref(m_backBuffer));
        }
        // SetStreamSource and SetIndices take no reference, so this is where a dead buffer is
        // unbound. Later draws find null and return without drawing.
        if (m_stream == r) m_stream = nullptr;
        if (m_indexBuffer == r) m_indexBuffer = nullptr;
        if (m_depth == r) m_depth = nullptr;
    }
    u32 Thread() const { return m_thread; }
    // Kept apart from the constructor because it can fail and a constructor has no result to
    // return. Chain reads the back buffer, so ApplyParams must have run before.
    HRESULT StartSwapChain(const D3DPRESENT_PARAMETERS& params) { return m_exec->OnSwapChain(m_serial, Chain(params)); }

    DWORD AddRef() override { return DoAddRef(); }
    // Differs from DoRelease in that a count of 0 does not end the device while resources still
    // hold it. In that state its mark is still alive, and GetDevice on such a resource can raise
    // the count from 0 to 1 again.
    DWORD Release() override {
        CheckUse();
        ASSERT(m_refs > 0);
        --m_refs;
        const DWORD left = m_refs;
        MaybeKill();
        return left;
    }

    // -- both forms --
    HRESULT TestCooperativeLevel() override {
        GX_ENTER(this, "TestCooperativeLevel");
        // A lost device answers D3DERR_DEVICELOST for m_lostPolls calls, then turns to NotReset
        // and stays there until Reset succeeds. With 2 polls the answers are lost, lost, not
        // reset, not reset and so on.
        if (m_lost == GxLost::Lost) {
            if (m_lostPolls > 0) {
                --m_lostPolls;
                return D3DERR_DEVICELOST;
            }
            m_lost = GxLost::NotReset;
        }
        return m_lost == GxLost::NotReset ? D3DERR_DEVICENOTRESET : D3D_OK;
    }
    // Returns a size, not an HRESULT, so the executor hears of the call but its verdict is
    // dropped.
    UINT GetAvailableTextureMem() override {
        CheckUse();
        CallOf(m_exec, "GetAvailableTextureMem");
        return Adapter().videoMemory;
    }
    HRESULT EvictManagedResources() override {
        GX_ENTER(this, "EvictManagedResources");
        return D3D_OK;
    }
    HRESULT ResourceManagerDiscardBytes(DWORD bytes) override {
        GX_ENTER(this, "ResourceManagerDiscardBytes", bytes);
        return D3D_OK;
    }
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDirect3D(IDirect3D8** d3d) override;
    // A copy of the adapter's caps, with the ordinal replaced by the one this device was created
    // on.
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        GX_ENTER(this, "GetDeviceCaps");
        if (!caps) return D3DERR_INVALIDCALL;
        *caps = Adapter().caps;
        caps->AdapterOrdinal = m_adapter;
        return D3D_OK;
    }
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
        GX_ENTER(this, "GetDisplayMode", swapChain);
        if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
        *mode = Adapter().current;
        return D3D_OK;
    }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override {
        GX_ENTER(this, "GetDisplayMode");
        if (!mode) return D3DERR_INVALIDCALL;
        *mode = Adapter().current;
        return D3D_OK;
    }
    HRESULT SetDialogBoxMode(BOOL on) override {
        GX_ENTER(this, "SetDialogBoxMode", on);
        return D3D_OK;
    }
    // Brings a device back with new parameters. It refuses before changing anything when a
    // default-pool object is alive or when someone else still holds the back buffer or the depth
    // surface; the device's own reference accounts for 1, so a count above 1 means an outside
    // holder.
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override {
        GX_ENTER(this, "Reset", params ? params->BackBufferWidth : 0, params ? params->BackBufferHeight : 0,
                 params ? params->BackBufferFormat : 0, params ? params->Windowed : 0);
        if (!params) return D3DERR_INVALIDCALL;
        // A back-end that forgot a release is caught here, as the real device would refuse it.
        if (m_defaultPool > 0 || m_backBuffer->Refs() > 1 || (m_autoDepth && m_autoDepth->Refs() > 1))
            return D3DERR_INVALIDCALL;
        // Lost, and not yet restorable.
        if (m_lost == GxLost::Lost && m_lostPolls > 0) return D3DERR_DEVICELOST;
        // Must come before Chain, which reads size and format from the resized back buffer and not
        // from the parameters, where 0 stands for the desktop's value.
        ApplyParams(*params);
        if (const HRESULT hr = m_exec->OnSwapChain(m_serial, Chain(*params)); FAILED(hr)) {
            // The surfaces have their new size by now, but the device is unusable:
            // TestCooperativeLevel reports not reset and Present reports lost until another Reset
            // succeeds.
            m_lost = GxLost::NotReset;
            return hr;
        }
        m_lost = GxLost::None;
        m_inScene = false;
        // Returns states, targets and clip planes to their starting values before the executor
        // hears that the reset is complete.
        ResetStates(params->EnableAutoDepthStencil != 0);
        m_exec->OnReset();
        return D3D_OK;
    }
    // Written without GX_ENTER because it has to react to the executor's answer: D3DERR_DEVICELOST
    // from the executor is what starts the lost state. Only after the answer, the lost state and
    // the scene have been checked does OnPresent run.
    HRESULT Present(const RECT* source, const RECT* dest, GxWindow window, const void* dirty) override {
        CheckUse();
        // Counted before the call, so the first Present is frame 1. A refused Present uses up its
        // number too.
        ++m_frame;
        const HRESULT hr = CallOf(m_exec, "Present", m_frame);
        // Only a working device is put into the lost state. A repeated answer while it is lost
        // would otherwise refill the poll counter and overwrite the contents again.
        if (hr == D3DERR_DEVICELOST && m_lost == GxLost::None) Lose();
        if (FAILED(hr)) return hr;
        if (m_lost != GxLost::None) return D3DERR_DEVICELOST;
        if (m_inScene) return D3DERR_INVALIDCALL;
        m_exec->OnPresent(m_serial, m_frame);
        return D3D_OK;
    }
    HRESULT GetBackBuffer(UINT swapChain, UINT index, u32 type, IDirect3DSurface9** surface) override {
        GX_ENTER(this, "GetBackBuffer", swapChain, index, type);
        if (swapChain != 0 || index != 0 || !surface) return D3DERR_INVALIDCALL;
        // The reference goes to the caller, who must release it before Reset, which tests for
        // exactly this.
        m_backBuffer->DoAddRef();
        *surface = m_backBuffer;
        return D3D_OK;
    }
    HRESULT GetBackBuffer(UINT index, u32 type, IDirect3DSurface8** surface) override {
        GX_ENTER(this, "GetBackBuffer", index, type);
        if (index != 0 || !surface) return D3DERR_INVALIDCALL;
        m_backBuffer->DoAddRef();
        *surface = m_backBuffer;
        return D3D_OK;
    }
    void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override {
        CheckUse();
        CallOf(m_exec, "SetGammaRamp", swapChain, flags);
        // The ramp is stored for GetGammaRamp, and both interface versions share the one copy. The
        // call has no result, so a refusal by the executor has no effect here.
        if (ramp) m_gamma = *ramp;
    }
    void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override {
        CheckUse();
        CallOf(m_exec, "GetGammaRamp", swapChain);
        if (ramp) *ramp = m_gamma;
    }
    void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override {
        CheckUse();
        CallOf(m_exec, "SetGammaRamp", flags);
        if (ramp) m_gamma = *ramp;
    }
    void GetGammaRamp(D3DGAMMARAMP* ramp) override {
        CheckUse();
        CallOf(m_exec, "GetGammaRamp");
        if (ramp) *ramp = m_gamma;
    }

    template <class T, class I>
    HRESULT MakeTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, u32 faces,
                        D3DRESOURCETYPE type, I** out) {
        // GxFormatPitch returns 0 for a format it has no size for, so asking for one pixel tests
        // whether the layer can store the format at all.
        if (!out || width == 0 || height == 0 || pool > D3DPOOL_SCRATCH || !GxFormatPitch(format, 1)) return D3DERR_INVALIDCALL;
        const GxAdapterProfile& a = Adapter();
        // A render target must lie in the default pool and have a target format; any other texture
        // needs a format from the texture list.
        if ((usage & D3DUSAGE_RENDERTARGET) ? (pool != D3DPOOL_DEFAULT || !Has(a.targetFormats, format))
                                             : !Has(a.textureFormats, format))
            return D3DERR_INVALIDCALL;
        if (width > a.caps.MaxTextureWidth || height > a.caps.MaxTextureHeight) return D3DERR_INVALIDCALL;
        // More levels than the mip chain has would build levels without end from a file's count.
        u32 chain = 1;
        // A 16 by 4 texture has the steps 16, 8, 4, 2, 1, so chain becomes 5 and a request for 6
        // levels is refused. A request for 0 passes, and Build then makes the full chain.
        for (UINT w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++chain;
        if (levels > chain) return D3DERR_INVALIDCALL;
        T* t = new T(this, pool, usage);
        t->Build(width, height, levels, format, faces, type);
        if (const HRESULT hr = m_exec->OnCreateTexture(m_serial, t->Work(faces)); FAILED(hr)) {
            // Drops the only reference, which runs the normal Die: the executor gets OnTextureGone
            // for a serial whose creation it has just refused, and the device's counters return to
            // their former values.
            t->Release();
            return hr;
        }
        *out = t;
        return D3D_OK;
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void* shared) override {
        GX_ENTER(this, "CreateTexture", width, height, levels, usage, format, pool);
        return MakeTexture<GxTexture>(width, height, levels, usage, format, pool, 1, D3DRTYPE_TEXTURE, texture);
    }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8** texture) override {
        GX_ENTER(this, "CreateTexture", width, height, levels, usage, format, pool);
        return MakeTexture<GxTexture>(width, height, levels, usage, format, pool, 1, D3DRTYPE_TEXTURE, texture);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void* shared) override {
        GX_ENTER(this, "CreateCubeTexture", edge, levels, usage, format, pool);
        return MakeTexture<GxCubeTexture>(edge, edge, levels, usage, format, pool, D3DCUBEMAP_FACES,
                                          D3DRTYPE_CUBETEXTURE, texture);
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8** texture) override {
        GX_ENTER(this, "CreateCubeTexture", edge, levels, usage, format, pool);
        return MakeTexture<GxCubeTexture>(edge, edge, levels, usage, format, pool, D3DCUBEMAP_FACES,
                                          D3DRTYPE_CUBETEXTURE, texture);
    }
    // Creation reports no error from the executor; the buffer's constructor has already sent it
    // the first contents by the time the pointer is returned.
    template <class T, class I>
    HRESULT MakeBuffer(UINT length, DWORD usage, D3DPOOL pool, D3DFORMAT format, DWORD fvf, I** out) {
        if (!out || length == 0 || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
        *out = new T(this, length, usage, pool, format, fvf);
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void* shared) override {
        GX_ENTER(this, "CreateVertexBuffer", length, usage, fvf, pool);
        // The unknown format is what marks the buffer as a vertex buffer when its writes are
        // reported.
        return MakeBuffer<GxVertexBuffer>(length, usage, pool, D3DFMT_UNKNOWN, fvf, buffer);
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer8** buffer) override {
        GX_ENTER(this, "CreateVertexBuffer", length, usage, fvf, pool);
        return MakeBuffer<GxVertexBuffer>(length, usage, pool, D3DFMT_UNKNOWN, fvf, buffer);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void* shared) override {
        GX_ENTER(this, "CreateIndexBuffer", length, usage, format, pool);
        // Both index sizes can be created, locked and mirrored, though DrawIndexedPrimitive takes
        // the 16-bit form only.
        if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
        return MakeBuffer<GxIndexBuffer>(length, usage, pool, format, 0, buffer);
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer8** buffer) override {
        GX_ENTER(this, "CreateIndexBuffer", length, usage, format, pool);
        if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
        return MakeBuffer<GxIndexBuffer>(length, usage, pool, format, 0, buffer);
    }
    // Makes a surface that stands alone, with a reference for the caller. Target and depth formats
    // are tested against the adapter's lists only if the usage asks for them; a plain surface just
    // needs a format with a known size.
    template <class I>
    HRESULT MakeSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, I** out) {
        if (!out || width == 0 || height == 0 || !GxFormatPitch(format, 1) || pool > D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
        const GxAdapterProfile& a = Adapter();
        if ((usage & D3DUSAGE_RENDERTARGET) && !Has(a.targetFormats, format)) return D3DERR_INVALIDCALL;
        if ((usage & D3DUSAGE_DEPTHSTENCIL) && !Has(a.depthFormats, format)) return D3DERR_INVALIDCALL;
        GxSurface* s = new GxSurface(this, nullptr, width, height, format, pool, usage, D3DRTYPE_SURFACE);
        if (const HRESULT hr = m_exec->OnCreateSurface(m_serial, Ref(s)); FAILED(hr)) {
            // Runs Die and unlinks it, so a refused surface does not count in the default pool and
            // cannot block a later Reset.
            s->Release();
            return hr;
        }
        *out = s;
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                               BOOL lockable, IDirect3DSurface9** surface, void* shared) override {
        GX_ENTER(this, "CreateRenderTarget", width, height, format, samples, quality, lockable);
        // Multisampling and the lockable flag reach the executor through the recorded call above;
        // the surface itself keeps one sample per pixel in its bytes.
        return MakeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, surface);
    }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, BOOL lockable,
                               IDirect3DSurface8** surface) override {
        GX_ENTER(this, "CreateRenderTarget", width, height, format, samples, lockable);
        return MakeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, surface);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface, void* shared) override {
        GX_ENTER(this, "CreateDepthStencilSurface", width, height, format, samples, quality, discard);
        return MakeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, surface);
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      IDirect3DSurface8** surface) override {
        GX_ENTER(this, "CreateDepthStencilSurface", width, height, format, samples);
        return MakeSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, surface);
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* shared) override {
        GX_ENTER(this, "CreateOffscreenPlainSurface", width, height, format, pool);
        return MakeSurface(width, height, format, pool, 0, surface);
    }
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, IDirect3DSurface8** surface) override {
        GX_ENTER(this, "CreateImageSurface", width, height, format);
        return MakeSurface(width, height, format, D3DPOOL_SYSTEMMEM, 0, surface);
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override {
        // The interface pointers go to the executor as serials. Below, the cross-cast yields null
        // both for a null pointer and for a foreign object, and CopyTexture refuses null.
        GX_ENTER(this, "UpdateTexture", source, dest);
        return CopyTexture(dynamic_cast<GxTextureBase*>(source), dynamic_cast<GxTextureBase*>(dest));
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture8* source, IDirect3DBaseTexture8* dest) override {
        GX_ENTER(this, "UpdateTexture", source, dest);
        return CopyTexture(dynamic_cast<GxTextureBase*>(source), dynamic_cast<GxTextureBase*>(dest));
    }
    // Copies a target into a surface of equal size and format, trying three sources in turn: the
    // executor's back buffer, the executor's copy of another render target, and last the bytes
    // held in main memory. An executor that does not draw answers false, and the last way is
    // taken.
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override {
        GX_ENTER(this, "GetRenderTargetData", target, dest);
        GxSurface* source = dynamic_cast<GxSurface*>(target);
        GxSurface* into = dynamic_cast<GxSurface*>(dest);
        if (source && source == m_backBuffer && into && into != source) {
            // Both objects pass their use check before their sizes are read. If sizes, formats or
            // locks do not fit, control falls through to CopySurface, which refuses for the same
            // reasons.
            into->CheckUseLevel();
            if (source->Width() == into->Width() && source->Height() == into->Height() &&
                source->Format() == into->Format() && !into->Locked() &&
                m_exec->OnReadBack(m_serial, {into->Bits(), GxFormatPitch(into->Format(), into->Width()), into->Width(),
                                              into->Height(), into->Format()}))
                return D3D_OK;
        }
        // Another render target's pixels live with the executor when it draws.
        if (source && into && source != into && source != m_backBuffer && (source->Usage() & D3DUSAGE_RENDERTARGET)) {
            // Reached for render targets other than the back buffer, including a level of a render
            // target texture; Ref then names it by its texture, face and level.
            source->CheckUseLevel();
            into->CheckUseLevel();
            if (source->Width() == into->Width() && source->Height() == into->Height() &&
                source->Format() == into->Format() && !into->Locked() &&
                m_exec->OnReadSurface(m_serial, Ref(source),
                                      {into->Bits(), GxFormatPitch(into->Format(), into->Width()), into->Width(),
                                       into->Height(), into->Format()}))
                return D3D_OK;
        }
        return CopySurface(source, into);
    }
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, u32 filter) override {
        GX_ENTER(this, "StretchRect", source, sourceRect, dest, destRect, filter);
        GxSurface* from = dynamic_cast<GxSurface*>(source);
        GxSurface* to = dynamic_cast<GxSurface*>(dest);
        // A null rectangle stands for the whole surface and passes Inside. The two sizes need not
        // match, since scaling is what this call is for.
        if (!from || !to || from == to || !Inside(from, sourceRect) || !Inside(to, destRect)) return D3DERR_INVALIDCALL;
        from->CheckUseLevel();
        to->CheckUseLevel();
        // The stretch is left wholly to the executor, whose result is returned; the bytes in main
        // memory are not touched here.
        return m_exec->OnStretch(m_serial, Ref(from), sourceRect, Ref(to), destRect, filter);
    }
    HRESULT CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count, IDirect3DSurface8* dest,
                      const POINT* points) override {
        GX_ENTER(this, "CopyRects", source, rects, count, dest, points);
        // Without rectangles and points this is a full copy and demands equal sizes. With either
        // one given, the sizes may differ as long as the pieces fit.
        if (!rects && !points) return CopySurface(dynamic_cast<GxSurface*>(source), dynamic_cast<GxSurface*>(dest));
        return CopyRectangles(dynamic_cast<GxSurface*>(source), rects, count, dynamic_cast<GxSurface*>(dest), points);
    }
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override {
        GX_ENTER(this, "SetRenderTarget", index, target);
        GxSurface* s = dynamic_cast<GxSurface*>(target);
        // In this version a null target is refused, unlike the version 8 call below, where null
        // keeps the current one.
        if (index != 0 || !s) return D3DERR_INVALIDCALL;
        s->CheckUseLevel();
        m_target = s;
        m_exec->OnSetRenderTarget(m_serial, Ref(s));
        return D3D_OK;
    }
    // Sets target and depth in one call. A null target leaves the current target in place and
    // changes the depth alone; a null depth means drawing without depth.
    HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override {
        GX_ENTER(this, "SetRenderTarget", target, depth);
        GxSurface* s = dynamic_cast<GxSurface*>(target);
        if (target && !s) return D3DERR_INVALIDCALL;
        if (s) {
            s->CheckUseLevel();
            m_target = s;
            m_exec->OnSetRenderTarget(m_serial, Ref(s));
        }
        m_depth = dynamic_cast<GxSurface*>(depth);
        TellDepth();
        return D3D_OK;
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** target) override {
        GX_ENTER(this, "GetRenderTarget", index);
        if (index != 0 || !target) return D3DERR_INVALIDCALL;
        *target = Target();
        return D3D_OK;
    }
    HRESULT GetRenderTarget(IDirect3DSurface8** target) override {
        GX_ENTER(this, "GetRenderTarget");
        if (!target) return D3DERR_INVALIDCALL;
        *target = Target();
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* depth) override {
        GX_ENTER(this, "SetDepthStencilSurface", depth);
        GxSurface* s = dynamic_cast<GxSurface*>(depth);
        if (depth && !s) return D3DERR_INVALIDCALL;
        // Null is a valid choice and means no depth at all. TellDepth records that in m_depthNone,
        // so it is not mistaken for "use the automatic surface".
        m_depth = s;
        TellDepth();
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** depth) override {
        GX_ENTER(this, "GetDepthStencilSurface");
        if (!depth) return D3DERR_INVALIDCALL;
        *depth = Depth();
        // When there is no depth surface the caller's pointer is set to null and the call answers
        // D3DERR_NOTFOUND.
        return *depth ? D3D_OK : D3DERR_NOTFOUND;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override {
        GX_ENTER(this, "GetDepthStencilSurface");
        if (!depth) return D3DERR_INVALIDCALL;
        *depth = Depth();
        return *depth ? D3D_OK : D3DERR_NOTFOUND;
    }
    HRESULT BeginScene() override {
        GX_ENTER(this, "BeginScene");
        // Scenes do not nest. The draws test the same flag, and Present refuses while a scene is
        // open.
        if (m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override {
        GX_ENTER(this, "EndScene");
        if (!m_inScene) return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override {
        GX_ENTER(this, "Clear", count, rects, flags, colour, z, stencil);
        // At least one of the three buffers must be named, no other bit may be set, and a
        // rectangle count needs an array. A count of 0 goes through with whatever rects holds,
        // null included.
        if (!flags || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || (count && !rects))
            return D3DERR_INVALIDCALL;
        m_exec->OnClear(m_serial, {count, rects, flags, colour, z, stencil});
        return D3D_OK;
    }
    HRESULT SetTransform(u32 state, const D3DMATRIX* matrix) override {
        GX_ENTER(this, "SetTransform", state, matrix);
        if (!matrix) return D3DERR_INVALIDCALL;
        // Maps the three transforms that draws use to their slots. Any other state yields
        // GX_TRANSFORMS, one past the last slot, so the call succeeds and stores nothing.
        const u32 slot = state == TS_WORLD        ? GX_TRANSFORM_WORLD
                         : state == TS_VIEW       ? GX_TRANSFORM_VIEW
                         : state == TS_PROJECTION ? GX_TRANSFORM_PROJECTION
                                                  : GX_TRANSFORMS;
        if (slot < GX_TRANSFORMS) m_transforms[slot] = *matrix;
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        // The null case is handled first because the recorded arguments are read from the
        // structure itself. The refused call is still recorded, with a null argument.
        if (!viewport) {
            GX_ENTER(this, "SetViewport", viewport);
            return D3DERR_INVALIDCALL;
        }
        GX_ENTER(this, "SetViewport", viewport->X, viewport->Y, viewport->Width, viewport->Height, viewport->MinZ,
                 viewport->MaxZ);
        m_exec->OnViewport(m_serial, *viewport);
        return D3D_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* material) override {
        // The material is checked and recorded but not stored; lights below are treated the same
        // way. Neither is part of what a draw passes on.
        GX_ENTER(this, "SetMaterial", material);
        return material ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
        GX_ENTER(this, "SetLight", index, light ? light->Type : 0);
        return light && index < LIGHTS ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT LightEnable(DWORD index, BOOL on) override {
        GX_ENTER(this, "LightEnable", index, on);
        return index < LIGHTS ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetClipPlane(DWORD index, const float* plane) override {
        // As with the viewport, the plane's four values are recorded, so null and a bad index must
        // be sorted out before they are read.
        if (!plane || index >= CLIP_PLANES) {
            GX_ENTER(this, "SetClipPlane", index);
            return D3DERR_INVALIDCALL;
        }
        GX_ENTER(this, "SetClipPlane", index, plane[0], plane[1], plane[2], plane[3]);
        std::memcpy(m_clipPlanes[index], plane, sizeof m_clipPlanes[index]);
        // Sent on at once, since draws do not carry the planes. The stored copy serves
        // GetClipPlane.
        m_exec->OnClipPlane(m_serial, index, plane);
        return D3D_OK;
    }
    HRESULT GetClipPlane(DWORD index, float* plane) override {
        GX_ENTER(this, "GetClipPlane", index);
        if (!plane || index >= CLIP_PLANES) return D3DERR_INVALIDCALL;
        std::memcpy(plane, m_clipPlanes[index], sizeof m_clipPlanes[index]);
        return D3D_OK;
    }
    HRESULT SetRenderState(u32 state, DWORD value) override {
        GX_ENTER(this, "SetRenderState", state, value);
        if (state >= RENDER_STATES) return D3DERR_INVALIDCALL;
        // Takes effect with the next draw, which passes the whole array.
        m_renderStates[state] = value;
        return D3D_OK;
    }
    HRESULT GetRenderState(u32 state, DWORD* value) override {
        GX_ENTER(this, "GetRenderState", state);
        if (state >= RENDER_STATES || !value) return D3DERR_INVALIDCALL;
        *value = m_renderStates[state];
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        // The last argument says whether a pointer was given, so that BindTexture can tell a
        // failed cast, which is an error, from null, which unbinds the stage.
        GX_ENTER(this, "SetTexture", stage, texture);
        return BindTexture(stage, texture ? dynamic_cast<GxTextureBase*>(texture) : nullptr, texture != nullptr);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
        GX_ENTER(this, "SetTexture", stage, texture);
        return BindTexture(stage, texture ? dynamic_cast<GxTextureBase*>(texture) : nullptr, texture != nullptr);
    }
    HRESULT GetTextureStageState(DWORD stage, u32 type, DWORD* value) override {
        GX_ENTER(this, "GetTextureStageState", stage, type);
        if (stage >= STAGES || type >= STAGE_STATES || !value) return D3DERR_INVALIDCALL;
        *value = m_stageStates[stage][type];
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, u32 type, DWORD value) override {
        GX_ENTER(this, "SetTextureStageState", stage, type, value);
        if (stage >= STAGES || type >= STAGE_STATES) return D3DERR_INVALIDCALL;
        m_stageStates[stage][type] = value;
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD sampler, u32 type, DWORD* value) override {
        GX_ENTER(this, "GetSamplerState", sampler, type);
        if (sampler >= STAGES || type >= STAGE_STATES || !value) return D3DERR_INVALIDCALL;
        *value = m_samplerStates[sampler][type];
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, u32 type, DWORD value) override {
        GX_ENTER(this, "SetSamplerState", sampler, type, value);
        if (sampler >= STAGES || type >= STAGE_STATES) return D3DERR_INVALIDCALL;
        m_samplerStates[sampler][type] = value;
        return D3D_OK;
    }
    // Draws from stream 0. The range is checked first, then the executor is asked to draw from its
    // own copy of the buffer; if it answers false it gets a pointer to the vertices in main memory
    // instead.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        GX_ENTER(this, "DrawPrimitive", type, start, count);
        // Without a vertex buffer or with stride 0 this returns D3D_OK and draws nothing, since hr
        // holds success in that case.
        if (const HRESULT hr = Drawable(type); FAILED(hr) || !m_stream || !m_streamStride) return hr;
        const std::vector<u8>& bytes = m_stream->Bytes();
        // With offset 16, stride 32 and start 10 the first vertex lies at byte 16 + 320 = 336. The
        // product is made in 64 bits so that a large start cannot wrap.
        const u64 first = m_streamOffset + static_cast<u64>(start) * m_streamStride;
        if (first + GxPrimitiveVertices(type, count) * m_streamStride > bytes.size()) return D3DERR_INVALIDCALL;
        if (m_exec->OnDrawBuffers(m_serial, {type, count, m_stream->Serial(), m_streamOffset, m_streamStride,
                                             0, start, 0, m_fvf, m_renderStates, m_transforms,
                                             &m_stageStates[0][0], 0, 0, false, &m_samplerStates[0][0]}))
            return D3D_OK;
        m_exec->OnDraw(m_serial, {type, count, bytes.data() + first, m_streamStride, m_fvf, m_renderStates,
                                  m_transforms, &m_stageStates[0][0], &m_samplerStates[0][0]});
        return D3D_OK;
    }
    // An executor that mirrors the buffers draws from them; for any other the indexed vertices are
    // gathered into one list for a plain draw.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, i32 baseVertex, UINT minIndex, UINT vertices, UINT startIndex,
                                 UINT count) override {
        GX_ENTER(this, "DrawIndexedPrimitive", type, baseVertex, minIndex, vertices, startIndex, count);
        if (const HRESULT hr = Drawable(type); FAILED(hr) || !m_stream || !m_streamStride || !m_indexBuffer)
            return hr;
        // The code below reads two bytes per index, so a 32-bit index buffer would be misread.
        if (m_indexBuffer->Format() != D3DFMT_INDEX16) return D3DERR_INVALIDCALL;
        const std::vector<u8>& bytes = m_stream->Bytes();
        const std::vector<u8>& indexBytes = m_indexBuffer->Bytes();
        const u64 n = GxPrimitiveVertices(type, count);
        if ((static_cast<u64>(startIndex) + n) * 2 > indexBytes.size()) return D3DERR_INVALIDCALL;
        // One pass over the indices finds the vertex range in use. The starting values are the
        // wrong way round on purpose, so the first index replaces both; with n at 0 they stay that
        // way, which is why the later tests ask for n first.
        u32 lowest = 0xFFFF, highest = 0;
        for (u64 k = 0; k < n; ++k) {
            const u8* at = indexBytes.data() + (startIndex + k) * 2;
            // Put together from two bytes, low byte first, which needs no alignment of the buffer.
            const u32 index = at[0] | at[1] << 8;
            lowest = index < lowest ? index : lowest;
            highest = index > highest ? index : highest;
        }
        // The byte just past the highest vertex used. With offset 0, base vertex 100, highest
        // index 3 and stride 32 it is 104 * 32 = 3328. Everything is signed and 64 bits wide
        // because the base vertex may be negative.
        const i64 end =
            static_cast<i64>(m_streamOffset) + (static_cast<i64>(baseVertex) + highest + 1) * m_streamStride;
        // Base vertex plus lowest index must not fall below vertex 0, though the base vertex alone
        // may: -4 with a lowest index of 4 is valid.
        if (n && (static_cast<i64>(baseVertex) + lowest < 0 || end > static_cast<i64>(bytes.size())))
            return D3DERR_INVALIDCALL;
        // Tells the executor whether the range the caller announced really covers the indices; the
        // draw goes on either way. Indices 4 to 7 with minIndex 4 and 4 vertices give 7 - 4 = 3,
        // below 4, so true. The first comparison keeps the unsigned subtraction from wrapping.
        const bool inRange = n && lowest >= minIndex && highest - minIndex < vertices;
        if (m_exec->OnDrawBuffers(m_serial, {type, count, m_stream->Serial(), m_streamOffset, m_streamStride,
                                             m_indexBuffer->Serial(), startIndex, baseVertex, m_fvf,
                                             m_renderStates, m_transforms, &m_stageStates[0][0], minIndex,
                                             vertices, inRange, &m_samplerStates[0][0]}))
            return D3D_OK;
        // A member, so its memory is reused from draw to draw. It holds one full vertex for each
        // index, repeats included.
        m_gathered.resize(n * m_streamStride);
        for (u64 k = 0; k < n; ++k) {
            const u8* at = indexBytes.data() + (startIndex + k) * 2;
            const i64 v = static_cast<i64>(baseVertex) + (at[0] | at[1] << 8);
            const i64 from = m_streamOffset + v * m_streamStride;
            if (v < 0 || from + m_streamStride > static_cast<i64>(bytes.size())) return D3DERR_INVALIDCALL;
            // Entry k receives the vertex that index k names, so the list drawn in plain order
            // gives the same primitives and the type and count stay valid.
            std::memcpy(m_gathered.data() + k * m_streamStride, bytes.data() + from, m_streamStride);
        }
        m_exec->OnDraw(m_serial, {type, count, m_gathered.data(), m_streamStride, m_fvf, m_renderStates,
                                  m_transforms, &m_stageStates[0][0], &m_samplerStates[0][0]});
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT startIndex,
                                 UINT count) override {
        GX_ENTER(this, "DrawIndexedPrimitive", type, minIndex, vertices, startIndex, count);
        return Drawable(type);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
        GX_ENTER(this, "DrawPrimitiveUP", type, count, data, stride);
        // The vertices come straight from the caller, so stream 0 and its bounds are not
        // consulted.
        if (!data || !stride) return D3DERR_INVALIDCALL;
        if (const HRESULT hr = Drawable(type); FAILED(hr)) return hr;
        m_exec->OnDraw(m_serial, {type, count, data, stride, m_fvf, m_renderStates, m_transforms,
                                  &m_stageStates[0][0], &m_samplerStates[0][0]});
        return D3D_OK;
    }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override {
        GX_ENTER(this, "CreateVertexDeclaration", elements);
        if (!elements || !declaration) return D3DERR_INVALIDCALL;
        std::vector<DWORD> words;
        // Copies at most 64 elements, the end element included, so an array without an end does
        // not run on for ever.
        for (u32 i = 0; i < 64; ++i) {
            const D3DVERTEXELEMENT9& e = elements[i];
            // Each element becomes two words that SetVertexDeclaration takes apart again, so both
            // places must agree. Stream is in the low half and offset in the high half: stream 0
            // at offset 12 gives 0x000C0000. The second word holds type, method, usage and usage
            // index, one byte each from the low end up.
            words.push_back(static_cast<DWORD>(e.Stream) | static_cast<DWORD>(e.Offset) << 16);
            words.push_back(static_cast<DWORD>(e.Type) | static_cast<DWORD>(e.Method) << 8 |
                            static_cast<DWORD>(e.Usage) << 16 | static_cast<DWORD>(e.UsageIndex) << 24);
            if (e.Stream == 0xFF) break;  // the end element
        }
        *declaration = new GxCode<IDirect3DVertexDeclaration9>(m_exec, this, std::move(words));
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        GX_ENTER(this, "SetVertexDeclaration", declaration);
        // A declaration replaces the flexible format, as SetFVF replaces the declaration.
        m_fvf = 0;
        std::vector<D3DVERTEXELEMENT9> elements;
        if (declaration) {
            // A plain static cast: the declaration must be one that this layer created. The use
            // check that follows catches one already released.
            const auto* code = static_cast<GxCode<IDirect3DVertexDeclaration9>*>(declaration);
            code->CheckUse();
            const std::vector<DWORD>& w = code->Tokens();
            // Unpacks up to the end element, which is not passed on. The size test also ends the
            // loop for a declaration stored without one. A null declaration sends a count of 0.
            for (size_t i = 0; i + 1 < w.size() && (w[i] & 0xFFFF) != D3DDECL_END_STREAM; i += 2)
                elements.push_back({static_cast<u16>(w[i]), static_cast<u16>(w[i] >> 16), static_cast<u8>(w[i + 1]),
                                    static_cast<u8>(w[i + 1] >> 8), static_cast<u8>(w[i + 1] >> 16),
                                    static_cast<u8>(w[i + 1] >> 24)});
        }
        m_exec->OnVertexDeclaration(m_serial, elements.data(), static_cast<u32>(elements.size()));
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD fvf) override {
        GX_ENTER(this, "SetFVF", fvf);
        // Travels with each draw. Setting a declaration puts it back to 0, which tells the
        // executor which of the two describes the vertices.
        m_fvf = fvf;
        return D3D_OK;
    }
    HRESULT CreateVertexShader(const DWORD* tokens, IDirect3DVertexShader9** shader) override {
        GX_ENTER(this, "CreateVertexShader", tokens);
        if (!tokens || !shader) return D3DERR_INVALIDCALL;
        // Every executor refuses alike what a 1.1 device would refuse.
        const u32 words = GxShaderFrame(tokens, GX_SHADER_WORDS_MAX, nullptr);
        // The frame step measures the program and gives 0 words for one it cannot frame, so the
        // validator runs on a known length. It also receives the adapter's number of constant
        // registers.
        if (!words || !GxShaderValidateVs11(tokens, words, Adapter().caps.MaxVertexShaderConst, nullptr))
            return D3DERR_INVALIDCALL;
        // The executor's own reason is not passed on: a shader refused at any stage gives the same
        // error to the caller.
        if (FAILED(m_exec->OnCreateShader(false, tokens, words))) return D3DERR_INVALIDCALL;
        *shader = new GxCode<IDirect3DVertexShader9>(m_exec, this, CopyTokens(tokens));
        return D3D_OK;
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
        GX_ENTER(this, "SetVertexShader", shader);
        const auto* code = shader ? static_cast<GxCode<IDirect3DVertexShader9>*>(shader) : nullptr;
        if (code) code->CheckUse();
        // Null takes the shader off, passed on as null with a length of 0. The tokens still belong
        // to the shader object.
        m_exec->OnVertexShader(m_serial, code ? code->Tokens().data() : nullptr,
                               code ? static_cast<u32>(code->Tokens().size()) : 0);
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
        GX_ENTER(this, "SetVertexShaderConstantF", start, data, count);
        // Registers past the adapter's count do not exist.
        const u32 registers = Adapter().caps.MaxVertexShaderConst;
        // The order matters: with count known to be at most registers, the subtraction cannot
        // wrap, while start + count could. With 256 registers, start 250 and count 6 passes and
        // count 7 is refused.
        if ((!data && count) || count > registers || start > registers - count) return D3DERR_INVALIDCALL;
        if (count) m_exec->OnVertexConstants(m_serial, start, data, count);
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
        GX_ENTER(this, "SetStreamSource", stream, buffer, offset, stride);
        if (stream >= STREAMS) return D3DERR_INVALIDCALL;
        // Other streams are accepted and leave no trace in the device. Null unbinds the buffer,
        // and its offset and stride are overwritten all the same.
        if (stream == 0) {
            m_stream = buffer ? static_cast<GxVertexBuffer*>(buffer) : nullptr;
            m_streamOffset = offset;
            m_streamStride = stride;
        }
        return D3D_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override {
        GX_ENTER(this, "SetIndices", buffer);
        m_indexBuffer = buffer ? static_cast<GxIndexBuffer*>(buffer) : nullptr;
        return D3D_OK;
    }
    HRESULT CreatePixelShader(const DWORD* tokens, IDirect3DPixelShader9** shader) override {
        GX_ENTER(this, "CreatePixelShader", tokens);
        if (!tokens || !shader) return D3DERR_INVALIDCALL;
        // Refused alike by every executor, and above the adapter's version too.
        const u32 words = (tokens[0] >> 16) == 0xFFFF ? GxShaderFrame(tokens, GX_SHADER_WORDS_MAX, nullptr) : 0;
        // The low half of the first token is the shader version and may not exceed the adapter's.
        // With pixel shader 2.0 the limit is 0x0200, so version 1.4, 0x0104, passes and 3.0,
        // 0x0300, is refused. A first token whose high half is not 0xFFFF is no pixel shader and
        // got 0 words above.
        if (!words || !GxShaderValidatePs(tokens, words, nullptr) ||
            (tokens[0] & 0xFFFF) > (Adapter().caps.PixelShaderVersion & 0xFFFF) ||
            FAILED(m_exec->OnCreateShader(true, tokens, words)))
            return D3DERR_INVALIDCALL;
        *shader = new GxCode<IDirect3DPixelShader9>(m_exec, this, CopyTokens(tokens));
        return D3D_OK;
    }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
        GX_ENTER(this, "SetPixelShader", shader);
        const auto* code = shader ? static_cast<GxCode<IDirect3DPixelShader9>*>(shader) : nullptr;
        if (code) code->CheckUse();
        m_exec->OnPixelShader(m_serial, code ? code->Tokens().data() : nullptr,
                              code ? static_cast<u32>(code->Tokens().size()) : 0);
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override {
        GX_ENTER(this, "SetPixelShaderConstantF", start, data, count);
        // Below, a range that crosses the limit is shortened: starting two registers before
        // GX_PS_CONSTANTS with a count of 5 forwards 2. The test of start comes first, so the
        // subtraction cannot wrap.
        if (!data && count) return D3DERR_INVALIDCALL;
        // Registers no pixel code of the layer reads are accepted and go nowhere.
        if (start < GX_PS_CONSTANTS && count)
            m_exec->OnPixelConstants(m_serial, start, data, count < GX_PS_CONSTANTS - start ? count : GX_PS_CONSTANTS - start);
        return D3D_OK;
    }
    // -- version 8 shaders by handle --
    HRESULT CreateVertexShader(const DWORD* declaration, const DWORD* tokens, DWORD* handle, DWORD usage) override {
        GX_ENTER(this, "CreateVertexShader", declaration, tokens, usage);
        // The version 8 calls deal in numbers, not objects. The tokens are not stored, and the
        // handle only remembers that it exists until it is deleted.
        if (!declaration || !handle) return D3DERR_INVALIDCALL;
        *handle = NewHandle(m_vertexShaders);
        return D3D_OK;
    }
    HRESULT SetVertexShader(DWORD handle) override {
        GX_ENTER(this, "SetVertexShader", handle);
        return D3D_OK;
    }
    HRESULT DeleteVertexShader(DWORD handle) override {
        GX_ENTER(this, "DeleteVertexShader", handle);
        return DropHandle(m_vertexShaders, handle);
    }
    HRESULT SetVertexShaderConstant(UINT start, const void* data, UINT count) override {
        GX_ENTER(this, "SetVertexShaderConstant", start, data, count);
        return data || !count ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override {
        GX_ENTER(this, "SetStreamSource", stream, buffer, stride);
        return stream < STREAMS ? D3D_OK : D3DERR_INVALIDCALL;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) override {
        GX_ENTER(this, "SetIndices", buffer, baseVertex);
        return D3D_OK;
    }
    HRESULT CreatePixelShader(const DWORD* tokens, DWORD* handle) override {
        GX_ENTER(this, "CreatePixelShader", tokens);
        if (!tokens || !handle) return D3DERR_INVALIDCALL;
        *handle = NewHandle(m_pixelShaders);
        return D3D_OK;
    }
    HRESULT SetPixelShader(DWORD handle) override {
        GX_ENTER(this, "SetPixelShader", handle);
        return D3D_OK;
    }
    HRESULT DeletePixelShader(DWORD handle) override {
        GX_ENTER(this, "DeletePixelShader", handle);
        return DropHandle(m_pixelShaders, handle);
    }
    HRESULT SetPixelShaderConstant(UINT start, const void* data, UINT count) override {
        GX_ENTER(this, "SetPixelShaderConstant", start, data, count);
        return data || !count ? D3D_OK : D3DERR_INVALIDCALL;
    }
    // The adapter's stage limit against the stages the current states enable; a script can make any
    // call refuse.
    HRESULT ValidateDevice(DWORD* passes) override {
        GX_ENTER(this, "ValidateDevice");
        if (!passes) return D3DERR_INVALIDCALL;
        // Counts the stages in use up to the first whose entry 1, the colour operation, is 1 for
        // disabled. After a reset stage 0 is on and stage 1 is off, so the count is 1.
        u32 enabled = 0;
        while (enabled < STAGES && m_stageStates[enabled][1] != 1) ++enabled;
        if (enabled > Adapter().caps.MaxTextureBlendStages) return D3DERR_TOOMANYOPERATIONS;
        *passes = 1;
        return D3D_OK;
    }

private:
    const GxAdapterProfile& Adapter() const;
    // The one place that ends a device, reached from Release and from Unhold. Both counts must be
    // 0, and the mark guards against a second Kill.
    void MaybeKill() {
        if (m_refs == 0 && m_held == 0 && m_magic == GX_ALIVE) Kill();
    }
    void Die() override;
    void ApplyParams(const D3DPRESENT_PARAMETERS& params);
    // Describes the swap chain from the surfaces as they now are, so defaults have already been
    // filled in. The window and the windowed flag come from the parameters, as the device does not
    // keep them.
    GxSwapChain Chain(const D3DPRESENT_PARAMETERS& params) const {
        return {m_backBuffer->Width(), m_backBuffer->Height(), m_backBuffer->Format(),
                m_autoDepth ? m_autoDepth->Format() : D3DFMT_UNKNOWN, params.hDeviceWindow, params.Windowed};
    }
    // Sets the starting state for a new device and after a Reset. The state arrays need no
    // announcement, since draws carry them; only the clip planes are sent to the executor here. It
    // touches neither surface, so the constructor can call it before they exist.
    void ResetStates(bool autoDepth) {
        for (D3DMATRIX& m : m_transforms) m = IDENTITY;
        std::memset(m_renderStates, 0, sizeof m_renderStates);
        // What a fresh device draws with: solid, unblended, every channel written; with an automatic
        // depth surface, depth tested (less or equal) and written.
        m_renderStates[7] = autoDepth ? 1 : 0;
        m_renderStates[14] = 1;
        m_renderStates[23] = 4;
        m_renderStates[8] = 3;
        m_renderStates[19] = 2;
        m_renderStates[20] = 1;
        m_renderStates[168] = 0xF;
        // Alpha and stencil tests pass, stencil keeps, the texture factor is opaque white.
        m_renderStates[25] = 8;
        m_renderStates[53] = m_renderStates[54] = m_renderStates[55] = 1;
        m_renderStates[56] = 8;
        m_renderStates[58] = m_renderStates[59] = 0xFFFFFFFF;
        m_renderStates[60] = 0xFFFFFFFF;
        m_renderStates[186] = m_renderStates[187] = m_renderStates[188] = 1;
        m_renderStates[189] = 8;
        // Stage 0 modulates its texture by the diffuse colour and takes the texture's alpha; the
        // later stages are off and read the coordinates of their own number.
        std::memset(m_stageStates, 0, sizeof m_stageStates);
        for (u32 s = 0; s < STAGES; ++s) {
            DWORD* t = m_stageStates[s];
            t[1] = s == 0 ? 4 : 1;  // COLOROP
            t[2] = 2, t[3] = 1;     // COLORARG1 texture, COLORARG2 current
            t[4] = s == 0 ? 2 : 1;  // ALPHAOP
            t[5] = 2, t[6] = 1;     // ALPHAARG1, ALPHAARG2
            t[11] = s;              // TEXCOORDINDEX
        }
        // Every sampler wraps, samples the nearest texel of the first level and filters one sample.
        std::memset(m_samplerStates, 0, sizeof m_samplerStates);
        for (DWORD* s : m_samplerStates) {
            s[1] = s[2] = s[3] = 1;  // ADDRESSU, V, W
            s[5] = s[6] = 1;         // MAGFILTER, MINFILTER
            s[10] = 1;               // MAXANISOTROPY
        }
        // Null target and null depth with m_depthNone false mean the device's own back buffer and
        // automatic depth surface.
        m_target = nullptr;
        m_depth = nullptr;
        m_depthNone = false;
        std::memset(m_clipPlanes, 0, sizeof m_clipPlanes);
        for (u32 i = 0; i < CLIP_PLANES; ++i) m_exec->OnClipPlane(m_serial, i, m_clipPlanes[i]);
    }
    // Puts the device into the lost state and ruins what a real loss would ruin: default-pool
    // resources get marker bytes, while managed and system memory ones keep theirs. LoseContents
    // must not create or release resources, as this loop walks the list.
    void Lose() {
        m_lost = GxLost::Lost;
        // The executor decides how many polls TestCooperativeLevel answers with lost before a
        // Reset is possible.
        m_lostPolls = m_exec->LostPolls();
        for (GxResource* r : m_resources)
            if (r->Pool() == D3DPOOL_DEFAULT) r->LoseContents();
        // Handled apart because the back buffer is not linked and so is not on the list.
        m_backBuffer->LoseContents();
    }
    // Returns the current target with a reference added for the caller. For a level, AddRef counts
    // on the texture.
    GxSurface* Target() {
        GxSurface* s = m_target ? m_target : m_backBuffer;
        s->AddRef();
        return s;
    }
    GxSurface* Depth() {
        // An explicitly set surface wins, then an explicit "none", and then the automatic surface,
        // which is null if the device was made without one.
        GxSurface* s = m_depth ? m_depth : m_depthNone ? nullptr : m_autoDepth;
        if (s) s->AddRef();
        return s;
    }
    // Sends the serial of the texture, or 0 to clear the stage. The device takes no reference and
    // keeps no pointer, so a bound texture can die; the executor learns of it through
    // OnTextureGone.
    HRESULT BindTexture(DWORD stage, GxTextureBase* texture, bool given) {
        if (stage >= STAGES || (given && !texture)) return D3DERR_INVALIDCALL;
        if (texture) texture->CheckUse();
        m_exec->OnSetTexture(m_serial, stage, texture ? texture->Serial() : 0);
        return D3D_OK;
    }
    // Describes a surface in the executor's terms. The kind is found by comparing pointers: the
    // back buffer and automatic depth surface first, then levels, and whatever is left is plain.
    GxSurfaceRef Ref(const GxSurface* s) const {
        GxSurfaceRef r = {GxSurfaceKind::Plain, s->Serial(), 0, 0, s->Width(), s->Height(), s->Format(), s->Usage(),
                          s->Pool()};
        if (s == m_backBuffer) {
            r.kind = GxSurfaceKind::BackBuffer;
        } else if (s == m_autoDepth) {
            r.kind = GxSurfaceKind::AutoDepth;
        } else if (s->Parent()) {
            r.kind = GxSurfaceKind::Level;
            // The executor knows a level by its texture, so the texture's serial replaces the
            // level's own. Width and height remain those of the level.
            r.serial = s->Parent()->Serial();
            r.face = s->Face();
            r.level = s->LevelIndex();
        }
        return r;
    }
    // Called after m_depth has been set. The reference passed is a local, so the pointer given to
    // the executor is good for the length of the call only.
    void TellDepth() {
        m_depthNone = !m_depth;
        if (!m_depth) return m_exec->OnSetDepthSurface(m_serial, nullptr);
        const GxSurfaceRef r = Ref(m_depth);
        m_exec->OnSetDepthSurface(m_serial, &r);
    }
    // Null means the whole surface. An empty or reversed rectangle is refused. The signed tests
    // stand before the casts, so a negative edge cannot pass as a large unsigned one.
    static bool Inside(const GxSurface* s, const RECT* r) {
        return !r || (r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom &&
                      static_cast<UINT>(r->right) <= s->Width() && static_cast<UINT>(r->bottom) <= s->Height());
    }
    // Shared check of the draws: a scene must be open and the type must be one that
    // GxPrimitiveVertices can count.
    HRESULT Drawable(D3DPRIMITIVETYPE type) const {
        if (!m_inScene || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
        return D3D_OK;
    }
    // Copies all bytes in main memory. Equal size and format make the two byte counts equal, so
    // one memcpy with the source's length fits the destination.
    HRESULT CopySurface(GxSurface* source, GxSurface* dest) {
        if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
        source->CheckUseLevel();
        dest->CheckUseLevel();
        if (source->Width() != dest->Width() || source->Height() != dest->Height() ||
            source->Format() != dest->Format() || source->Locked() || dest->Locked())
            return D3DERR_INVALIDCALL;
        std::memcpy(dest->Bits(), source->Bits(), source->Bytes());
        return D3D_OK;
    }
    // Every rectangle (none: the whole source, once) to its point (none: the same place), each
    // inside both surfaces and on whole blocks; nothing is copied unless every one passes.
    HRESULT CopyRectangles(GxSurface* source, const RECT* rects, UINT count, GxSurface* dest, const POINT* points) {
        // Source and destination must differ; that also means the row copies below work on
        // separate storage and cannot overlap.
        if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
        source->CheckUseLevel();
        dest->CheckUseLevel();
        if (source->Format() != dest->Format() || source->Locked() || dest->Locked())
            return D3DERR_INVALIDCALL;
        const RECT whole = {0, 0, static_cast<i32>(source->Width()), static_cast<i32>(source->Height())};
        // The count is ignored without rectangles, and the one pass then uses the whole source.
        const UINT n = rects ? count : 1;
        const D3DFORMAT format = source->Format();
        const i64 block = IsCompressed(format) ? 4 : 1;
        const auto destOf = [&](UINT i) {
            const RECT& r = rects ? rects[i] : whole;
            const i64 x = points ? points[i].x : r.left, y = points ? points[i].y : r.top;
            return std::pair<i64, i64>(x, y);
        };
        // Compressed pixels move as whole blocks: a partial block only where the surface ends.
        const auto onBlock = [&](i64 at, i64 end, UINT size) {
            // In a DXT surface 6 wide, 4 to 6 passes because 6 is the surface's edge, while 4 to 5
            // is refused. For other formats block is 1 and everything passes.
            return at % block == 0 && (end % block == 0 || end == size);
        };
        // The first loop only checks. Copying waits for the second, so a bad last rectangle does
        // not leave the earlier ones copied.
        for (UINT i = 0; i < n; ++i) {
            const RECT& r = rects ? rects[i] : whole;
            if (!Inside(source, &r)) return D3DERR_INVALIDCALL;
            const auto [x, y] = destOf(i);
            // The sizes are 64 bits wide, so adding them to a destination point near the 32-bit
            // limit cannot wrap past the bounds test.
            const i64 w = static_cast<i64>(r.right) - r.left, h = static_cast<i64>(r.bottom) - r.top;
            if (x < 0 || y < 0 || x + w > dest->Width() || y + h > dest->Height()) return D3DERR_INVALIDCALL;
            if (!onBlock(r.left, r.right, source->Width()) || !onBlock(r.top, r.bottom, source->Height()) ||
                !onBlock(x, x + w, dest->Width()) || !onBlock(y, y + h, dest->Height()))
                return D3DERR_INVALIDCALL;
        }
        const u32 fromPitch = GxFormatPitch(format, source->Width()), toPitch = GxFormatPitch(format, dest->Width());
        for (UINT i = 0; i < n; ++i) {
            const RECT& r = rects ? rects[i] : whole;
            const auto [x, y] = destOf(i);
            const u32 left = static_cast<u32>(r.left), top = static_cast<u32>(r.top);
            // Bytes per row as the difference of two pitches, which works for blocks and single
            // pixels alike. In DXT1, left 4 to right 12 gives 24 - 8 = 16 bytes, two blocks. The
            // rows are counted the same way: top 4 to bottom 8 is one row of blocks.
            const u32 bytes =
                GxFormatPitch(format, static_cast<u32>(r.right)) - (left ? GxFormatPitch(format, left) : 0);
            const u32 rows = GxFormatRows(format, static_cast<u32>(r.bottom)) - GxFormatRows(format, top);
            const size_t from = static_cast<size_t>(GxFormatRows(format, top)) * fromPitch +
                                (left ? GxFormatPitch(format, left) : 0);
            const size_t to = static_cast<size_t>(GxFormatRows(format, static_cast<u32>(y))) * toPitch +
                              (x ? GxFormatPitch(format, static_cast<u32>(x)) : 0);
            // The two surfaces may have different widths, so each side advances by its own pitch
            // and a row is copied at a time.
            for (u32 row = 0; row < rows; ++row)
                std::memcpy(dest->Bits() + to + static_cast<size_t>(row) * toPitch,
                            source->Bits() + from + static_cast<size_t>(row) * fromPitch, bytes);
            // The destination rectangle in pixels, reported only if the destination is a level of
            // a texture; the executor needs it to refresh its copy.
            const RECT changed = {static_cast<i32>(x), static_cast<i32>(y), static_cast<i32>(x + (r.right - r.left)),
                                  static_cast<i32>(y + (r.bottom - r.top))};
            if (dest->Parent())
                m_exec->OnTextureDirty(m_serial, dest->Parent()->Serial(), dest->Face(), dest->LevelIndex(), changed);
        }
        return D3D_OK;
    }
    // Moves texels from a system memory texture into a default-pool one, level by level, and
    // reports each copied level as changed in full. Other pool combinations are refused.
    HRESULT CopyTexture(GxTextureBase* source, GxTextureBase* dest) {
        if (!source || !dest || source == dest || source->Pool() != D3DPOOL_SYSTEMMEM || dest->Pool() != D3DPOOL_DEFAULT)
            return D3DERR_INVALIDCALL;
        for (u32 f = 0; f < D3DCUBEMAP_FACES; ++f)
            for (UINT l = 0; l < dest->LevelCount(); ++l) {
                GxSurface* s = source->Level(f, l);
                GxSurface* d = dest->Level(f, l);
                // A missing level ends this face. A plain texture has none beyond face 0, so the
                // remaining rounds of the face loop end here at once.
                if (!s || !d) break;
                // Levels are matched by number and copied only if their byte counts agree; others
                // are passed over without an error.
                if (s->Bytes() != d->Bytes()) continue;
                std::memcpy(d->Bits(), s->Bits(), s->Bytes());
                m_exec->OnTextureDirty(m_serial, dest->Serial(), f, l,
                                       {0, 0, static_cast<i32>(d->Width()), static_cast<i32>(d->Height())});
            }
        return D3D_OK;
    }
    // A handle is the position in the list plus one, so the first is 1 and 0 is not handed out.
    // Entries are not reused, so an old handle cannot come to mean a newer shader.
    static DWORD NewHandle(std::vector<bool>& live) {
        live.push_back(true);
        return static_cast<DWORD>(live.size());
    }
    // Refuses 0, numbers not yet handed out and handles already deleted. The test for 0 must come
    // before the subtraction in the index.
    static HRESULT DropHandle(std::vector<bool>& live, DWORD handle) {
        if (handle == 0 || handle > live.size() || !live[handle - 1]) return D3DERR_INVALIDCALL;
        live[handle - 1] = false;
        return D3D_OK;
    }

    // A counted reference taken in the constructor and given back in Die, so the adapter data
    // stays reachable for the device's whole life.
    GxD3D* m_d3d;
    UINT m_adapter;
    // The thread that created the device; CheckUse asserts that later calls on it and its objects
    // come from the same one.
    u32 m_thread;
    // Number of living linked resources, shaders and declarations. The device cannot die before it
    // is 0.
    u32 m_held = 0;
    // This device's share of s_defaultPool. Reset refuses while it is above 0.
    u32 m_defaultPool = 0;
    u32 m_frame = 0;
    GxLost m_lost = GxLost::None;
    u32 m_lostPolls = 0;
    bool m_inScene = false;
    DWORD m_fvf = 0;
    // Stream 0 and the indices as bound (not held: a buffer that dies unbinds itself).
    GxBufferBase* m_stream = nullptr;
    UINT m_streamOffset = 0, m_streamStride = 0;
    GxBufferBase* m_indexBuffer = nullptr;
    std::vector<u8> m_gathered;
    D3DMATRIX m_transforms[GX_TRANSFORMS];
    // Linked resources, not owned: entries are added and removed by the resources themselves.
    std::vector<GxResource*> m_resources;
    // Created once by ApplyParams and resized afterwards, so the pointer does not change while the
    // device lives. The device owns one reference to it.
    GxSurface* m_backBuffer = nullptr;
    GxSurface* m_autoDepth = nullptr;
    // Null means the back buffer. No reference is taken; Unlink clears it when the surface or its
    // texture dies.
    GxSurface* m_target = nullptr;
    GxSurface* m_depth = nullptr;  // null: the automatic one, unless m_depthNone
    bool m_depthNone = false;      // set to none: the target draws without depth
    float m_clipPlanes[CLIP_PLANES][4];
    D3DGAMMARAMP m_gamma = {};
    DWORD m_renderStates[RENDER_STATES];
    DWORD m_stageStates[STAGES][STAGE_STATES];
    DWORD m_samplerStates[STAGES][STAGE_STATES];
    std::vector<bool> m_vertexShaders;
    std::vector<bool> m_pixelShaders;
};

u32 DeviceSerial(const GxDevice* device) { return device->Serial(); }

// Defined here because it needs the complete GxDevice. A device is its own m_device, so it is
// checked too; the Direct3D object has none and may be called from any thread.
void GxObject::CheckUse() const {
    ASSERT_MSG(m_magic == GX_ALIVE, "graphics object used after its last release");
    if (m_device) ASSERT_MSG(ThreadId() == m_device->Thread(), "graphics device called from a second thread");
}

// The base takes the executor from the device, so a resource and its device report to the same
// one. The hold and the list entry are undone in Die, in the opposite order.
GxResource::GxResource(GxDevice* device, D3DPOOL pool, DWORD usage, bool linked)
    : GxObject(device->Exec(), device), m_pool(pool), m_usage(usage), m_linked(linked) {
    if (!linked) return;
    Count();
    device->Hold();
    device->Link(this);
}

void GxResource::Die() {
    if (!m_linked) return;
    // Unlink goes first because it uses the device's list and may call the executor. Unhold can
    // end the device, so nothing may touch the device after it.
    m_device->Unlink(this);
    m_device->Unhold();
}

template <class I>
GxCode<I>::GxCode(GxExecutor* exec, GxDevice* device, std::vector<DWORD> tokens)
    : GxObject(exec, device), m_tokens(std::move(tokens)) {
    // Counted as a live object and holding the device, but not linked, since there are no contents
    // to lose with the device.
    Count();
    device->Hold();
}

template <class I>
void GxCode<I>::Die() {
    m_tokens = {};
    m_device->Unhold();
}

// Bodies of the GetDevice pair declared by the resource classes, placed after GxDevice so that
// AddRef and the conversion to either interface compile. The caller receives a reference it must
// release. The check runs on the resource first, so a dead resource is caught before its device is
// touched.
#define GX_GET_DEVICE(CLASS)                                            \
    HRESULT CLASS::GetDevice(IDirect3DDevice9** device) {               \
        GX_ENTER(this, "GetDevice");                                    \
        if (!device) return D3DERR_INVALIDCALL;                         \
        m_device->AddRef();                                             \
        *device = m_device;                                             \
        return D3D_OK;                                                  \
    }                                                                   \
    HRESULT CLASS::GetDevice(IDirect3DDevice8** device) {               \
        GX_ENTER(this, "GetDevice");                                    \
        if (!device) return D3DERR_INVALIDCALL;                         \
        m_device->AddRef();                                             \
        *device = m_device;                                             \
        return D3D_OK;                                                  \
    }
GX_GET_DEVICE(GxSurface)
GX_GET_DEVICE(GxTexture)
GX_GET_DEVICE(GxCubeTexture)
GX_GET_DEVICE(GxVertexBuffer)
GX_GET_DEVICE(GxIndexBuffer)

// ---- the Direct3D object ----

class GxD3D final : public GxObject, public IDirect3D9, public IDirect3D8 {
public:
    // Has no device, which is why its calls skip the thread check. The version picks which adapter
    // list the executor returns.
    GxD3D(GxExecutor* exec, u32 version) : GxObject(exec, nullptr), m_version(version) { Count(); }
    // Looks the adapter up afresh on each call and returns null for a number out of range. The
    // pointer leads into the executor's list and is not kept by the callers.
    const GxAdapterProfile* Adapter(UINT adapter) const {
        const std::vector<GxAdapterProfile>& list = m_exec->Adapters(m_version);
        return adapter < list.size() ? &list[adapter] : nullptr;
    }

    DWORD AddRef() override { return DoAddRef(); }
    DWORD Release() override { return DoRelease(); }
    UINT GetAdapterCount() override {
        CheckUse();
        CallOf(m_exec, "GetAdapterCount");
        return static_cast<UINT>(m_exec->Adapters(m_version).size());
    }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* id) override {
        GX_ENTER(this, "GetAdapterIdentifier", adapter, flags);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a || !id) return D3DERR_INVALIDCALL;
        *id = a->id;
        return D3D_OK;
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        CheckUse();
        // The result type has no room for an error, so the executor's verdict is dropped and an
        // unknown adapter counts 0 modes.
        CallOf(m_exec, "GetAdapterModeCount", adapter, format);
        const GxAdapterProfile* a = Adapter(adapter);
        UINT n = 0;
        if (a)
            for (const D3DDISPLAYMODE& m : a->modes) n += m.Format == format;
        return n;
    }
    UINT GetAdapterModeCount(UINT adapter) override {
        CheckUse();
        CallOf(m_exec, "GetAdapterModeCount", adapter);
        const GxAdapterProfile* a = Adapter(adapter);
        return a ? static_cast<UINT>(a->modes.size()) : 0;
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
        GX_ENTER(this, "EnumAdapterModes", adapter, format, mode);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a || !out) return D3DERR_INVALIDCALL;
        // The number counts among the modes of the wanted format only: the decrement happens just
        // when the format matches. In the default adapter, mode 0 of D3DFMT_R5G6B5 is the fourth
        // entry of the list.
        for (const D3DDISPLAYMODE& m : a->modes)
            if (m.Format == format && mode-- == 0) {
                *out = m;
                return D3D_OK;
            }
        return D3DERR_INVALIDCALL;
    }
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override {
        GX_ENTER(this, "EnumAdapterModes", adapter, mode);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a || !out || mode >= a->modes.size()) return D3DERR_INVALIDCALL;
        *out = a->modes[mode];
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
        GX_ENTER(this, "GetAdapterDisplayMode", adapter);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a || !out) return D3DERR_INVALIDCALL;
        *out = a->current;
        return D3D_OK;
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT checkFormat) override {
        GX_ENTER(this, "CheckDeviceFormat", adapter, type, adapterFormat, usage, rtype, checkFormat);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a) return D3DERR_INVALIDCALL;
        // Depth usage is tested before target usage, and without either the texture list applies.
        // The adapter format and resource type are recorded but do not affect the answer.
        const std::vector<D3DFORMAT>& list = (usage & D3DUSAGE_DEPTHSTENCIL)   ? a->depthFormats
                                             : (usage & D3DUSAGE_RENDERTARGET) ? a->targetFormats
                                                                               : a->textureFormats;
        return Has(list, checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) override {
        GX_ENTER(this, "CheckDeviceMultiSampleType", adapter, type, format, windowed, samples);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a || samples > 16) return D3DERR_INVALIDCALL;
        // Bit n of the mask stands for n samples, and no multisampling is accepted whatever the
        // mask says. With mask 1, a request for 2 samples shifts to 0 and is not available; the
        // quality count is then set to 0 as well.
        const bool ok = samples == 0 || (a->multiSampleMask >> samples & 1);
        if (qualityLevels) *qualityLevels = ok ? (samples == 0 ? 1 : a->multiSampleQuality) : 0;
        return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE samples) override {
        return CheckDeviceMultiSampleType(adapter, type, format, windowed, samples, nullptr);
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT targetFormat,
                                   D3DFORMAT depthFormat) override {
        GX_ENTER(this, "CheckDepthStencilMatch", adapter, type, adapterFormat, targetFormat, depthFormat);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a) return D3DERR_INVALIDCALL;
        return Has(a->depthFormats, depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        GX_ENTER(this, "GetDeviceCaps", adapter, type);
        const GxAdapterProfile* a = Adapter(adapter);
        if (!a || !caps) return D3DERR_INVALIDCALL;
        if (type != a->caps.DeviceType) return D3DERR_NOTAVAILABLE;
        *caps = a->caps;
        caps->AdapterOrdinal = adapter;
        caps->DeviceType = type;
        return D3D_OK;
    }
    // Builds the device and starts its swap chain, for both versions. The adapter number is
    // checked here, and GxDevice::Adapter relies on that with its assertion.
    template <class I>
    HRESULT MakeDevice(UINT adapter, D3DPRESENT_PARAMETERS* params, I** device) {
        if (!Adapter(adapter) || !params || !device) return D3DERR_INVALIDCALL;
        GxDevice* made = new GxDevice(m_exec, this, adapter, *params);
        if (const HRESULT hr = made->StartSwapChain(*params); FAILED(hr)) {
            // The only reference goes, nothing holds the device, and so it dies at once, giving
            // back its reference to this object.
            made->Release();
            return hr;
        }
        *device = made;
        return D3D_OK;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, GxWindow focus, DWORD behaviour, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice9** device) override {
        GX_ENTER(this, "CreateDevice", adapter, type, behaviour, params ? params->BackBufferWidth : 0,
                 params ? params->BackBufferHeight : 0, params ? params->Windowed : 0);
        return MakeDevice(adapter, params, device);
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, GxWindow focus, DWORD behaviour, D3DPRESENT_PARAMETERS* params,
                         IDirect3DDevice8** device) override {
        GX_ENTER(this, "CreateDevice", adapter, type, behaviour, params ? params->BackBufferWidth : 0,
                 params ? params->BackBufferHeight : 0, params ? params->Windowed : 0);
        return MakeDevice(adapter, params, device);
    }

private:
    u32 m_version;
};

GxDevice::GxDevice(GxExecutor* exec, GxD3D* d3d, UINT adapter, const D3DPRESENT_PARAMETERS& params)
    : GxObject(exec, nullptr), m_d3d(d3d), m_adapter(adapter), m_thread(ThreadId()) {
    // The base was given null because the device is not built yet; pointing at itself makes the
    // thread check cover the device's own calls. This must happen before a surface is created, as
    // surfaces are checked through their device.
    m_device = this;
    Count();
    d3d->DoAddRef();
    // Before ApplyParams, which needs m_d3d for the desktop mode but none of the states. The swap
    // chain is started later by MakeDevice.
    ResetStates(params.EnableAutoDepthStencil != 0);
    ApplyParams(params);
}

// Creates the device's own surfaces or resizes them. Zero fields take the desktop's values: width
// 0 on a 1024 by 768 desktop gives 1024. A format without a known pitch becomes D3DFMT_X8R8G8B8.
// Both surfaces are made unlinked; linked, they would hold their own device and it could not die.
void GxDevice::ApplyParams(const D3DPRESENT_PARAMETERS& params) {
    const D3DDISPLAYMODE& desk = Adapter().current;
    const UINT w = params.BackBufferWidth ? params.BackBufferWidth : desk.Width;
    const UINT h = params.BackBufferHeight ? params.BackBufferHeight : desk.Height;
    D3DFORMAT f = params.BackBufferFormat ? params.BackBufferFormat : desk.Format;
    if (!GxFormatPitch(f, 1)) f = D3DFMT_X8R8G8B8;
    if (!m_backBuffer)
        m_backBuffer = new GxSurface(this, nullptr, w, h, f, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE,
                                     false);
    else
        m_backBuffer->Resize(w, h, f);
    // The depth surface shares the back buffer's size. A depth format without a known size is
    // passed over and creates nothing.
    if (params.EnableAutoDepthStencil && GxFormatPitch(params.AutoDepthStencilFormat, 1)) {
        if (!m_autoDepth)
            m_autoDepth = new GxSurface(this, nullptr, w, h, params.AutoDepthStencilFormat, D3DPOOL_DEFAULT,
                                        D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, false);
        else
            m_autoDepth->Resize(w, h, params.AutoDepthStencilFormat);
    }
}

const GxAdapterProfile& GxDevice::Adapter() const {
    const GxAdapterProfile* a = m_d3d->Adapter(m_adapter);
    // Expects the executor's adapter list not to shrink below the number this device was made on.
    ASSERT(a);
    return *a;
}

void GxDevice::Die() {
    // Sent first, so the surface messages caused by the releases below come after it, still with
    // this device's serial. All linked resources are gone by now, because the hold count had to
    // reach 0.
    m_exec->OnDeviceGone(m_serial);
    // The device's own references to its back buffer and depth surface.
    m_backBuffer->DoRelease();
    if (m_autoDepth) m_autoDepth->DoRelease();
    // May end the Direct3D object if the application has already let go of it, so it comes after
    // everything that could still ask for the adapter.
    m_d3d->DoRelease();
    m_d3d = nullptr;
}

HRESULT GxDevice::GetDirect3D(IDirect3D9** d3d) {
    GX_ENTER(this, "GetDirect3D");
    if (!d3d) return D3DERR_INVALIDCALL;
    // The new reference belongs to the caller and is separate from the one the device holds.
    m_d3d->AddRef();
    *d3d = m_d3d;
    return D3D_OK;
}
HRESULT GxDevice::GetDirect3D(IDirect3D8** d3d) {
    GX_ENTER(this, "GetDirect3D");
    if (!d3d) return D3DERR_INVALIDCALL;
    m_d3d->AddRef();
    *d3d = m_d3d;
    return D3D_OK;
}

}  // namespace

// Vertices a draw consumes: 4 triangles take 12 as a list but 6 as a strip or fan, since each
// further triangle adds one vertex. The constants are 64 bits wide, so a large count from the
// caller cannot wrap and slip past the range checks of the draws. An unknown type gives 0.
u64 GxPrimitiveVertices(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
        case D3DPT_POINTLIST: return primitives;
        case D3DPT_LINELIST: return 2ull * primitives;
        case D3DPT_LINESTRIP: return primitives + 1ull;
        case D3DPT_TRIANGLELIST: return 3ull * primitives;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN: return primitives + 2ull;
        default: return 0;
    }
}

// A fixed made-up adapter, so that results do not depend on the machine. The format lists and
// limits decide what the create and check calls accept.
GxAdapterProfile GxDefaultAdapter() {
    GxAdapterProfile a = {};
    std::strcpy(a.id.Driver, "gxrecord");
    std::strcpy(a.id.Description, "Recording adapter");
    std::strcpy(a.id.DeviceName, "\\\\.\\DISPLAY1");
    // Four 16-bit parts, highest first: 6.14.10.1.
    a.id.DriverVersion = (u64{6} << 48) | (u64{14} << 32) | (u64{10} << 16) | 1;
    a.id.VendorId = 0x1AF4;
    a.id.DeviceId = 0x0001;
    a.caps.DeviceType = D3DDEVTYPE_HAL;
    a.caps.Caps2 = D3DCAPS2_CANRENDERWINDOWED;
    a.caps.DevCaps = D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    a.caps.TextureFilterCaps = D3DPTFILTERCAPS_MIPFLINEAR;
    a.caps.MaxTextureWidth = 4096;
    a.caps.MaxTextureHeight = 4096;
    a.caps.MaxAnisotropy = 16;
    a.caps.MaxTextureBlendStages = 8;
    a.caps.MaxSimultaneousTextures = 8;
    a.caps.MaxActiveLights = 8;
    a.caps.MaxUserClipPlanes = 6;
    a.caps.MaxStreams = 16;
    a.caps.MaxStreamStride = 255;
    a.caps.MaxPrimitiveCount = 0xFFFFF;
    a.caps.MaxVertexIndex = 0xFFFFFF;
    a.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    a.caps.MaxVertexShaderConst = 256;
    a.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    a.caps.PixelShader1xMaxValue = 8.0f;
    a.caps.NumSimultaneousRTs = 1;
    a.videoMemory = 256u << 20;
    a.current = {1024, 768, 60, D3DFMT_X8R8G8B8};
    // The order matters, because EnumAdapterModes addresses modes by position. The last entry is
    // the only 16-bit one.
    a.modes = {{640, 480, 60, D3DFMT_X8R8G8B8},
               {800, 600, 60, D3DFMT_X8R8G8B8},
               {1024, 768, 60, D3DFMT_X8R8G8B8},
               {1024, 768, 60, D3DFMT_R5G6B5}};
    a.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                        D3DFMT_A4R4G4B4, D3DFMT_A8,       D3DFMT_L8,     D3DFMT_A8L8,     D3DFMT_V8U8,
                        D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,   D3DFMT_DXT4,     D3DFMT_DXT5,
                        D3DFMT_R32F};
    a.targetFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};
    a.depthFormats = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16};
    // Just bit 0 is set, so CheckDeviceMultiSampleType refuses every sample count above 0.
    a.multiSampleMask = 1;
    a.multiSampleQuality = 1;
    return a;
}

// Bytes in one row of pixels or, for DXT, one row of blocks, rounded up to whole blocks: DXT1 at
// width 10 has 3 blocks of 8 bytes, 24. It doubles as the test for a usable format, since an
// unknown one gives 0 at any width; a format added here becomes creatable if the adapter also
// lists it.
u32 GxFormatPitch(D3DFORMAT format, u32 width) {
    switch (format) {
        case D3DFMT_DXT1: return (width + 3) / 4 * 8;
        case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: return (width + 3) / 4 * 16;
        case D3DFMT_R8G8B8: return width * 3;
        case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_G16R16: case D3DFMT_V16U16: case D3DFMT_R32F:
        case D3DFMT_D24S8: case D3DFMT_D24X8: case D3DFMT_INDEX32: return width * 4;
        case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4:
        case D3DFMT_A8R3G3B2: case D3DFMT_A8P8: case D3DFMT_A8L8: case D3DFMT_V8U8: case D3DFMT_D16:
        case D3DFMT_INDEX16: return width * 2;
        case D3DFMT_R3G3B2: case D3DFMT_A8: case D3DFMT_P8: case D3DFMT_L8: case D3DFMT_A4L4: return width;
        default: return 0;
    }
}

// Rows that go with GxFormatPitch: a DXT surface 10 high has 3 rows of blocks, other formats one
// row per pixel line. The two must treat the same formats as compressed, or buffer sizes come out
// wrong.
u32 GxFormatRows(D3DFORMAT format, u32 height) { return IsCompressed(format) ? (height + 3) / 4 : height; }

// Returns the object with one reference for the caller, or null without an executor or for another
// SDK version. The executor is not owned and must outlive the objects made with it.
IDirect3D9* GxCoreCreate9(GxExecutor* executor, UINT sdkVersion) {
    if (!executor || sdkVersion != D3D9_SDK_VERSION) return nullptr;
    return new GxD3D(executor, 9);
}

IDirect3D8* GxCoreCreate8(GxExecutor* executor, UINT sdkVersion) {
    if (!executor || sdkVersion != D3D8_SDK_VERSION) return nullptr;
    return new GxD3D(executor, 8);
}

// The cross-cast finds the object behind any interface of the layer. Null and foreign objects give
// 0, which no object has as its serial.
u32 GxCoreSerialOf(IGxUnknown* object) {
    const GxObject* o = object ? dynamic_cast<const GxObject*>(object) : nullptr;
    return o ? o->Serial() : 0;
}

u32 GxCoreLiveObjectCount() { return s_liveObjects; }
u32 GxCoreDefaultPoolCount() { return s_defaultPool; }

// Deletes all shells at once, oldest or not; deleting null slots does nothing. After this a stale
// pointer to a released object leads to freed memory and is no longer caught by CheckUse, so it
// belongs where such pointers are gone.
void GxCoreFlushReleased() {
    for (GxObject*& o : s_grave) {
        delete o;
        o = nullptr;
    }
    s_graveNext = 0;
}
