/*
 * Collects, depth first, the files a stored model borrows sequences from. Each name in the source
 * list becomes a file id or a full path, is skipped if already met, and is opened and checked
 * against the skeleton; an accepted source joins the gather with its file still open, and its own
 * list is read next. The caller fills in the top name, both signatures and the bone count before
 * the first call, because the name resolution and the checks compare against them. A refused
 * source is logged and skipped, and the walk goes on.
 */
#include <cstdio>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Engine/Model/MdlAnimCombine.h"
#include "Engine/Model/ModelFile.h"
#include "Os/OsPath.h"

namespace {

constexpr u32 SOURCE_LIST_VERSION = 1;
constexpr u32 SOURCE_LIST_HEAD_BYTES = 8;
constexpr u32 MDL_ANIM_OFF_BONE_COUNT = MDL_ANIM_OFF_BONES;

// A stream or loose file read whole, with a chunk file over its bytes.
struct Opened {
    HFile file = nullptr;
    const void* data = nullptr;
    HRiff riff = nullptr;
    // The chunk file reads the bytes, and the bytes are freed through the file, so they go in that
    // order. Members that are still null are skipped, and the reset makes a second call do
    // nothing.
    void Release() {
        if (riff) HandleClose(riff);
        if (data) FileFreeData(file, data);
        if (file) HandleClose(file);
        *this = {};
    }
};

void LogUnableToFind(const char16_t* name) {
    if (const u32 id = FileNameToId(name))
        LogPrintA(2, "MdlBloat: unable to find anim file 0x%x", id);
    else
        LogPrintA(2, "MdlBloat: unable to find anim file %S", name);
}

// The stream of a source (an id's stream, or the loose file), read and opened as a chunk file.
bool OpenSource(const char16_t* name, u32 stream, Opened* o) {
    const u32 id = FileNameToId(name);
    if (id) {
        // An absent stream leaves the file null, as a failed open does, so both end in the same
        // message below. For a loose file the stream number plays no part.
        if (FileIdStreamExists(nullptr, id, stream)) o->file = FileOpenArchiveId(nullptr, id, stream, FILE_READ, nullptr);
    } else {
        o->file = FileOpen(name, FILE_READ, nullptr);
    }
    if (!o->file) {
        LogUnableToFind(name);
        return false;
    }
    u32 size = 0;
    o->data = FileReadData(o->file, &size);
    if (!o->data || size == 0) {
        LogPrintA(2, "MdlBloat: unable to lock file %x", id);
        o->Release();
        return false;
    }
    o->riff = MdlFileOpen(size, o->data);
    if (!o->riff) {
        LogPrintA(2, "failed to create riff");
        o->Release();
        return false;
    }
    return true;
}

void LogRefused(const char16_t* name) {
    if (const u32 id = FileNameToId(name))
        LogPrintA(2, "failed to combine skeleton %#08x", id);
    else
        LogPrintA(2, "failed to combine skeleton %S", name);
}

// The bloated animation data of a source, walked whole and compared with the skeleton; the
// failing check's line, or null.
const char* CheckSource(const MdlAnimGather& g, MdlAnimSourceFile* s) {
    u32 size = 0;
    const void* chunk = RiffReadChunk(s->riff, MDL_CHUNK_ANIM, &size);
    if (!chunk) return "MdlBloat: Parse error";
    // Stored before the checks so that the destructor releases the chunk of a refused source too.
    s->chunk = static_cast<const u8*>(chunk);
    s->chunkSize = size;
    // The size test comes first because the reads below rely on a whole header. The scan must also
    // end exactly at the chunk's end; trailing bytes refuse the source.
    if (size < MDL_ANIM_HEADER_BYTES || MdlAnimScan(chunk, size, &s->layout) != MDL_OK || s->layout.end != size)
        return "MdlBloat: Parse error";
    if (LeRead32(s->chunk + MDL_ANIM_OFF_MODEL_SIGNATURE) != g.modelSignature)
        return "MdlBloat: Model signatures differ";
    if (LeRead32(s->chunk + MDL_ANIM_OFF_BONE_COUNT) != g.boneCount) return "MdlBloat: Animation counts differ";
    if (LeRead32(s->chunk + MDL_ANIM_OFF_VIS_SIGNATURE) != g.visSignature) return "MdlBloat: Vis signatures differ";
    return nullptr;
}

// Names compare without regard to case, and the top model counts as met, so a list that leads back
// to it adds nothing.
bool Listed(const MdlAnimGather& g, const char16_t* name) {
    if (StrCmpI(g.topName.c_str(), name) == 0) return true;
    for (const std::u16string& n : g.listed)
        if (StrCmpI(n.c_str(), name) == 0) return true;
    return false;
}

}  // namespace

MdlAnimSourceFile::~MdlAnimSourceFile() {
    // The chunk is released while its chunk file is still open; the temporary then closes the rest
    // in the usual order.
    if (chunk) RiffReleaseChunk(riff, MDL_CHUNK_ANIM);
    Opened{file, data, riff}.Release();
}

void MdlAnimGatherSources(MdlAnimGather* g, const char16_t* listingName, HRiff stored) {
    u32 size = 0;
    const u8* list = static_cast<const u8*>(RiffReadChunk(stored, MDL_CHUNK_STORED_ANIM_SOURCES, &size));
    // A file without a source list borrows nothing, which is how the recursion normally ends.
    if (!list) return;
    // A list too short for its head, or of another version, counts as empty.
    const u32 count = size >= SOURCE_LIST_HEAD_BYTES && LeRead32(list) == SOURCE_LIST_VERSION ? LeRead32(list + 4) : 0;
    u32 pos = SOURCE_LIST_HEAD_BYTES;
    // Names are copied out first: the recursion opens other files while this list stays read.
    std::vector<std::u16string> names;
    // The count is not relied on alone: each two-byte read must fit in the chunk, so a count of 5
    // over the bytes of two names gives two.
    for (u32 i = 0; i < count && pos + 2 <= size; ++i) {
        std::u16string name;
        bool ended = false;
        for (; pos + 2 <= size; pos += 2) {
            const char16_t c = char16_t(LeRead16(list + pos));
            if (c == 0) {
                ended = true;
                pos += 2;
                break;
            }
            name.push_back(c);
        }
        // A name cut off by the end of the chunk is dropped, and the list ends there.
        if (!ended) break;
        names.push_back(std::move(name));
    }
    RiffReleaseChunk(stored, MDL_CHUNK_STORED_ANIM_SOURCES);

    const bool listingIsPath = FileNameToId(listingName) == 0;
    char16_t dir[PATH_MAX_CHARS];
    PathGetDir(dir, listingName, PATH_MAX_CHARS);
    for (const std::u16string& listed : names) {
        std::u16string name = listed;
        if (FileNameToId(listed.c_str()) == 0) {
            // A path lies beside the file that lists it, which must be a path itself.
            if (!listingIsPath || !PathIsRelative(listed.c_str()) || listed.empty()) {
                LogRefused(listed.c_str());
                continue;
            }
            char16_t full[PATH_MAX_CHARS];
            if (!PathGetFullNameIn(full, listed.c_str(), PATH_MAX_CHARS, dir)) {
                LogUnableToFind(listed.c_str());
                LogRefused(listed.c_str());
                continue;
            }
            name = full;
        }
        if (Listed(*g, name.c_str())) continue;
        // Entered before the file is opened, so a name that fails is neither tried nor logged
        // again when another list repeats it.
        g->listed.push_back(name);
        if (g->sources.size() >= MDL_ANIM_SOURCES_MAX) {
            LogRefused(name.c_str());
            continue;
        }

        auto s = std::make_unique<MdlAnimSourceFile>();
        s->name = name;
        Opened o;
        if (!OpenSource(name.c_str(), MDL_STREAM_BLOATED_MODEL, &o)) {
            LogRefused(name.c_str());
            continue;
        }
        // From here the source owns the handles, and each early exit below closes them through its
        // destructor.
        s->file = o.file;
        s->data = o.data;
        s->riff = o.riff;
        const char* refusal = CheckSource(*g, s.get());
        char16_t entry[PATH_MAX_CHARS];
        // The entry is relative to the top model, not to the file that listed it. It is made
        // before the source gets a number, so a failure leaves no gap.
        if (!refusal && FileNameToId(name.c_str()) == 0 &&
            !PathMakeRelative(entry, 0, g->topName.c_str(), 0, name.c_str(), PATH_MAX_CHARS))
            refusal = "MdlBloat: Parse error";
        if (refusal) {
            LogPrintA(2, "%s", refusal);
            LogRefused(name.c_str());
            continue;
        }
        const std::u16string entryName = FileNameToId(name.c_str()) ? listed : std::u16string(entry);
        // The name and the source are added together, so source n is sources[n - 1] and the n-th
        // name in the list.
        s->number = u32(g->sources.size()) + 1;
        g->names.insert(g->names.end(), entryName.begin(), entryName.end());
        g->names.push_back(0);
        g->sources.push_back(std::move(s));

        // The source's own list is followed before its siblings: if the model lists B and C, and B
        // lists D, the numbers are B 1, D 2, C 3. A source whose stored stream does not open stays
        // accepted, without a list of its own.
        Opened storedSource;
        if (OpenSource(name.c_str(), MDL_STREAM_STORED, &storedSource)) {
            MdlAnimGatherSources(g, name.c_str(), storedSource.riff);
            storedSource.Release();
        }
    }
}
