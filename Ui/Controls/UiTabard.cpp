// Guild emblems: one composed image per distinct description, shared by every control that shows it,
// and the emblem control itself.
#include <algorithm>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Mem.h"
#include "Client/Guild/GuildCliApi.h"
#include "Engine/AgentView/CpsApi.h"
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Ui/Controls/UiCtl.h"

namespace {

constexpr u32 BUCKETS_FIRST = 8;
// Doubling from 8 stops here; once the table has 1024 buckets, further entries just lengthen the
// chains.
constexpr u32 BUCKETS_MOST = 1024;
constexpr u32 BUCKET_CROWDED = 4;  // entries in one bucket before the table doubles

// One distinct description. refs counts the acquires not yet released, and image stays null until
// a control has composed it and handed it over.
struct Entry {
    u32 desc[UI_TABARD_WORDS];
    u32 hash;
    Entry* next;  // in its bucket
    u32 refs;
    HandleRecord* image;
    u32 id;
};

// The words are laid out in little-endian order first, so the hash does not depend on the
// machine's byte order.
u32 HashOf(const u32* desc) {
    u8 bytes[UI_TABARD_WORDS * 4];
    for (u32 i = 0; i < UI_TABARD_WORDS; ++i) LeWrite32(bytes + i * 4, desc[i]);
    return HashBytes(bytes, sizeof bytes);
}

// The entries by hash, and by id (slot 0 reserved so that 0 means none); freed ids are reused last
// freed first.
class TabardCache {
public:
    TabardCache() {
        buckets.SetCount(BUCKETS_FIRST, true);
        ids.Push(nullptr);
    }
    ~TabardCache() {
        // The renderer is gone at exit: the images go with it.
        for (Entry* e : ids)
            if (e) MemFree(e);
    }
    // Returns the id of the entry with this description, making the entry if there is none. Each
    // call adds one reference and must be matched by one Release.
    u32 Acquire(const u32* desc) {
        const u32 hash = HashOf(desc);
        Entry* e = Find(desc, hash);
        if (!e) {
            // Zeroed memory matters: refs starts at 0 and becomes 1 below, and image starts as
            // null.
            e = static_cast<Entry*>(MEM_ALLOC(sizeof(Entry), MEM_FLAG_ZERO));
            std::memcpy(e->desc, desc, sizeof e->desc);
            e->hash = hash;
            // The test runs before the new entry is linked. A fifth entry for a bucket that holds
            // four turns 8 buckets into 16.
            if (Count(buckets[hash % buckets.Count()]) >= BUCKET_CROWDED && buckets.Count() * 2 <= BUCKETS_MOST)
                Grow();
            // The bucket is looked up again because Grow changes the index: hash 13 belongs in
            // bucket 5 of 8 but in bucket 13 of 16.
            Entry*& head = buckets[hash % buckets.Count()];
            e->next = head;
            head = e;
            if (freeIds.IsEmpty()) {
                e->id = ids.Count();
                ids.Push(e);
            } else {
                e->id = freeIds.Last();
                freeIds.Pop();
                ids[e->id] = e;
            }
        }
        ++e->refs;
        return e->id;
    }
    void Release(u32 id) {
        Entry* e = Get(id);
        // Only the last reference goes further. From then on the id may be given to another
        // description, so a holder must forget it after releasing.
        if (--e->refs) return;
        freeIds.Push(id);
        ids[id] = nullptr;
        // Walks the address of each link rather than the entries, so removing the first entry of a
        // bucket needs no special case.
        for (Entry** link = &buckets[e->hash % buckets.Count()]; *link; link = &(*link)->next) {
            if (*link != e) continue;
            *link = e->next;
            break;
        }
        // Closes the cache's own handle only; duplicates given out by UiTabardGetImage are closed
        // by those who asked for them.
        if (e->image) HandleClose(e->image);
        MemFree(e);
    }
    Entry* Get(u32 id) const {
        ASSERT_MSG(id && id < ids.Count() && ids[id], "UiTabard: an emblem id not in use");
        return ids[id];
    }
    u32 BucketCount() const { return buckets.Count(); }

private:
    Entry* Find(const u32* desc, u32 hash) const {
        for (Entry* e = buckets[hash % buckets.Count()]; e; e = e->next)
            if (e->hash == hash && std::memcmp(e->desc, desc, sizeof e->desc) == 0) return e;
        return nullptr;
    }
    static u32 Count(const Entry* e) {
        u32 n = 0;
        for (; e; e = e->next) ++n;
        return n;
    }
    void Grow() {
        Array<Entry*> next;
        next.SetCount(buckets.Count() * 2, true);
        for (Entry* head : buckets) {
            // The next entry is read before e is relinked, since relinking overwrites e->next. The
            // stored hash saves hashing the description again.
            while (head) {
                Entry* e = head;
                head = e->next;
                Entry*& slot = next[e->hash % next.Count()];
                e->next = slot;
                slot = e;
            }
        }
        buckets = std::move(next);
    }

    Array<Entry*> buckets;
    Array<Entry*> ids;
    Array<u32> freeIds;
};

TabardCache g_cache;

// ---- Composing ----
constexpr u32 FLAG_NO_CAPE = 0x1;
constexpr u32 FLAG_FULL = 0x2;
constexpr u32 FLAG_OVERLAY = 0x4;
constexpr u32 OVERLAY_FILE = 107270;
constexpr u32 OVERLAY_TEXTURE_FLAGS = 16;
constexpr u32 MATERIAL_FLAGS = 0x3E0;
constexpr u32 BLEND_OP = 7;
constexpr u32 BLEND_ARG = 13;
constexpr u32 UNPACK_MODE = 1;

// Builds the material for one description: the cape texture, combined with the overlay if that is
// asked for. The caller owns the returned handle; null means there is nothing to draw or no
// material could be made.
HandleRecord* Compose(const u32* desc) {
    const u32 flags = desc[1];
    // A cape needs a record or a colour: with neither there is nothing to draw.
    if ((flags & FLAG_NO_CAPE) && desc[0] == 0) return nullptr;
    const u32 low = (flags & FLAG_FULL) ? 0 : 1;
    HandleRecord* cape = CompositeCapeTextureCreate(low);
    // Words from desc[2] on are the cape's own. They are passed as null when the flag says there
    // is no cape, leaving only desc[0] to draw from.
    CompositeCapeTextureDraw(cape, low, (flags & FLAG_NO_CAPE) ? nullptr : desc + 2, desc[0]);
    GrTextureUnpack(cape, UNPACK_MODE);
    HandleRecord* material = nullptr;
    if (flags & FLAG_OVERLAY) {
        char16_t name[FILE_ID_NAME_CHARS];
        FileIdToName(OVERLAY_FILE, name);
        HandleRecord* overlay = GrTextureCreateFromFile(name, OVERLAY_TEXTURE_FLAGS);
        HandleRecord* const textures[2] = {cape, overlay};
        const u32 passOps[1] = {BLEND_OP};
        const u32 stagesPerPass[1] = {2};
        const u32 usage[2] = {0x800, 3};
        const u32 colourOps[2] = {BLEND_ARG, BLEND_ARG};
        const u32 alphaOps[2] = {BLEND_ARG, BLEND_ARG};
        material = GrMaterialCreateMultiStage(1, passOps, stagesPerPass, 2, usage, textures, colourOps, alphaOps,
                                              nullptr, nullptr, nullptr, MATERIAL_FLAGS, 0);
        if (overlay) HandleClose(overlay);
        // A device that cannot draw the two-stage material gets the plain one below, so the emblem
        // still appears, without its overlay.
        if (material && !GrDeviceValidateMaterial(nullptr, material)) {
            HandleClose(material);
            material = nullptr;
        }
    }
    if (!material) {
        const u32 op = BLEND_OP;
        material = GrMaterialCreate(1, &cape, &op, nullptr, nullptr, nullptr, MATERIAL_FLAGS, BLEND_ARG);
    }
    // Closed only here because either way of making the material needs the cape texture.
    HandleClose(cape);
    return material;
}

// ---- The control ----
constexpr float WIDEST = 64;
constexpr u32 QUAD_LAYER = 5;
constexpr u32 PAINT_CONTENT = 0x20;

// Shows one emblem. It holds at most one cache reference, in id, and composes the image only when
// it first has to paint it.
class Tabard final : public CUiCtl {
public:
    void OnCreate(uptr value) override {
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        if (FrameTestStyle(frameId, UI_TABARD_STYLE_OWN_GUILD)) {
            FrameSubscribe(frameId, UI_MSG_GUILD_CAPE_CHANGED);
            // The subscription only tells of later changes, so the present cape is fetched at
            // once.
            FollowOwnGuild();
        } else if (const auto* r = value ? *reinterpret_cast<const UiTabardRecord* const*>(value) : nullptr) {
            // On creation value points to a slot that holds the record's address. If either is
            // null the control stays empty until it is given a record.
            Set(*r);
        }
    }
    void OnDestroy() override {
        if (id) UiTabardRelease(id);
        id = 0;
    }
    void OnMeasure(uptr value) override {
        auto* m = reinterpret_cast<FrameMeasure*>(value);
        // The emblem is twice as high as it is wide, and at most 64 wide. Offered 100 by 80, it
        // starts as 64 by 128, is too high, and shrinks to 40 by 80.
        float w = std::min(m->width, WIDEST), h = 2 * w;
        if (h > m->height) {
            w = w * m->height / h;
            h = m->height;
        }
        m->result[0] = w;
        m->result[1] = h;
    }
    void OnPaint(uptr value) override {
        const auto* m = reinterpret_cast<const FrameRepaintedMsg*>(value);
        if (!(m->mask & PAINT_CONTENT) || !id) return;
        HandleRecord* image = UiTabardGetImage(id);
        // The first control to paint a description composes it and stores it; others with the same
        // id then find it ready.
        if (!image) {
            image = Compose(UiTabardGetDesc(id));
            // A null result is not stored, so composing is tried again at the next paint.
            if (!image) return;
            UiTabardSetImage(id, image);
        }
        FrameRect quad = UiTabardQuad(m->frame);
        const float size[2] = {1, 1}, origin[2] = {0, 0};
        HandleRecord* model = nullptr;
        FrameAddQuad(frameId, &quad, image, size, origin, QUAD_LAYER, &model);
        if (model) {
            GrModelResetTexTransform(model, 0);
            HandleClose(model);
        }
        // Both ways of getting the image leave this method with a handle of its own, as
        // UiTabardSetImage keeps a duplicate.
        HandleClose(image);
    }
    void Set(const UiTabardRecord& r) {
        // Unused words must be zero: the cache hashes and compares all of them, and stray values
        // would keep equal emblems from sharing an entry.
        u32 desc[UI_TABARD_WORDS] = {};
        desc[0] = r.callerWord;
        if (r.cape) std::memcpy(desc + 2, r.cape->words, sizeof r.cape->words);
        else desc[1] |= FLAG_NO_CAPE;
        if (FrameTestStyle(frameId, UI_TABARD_STYLE_OVERLAY)) desc[1] |= FLAG_OVERLAY;
        if (FrameTestStyle(frameId, UI_TABARD_STYLE_FULL)) desc[1] |= FLAG_FULL;
        // The new id is acquired before the old one is released. If the description is unchanged
        // and this is its only holder, the other order would destroy the entry and its composed
        // image.
        const u32 next = UiTabardAcquire(desc);
        if (id) UiTabardRelease(id);
        id = next;
        FrameClearContent(frameId);
    }
    void FollowOwnGuild() {
        // Without a guild cape nothing is set, so the emblem shown before stays.
        if (const GuildCape* cape = GuildCliGetGuildCape(0)) Set({0, cape});
    }

    u32 id = 0;
};

}  // namespace

// Set copies the cape into the words after the first two, so its size must match them exactly.
static_assert(sizeof(GuildCape) == (UI_TABARD_WORDS - 2) * 4);

u32 UiTabardAcquire(const u32* desc) {
    ASSERT(desc);
    return g_cache.Acquire(desc);
}

void UiTabardRelease(u32 id) {
    g_cache.Release(id);
}

// The pointer leads into the cache entry and is valid only while a reference to the id is held.
const u32* UiTabardGetDesc(u32 id) {
    return g_cache.Get(id)->desc;
}

// Returns a handle the caller must close, or null if no image has been stored yet.
HandleRecord* UiTabardGetImage(u32 id) {
    HandleRecord* image = g_cache.Get(id)->image;
    return image ? HandleDuplicate(image) : nullptr;
}

void UiTabardSetImage(u32 id, HandleRecord* image) {
    Entry* e = g_cache.Get(id);
    ASSERT_MSG(image, "UiTabard: no image");
    // Duplicated before the old image is closed, so storing the image that is already there does
    // not lose it.
    HandleRecord* kept = HandleDuplicate(image);
    if (e->image) HandleClose(e->image);
    e->image = kept;
}

u32 UiTabardBucketCountForTest() {
    return g_cache.BucketCount();
}

// Fits the largest quad of width to height 1:2 into the middle of the frame. A 64 by 64 frame
// gives a quad 32 wide and 64 high, 16 in from the left; a 20 by 80 frame gives 20 by 40, raised
// by 20.
FrameRect UiTabardQuad(const FrameRect& frame) {
    const float w = frame.right - frame.left, h = frame.top - frame.bottom;
    // Written as a negation so that NaN is caught along with zero and negative sizes; the division
    // below needs a positive height.
    if (!(w > 0) || !(h > 0)) return frame;
    const float r = w / h;
    float qw = w, qh = h;
    if (r > 0.5f) qw = w * 0.5f / r;
    else qh = h * 2 * r;
    const float x = frame.left + (w - qw) / 2, y = frame.bottom + (h - qh) / 2;
    return {x, y, x + qw, y + qh};
}

u32 UiTabardProc(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case CTL_TABARD_SET:
            ASSERT_MSG(value, "UiTabard: no record");
            // Here value is the record's address itself, not a pointer to it as on creation.
            UiCtlInstanceGet<Tabard>(msg)->Set(*reinterpret_cast<const UiTabardRecord*>(value));
            return 0;
        case UI_MSG_GUILD_CAPE_CHANGED:
            UiCtlInstanceGet<Tabard>(msg)->FollowOwnGuild();
            // Unlike a set request, this message also goes on to the shared control handling
            // below.
            break;
        default:
            break;
    }
    return UiCtlInstance<Tabard>(msg, value, out);
}
