// Material images ("AMAT"): the head check, chunk lookup, the "GRMT" head and the "GRSN" layers, and
// the file records that load them through the file layer without blocking. Every size and offset
// read from an image is checked against the image or its chunk.
#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Engine/Gr/GrInternal.h"
#include "Engine/Gr/GrMaterialInternal.h"

// One per material file path.
class GrMatFile {
public:
    // The record owns its path and any file handle still open. It does not own data: the data
    // object deletes the record, so releasing data here would run the ownership in a circle.
    ~GrMatFile() {
        if (file) HandleClose(file);
        MemFree(path);
    }
    char16_t* path = nullptr;
    HFile file = nullptr;
    GrMatFileData* data = nullptr;
    bool pending = false;
    GrShareNode share;
};

namespace {

// Two 32-bit words, signature and version; the first chunk starts right after them.
constexpr u32 HEAD_BYTES = 8;
// Four single bytes, two 16-bit words and four 32-bit masks: 4 + 4 + 16 = 24.
constexpr u32 GRMT_BYTES = 24;
// The layer count and five array offsets, six 32-bit words in all.
constexpr u32 GRSN_HEAD_BYTES = 24;
// The longest id, 0xffffffff, takes 10 characters and a terminator, so 12 is enough.
constexpr u32 ID_NAME_CHARS = 12;

u32 s_files;
u32 s_data;
u32 s_reads;
std::vector<GrMatFile*> s_pending;

HashTable* Files() {
    static HashTable* table = GrShareTableCreate();
    return table;
}

HashTable* MemoryData() {
    static HashTable* table = GrShareTableCreate();
    return table;
}

// Keeps the flag and the list in step: pending is true exactly while the record is in s_pending,
// which is why the find result can be erased without a test.
void Unpend(GrMatFile* record) {
    if (!record->pending) return;
    s_pending.erase(std::find(s_pending.begin(), s_pending.end(), record));
    record->pending = false;
}

// The record leaves the pending list and the table before it is deleted, so neither keeps a
// dangling pointer. The caller must also be done with data->file.
void DiscardRecord(GrMatFile* record) {
    Unpend(record);
    HashRemove(Files(), &record->share);
    --s_files;
    delete record;
}

// A file-id name is shown as its id.
const char16_t* ShownName(const char16_t* path, char16_t* buffer) {
    if (const u32 id = FileNameToId(path)) {
        StrPrintf(buffer, ID_NAME_CHARS, u"%#08x", id);
        return buffer;
    }
    return path;
}

void CopyLevelMasks(GrMatFileData* data) {
    u32 size = 0;
    const u8* head = GrAmatFindChunk(data->bytes.data(), u32(data->bytes.size()), GrChunkTag("GRMT"), &size);
    // The masks sit at bytes 8 to 23 of the chunk. An absent or short chunk gives four zeros.
    for (u32 i = 0; i < 4; ++i) data->levelMasks[i] = head && size >= GRMT_BYTES ? LeRead32(head + 8 + 4 * i) : 0;
}

// False only when a path names no file.
bool Load(GrMatFile* record, bool blocking) {
    if (!record->pending) return true;
    if (!record->file) {
        u32 error = 0;
        record->file = FileOpen(record->path, FILE_READ, &error);
        if (!record->file) {
            Unpend(record);
            // An id that cannot be opened counts as handled: the record stays, no longer pending,
            // and its data stays empty.
            if (FileNameToId(record->path)) return true;
            LogPrint(2, u"Material '%s' file not found", record->path);
            return false;
        }
    }
    // With size zero the record stays pending and its file stays open, so a later poll or a
    // blocking load picks it up from here.
    if (!blocking && FileGetSize(record->file) == 0) return true;
    u32 size = 0;
    const void* bytes = FileReadData(record->file, &size);
    ++s_reads;
    if (const char* reason = GrAmatCheck(bytes, size)) {
        char16_t buffer[ID_NAME_CHARS];
        LogPrintA(2, "Failed to load material from '%S': %s", ShownName(record->path, buffer), reason);
    } else {
        const u8* b = static_cast<const u8*>(bytes);
        // The bytes are copied because the file layer's buffer is given back below. A refused
        // image skips this and leaves the data empty.
        record->data->bytes.assign(b, b + size);
        CopyLevelMasks(record->data);
    }
    FileFreeData(record->file, bytes);
    HandleClose(record->file);
    record->file = nullptr;
    Unpend(record);
    return true;
}

}  // namespace

// ---- Images -----------------------------------------------------------------------------------------

const char* GrAmatCheck(const void* image, u32 size) {
    if (!image || size < HEAD_BYTES) return "No or insufficient data";
    if (LeRead32(image) != GR_AMAT_MAGIC) return "Incorrect signature";
    if (LeRead32(static_cast<const u8*>(image) + 4) != GR_AMAT_VERSION) return "Incorrect version";
    return nullptr;
}

// Walks the chunks, each an 8-byte tag and size followed by its payload, and returns the first
// payload with the tag. A 24-byte chunk at offset 8 has its payload at 16 and the next chunk at
// 40.
const u8* GrAmatFindChunk(const u8* image, u32 size, u32 tag, u32* outSize) {
    *outSize = 0;
    if (!image || size < 16) return nullptr;
    u32 offset = HEAD_BYTES;
    // The size test in the loop keeps offset at or below size, so this unsigned subtraction cannot
    // wrap.
    while (size - offset >= 8) {
        const u32 chunkTag = LeRead32(image + offset);
        const u32 chunkSize = LeRead32(image + offset + 4);
        // A chunk that runs past the image ends the walk: nothing after it can be trusted.
        if (chunkSize > size - offset - 8) return nullptr;
        if (chunkTag == tag) {
            *outSize = chunkSize;
            return image + offset + 8;
        }
        offset += 8 + chunkSize;
    }
    return nullptr;
}

// Code 4 gives 7 and code 11 gives 9; codes of 12 and above fall back to 2.
u32 GrAmatSortOrder(u32 code) {
    static constexpr u32 ORDER[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    return code < 12 ? ORDER[code] : 2;
}

// The mapping is not one to one. Either bit of 0x6 sets 0x80000, and 0x8 sets two bits, one of
// which 0x40 also sets, so 0x48 and 0x8 both give 0x300000.
u32 GrAmatProgramFlags(u32 f) {
    u32 p = 0;
    if (f & 0x1) p |= 0x4000;
    if (f & 0x6) p |= 0x80000;
    if (f & 0x8) p |= 0x300000;
    if (f & 0x10) p |= 0x40000000;
    if (f & 0x20) p |= 0x20000;
    if (f & 0x40) p |= 0x100000;
    if (f & 0x80) p |= 0x4000000;
    if (f & 0x100) p |= 0x400000;
    return p;
}

// Both range bytes are checked before anything is stored, so a false return leaves head untouched.
bool GrAmatReadHead(const u8* image, u32 size, GrAmatHead* head) {
    u32 chunkSize = 0;
    const u8* c = GrAmatFindChunk(image, size, GrChunkTag("GRMT"), &chunkSize);
    if (!c || chunkSize < GRMT_BYTES) return false;
    if (c[0] > 8) {
        LogPrintOnceA(0, __FILE_NAME__, __LINE__, "Material texArrayRange %u invalid.", u32(c[0]));
        return false;
    }
    if (c[2] > 8) {
        LogPrintOnceA(0, __FILE_NAME__, __LINE__, "Material texTransformRange %u invalid.", u32(c[2]));
        return false;
    }
    head->texCoordRange = c[0];
    head->textureCount = c[1];
    head->transformRange = c[2];
    head->sort = GrAmatSortOrder(c[3]);
    head->programFlags = GrAmatProgramFlags(LeRead16(c + 4));
    head->cubeMask = LeRead16(c + 6);
    for (u32 i = 0; i < 4; ++i) head->levelMasks[i] = LeRead32(c + 8 + 4 * i);
    return true;
}

bool GrAmatFindLayers(const u8* image, u32 size, GrAmatLayers* layers) {
    u32 chunkSize = 0;
    const u8* c = GrAmatFindChunk(image, size, GrChunkTag("GRSN"), &chunkSize);
    if (!c || chunkSize < GRSN_HEAD_BYTES) return false;
    const u32 n = LeRead32(c);
    if (n == 0 || n > chunkSize / 4) return false;
    layers->count = n;
    for (u32 j = 0; j < 5; ++j) {
        // Each stored offset is signed and counts from its own field. For j = 2 the field is at
        // 12, so a stored 12 puts the array at 24. The 64-bit sums keep huge offsets from wrapping
        // past the bounds test.
        const i64 field = 4 + 4 * i64(j);
        const i64 start = field + i64(i32(LeRead32(c + field)));
        if (start < 0 || start + 4 * i64(n) > i64(chunkSize)) return false;
        layers->arrays[j] = c + start;
    }
    return true;
}

// File op 15 becomes 6, which moves file ops 6 to 14 up by one; anything above 15 becomes 0.
u32 GrAmatConvertOp(u32 fileOp) {
    static constexpr u32 MAP[16] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6};
    return fileOp < 16 ? MAP[fileOp] : 0;
}

i32 GrAmatConvertSource(i32 source) {
    return source >= -3 ? source : -2;
}

// Clears conflicts first and then requires a bit from both groups, 0x7 and 0x78. For f = 0x15 the
// first line gives 0x29; 0x8 and 0x20 conflict and go, leaving 0x1, which has no partner and goes
// too, so the result is 0. For f = 0x5 the result is 0x9.
u32 GrAmatConvertStageFlags(u32 f) {
    u32 r = (f & 0x3) | ((f & 0x200000) ? 0x4 : 0) | ((f & 0x137FFC) << 1);
    if (std::popcount(r & 0x7) > 1) r &= ~0x7u;
    if ((r & 0x8) && (r & 0x20)) r &= ~0x28u;
    if ((r & 0x10) && (r & 0x40)) r &= ~0x50u;
    if (!(r & 0x7)) r &= ~0x78u;
    if (!(r & 0x78)) r &= ~0x7u;
    return r;
}

// ---- File data and file records ------------------------------------------------------------------

GrMatFileData::~GrMatFileData() {
    --s_data;
    if (registered) HashRemove(MemoryData(), &share);
    if (file) DiscardRecord(file);
}

// Equal bytes share one data object. The hash only narrows the search; size and content decide.
// The bytes are copied, so the caller may free its own, and the caller gets one reference.
GrMatFileData* GrMatFileDataFromMemory(u32 size, const void* bytes) {
    const u32 hash = HashBytes(bytes, size);
    GrMatFileData* found = GrShareFind<GrMatFileData>(MemoryData(), hash, [&](const GrMatFileData* d) {
        return d->bytes.size() == size && std::memcmp(d->bytes.data(), bytes, size) == 0;
    });
    if (!found) {
        found = new GrMatFileData;
        ++s_data;
        const u8* b = static_cast<const u8*>(bytes);
        found->bytes.assign(b, b + size);
        CopyLevelMasks(found);
        GrShareAdd(MemoryData(), &found->share, found, hash);
        found->registered = true;
    }
    found->AddRef();
    return found;
}

// Record and data point at each other, but only the data is counted. A new record is listed as
// pending with nothing read yet; when outFresh is true the caller follows with GrMatFileFirstLoad.
GrMatFileData* GrMatFileDataFromPath(const char16_t* path, bool* outFresh) {
    const u32 hash = StrHash(path);
    GrMatFile* record =
        GrShareFind<GrMatFile>(Files(), hash, [&](const GrMatFile* f) { return StrCmp(f->path, path) == 0; });
    *outFresh = record == nullptr;
    if (!record) {
        record = new GrMatFile;
        ++s_files;
        record->path = StrDup(path);
        record->data = new GrMatFileData;
        ++s_data;
        record->data->file = record;
        GrShareAdd(Files(), &record->share, record, hash);
        record->pending = true;
        s_pending.push_back(record);
    }
    record->data->AddRef();
    return record->data;
}

void GrMatFileFirstLoad(GrMatFileData* data) {
    GrMatFile* record = data->file;
    ASSERT(record);
    // A missing file leaves the material its empty data; it turns invalid when resolved.
    if (!Load(record, false)) {
        // Cleared before the discard, or the data's destructor would discard the same record
        // again. The path is then unknown to the table, so a later request starts afresh.
        data->file = nullptr;
        DiscardRecord(record);
    }
}

// Waits for a load that is still pending. Data from memory has no file and returns at once.
bool GrMatFileDataEnsureLoaded(GrMatFileData* data) {
    if (!data->file || !data->file->pending) return true;
    return Load(data->file, true);
}

void GrMatFileDataName(const GrMatFileData* data, char16_t* out, u32 capacity) {
    if (!data->file) {
        if (capacity) out[0] = 0;
        return;
    }
    char16_t buffer[ID_NAME_CHARS];
    StrCopy(out, ShownName(data->file->path, buffer), capacity);
}

void GrMaterialFilePoll() {
    GrLeastTrace("GrMaterialFilePoll", 0);
    if (s_pending.empty()) return;
    // Load erases finished records from s_pending, so the walk goes over a copy and looks each
    // record up again before touching it.
    const std::vector<GrMatFile*> pending = s_pending;
    for (GrMatFile* record : pending)
        if (std::find(s_pending.begin(), s_pending.end(), record) != s_pending.end()) Load(record, false);
}

u32 GrMatFileLiveCount() {
    return s_files;
}
u32 GrMatFileDataLiveCount() {
    return s_data;
}
u32 GrMatFileReadCount() {
    return s_reads;
}
