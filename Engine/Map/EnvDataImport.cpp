/*
 * Turns a map's environment chunk into an EnvState and keeps the texture names its records share.
 * EnvImport builds a state from the defaults, then reads the tables, the default record, the
 * regions, the tags and the optional polygons in that order: regions start as copies of the
 * default record, and tags and polygons refer to regions by index. If a step fails, the half-built
 * state is freed and the caller gets null. While a record is decoded its names are plain pointers
 * into the caller's list; EnvRecordAddRefStrings then swaps them for counted copies in one shared
 * table, which the state's destructor gives back.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/EnvApi.h"
#include "Engine/Map/EnvFireworks.h"
#include "Engine/Map/MsChunk.h"

// ---- Built-in default ---------------------------------------------------------------------------
namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;

// The texture names set here are null, so copying the defaults into a record takes no string
// references. Groups not assigned below keep what value initialisation gives them.
EnvSettings MakeDefaultSettings() {
    EnvSettings s{};
    s.groupFlags = ENV_GROUP_ALL;
    s.cloud = {1.0f, 0.0f, 1600.0f, 4.0f, 0.5f, nullptr};
    s.post = {0.0f, 1.0f, 0.0f, {255, 255, 255, 0}};
    s.haze = {{128, 128, 96, 0}, 5000.0f, 15000.0f, -1000.0f, -1000.0f};
    s.sun = {{255, 200, 200, 0}, 0.7f, {128, 255, 255, 0}, 0.8f, kPi / 4};
    s.sky = {1.0f, 0.0f, 0.0f, {nullptr, nullptr, nullptr}, 0.0f, 0.0f, 0.0f, nullptr};
    s.water = {1, ENV_WATER_FLAGS_MASK, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.5f,
               {208, 176, 128, 192}, {128, 128, 128, 96}, nullptr, nullptr};
    return s;
}

}  // namespace

const EnvSettings& EnvDefaultSettings() {
    static const EnvSettings settings = MakeDefaultSettings();
    return settings;
}

// ---- Shared names -------------------------------------------------------------------------------
namespace {

// One shared name. The entry owns text, and the address of text is what EnvStrRelease looks for,
// so it must not move while references exist.
struct EnvString {
    HashNode node;
    u32 refs;
    char16_t* text;
};

struct StringTable {
    HashTable table;
    StringTable() {
        HashConstruct(&table);
        // The offset lets the table find the links embedded in each EnvString, so adding an entry
        // needs no separate node.
        HashInitialize(&table, HASH_NODE_OFFSET(EnvString, node), ENV_STRING_BUCKETS);
        HashSetLimit(&table, ENV_STRING_LIMIT);
    }
};

// Built on first use; only the map's task touches it.
HashTable* Strings() {
    static StringTable s;
    return &s.table;
}

// The hash must come from StrHashI: names differing only in case have to reach the same place for
// StrCmpI to match them.
EnvString* FindByText(const char16_t* name, u32 hash) {
    return HashFind<EnvString>(Strings(), hash, [name](const EnvString* e) { return StrCmpI(e->text, name) == 0; });
}

void FreeString(EnvString* e) {
    // Unlink first, while the node's memory is still valid.
    HashRemove(Strings(), e);
    MemFree(e->text);
    delete e;
}

// Visits the address of each name so that the callback can replace it. Taking and dropping
// references both go through this list, so a name field added to EnvSettings must be added here
// too, or its references are not counted.
template <class Fn>
void ForEachName(EnvSettings* s, Fn&& fn) {
    fn(&s->cloud.texture);
    fn(&s->name4);
    for (const char16_t*& t : s->sky.textures) fn(&t);
    fn(&s->sky.sunTexture);
    fn(&s->water.surfaceTexture);
    fn(&s->water.bumpTexture);
}

}  // namespace

// Returns the table's copy, in the spelling that came first: adding "Rock" and then "rock" gives
// the same pointer twice, with a count of 2. Null stays null and is not counted.
const char16_t* EnvStrAddRef(const char16_t* name) {
    if (!name)
        return nullptr;
    const u32 hash = StrHashI(name);
    EnvString* e = FindByText(name, hash);
    if (!e) {
        e = new EnvString{{}, 0, StrDup(name)};
        HashAdd(Strings(), e, hash);
    }
    // A new entry starts at 0, so this line brings it to 1 and a found one to one more.
    ++e->refs;
    return e->text;
}

// Matches by address, so the argument must be a pointer EnvStrAddRef returned. The release that
// brings the count to 0 frees the text, and the pointer is dead afterwards.
void EnvStrRelease(const char16_t* name) {
    if (!name)
        return;
    // Only the table's own copy counts: a plain pointer into a chunk's name list is misuse.
    EnvString* e = HashFind<EnvString>(Strings(), StrHashI(name), [name](const EnvString* s) { return s->text == name; });
    ASSERT(e);
    if (--e->refs == 0)
        FreeString(e);
}

// Names may point into the import's list before this call; afterwards each one that is not null
// holds a reference of its own.
void EnvRecordAddRefStrings(EnvSettings* settings) {
    ForEachName(settings, [](const char16_t** n) { *n = EnvStrAddRef(*n); });
}

// Clearing each name after its release makes a second call on the same settings harmless.
void EnvRecordReleaseStrings(EnvSettings* settings) {
    ForEachName(settings, [](const char16_t** n) {
        EnvStrRelease(*n);
        *n = nullptr;
    });
}

// Looks up by text, ignoring case, so a caller's own string works here, unlike in EnvStrRelease.
// Null or unknown names give 0.
u32 EnvStrRefCountForTest(const char16_t* name) {
    const EnvString* e = name ? FindByText(name, StrHashI(name)) : nullptr;
    return e ? e->refs : 0;
}

u32 EnvStrEntryCountForTest() {
    return HashCount(Strings());
}

void EnvStrResetForTest() {
    while (auto* e = static_cast<EnvString*>(HashFirst(Strings()))) FreeString(e);
}

// ---- State --------------------------------------------------------------------------------------
EnvState::EnvState() {
    HashConstruct(&tags);
    HashInitialize(&tags, HASH_NODE_OFFSET(EnvTag, node), 8);
    CloudConstruct(&clouds, this);
    SkyConstruct(&sky);
    SkySetOwner(&sky, this);
}

// The clouds and the sky were given a pointer to this state, so they are torn down while its
// tables and records still exist.
EnvState::~EnvState() {
    FwDestroy(fireworks);
    CloudDestroy(&clouds);
    SkyDestroy(&sky);
    EnvLightDestroy(&light);
    // Takes the first entry afresh on each pass, because the pass before deleted the one it held.
    while (auto* t = static_cast<EnvTag*>(HashFirst(&tags))) {
        HashRemove(&tags, t);
        delete t;
    }
    HashDestroy(&tags);
    // The state owns its region records. Their tag pointers already dangle at this point, so only
    // the settings may be used here.
    for (EnvRecord* r : regions) {
        EnvRecordReleaseStrings(&r->settings);
        delete r;
    }
    // These three sets of settings hold references of their own, separate from those of the
    // regions.
    EnvRecordReleaseStrings(&defaultRecord.settings);
    EnvRecordReleaseStrings(&blendedNames);
    EnvRecordReleaseStrings(&saved);
}

void EnvStateFree(EnvState* state) {
    delete state;
}

EnvTag* EnvFindTag(const EnvState* state, u32 tag) {
    return static_cast<EnvTag*>(HashFindU32(&state->tags, tag));
}

// ---- Import -------------------------------------------------------------------------------------
namespace {

// records points straight into the chunk, so a Table is good only while the caller's data is.
struct Table {
    const u8* records;
    u32 count;
};

// Read position and lookup data for one import. cursor never passes end, because Take checks what
// is left before it moves.
struct Import {
    const u8* cursor;
    const u8* end;
    u32 skyBytes;
    Table tables[ENV_GROUP_COUNT];
    std::vector<const char16_t*> names;

    size_t Left() const { return size_t(end - cursor); }
    bool Sub(u32 id) { return MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, id, nullptr) != 0; }
    bool Take(size_t n, const u8** out) {
        // Comparing with the bytes left, rather than adding n to the cursor first, keeps a huge n
        // from overflowing the pointer. On failure the cursor stays where it was.
        if (Left() < n)
            return false;
        *out = cursor;
        cursor += n;
        return true;
    }
    bool U16(u32* out) {
        const u8* p;
        if (!Take(2, &p))
            return false;
        *out = LeRead16(p);
        return true;
    }
    // A name index: none, or inside the chunk's name list.
    bool Name(u32 index, const char16_t** out) const {
        if (index == ENV_NO_NAME) {
            *out = nullptr;
            return true;
        }
        if (index >= names.size())
            return false;
        *out = names[index];
        return true;
    }
};

// Keeps the three bytes in stored order and sets the fourth to 0.
EnvColor Bgr(const u8* p) {
    return {p[0], p[1], p[2], 0};
}

bool ReadTables(Import* im) {
    for (u32 id = 0; id < ENV_GROUP_COUNT; ++id) {
        // Table 5 is the one whose record size depends on the chunk head; EnvImport must set
        // skyBytes before this runs.
        const u32 bytes = id == 5 ? im->skyBytes : ENV_TABLE_RECORD_BYTES[id];
        u32 count;
        // The count is widened before the multiplication, and Take then checks the whole table at
        // once, so LoadGroups needs to check only the record index.
        if (!im->Sub(id) || !im->U16(&count) || !im->Take(size_t(count) * bytes, &im->tables[id].records))
            return false;
        im->tables[id].count = count;
    }
    return true;
}

// Fills the groups from the eight table indices at p; names stay plain pointers into the list.
bool LoadGroups(const Import& im, const u8* p, EnvSettings* s) {
    // All the indices are checked before the first record is decoded. Index 0 also needs a record,
    // so an empty table fails the load.
    const u8* rec[ENV_GROUP_COUNT];
    for (u32 g = 0; g < ENV_GROUP_COUNT; ++g) {
        const u32 index = LeRead16(p + 2 * g);
        if (index >= im.tables[g].count)
            return false;
        rec[g] = im.tables[g].records + size_t(index) * (g == 5 ? im.skyBytes : ENV_TABLE_RECORD_BYTES[g]);
    }
    const u8* r = rec[0];
    // Bytes become fractions of 256: 128 gives 0.5, and 255 gives about 0.996, so 1 is not
    // reached.
    s->cloud.opacity = float(r[0]) / 256;
    s->cloud.fade = float(r[1]) / 256;
    s->cloud.altitude = float(LeRead32(r + 2));
    // Maps the byte to 1 up to just under 16: 0 gives 1, 128 gives 8.5.
    s->cloud.scale = 1.0f + float(r[6]) * 15.0f / 256;
    s->cloud.speed = float(r[7]) / 256;
    if (!im.Name(LeRead16(r + 8), &s->cloud.texture))
        return false;

    r = rec[1];
    s->post = {float(r[0]) / 256, float(r[1]) / 256, float(r[2]) / 256, Bgr(r + 3)};

    r = rec[2];
    // The first two distances are read as unsigned; the last two pass through i32 and may be
    // negative.
    s->haze = {Bgr(r), float(LeRead32(r + 3)), float(LeRead32(r + 7)), float(i32(LeRead32(r + 11))),
               float(i32(LeRead32(r + 15)))};

    r = rec[3];
    // The record has no sun angle, so s->sun.angle keeps the value the caller put in s.
    s->sun.color1 = Bgr(r);
    s->sun.intensity1 = float(r[3]) / 256;
    s->sun.color2 = Bgr(r + 4);
    s->sun.intensity2 = float(r[7]) / 256;

    if (!im.Name(LeRead16(rec[4]), &s->name4))
        return false;

    r = rec[5];
    s->sky.domeScale = float(r[0]) / 256;
    for (u32 i = 0; i < 3; ++i)
        if (!im.Name(LeRead16(r + 1 + 2 * i), &s->sky.textures[i]))
            return false;
    if (!im.Name(LeRead16(r + 7), &s->sky.sunTexture))
        return false;
    s->sky.hazeHeight = float(r[9]) / 256;
    // Maps 16 bits to -1 up to just under 1: 0 gives -1, 32768 gives 0.
    s->sky.cloudSpeed1 = float(LeRead16(r + 10)) / 32768 - 1.0f;
    s->sky.cloudSpeed2 = float(LeRead16(r + 12)) / 32768 - 1.0f;
    s->sky.sunSize = float(r[14]) / 256;
    // The short record ends before byte 15; reading it there would run into the next record.
    s->sky.hazeOffset = im.skyBytes == ENV_SKY_RECORD_BYTES_LONG ? float(r[15]) / 256 : 0.0f;

    r = rec[6];
    if (r[0] > ENV_WATER_KIND_MAX)
        return false;
    EnvWaterGroup& w = s->water;
    w.kind = r[0];
    w.flags = LeRead32(r + 1) & ENV_WATER_FLAGS_MASK;
    // The order of these pointers is the order of the floats in the record. Ten of them from
    // offset 5 end at 45, where absorption begins.
    float* raw[ENV_WATER_RAW_FLOATS] = {&w.height,       &w.waveAmplitude, &w.patternScale, &w.bumpStrength,
                                        &w.bumpSpeed,    &w.surfaceScale,  &w.surfaceSpeed, &w.fresnel,
                                        &w.specular,     &w.glintSize};
    for (u32 i = 0; i < ENV_WATER_RAW_FLOATS; ++i) {
        *raw[i] = LeReadF32(r + 5 + 4 * i);
        // The blend and the water's shading would carry a NaN into every frame.
        if (!std::isfinite(*raw[i]))
            return false;
    }
    w.absorption = {r[45], r[46], r[47], r[48]};
    w.pattern = {r[49], r[50], r[51], r[52]};
    if (!im.Name(LeRead16(r + 53), &w.surfaceTexture) || !im.Name(LeRead16(r + 55), &w.bumpTexture))
        return false;

    r = rec[7];
    s->wind.azimuth = float(r[0]) * (kTwoPi / 256);
    s->wind.elevation = float(r[1]) * (kTwoPi / 256);
    // Turns the upper part of the circle into negative angles: byte 64 stays at a quarter turn up,
    // 192 becomes a quarter turn down.
    if (s->wind.elevation > kPi / 2)
        s->wind.elevation -= kTwoPi;
    s->wind.variance = float(r[2]) / 256;
    // The factor is 1000 / 256, so byte 128 gives 500.
    s->wind.strength = float(r[3]) * 3.90625f;

    // A non-zero index marks the group as set by this record; record 0 is still loaded but leaves
    // its bit clear. Groups 0 to 3 use bits 0 to 3 and later ones move up by one, so group 5 sets
    // bit 6 and bit 4 stays clear.
    u32 flags = 0;
    for (u32 g = 0; g < ENV_GROUP_COUNT; ++g)
        if (LeRead16(p + 2 * g) != 0)
            flags |= g < 4 ? 1u << g : 1u << (g + 1);
    s->groupFlags = flags;
    return true;
}

bool ReadDefault(Import* im, EnvState* st) {
    const u8* p;
    if (!im->Sub(ENV_ID_DEFAULT) || !im->Take(ENV_DEFAULT_BYTES, &p))
        return false;
    // Works on a copy, so a failed load leaves the state's record with names it really holds
    // references to.
    EnvSettings s = st->defaultRecord.settings;
    if (!LoadGroups(*im, p, &s))
        return false;
    s.sun.angle = float(p[2 * ENV_GROUP_COUNT]) * (kTwoPi / 256);
    // New references come before the old ones go, so a name in both sets is not freed in between.
    EnvRecordAddRefStrings(&s);
    EnvRecordReleaseStrings(&st->defaultRecord.settings);
    // Replaces the flags LoadGroups worked out: the default record counts as setting all groups,
    // even those with index 0.
    s.groupFlags = ENV_GROUP_ALL;
    st->defaultRecord.settings = s;
    return true;
}

bool ReadRegions(Import* im, EnvState* st) {
    u32 count;
    // Dividing the bytes left checks the count without overflow, and does so before Reserve
    // allocates for it.
    if (!im->Sub(ENV_ID_REGIONS) || !im->U16(&count) || im->Left() / ENV_REGION_BYTES < count)
        return false;
    st->regions.Reserve(count);
    for (u32 i = 0; i < count; ++i) {
        const u8* p = nullptr;
        if (!im->Take(ENV_REGION_BYTES, &p))
            return false;
        // Starting from the default record gives the region the values LoadGroups does not fill,
        // such as the sun angle.
        EnvSettings s = st->defaultRecord.settings;
        if (!LoadGroups(*im, p, &s))
            return false;
        s.x = float(i32(LeRead32(p + 16)));
        s.y = float(i32(LeRead32(p + 20)));
        const float inner = float(LeRead32(p + 24)), outer = float(LeRead32(p + 28));
        // The radii are stored squared. Even the largest 32-bit radius squares to about 1.8e19,
        // well within float range.
        s.inner2 = inner * inner;
        s.outer2 = outer * outer;
        // References are taken after the last check that can fail, since an early return would
        // leak them. Once pushed, the record belongs to the state, whose destructor releases them.
        EnvRecordAddRefStrings(&s);
        auto* r = new EnvRecord;
        r->settings = s;
        st->regions.Push(r);
    }
    return true;
}

bool ReadTags(Import* im, EnvState* st) {
    u32 count;
    if (!im->Sub(ENV_ID_TAGS) || !im->U16(&count) || im->Left() / ENV_TAG_BYTES < count)
        return false;
    for (u32 i = 0; i < count; ++i) {
        const u8* p = nullptr;
        if (!im->Take(ENV_TAG_BYTES, &p))
            return false;
        const u32 index = LeRead16(p + 2);
        EnvRecord* target;
        if (index == ENV_TAG_DEFAULT_INDEX)
            target = &st->defaultRecord;
        else if (index < st->regions.Count())
            target = st->regions[index];
        else
            return false;
        // The hash table owns the tag and the record just points to it. If two tags name one
        // record, both stay in the table and the record keeps the later one. The default record is
        // stored as -1.
        auto* t = new EnvTag{LeRead16(p), index == ENV_TAG_DEFAULT_INDEX ? -1 : i32(index), p[4] & 1u, {}};
        HashAdd(&st->tags, t, HashWord(t->tag));
        target->tag = t;
    }
    return true;
}

bool ReadPolygons(Import* im, EnvState* st) {
    // This section is optional. When it is absent, the cursor goes back so that the end marker is
    // looked for at the same place.
    const u8* save = im->cursor;
    if (!im->Sub(ENV_ID_POLYGONS)) {
        im->cursor = save;
        return true;
    }
    u32 count;
    if (!im->U16(&count))
        return false;
    for (u32 i = 0; i < count; ++i) {
        const u8* head;
        if (!im->Take(3, &head))
            return false;
        const u32 points = head[0], region = LeRead16(head + 1);
        const u8* p;
        // No points would leave the bounding circle without a centre.
        if (points == 0 || region >= st->regions.Count() || !im->Take(size_t(points) * 8, &p))
            return false;
        // Points are appended, so a second polygon for the same region extends the first, and the
        // circle below is then worked out over both.
        EnvRecord* r = st->regions[region];
        for (u32 k = 0; k < points; ++k) {
            const Vec2 v{LeReadF32(p + 8 * k), LeReadF32(p + 8 * k + 4)};
            if (!std::isfinite(v.x) || !std::isfinite(v.y))
                return false;
            r->polygon.Push(v);
        }
        Vec2 centre;
        // Replaces the centre and outer2 that ReadRegions stored; inner2 keeps its value.
        PolyBoundingCircle(r->polygon, &centre, &r->settings.outer2);
        // Points near the float range overflow the mean or the distances.
        if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(r->settings.outer2))
            return false;
        r->settings.x = centre.x;
        r->settings.y = centre.y;
    }
    return true;
}

}  // namespace

// The caller owns the result and frees it with EnvStateFree. Neither data nor names is needed
// after the return, since the records then hold the table's copies.
EnvState* EnvImport(u32 size, const void* data, const char16_t* names) {
    auto* st = new EnvState;
    st->defaultRecord.settings = EnvDefaultSettings();
    Import im{};
    im.cursor = static_cast<const u8*>(data);
    im.end = im.cursor + (data ? size : 0);
    // The list is a run of zero-terminated names closed by an empty one; a name's position in it
    // is the index that records use.
    for (const char16_t* n = names; n && *n; n += StrLen(n) + 1) im.names.push_back(n);
    // The tests run left to right, so the size is known to cover the head before its fields are
    // read.
    bool ok = data && size >= ENV_CHUNK_HEAD_BYTES && LeRead32(im.cursor) == ENV_CHUNK_MAGIC &&
              LeRead16(im.cursor + 4) == ENV_CHUNK_FORMAT;
    if (ok) {
        im.skyBytes = LeRead16(im.cursor + 6) ? ENV_SKY_RECORD_BYTES_LONG : ENV_TABLE_RECORD_BYTES[5];
        im.cursor += ENV_CHUNK_HEAD_BYTES;
        ok = ReadTables(&im) && ReadDefault(&im, st) && ReadRegions(&im, st) && ReadTags(&im, st) &&
             ReadPolygons(&im, st) && im.Sub(ENV_ID_END);
    }
    if (!ok) {
        // The destructor copes with a state that is only partly filled, so no reader has to undo
        // its own work.
        EnvStateFree(st);
        return nullptr;
    }
    return st;
}
