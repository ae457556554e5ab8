/*
 * Plays a map's placed sounds around a moving listener through two layers of voices: one blends
 * the sources in range by distance, the other follows the single best source. Import parses a
 * versioned chunk into sources whose names are shared, reference-counted strings, so destroying
 * the data must give those references back. An update advances the frame of both layers, adds
 * weights under that frame and then mixes; a voice not added in the current frame is stale and
 * gets faded out. The last part converts the older chunk version and connects these calls to the
 * map's record.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/SoundApi.h"

// ---- Interned names -----------------------------------------------------------------------------
namespace {

// One distinct name. The entry owns text, the very pointer handed to callers, so it must stay in
// place until refs falls to zero.
struct NameEntry {
    char16_t* text;
    // Kept so that Grow can rebucket without reading the text, and FindSlot compares strings only
    // when the hashes match.
    u32 hash;
    u32 refs;
    NameEntry* next;
};

struct NameSet {
    std::vector<NameEntry*> buckets = std::vector<NameEntry*>(MAP_SOUND_NAME_BUCKETS);
    u32 count = 0;
};

// Built on first use; only the map's task touches it.
NameSet& Names() {
    static NameSet set;
    return set;
}

// Returns the address of the link holding the entry, or of the null link that ends the chain when
// the name is absent. Interning stores through that link and releasing unlinks through it, with no
// special case for a bucket's head.
NameEntry** FindSlot(NameSet& set, const char16_t* name, u32 hash) {
    NameEntry** slot = &set.buckets[hash % set.buckets.size()];
    while (*slot && ((*slot)->hash != hash || StrCmpI((*slot)->text, name) != 0)) slot = &(*slot)->next;
    return slot;
}

// Relinks the entries themselves, so pointers to their text stay valid. Going from 4 to 8 buckets,
// for example, moves an entry with hash 6 from bucket 2 to bucket 6.
void Grow(NameSet& set) {
    std::vector<NameEntry*> buckets(set.buckets.size() * 2);
    for (NameEntry* e : set.buckets) {
        while (e) {
            NameEntry* next = e->next;
            NameEntry*& head = buckets[e->hash % buckets.size()];
            e->next = head;
            head = e;
            e = next;
        }
    }
    set.buckets.swap(buckets);
}

// Null sends Play to SndPlay.
MapSoundPlayProc s_play = nullptr;

HSound Play(const char16_t* name, u32 flags) {
    return s_play ? s_play(name, flags) : SndPlay(name, flags);
}

}  // namespace

// Takes one reference, to be given back with MapSoundNameRelease. The text is the one stored by
// the first interning, so a later name that compares equal gets the earlier spelling. Null passes
// through uncounted.
const char16_t* MapSoundNameIntern(const char16_t* name) {
    if (!name)
        return nullptr;
    NameSet& set = Names();
    const u32 hash = StrHashI(name);
    NameEntry** slot = FindSlot(set, name, hash);
    if (!*slot) {
        // At an average of two entries per bucket the table doubles. The slot found above points
        // into the old buckets or at a link that Grow rewrites, so it has to be looked up again.
        if (set.count >= set.buckets.size() * 2) {
            Grow(set);
            slot = FindSlot(set, name, hash);
        }
        *slot = new NameEntry{StrDup(name), hash, 0, nullptr};
        ++set.count;
    }
    ++(*slot)->refs;
    return (*slot)->text;
}

// Finds the entry by its text, not by its address. Dropping the last reference frees the text, so
// a pointer from MapSoundNameIntern must not be used after that.
void MapSoundNameRelease(const char16_t* name) {
    if (!name)
        return;
    NameSet& set = Names();
    NameEntry** slot = FindSlot(set, name, StrHashI(name));
    ASSERT_MSG(*slot && (*slot)->refs, "sound name not interned");
    NameEntry* e = *slot;
    if (--e->refs)
        return;
    *slot = e->next;
    MemFree(e->text);
    delete e;
    --set.count;
}

// Swaps borrowed pointers for interned ones. A plain copy of the struct takes over the references
// without adding to them, so just one of the copies may be released.
void MapSoundSourceInternNames(MapSoundSource* source) {
    ASSERT(source);
    source->first = MapSoundNameIntern(source->first);
    source->second = MapSoundNameIntern(source->second);
}

void MapSoundSourceReleaseNames(MapSoundSource* source) {
    ASSERT(source);
    MapSoundNameRelease(source->first);
    MapSoundNameRelease(source->second);
    // Cleared so that releasing the same source again finds null and does nothing.
    source->first = source->second = nullptr;
}

u32 MapSoundNameCountForTest() {
    return Names().count;
}

// Frees the entries whatever their counts; names handed out earlier dangle afterwards.
void MapSoundNamesResetForTest() {
    NameSet& set = Names();
    for (NameEntry*& head : set.buckets) {
        while (head) {
            NameEntry* next = head->next;
            MemFree(head->text);
            delete head;
            head = next;
        }
    }
    set.buckets.assign(MAP_SOUND_NAME_BUCKETS, nullptr);
    set.count = 0;
}

void MapSoundSetPlayForTest(MapSoundPlayProc play) {
    s_play = play;
}

// ---- Layers -------------------------------------------------------------------------------------
namespace {

// Leaves the voice in the array, for the caller to remove. The stop needs the handle, so it
// precedes the close.
void CloseVoice(MapSoundVoice* v, u32 fadeMs) {
    if (!v->sound)
        return;
    SndStop(v->sound, fadeMs);
    HandleClose(v->sound);
    v->sound = nullptr;
}

// Ascending stamp, and within one stamp descending weight: stale voices come first.
bool Before(const MapSoundVoice& a, const MapSoundVoice& b) {
    // Voices with stamp and weight 8/0.2, 7/0.9 and 8/0.6 sort to 7/0.9, 8/0.6, 8/0.2.
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.weight > b.weight;
}

// Quicksort with an explicit stack and the middle element as pivot (not stable).
void SortVoices(MapSoundVoice* v, u32 count) {
    struct Range {
        i32 lo, hi;
    };
    std::vector<Range> stack{{0, i32(count) - 1}};
    while (!stack.empty()) {
        const Range r = stack.back();
        stack.pop_back();
        if (r.lo >= r.hi)
            continue;
        // Copied by value, since the swaps below may move the pivot element itself.
        const MapSoundVoice pivot = v[r.lo + (r.hi - r.lo) / 2];
        i32 i = r.lo, j = r.hi;
        while (i <= j) {
            while (Before(v[i], pivot)) ++i;
            while (Before(pivot, v[j])) --j;
            // Equal elements are swapped too and both indices move on, so the loop makes progress
            // even when the whole range is equal.
            if (i <= j) {
                const MapSoundVoice t = v[i];
                v[i++] = v[j];
                v[j--] = t;
            }
        }
        stack.push_back({r.lo, j});
        stack.push_back({i, r.hi});
    }
}

}  // namespace

void MapSoundLayerInit(MapSoundLayer* layer) {
    ASSERT(layer);
    layer->enabled = 1;
    layer->frame = 0;
    layer->voices.Clear();
}

// Closes the handles without the fading stop of CloseVoice. It does not read the voices' names,
// which MapSoundDestroy has released by then.
void MapSoundLayerDestroy(MapSoundLayer* layer) {
    ASSERT(layer);
    for (MapSoundVoice& v : layer->voices)
        if (v.sound)
            HandleClose(v.sound);
    layer->voices.Clear();
}

// The first add for a key in a frame replaces the old weight and renews the stamp, without which
// the next mix drops the voice; further adds in that frame sum up. The name is borrowed and
// ignored for a known key, so a key must keep standing for the same name.
void MapSoundLayerAdd(MapSoundLayer* layer, i32 key, const char16_t* name, float weight) {
    ASSERT(layer);
    if (!layer->enabled)
        return;
    for (MapSoundVoice& v : layer->voices) {
        if (v.key != key)
            continue;
        if (v.stamp == layer->frame) {
            v.weight += weight;
        } else {
            v.stamp = layer->frame;
            v.weight = weight;
        }
        return;
    }
    layer->voices.Push({0, layer->frame, key, name, nullptr, weight});
}

void MapSoundLayerMix(MapSoundLayer* layer, u32 soundFlags) {
    ASSERT(layer);
    Array<MapSoundVoice>& voices = layer->voices;
    if (!layer->enabled || voices.IsEmpty())
        return;
    if (voices.Count() >= 2)
        SortVoices(voices.Data(), voices.Count());
    float total = 0.0f;
    for (u32 i = 0; i < voices.Count();) {
        MapSoundVoice& v = voices[i];
        if (v.stamp == layer->frame && i < MAP_SOUND_LAYER_VOICES) {
            total += v.weight;
            // A voice that failed to start is not retried while it stays in the layer; dropped and
            // added anew, it gets another attempt.
            if (!v.sound && !v.failed) {
                v.sound = Play(v.name, soundFlags);
                v.failed = v.sound ? 0 : 1;
            }
            ++i;
            continue;
        }
        // The last voice takes the dropped one's place and is examined at the same index.
        CloseVoice(&v, MAP_SOUND_DROP_FADE_MS);
        voices.RemoveAtSwap(i);
    }
    // Weights are scaled down when they sum to more than one, but not up when they sum to less:
    // 1.0 and 0.6 give volumes 0.625 and 0.375, while a lone 0.3 stays 0.3.
    if (total < 1.0f)
        total = 1.0f;
    for (MapSoundVoice& v : voices)
        if (v.sound)
            SndSetSoundVolume(v.sound, v.weight / total);
}

// While a layer is off, adds and mixes return early, so after enabling it the voices start again
// with the next update.
void MapSoundLayerEnable(MapSoundLayer* layer, u32 on) {
    ASSERT(layer);
    layer->enabled = on;
    if (!on)
        MapSoundLayerStopAll(layer, MAP_SOUND_DISABLE_FADE_MS);
}

void MapSoundLayerStopAll(MapSoundLayer* layer, u32 fadeMs) {
    ASSERT(layer);
    for (MapSoundVoice& v : layer->voices) CloseVoice(&v, fadeMs);
    layer->voices.Clear();
}

// ---- Component ----------------------------------------------------------------------------------
namespace {

// A name index of the chunk: none, or below the name count (else the chunk is malformed).
bool ResolveName(u32 index, const std::vector<const char16_t*>& names, const char16_t** out) {
    if (index == MAP_SOUND_NO_NAME) {
        *out = nullptr;
        return true;
    }
    if (index >= names.size())
        return false;
    *out = names[index];
    return true;
}

bool ReadDefaults(MapSoundData* d, const u8** cursor, const u8* end, const std::vector<const char16_t*>& names) {
    if (!MsChunkRead(MAP_CODE_STRIPPED, cursor, end, MAP_SOUND_DEFAULTS_ID, nullptr) || end - *cursor < 4)
        return false;
    MapSoundSource pair{};
    const u32 first = LeRead16(*cursor), second = LeRead16(*cursor + 2);
    *cursor += 4;
    if (!ResolveName(first, names, &pair.first) || !ResolveName(second, names, &pair.second))
        return false;
    // Done after both indices have resolved, so a failed read leaves no references behind in pair.
    MapSoundSourceInternNames(&pair);
    d->defaults = pair;
    return true;
}

bool ReadSources(MapSoundData* d, const u8** cursor, const u8* end, const std::vector<const char16_t*>& names) {
    if (!MsChunkRead(MAP_CODE_STRIPPED, cursor, end, MAP_SOUND_SOURCES_ID, nullptr) || end - *cursor < 2)
        return false;
    const u32 count = LeRead16(*cursor);
    *cursor += 2;
    // The count comes from the chunk, so the reservation is limited to the records that the
    // remaining bytes can hold.
    const u32 fit = u32(size_t(end - *cursor) / MAP_SOUND_SOURCE_BYTES);
    d->sources.Reserve(d->sources.Count() + (count < fit ? count : fit));
    for (u32 i = 0; i < count; ++i) {
        if (size_t(end - *cursor) < MAP_SOUND_SOURCE_BYTES)
            return false;
        const u8* p = *cursor;
        *cursor += MAP_SOUND_SOURCE_BYTES;
        const u32 inner = LeRead32(p + 12), outer = LeRead32(p + 16), middle = LeRead32(p + 20);
        // Such a record is skipped before its names are resolved, so a bad name index in it does
        // not fail the import. The sources kept have inner <= middle <= outer, on which the fades
        // in MapSoundUpdate rely.
        if (inner == 0 || inner > middle || middle > outer)
            continue;
        MapSoundSource s{};
        if (!ResolveName(LeRead16(p), names, &s.first) || !ResolveName(LeRead16(p + 2), names, &s.second))
            return false;
        // The references pass to d->sources with the push below; if a later record fails,
        // MapSoundImport destroys d and so releases them.
        MapSoundSourceInternNames(&s);
        s.x = float(i32(LeRead32(p + 4)));
        s.y = float(i32(LeRead32(p + 8)));
        const float fi = float(inner), fm = float(middle), fo = float(outer);
        s.inner2 = fi * fi;
        s.middle2 = fm * fm;
        s.outer2 = fo * fo;
        d->sources.Push(s);
    }
    return true;
}

}  // namespace

MapSoundData* MapSoundCreate() {
    auto* d = new MapSoundData;
    MapSoundLayerInit(&d->blend);
    MapSoundLayerInit(&d->choice);
    return d;
}

// names is a run of zero-terminated strings closed by an empty one, and the chunk refers to them
// by position. Null comes back when a header, block or name index does not hold up.
MapSoundData* MapSoundImport(const void* data, u32 size, const char16_t* names) {
    MapSoundData* d = MapSoundCreate();
    // The list's strings live while the import runs; the sources keep interned copies.
    std::vector<const char16_t*> list;
    for (const char16_t* n = names; n && *n; n += StrLen(n) + 1) list.push_back(n);
    const u8* cursor = static_cast<const u8*>(data);
    const u8* end = cursor + (data ? size : 0);
    bool ok = data && size >= MAP_SOUND_HEAD_BYTES && LeRead32(cursor) == MAP_SOUND_MAGIC &&
              LeRead32(cursor + 4) == MAP_SOUND_VERSION;
    if (ok) {
        cursor += MAP_SOUND_HEAD_BYTES;
        ok = ReadDefaults(d, &cursor, end, list) && ReadSources(d, &cursor, end, list) &&
             MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, MAP_SOUND_END_ID, nullptr);
    }
    if (!ok) {
        MapSoundDestroy(d);
        return nullptr;
    }
    return d;
}

void MapSoundDestroy(MapSoundData* data) {
    if (!data)
        return;
    MapSoundSourceReleaseNames(&data->defaults);
    for (MapSoundSource& s : data->sources) MapSoundSourceReleaseNames(&s);
    MapSoundLayerDestroy(&data->blend);
    MapSoundLayerDestroy(&data->choice);
    delete data;
}

// Distances use x and y; height plays no part. A listener that is not finite returns before the
// frames advance, so playing voices keep their last volumes.
void MapSoundUpdate(MapSoundData* data, const float* listener3) {
    ASSERT(data && listener3);
    const float lx = listener3[0], ly = listener3[1];
    // A NaN distance would pass every range test and reach the volumes.
    if (!std::isfinite(lx) || !std::isfinite(ly)) {
        if (!data->warnedListener)
            LogPrint(2, u"Map sound listener is not a finite point; the sound update is skipped");
        data->warnedListener = 1;
        return;
    }
    data->warnedListener = 0;
    // Must precede the adds: voices not added again below keep an older stamp, which is how the
    // mix recognises them.
    ++data->blend.frame;
    ++data->choice.frame;
    float sum = 0.0f;
    i32 best = -1;
    u32 bestClass = 0;
    float bestD2 = 0.0f;
    const u32 count = data->sources.Count();
    const MapSoundSource* sources = data->sources.Data();
    for (u32 i = 0; i < count; ++i) {
        const MapSoundSource& s = sources[i];
        const float dx = lx - s.x, dy = ly - s.y;
        const float d2 = dx * dx + dy * dy;
        if (d2 > s.outer2)
            continue;
        if (s.first) {
            // Linear in squared distance. With radii 10 and 30, a distance of 20 gives (900 - 400)
            // / (900 - 100) = 0.625. The divisor is above zero because d2 is greater than inner2
            // and at most outer2 here.
            const float w = d2 <= s.inner2 ? 1.0f : (s.outer2 - d2) / (s.outer2 - s.inner2);
            MapSoundLayerAdd(&data->blend, i32(i), s.first, w);
            sum += w;
        }
        if (s.second) {
            // The ring counts before the distance: a source 40 away with inner radius 50 beats one
            // 20 away that has the listener only in its middle ring. On a full tie the later
            // source wins.
            const u32 cls = d2 <= s.inner2 ? 0 : d2 <= s.middle2 ? 1 : 2;
            if (best < 0 || cls < bestClass || (cls == bestClass && d2 <= bestD2)) {
                best = i32(i);
                bestClass = cls;
                bestD2 = d2;
            }
        }
    }
    // The default fills what the sources leave open: a sum of 0.625 gives it 0.375.
    if (sum < 1.0f && data->defaults.first)
        MapSoundLayerAdd(&data->blend, MAP_SOUND_DEFAULT_KEY, data->defaults.first, 1.0f - sum);
    if (best < 0) {
        if (data->defaults.second)
            MapSoundLayerAdd(&data->choice, MAP_SOUND_DEFAULT_KEY, data->defaults.second, 1.0f);
    } else {
        const MapSoundSource& b = sources[best];
        // The source fades out towards its middle radius, and from there the default fades in
        // towards the outer one. With radii 10, 20 and 30, distance 15 gives the source 175 / 300
        // = 0.583, and distance 25 gives the default 225 / 500 = 0.45.
        if (bestD2 <= b.middle2) {
            const float w = bestD2 <= b.inner2 ? 1.0f : (b.middle2 - bestD2) / (b.middle2 - b.inner2);
            MapSoundLayerAdd(&data->choice, best, b.second, w);
        } else if (data->defaults.second) {
            MapSoundLayerAdd(&data->choice, MAP_SOUND_DEFAULT_KEY, data->defaults.second,
                             (bestD2 - b.middle2) / (b.outer2 - b.middle2));
        }
    }
    MapSoundLayerMix(&data->blend, MAP_SOUND_FLAGS_BLEND);
    MapSoundLayerMix(&data->choice, MAP_SOUND_FLAGS_CHOICE);
}

void MapSoundEnableLayers(MapSoundData* data, u32 choiceOn, u32 blendOn) {
    ASSERT(data);
    MapSoundLayerEnable(&data->choice, choiceOn);
    MapSoundLayerEnable(&data->blend, blendOn);
}

// Checks the old chunk through to its end block before the first append, so a return of 0 leaves
// out untouched.
u32 MapSoundUpgradeV1(const void* data, u32 size, Array<u8>* out) {
    ASSERT(out);
    const u8* cursor = static_cast<const u8*>(data);
    const u8* end = cursor + (data ? size : 0);
    if (!data || size < MAP_SOUND_HEAD_BYTES || LeRead32(cursor) != MAP_SOUND_MAGIC ||
        LeRead32(cursor + 4) != MAP_SOUND_VERSION_OLD)
        return 0;
    cursor += MAP_SOUND_HEAD_BYTES;
    // Taken before the block header is read, so that header, defaults, source header and count are
    // later copied in one piece.
    const u8* defaults = cursor;
    if (!MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, MAP_SOUND_DEFAULTS_ID, nullptr) || end - cursor < 4)
        return 0;
    cursor += 4;
    if (!MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, MAP_SOUND_SOURCES_ID, nullptr) || end - cursor < 2)
        return 0;
    const u32 count = LeRead16(cursor);
    cursor += 2;
    if (size_t(end - cursor) < size_t(count) * MAP_SOUND_SOURCE_BYTES_OLD)
        return 0;
    const u8* records = cursor;
    cursor += size_t(count) * MAP_SOUND_SOURCE_BYTES_OLD;
    if (!MsChunkRead(MAP_CODE_STRIPPED, &cursor, end, MAP_SOUND_END_ID, nullptr))
        return 0;
    u8 head[MAP_SOUND_HEAD_BYTES];
    LeWrite32(head, MAP_SOUND_MAGIC);
    LeWrite32(head + 4, MAP_SOUND_VERSION);
    out->Append(head, MAP_SOUND_HEAD_BYTES);
    out->Append(defaults, u32(records - defaults));
    for (u32 i = 0; i < count; ++i) {
        const u8* p = records + size_t(i) * MAP_SOUND_SOURCE_BYTES_OLD;
        u8 record[MAP_SOUND_SOURCE_BYTES];
        std::memcpy(record, p, MAP_SOUND_SOURCE_BYTES_OLD);
        // In 64 bits, so that radii near the top of u32 do not wrap.
        const u64 middle = (u64(LeRead32(p + 12)) + LeRead32(p + 16) + 1) / 2;
        // Halfway between inner and outer, rounded up: 10 and 21 give 32 / 2 = 16. Ordered radii
        // therefore stay ordered and pass the import's check.
        LeWrite32(record + 20, u32(middle));
        out->Append(record, MAP_SOUND_SOURCE_BYTES);
    }
    out->Push(u8(MAP_SOUND_END_ID));
    return 1;
}

void MapSoundCreateDefault(const float*, u32, u32, MsProgress*, MapRecord* record) {
    ASSERT(record && !record->sound);
    record->sound = MapSoundCreate();
}

u32 MapSoundImportHandler(u32, const char16_t*, u32, u32, u32 size, const void* data, const char16_t* dependencies,
                          MsProgress*, MapRecord* record) {
    ASSERT(record && !record->sound);
    record->sound = MapSoundImport(data, size, dependencies);
    return record->sound ? 1 : 0;
}

void MapSoundDestroyHandler(u32, MapRecord* record) {
    ASSERT(record);
    MapSoundDestroy(static_cast<MapSoundData*>(record->sound));
    // Cleared because the create and import handlers assert an empty slot.
    record->sound = nullptr;
}
