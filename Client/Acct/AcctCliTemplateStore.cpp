// The template store: template files under the user's data folder, mirrored as numbered folder and
// template records with their cached templates.
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Client/Acct/AcctCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"

namespace {

// Mirrors the template files of two kinds as records, through which callers list, read, save,
// rename and delete them by id. A load scans the kind's folder and records paths only; a template
// is decoded and cached when first asked for. Each record sits both in an array indexed by id and
// in a hash keyed by path, location and kind, and NewRecord and DestroyRecord keep the two in
// step. Saving and deleting do the file step first and leave the record alone when that step
// reports failure. Added, changed and removed templates are announced by id, a finished load by
// kind.
constexpr u32 PATH_CHARS = PATH_MAX_CHARS;
// Indexed by kind, so the order must match the ACCT_TEMPLATE_KIND values.
constexpr const char16_t* kKindFolder[2] = {u"Templates\\Skills", u"Templates\\Equipment"};

AcctCliTemplateStore* Store() {
    return &AcctCliGetContext()->store;
}

u32 KeyHash(const char16_t* path, u32 location, u32 kind) {
    // The path has to be hashed without regard to case, because the finders compare with StrCmpI
    // and equal keys need equal hashes. Location 0 adds nothing, which is why folders, having no
    // location, pass 0.
    return StrHashI(path) + kind * 0x9E3779B1u + location * 0x85EBCA6Bu;
}

template <class T>
void TableInit(AcctCliIdTable<T>* t) {
    // Takes up index 0, so that no record has id 0 and a cursor of 0 can mean the start.
    t->records.Push(nullptr);
    HashConstruct(&t->hash);
    // A record and its hash node must share one address.
    static_assert(offsetof(T, head) == 0 && offsetof(AcctCliTemplateRecord, node) == 0);
    HashInitialize(&t->hash, 0, 8);
    HashSetLimit(&t->hash, 1024);
}

template <class T>
T* Live(AcctCliIdTable<T>& t, u32 id) {
    // Fails the check for 0, an id out of range and a freed id. An id that was freed and given out
    // again passes and names the new record, so an id should not be kept past its removal
    // announcement.
    ASSERT_MSG(id && id < t.records.Count() && t.records[id], "AcctCli: no template record with that id");
    return t.records[id];
}

template <class T>
T* NewRecord(AcctCliIdTable<T>& t, const char16_t* path, u32 hash) {
    // Zeroed memory matters: a first cache word of 0 marks a template that has not been read yet.
    T* r = static_cast<T*>(MEM_ALLOC(sizeof(T), MEM_FLAG_ZERO));
    r->head.path = StrDup(path);
    if (t.freeIds.Count()) {
        r->head.id = t.freeIds.Last();
        t.freeIds.Pop();
        t.records[r->head.id] = r;
    } else {
        r->head.id = t.records.Count();
        t.records.Push(r);
    }
    // The record's kind and location are still 0 here. The caller sets them afterwards and must
    // have hashed the same values, or the finders will miss the record.
    HashAdd(&t.hash, r, hash);
    return r;
}

template <class T>
void DestroyRecord(AcctCliIdTable<T>& t, T* r) {
    HashRemove(&t.hash, r);
    // The slot is nulled, not removed, so the other ids keep their places and a loop over ids may
    // destroy records as it goes.
    t.records[r->head.id] = nullptr;
    t.freeIds.Push(r->head.id);
    MemFree(r->head.path);
    MemFree(r);
}

AcctCliTemplateEntry* FindEntry(AcctCliTemplateStore* s, const char16_t* path, u32 location, u32 kind) {
    return HashFind<AcctCliTemplateEntry>(&s->templates.hash, KeyHash(path, location, kind),
                                          [&](const AcctCliTemplateEntry* e) {
                                              return e->location == location && e->kind == kind &&
                                                     StrCmpI(e->head.path, path) == 0;
                                          });
}

AcctCliTemplateFolder* FindFolder(AcctCliTemplateStore* s, const char16_t* path, u32 kind) {
    return HashFind<AcctCliTemplateFolder>(&s->folders.hash, KeyHash(path, 0, kind),
                                           [&](const AcctCliTemplateFolder* f) {
                                               return f->kind == kind && StrCmpI(f->head.path, path) == 0;
                                           });
}

void Announce(u32 code, u32 number) {
    AcctBroadcast(code, number);
}

// A name from a caller or a file may not climb out of the kind's folder: no "." or ".." part, no
// "/" and no drive.
bool StaysInside(const char16_t* name) {
    for (const char16_t* part = name;;) {
        const char16_t* end = part;
        while (*end && *end != u'\\') {
            if (*end == u'/' || *end == u':') return false;
            ++end;
        }
        // Only a whole part counts: Sub\..\Build is refused at its second part, while a..b passes.
        // Empty parts from leading or doubled backslashes pass too.
        const u32 n = u32(end - part);
        if ((n == 1 && part[0] == u'.') || (n == 2 && part[0] == u'.' && part[1] == u'.')) return false;
        if (!*end) return true;
        part = end + 1;
    }
}

// The user's data folder, the kind folder and, when given, the name with ".txt" unless it has an
// extension. False without a data folder, for a name that would leave the folder, or when the path
// would be cut.
bool BuildPath(char16_t* out, const char16_t* kindFolder, const char16_t* name) {
    // Emptied first, so that a refusal leaves an empty string; AcctCliTemplateRootPath depends on
    // that and ignores the result.
    out[0] = 0;
    char16_t user[PATH_CHARS];
    InGetUserDataDir(user, PATH_CHARS);
    if (!user[0]) return false;
    // Counts the separator and the terminator, and below, for a name, one more separator and four
    // characters for the extension. A user folder of 20 characters with Templates\Skills (16)
    // needs 38, and a name of 5 raises it to 48.
    u32 need = StrLen(user) + 1 + StrLen(kindFolder) + 1;
    if (name) {
        if (!StaysInside(name)) return false;
        need += 1 + StrLen(name) + 4;
    }
    if (need > PATH_CHARS) return false;
    PathJoin(out, user, kindFolder, PATH_CHARS);
    if (name) {
        PathJoin(out, out, name, PATH_CHARS);
        // Names cleaned by AcctCliTemplateSanitizeName contain no dot, so they get the extension
        // here.
        if (!*PathGetExtension(PathGetFileName(out))) StrCat(out, u".txt", PATH_CHARS);
    }
    return true;
}

// A code is a few dozen characters and nothing past its end counts: a file much larger, or one that
// is no plain file (a folder, a pipe), is not read at all rather than loaded whole.
constexpr u64 FILE_BYTES_MAX = 1 << 20;

bool IsPlainSmallFile(const char16_t* path) {
    struct Probe {
        const char16_t* name;
        bool ok;
    } probe = {PathGetFileName(path), false};
    // The path serves as the search pattern, and an entry counts only when its name equals the one
    // asked for. Nothing found leaves ok false, so a missing file is refused like a folder or an
    // oversized one.
    PathFindFilesEach(path, PATH_FIND_FILES | PATH_FIND_DIRS | PATH_FIND_HIDDEN | PATH_FIND_SYSTEM,
                      [](const PathFoundFile& f, void* ctx) {
                          Probe* p = static_cast<Probe*>(ctx);
                          if (StrCmp(PathGetFileName(f.path), p->name) == 0)
                              p->ok = (f.kind & (PATH_KIND_DIR | PATH_KIND_SYSTEM)) == 0 && f.size <= FILE_BYTES_MAX;
                      },
                      &probe);
    return probe.ok;
}

// The found path relative to the root, as names are saved: without the leading ".\".
bool Relative(char16_t* out, const char16_t* root, const char16_t* path) {
    if (!PathMakeRelative(out, PATH_REL_DIRECTORY, root, 0, path, PATH_CHARS)) return false;
    // The two strings overlap, hence memmove; the extra unit carries the terminator. For
    // .\Sub\Build, ten units move down by two.
    if (out[0] == u'.' && out[1] == u'\\') std::memmove(out, out + 2, (StrLen(out + 2) + 1) * sizeof(char16_t));
    return true;
}

// root receives the kind's folder with a trailing separator, pattern the root and `mask`.
bool ScanPaths(u32 kind, const char16_t* mask, char16_t* root, char16_t* pattern) {
    if (!BuildPath(root, kKindFolder[kind], nullptr)) return false;
    StrCat(root, u"\\", PATH_CHARS);
    // A pattern that would be cut is refused, since a shortened mask would search for something
    // else.
    if (StrLen(root) + StrLen(mask) >= PATH_CHARS) return false;
    StrCopy(pattern, root, PATH_CHARS);
    StrCat(pattern, mask, PATH_CHARS);
    return true;
}

// Everything below the kind's folder that the mask finds (hidden and system entries left out), by
// its cleaned relative path; files lose their extension first.
template <class Found>
void Scan(u32 kind, const char16_t* mask, u32 what, Found&& found) {
    ASSERT(kind < 2);
    char16_t root[PATH_CHARS], pattern[PATH_CHARS];
    if (!ScanPaths(kind, mask, root, pattern)) return;
    Array<PathFoundFile> entries;
    PathFindFiles(&entries, pattern, what | PATH_FIND_RECURSE);
    for (const PathFoundFile& f : entries) {
        char16_t relative[PATH_CHARS];
        if (!Relative(relative, root, f.path)) continue;
        // The extension has to go before the cleaning, which drops dots: Build.txt would otherwise
        // turn into Buildtxt.
        if (what == PATH_FIND_FILES) *const_cast<char16_t*>(PathGetExtension(PathGetFileName(relative))) = 0;
        AcctCliTemplateSanitizeName(relative, relative, PATH_CHARS);
        found(relative);
    }
}

void* CacheOf(AcctCliTemplateEntry* e) {
    return e->kind == ACCT_TEMPLATE_KIND_SKILLS ? static_cast<void*>(&e->cache.skills)
                                                : static_cast<void*>(&e->cache.equipment);
}

u32 TemplateSize(u32 kind) {
    return kind == ACCT_TEMPLATE_KIND_SKILLS ? sizeof(AcctSkillTemplate) : sizeof(AcctEquipmentTemplate);
}

bool ReadInto(u32 kind, void* out, BitReader* r) {
    return kind == ACCT_TEMPLATE_KIND_SKILLS ? AcctTemplateReadSkills(static_cast<AcctSkillTemplate*>(out), r)
                                             : AcctTemplateReadEquipment(static_cast<AcctEquipmentTemplate*>(out), r);
}

bool GetTemplate(u32 id, u32 kind, void* out, u32* result) {
    ASSERT(out && result);
    *result = ACCT_TEMPLATE_DONE;
    AcctCliTemplateEntry* e = Live(Store()->templates, id);
    ASSERT_MSG(e->kind == kind, "AcctCli: template of the other kind");
    const u32 size = TemplateSize(kind);
    // Zeroed up front, so that a failed read hands the caller an empty template.
    std::memset(out, 0, size);
    // The first word is the primary profession or the item count. An equipment template without
    // items therefore never counts as cached and is read from its file at each call.
    if (e->cache.words[0]) {
        std::memcpy(out, CacheOf(e), size);
        return true;
    }
    ASSERT(e->location == ACCT_TEMPLATE_LOCATION_FILE);
    Array<u8> bits;
    if (!AcctCliTemplateReadFile(&bits, kKindFolder[kind], e->head.path)) {
        *result = ACCT_TEMPLATE_FILE_ERROR;
        return false;
    }
    BitReader r;
    BitReaderInitArray(&r, bits);
    if (ReadInto(kind, CacheOf(e), &r)) {
        std::memcpy(out, CacheOf(e), size);
        return true;
    }
    // A failed decode may have left values behind, and a first word other than 0 would pass for a
    // cached template at the next call.
    std::memset(&e->cache, 0, sizeof e->cache);
    *result = ACCT_TEMPLATE_INVALID;
    return false;
}

void WriteBits(u32 kind, const void* t, Array<u8>* bits) {
    BitWriter w;
    BitWriterInit(&w, bits);
    if (kind == ACCT_TEMPLATE_KIND_SKILLS)
        AcctTemplateWriteSkills(&w, static_cast<const AcctSkillTemplate*>(t));
    else
        AcctTemplateWriteEquipment(&w, static_cast<const AcctEquipmentTemplate*>(t));
    BitWriterFlush(&w);
}

// The save steps. A rename refuses a name that a record or a file already has.
bool SaveTemplate(u32 location, const char16_t* name, u32 kind, const void* t, bool rename, u32* result) {
    ASSERT(location == ACCT_TEMPLATE_LOCATION_FILE);
    ASSERT(name && t && result);
    *result = ACCT_TEMPLATE_DONE;
    char16_t clean[PATH_CHARS];
    if (!AcctCliTemplateSanitizeName(clean, name, PATH_CHARS)) {
        *result = ACCT_TEMPLATE_EMPTY_NAME;
        return false;
    }
    // The windows name templates from the root ("\Sub\Build"); a scan finds the same file as
    // "Sub\Build". One key for both, or the file would get a second record.
    const char16_t* skipped = clean;
    while (*skipped == u'\\') ++skipped;
    if (skipped != clean) std::memmove(clean, skipped, (StrLen(skipped) + 1) * sizeof(char16_t));
    // A name made only of backslashes passes the cleaning and becomes empty here.
    if (!clean[0]) {
        *result = ACCT_TEMPLATE_EMPTY_NAME;
        return false;
    }
    AcctCliTemplateStore* s = Store();
    AcctCliTemplateEntry* e = FindEntry(s, clean, location, kind);
    // Refused before anything is written. As the lookup ignores case, a new name that differs from
    // the old one only in letter case is refused as well.
    if (e && rename) {
        *result = ACCT_TEMPLATE_FILE_ERROR;
        return false;
    }
    Array<u8> bits(256);
    WriteBits(kind, t, &bits);
    // A record found in another letter case keeps its own file: one record, one file.
    if (!AcctCliTemplateWriteFile(bits, kKindFolder[kind], e ? e->head.path : clean, !rename)) {
        *result = ACCT_TEMPLATE_FILE_ERROR;
        return false;
    }
    // Reached only after the file was written: the cache takes the saved template, and the record
    // keeps its id and its path.
    if (e) {
        std::memcpy(CacheOf(e), t, TemplateSize(kind));
        Announce(UI_MSG_TEMPLATE_CHANGED, e->head.id);
        return true;
    }
    e = NewRecord(s->templates, clean, KeyHash(clean, location, kind));
    e->location = location;
    e->kind = kind;
    std::memcpy(CacheOf(e), t, TemplateSize(kind));
    Announce(UI_MSG_TEMPLATE_ADDED, e->head.id);
    return true;
}

template <class T, class Match>
bool NextId(AcctCliIdTable<T>& t, u32* cursor, Match&& match) {
    ASSERT(cursor);
    // A cursor other than 0 must still name a live record that matches. A caller that deletes the
    // record under its cursor cannot go on from there and has to step first or restart at 0.
    if (*cursor) ASSERT_MSG(match(Live(t, *cursor)), "AcctCli: cursor of another kind or location");
    // Goes by ascending id, not by name, and skips freed slots. With matching records 1 and 3, a
    // cursor of 0 becomes 1, then 3, then 0 with a false result.
    for (u32 id = *cursor + 1; id < t.records.Count(); ++id) {
        if (t.records[id] && match(t.records[id])) {
            *cursor = id;
            return true;
        }
    }
    *cursor = 0;
    return false;
}

// The name occurs in the path with no backslash after its first occurrence.
bool PathMatches(const char16_t* path, const char16_t* name) {
    // Build matches Sub\Build and also Sub\Build2, as a part of the name is enough. It does not
    // match Build\Other, where a backslash follows.
    const char16_t* at = StrStr(path, name);
    return at && !StrChr(at + StrLen(name), u'\\');
}

}  // namespace

// ---- Store life ---------------------------------------------------------------------------------

void AcctCliTemplateStoreInit(AcctCliTemplateStore* s) {
    s->state[0] = s->state[1] = 0;
    // Meant for a new store only: each call pushes another null record.
    TableInit(&s->folders);
    TableInit(&s->templates);
}

void AcctCliTemplateStoreClear(AcctCliTemplateStore* s) {
    for (u32 id = 1; id < s->folders.records.Count(); ++id)
        if (AcctCliTemplateFolder* f = s->folders.records[id]) DestroyRecord(s->folders, f);
    for (u32 id = 1; id < s->templates.records.Count(); ++id) {
        if (AcctCliTemplateEntry* e = s->templates.records[id]) {
            DestroyRecord(s->templates, e);
            // Announced after the record is gone, so a receiver can drop the id but no longer look
            // it up.
            Announce(UI_MSG_TEMPLATE_REMOVED, id);
        }
    }
    s->state[0] = s->state[1] = 0;
}

// ---- Entry points ---------------------------------------------------------------------------------

void AcctCliTemplatesLoad(u32 kind) {
    ASSERT(kind < 2);
    AcctCliTemplateStore* s = Store();
    // Also returns while a load is under way, so a call made during the scan does not start a
    // second one. Loading afresh needs an unload first.
    if (s->state[kind] != 0) return;
    s->state[kind] = 1;
    AcctCliTemplateScanFolders(kind);
    AcctCliTemplateScanFiles(kind);
    // Set before the announcement, so that a receiver asking AcctCliTemplatesLoaded gets true.
    s->state[kind] = 2;
    Announce(UI_MSG_TEMPLATES_LOADED, kind);
}

bool AcctCliTemplatesLoaded(u32 kind) {
    ASSERT(kind <= 1);
    return Store()->state[kind] == 2;
}

void AcctCliTemplatesUnload(u32 kind) {
    ASSERT(kind <= 1);
    AcctCliTemplateStore* s = Store();
    // Only records go; the files stay on disk and the next load finds them again. Folder removals
    // are not announced.
    for (u32 id = 1; id < s->folders.records.Count(); ++id) {
        AcctCliTemplateFolder* f = s->folders.records[id];
        if (f && f->kind == kind) DestroyRecord(s->folders, f);
    }
    for (u32 id = 1; id < s->templates.records.Count(); ++id) {
        AcctCliTemplateEntry* e = s->templates.records[id];
        if (e && e->kind == kind && e->location == ACCT_TEMPLATE_LOCATION_FILE) {
            DestroyRecord(s->templates, e);
            Announce(UI_MSG_TEMPLATE_REMOVED, id);
        }
    }
    s->state[kind] = 0;
}

bool AcctCliTemplateEnum(u32 kind, u32 location, u32* cursor) {
    return NextId(Store()->templates, cursor,
                  [&](const AcctCliTemplateEntry* e) { return e->kind == kind && e->location == location; });
}

bool AcctCliTemplateFind(u32 kind, const char16_t* name, u32* cursor) {
    ASSERT(name);
    AcctCliTemplateStore* s = Store();
    // The cursor stays on the match, so calling again with it continues the search behind that
    // record.
    while (AcctCliTemplateEnum(kind, ACCT_TEMPLATE_LOCATION_FILE, cursor))
        if (PathMatches(s->templates.records[*cursor]->head.path, name)) return true;
    return false;
}

bool AcctCliTemplateFolderEnum(u32 kind, u32* cursor) {
    return NextId(Store()->folders, cursor, [&](const AcctCliTemplateFolder* f) { return f->kind == kind; });
}

bool AcctCliTemplateFolderFind(u32 kind, const char16_t* name, u32* cursor) {
    ASSERT(name);
    AcctCliTemplateStore* s = Store();
    while (NextId(s->folders, cursor, [&](const AcctCliTemplateFolder* f) { return f->kind == kind; }))
        if (PathMatches(s->folders.records[*cursor]->head.path, name)) return true;
    return false;
}

const char16_t* AcctCliTemplateFolderPath(u32 folder) {
    // The string belongs to the record and is freed with it, so it must not be kept across an
    // unload.
    return Live(Store()->folders, folder)->head.path;
}

const char16_t* AcctCliTemplateGetName(u32 id) {
    const char16_t* path = Live(Store()->templates, id)->head.path;
    // For Sub\Build this yields Build; a path without a backslash is the name itself.
    const char16_t* slash = StrChrRev(path, u'\\');
    return slash ? slash + 1 : path;
}

const char16_t* AcctCliTemplateGetPath(u32 id) {
    return Live(Store()->templates, id)->head.path;
}

u32 AcctCliTemplateGetLocation(u32 id) {
    return Live(Store()->templates, id)->location;
}

u32 AcctCliTemplateGetKind(u32 id) {
    return Live(Store()->templates, id)->kind;
}

void AcctCliTemplateRootPath(u32 kind, char16_t* out) {
    ASSERT(kind < 2 && out);
    BuildPath(out, kKindFolder[kind], nullptr);
}

bool AcctCliTemplateGetSkills(u32 id, AcctSkillTemplate* out, u32* result) {
    return GetTemplate(id, ACCT_TEMPLATE_KIND_SKILLS, out, result);
}

bool AcctCliTemplateGetEquipment(u32 id, AcctEquipmentTemplate* out, u32* result) {
    return GetTemplate(id, ACCT_TEMPLATE_KIND_EQUIPMENT, out, result);
}

bool AcctCliTemplateSaveSkills(u32 location, const char16_t* name, const AcctSkillTemplate* t, u32* result) {
    return SaveTemplate(location, name, ACCT_TEMPLATE_KIND_SKILLS, t, false, result);
}

bool AcctCliTemplateSaveEquipment(u32 location, const char16_t* name, const AcctEquipmentTemplate* t,
                                  u32* result) {
    return SaveTemplate(location, name, ACCT_TEMPLATE_KIND_EQUIPMENT, t, false, result);
}

bool AcctCliTemplateRename(u32 id, const char16_t* newName, u32* result) {
    ASSERT(newName && result);
    const AcctCliTemplateEntry* e = Live(Store()->templates, id);
    union {
        AcctSkillTemplate skills;
        AcctEquipmentTemplate equipment;
    } t;
    // Renaming copies the template to the new name and then deletes the old record, so the
    // template must be readable first. The renamed template gets a new id, and the UI sees one
    // template added and another removed.
    if (!GetTemplate(id, e->kind, &t, result)) return false;
    if (!SaveTemplate(e->location, newName, e->kind, &t, true, result)) return false;
    // The old file is deleted only once the save has reported success.
    return AcctCliTemplateDelete(id, result);
}

bool AcctCliTemplateDelete(u32 id, u32* result) {
    ASSERT(result);
    *result = ACCT_TEMPLATE_DONE;
    AcctCliTemplateStore* s = Store();
    AcctCliTemplateEntry* e = Live(s->templates, id);
    ASSERT(e->kind <= 1);
    if (e->location == ACCT_TEMPLATE_LOCATION_FILE) {
        char16_t path[PATH_CHARS];
        // The file goes first: if it cannot be deleted, the record stays and still stands for it.
        if (!BuildPath(path, kKindFolder[e->kind], e->head.path) || !FileDelete(path, nullptr)) {
            *result = ACCT_TEMPLATE_FILE_ERROR;
            return false;
        }
    }
    DestroyRecord(s->templates, e);
    Announce(UI_MSG_TEMPLATE_REMOVED, id);
    return true;
}

bool AcctCliTemplateSanitizeName(char16_t* out, const char16_t* name, u32 size) {
    ASSERT(out && name && size >= 1);
    const char16_t* in = name;
    while (*in && *in <= 0x20) ++in;
    while (*in == u'.') ++in;
    // Copies what is left and drops characters that a file name may not hold, keeping the
    // backslash as the folder separator. A blank, two dots and My:Build followed by a dot and a
    // blank come out as MyBuild. One unit is kept back for the terminator, and a longer name is
    // cut.
    u32 n = 0;
    for (; *in && n + 1 < size; ++in) {
        const char16_t c = *in;
        if (c < 0x20 || c == u'.' || c == u'*' || c == u':' || c == u'/' || c == u'<' || c == u'>' || c == u'|' ||
            c == u'"' || c == u'?')
            continue;
        out[n++] = c;  // never ahead of `in`, so out may be name
    }
    while (n && out[n - 1] <= 0x20) --n;
    out[n] = 0;
    return n != 0;
}

void AcctCliTemplateScanFolders(u32 kind) {
    AcctCliTemplateStore* s = Store();
    Scan(kind, u"*", PATH_FIND_DIRS, [&](const char16_t* relative) {
        // The lookup keeps a repeated scan from recording a folder twice. The kind is stored right
        // after the insertion and must be the one that was hashed.
        if (!FindFolder(s, relative, kind)) NewRecord(s->folders, relative, KeyHash(relative, 0, kind))->kind = kind;
    });
}

void AcctCliTemplateScanFiles(u32 kind) {
    AcctCliTemplateStore* s = Store();
    Scan(kind, u"*.txt", PATH_FIND_FILES, [&](const char16_t* relative) {
        // A known path keeps its record, id and cached template, so scanning again adds new files
        // but neither rereads a cached one nor drops a record whose file has gone.
        if (FindEntry(s, relative, ACCT_TEMPLATE_LOCATION_FILE, kind)) return;
        AcctCliTemplateEntry* e = NewRecord(s->templates, relative, KeyHash(relative, ACCT_TEMPLATE_LOCATION_FILE, kind));
        e->location = ACCT_TEMPLATE_LOCATION_FILE;
        e->kind = kind;
    });
}

bool AcctCliTemplateReadFile(Array<u8>* bits, const char16_t* kindFolder, const char16_t* name) {
    ASSERT(bits && kindFolder && name);
    char16_t path[PATH_CHARS];
    // Checked before opening, so that a folder or a file above 1048576 bytes is never loaded.
    if (!BuildPath(path, kindFolder, name) || !IsPlainSmallFile(path)) return false;
    HFile file = FileOpen(path, FILE_READ, nullptr);
    if (!file) return false;
    u32 size = 0;
    const void* data = FileReadData(file, &size);
    Array<char> text;
    // An empty file is no failure here: it yields no bits, and judging them is left to the
    // template reader.
    if (data && size) text.Append(static_cast<const char*>(data), size);
    text.Push(0);  // a file holds no terminator of its own
    FileFreeData(file, data);
    HandleClose(file);
    // The bits are appended, so the caller should pass an empty array.
    AcctTemplateTextToBits(text.Data(), bits);
    return true;
}

bool AcctCliTemplateWriteFile(const Array<u8>& bits, const char16_t* kindFolder, const char16_t* name,
                              bool overwrite) {
    ASSERT(kindFolder && name);
    Array<char> text;
    AcctTemplateBitsToText(bits, &text);
    char16_t path[PATH_CHARS], dir[PATH_CHARS];
    if (!BuildPath(path, kindFolder, name)) return false;
    StrCopy(dir, path, PATH_CHARS);
    *const_cast<char16_t*>(StrChrRev(dir, u'\\')) = 0;
    // Creates the subfolders the name asks for, such as Sub for Sub\Build. They get no folder
    // record until AcctCliTemplateScanFolders runs.
    if (PathCreateDirectory(dir, PATH_CREATE_PARENTS) != PATH_CREATE_OK) return false;
    if (!overwrite) {
        // Opening for reading serves as the test for existence. It covers files that have no
        // record, which the record lookup in SaveTemplate cannot see.
        if (HFile existing = FileOpen(path, FILE_READ, nullptr)) {
            HandleClose(existing);
            return false;
        }
    }
    // Resized: a shorter code must not keep the tail of a longer one.
    HFile file = FileOpen(path, FILE_WRITE | FILE_RESIZE, nullptr);
    if (!file) return false;
    // The text has no terminator, so exactly the characters of the code are written.
    FileWrite(file, text.Data(), text.Count());
    HandleClose(file);
    return true;
}
