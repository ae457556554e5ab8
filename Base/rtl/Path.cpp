/*
 * Takes 16-bit paths apart and puts them back together purely as text, without consulting a file
 * system. The functions that drop or change a directory or extension split the path into local
 * part buffers with PathSplit, then rebuild it with PathMakeFromParts; since the parts are copies,
 * the output buffer may be the input path. Splitting and file name lookup share the same server
 * root detection. PathMakeRelative rests on the common prefix of two paths. Rebuilt paths go
 * through one bounded writer, which also turns "/" into "\" within the parts.
 */
#include "Base/rtl/Path.h"

#include "Base/rtl/EdError.h"

namespace {

// Bounded writer: keeps size - 1 characters and always leaves room for the terminator; `last`
// is the last character meant to be written, written or not.
struct PathOut {
    char16_t* buf;
    u32 size;
    u32 len = 0;
    char16_t last = 0;

    void Put(char16_t c) {
        last = c;
        // Written as len + 1 < size so that a size of 0 stores nothing, where size - 1 would wrap.
        // With size 4, "C:\a" is kept as "C:\".
        if (len + 1 < size) buf[len++] = c;
    }
    void PutPart(const char16_t* s) {
        for (; *s; ++s) Put(*s == u'/' ? u'\\' : *s);
    }
    void Finish() {
        if (size) buf[len] = 0;
    }
};

u32 Len(const char16_t* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

// size must be at least 1: with 0, size - 1 would wrap and lift the limit.
void CopyCut(char16_t* dst, const char16_t* src, u32 count, u32 size) {
    if (count > size - 1) count = size - 1;
    for (u32 i = 0; i < count; ++i) dst[i] = src[i];
    dst[count] = 0;
}

// Length of the "\\server\share" root at the start of path, or 0. A root needs a server name,
// and the separator before an empty share is left to the directory: a root never ends with a
// separator, so splitting outside input never trips PathMakeFromParts' check.
u32 UncRootLength(const char16_t* p) {
    // The tests run left to right and stop at the terminator, so a short string is not read past
    // its end.
    if (!PathIsSeparator(p[0]) || !PathIsSeparator(p[1]) || !p[2] || PathIsSeparator(p[2])) return 0;
    u32 i = 2;
    while (p[i] && !PathIsSeparator(p[i])) ++i;
    // "\\srv\" ends here with 5, the server alone; "\\srv\share\x" goes on and gives 11.
    if (!PathIsSeparator(p[i]) || !p[i + 1] || PathIsSeparator(p[i + 1])) return i;
    ++i;
    while (p[i] && !PathIsSeparator(p[i])) ++i;
    return i;
}

u32 RootLength(const char16_t* p) {
    if (u32 n = UncRootLength(p)) return n;
    // The separator after a drive is left to the directory: "C:\a" gives 2, and the directory part
    // then starts with "\".
    if (p[0] && !PathIsSeparator(p[0]) && p[1] == u':') return 2;
    return 0;
}

char16_t FoldAscii(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + (u'a' - u'A'));
    if (c == u'/') return u'\\';
    return c;
}

}  // namespace

bool PathIsRelative(const char16_t* path) {
    ASSERT(path);
    // Returning here keeps path[1] from being read past the terminator.
    if (!path[0]) return true;
    return !PathIsSeparator(path[0]) && path[1] != u':';
}

const char16_t* PathGetFileName(const char16_t* path, const char16_t** end) {
    ASSERT(path);
    // Starting after the root keeps a share from passing for a file name: "\\srv\share" gives an
    // empty name.
    const char16_t* start = path + UncRootLength(path);
    const char16_t* q = start;
    for (; *q; ++q) {
        if (PathIsSeparator(*q) || *q == u':') start = q + 1;
    }
    if (end) *end = q;
    return start;
}

const char16_t* PathGetExtension(const char16_t* path) {
    const char16_t* end;
    const char16_t* name = PathGetFileName(path, &end);
    // The search stops at the start of the name, so the dot in "a.b\c" does not count, while
    // ".cfg" is all extension.
    for (const char16_t* q = end; q != name;) {
        if (*--q == u'.') return q;
    }
    return end;
}

void PathSplit(const char16_t* path, char16_t* root, char16_t* dir, char16_t* name, char16_t* ext) {
    ASSERT(path);
    // Outputs are written while path is still being read, so an output sharing its storage would
    // spoil the later parts.
    ASSERT(root != path && dir != path && name != path && ext != path);
    // "C:\a\b.txt" gives rootEnd 2, dirEnd 5 and extStart 6, hence "C:", "\a\", "b" and ".txt".
    const u32 len = Len(path);
    const u32 rootEnd = RootLength(path);
    u32 dirEnd = rootEnd;
    for (u32 i = rootEnd; i < len; ++i) {
        if (PathIsSeparator(path[i])) dirEnd = i + 1;
    }
    // Without a dot after dirEnd this stays at len, so the name takes the whole remainder and the
    // extension is empty.
    u32 extStart = len;
    for (u32 i = len; i > dirEnd;) {
        if (path[--i] == u'.') {
            extStart = i;
            break;
        }
    }
    if (root) {
        CopyCut(root, path, rootEnd, PATH_PART_CHARS);
        // A long server name can put the share's separator right at the cut.
        for (u32 n = Len(root); n && PathIsSeparator(root[n - 1]);) root[--n] = 0;
    }
    if (dir) CopyCut(dir, path + rootEnd, dirEnd - rootEnd, PATH_PART_CHARS);
    if (name) CopyCut(name, path + dirEnd, extStart - dirEnd, PATH_PART_CHARS);
    if (ext) CopyCut(ext, path + extStart, len - extStart, PATH_PART_CHARS);
}

void PathMakeFromParts(char16_t* out, u32 size, const char16_t* root, const char16_t* dir,
                       const char16_t* name, const char16_t* ext) {
    ASSERT(out);
    PathOut w{out, size};
    if (root && root[0]) {
        ASSERT(!PathIsSeparator(root[Len(root) - 1]));
        w.PutPart(root);
    }
    if (dir && dir[0]) {
        w.PutPart(dir);
        // Directories from PathSplit already end with a separator; one given to PathJoin may not.
        if (w.last != u'\\') w.Put(u'\\');
    }
    if (name && name[0]) {
        // Dropped only where a separator already stands: "\x" alone stays rooted.
        if (PathIsSeparator(name[0]) && w.last == u'\\') ++name;
        w.PutPart(name);
    }
    if (ext && ext[0]) {
        if (ext[0] != u'.') w.Put(u'.');
        w.PutPart(ext);
    }
    w.Finish();
}

void PathJoin(char16_t* buffer, const char16_t* dir, const char16_t* name, u32 size) {
    ASSERT(buffer);
    ASSERT(size);
    // Both inputs are copied first, because buffer may be either of them and is written while the
    // parts are read.
    char16_t d[PATH_MAX_CHARS], n[PATH_MAX_CHARS];
    CopyCut(d, dir ? dir : u"", dir ? Len(dir) : 0, PATH_MAX_CHARS);
    CopyCut(n, name ? name : u"", name ? Len(name) : 0, PATH_MAX_CHARS);
    PathMakeFromParts(buffer, size, nullptr, d, n, nullptr);
}

void PathGetDir(char16_t* buffer, const char16_t* path, u32 size) {
    ASSERT(buffer);
    ASSERT(path);
    ASSERT(size);
    char16_t root[PATH_PART_CHARS], dir[PATH_PART_CHARS];
    PathSplit(path, root, dir, nullptr, nullptr);
    PathMakeFromParts(buffer, size, root, dir, nullptr, nullptr);
}

void PathStripExtension(char16_t* buffer, const char16_t* path, u32 size) {
    ASSERT(buffer);
    ASSERT(path);
    ASSERT(size);
    char16_t root[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS];
    PathSplit(path, root, dir, name, nullptr);
    PathMakeFromParts(buffer, size, root, dir, name, nullptr);
}

void PathSetExtension(char16_t* buffer, const char16_t* path, const char16_t* ext, u32 size) {
    ASSERT(buffer);
    ASSERT(path);
    // ext is not copied and is read after buffer has been partly written, so the two must differ.
    // A null or empty ext leaves the path without an extension.
    ASSERT(buffer != ext);
    ASSERT(size);
    char16_t root[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS];
    PathSplit(path, root, dir, name, nullptr);
    PathMakeFromParts(buffer, size, root, dir, name, ext);
}

void PathSetDefaultExtension(char16_t* buffer, const char16_t* path, const char16_t* ext, u32 size) {
    ASSERT(buffer);
    ASSERT(path);
    ASSERT(buffer != ext);
    ASSERT(size);
    char16_t root[PATH_PART_CHARS], dir[PATH_PART_CHARS], name[PATH_PART_CHARS], own[PATH_PART_CHARS];
    PathSplit(path, root, dir, name, own);
    // A name ending in "." has "." as its own extension, so it is kept and ext is not used.
    PathMakeFromParts(buffer, size, root, dir, name, own[0] ? own : ext);
}

// Walks both strings in step and moves common only where both reach the end of a component
// together. "C:\ab\x" and "c:/ab/y" give 5. "C:\ab" and "C:\abc" part in mid-component, so only
// the drive is shared and the result is 3.
u32 PathCommonPrefix(const char16_t* a, const char16_t* b) {
    ASSERT(a);
    ASSERT(b);
    u32 common = 0;
    bool inComponent = false;  // a non-separator was matched since the last boundary
    for (u32 i = 0;; ++i) {
        const char16_t ca = a[i], cb = b[i];
        const bool endA = !ca || PathIsSeparator(ca), endB = !cb || PathIsSeparator(cb);
        if (endA && endB) {
            if (inComponent) common = i;
            inComponent = false;
            if (!ca || !cb) break;
            continue;
        }
        if (endA || endB || FoldAscii(ca) != FoldAscii(cb)) break;
        inComponent = true;
    }
    // For a bare "C:" this is one more than the string's length, so a caller must check it against
    // the length before indexing, as PathMakeRelative does.
    if (common == 2 && a[1] == u':') return 3;
    // Two "\home\..." paths share the root even when their first names differ.
    if (common == 0 && PathIsSeparator(a[0]) && PathIsSeparator(b[0]) && !PathIsSeparator(a[1]) &&
        !PathIsSeparator(b[1]))
        return 1;
    return common;
}

// Writes one ".." for each directory of from below the common prefix, then the rest of to. From
// "C:\a\b\f.txt" to "C:\a\c\y.txt" the prefix length is 4, "b" remains, and the result is
// "..\c\y.txt". to is read while out is being written, so the two must not overlap.
bool PathMakeRelative(char16_t* out, u32 fromFlags, const char16_t* from, u32 toFlags, const char16_t* to,
                      u32 size) {
    ASSERT(out);
    ASSERT(from);
    ASSERT(to);
    PathOut w{out, size};
    char16_t fromDir[PATH_MAX_CHARS];
    if (fromFlags & PATH_REL_DIRECTORY)
        CopyCut(fromDir, from, Len(from), PATH_MAX_CHARS);
    else
        PathGetDir(fromDir, from, PATH_MAX_CHARS);

    const u32 common = PathCommonPrefix(fromDir, to);
    if (!common) {
        w.Finish();
        return false;
    }
    const u32 fromLen = Len(fromDir);
    const char16_t* rest = fromDir + (common < fromLen ? common : fromLen);
    while (PathIsSeparator(*rest)) ++rest;
    u32 ups = 0;
    for (const char16_t* q = rest; *q; ++q) {
        // Counts the starts of components, so doubled or trailing separators add no extra "..".
        if (!PathIsSeparator(*q) && (q == rest || PathIsSeparator(q[-1]))) ++ups;
    }
    if (!ups) w.Put(u'.');
    for (u32 i = 0; i < ups; ++i) {
        if (i) w.Put(u'\\');
        w.Put(u'.');
        w.Put(u'.');
    }

    const u32 toLen = Len(to);
    if (toLen > common) {
        u32 start = common;
        if (!PathIsSeparator(to[start])) {
            // After a root prefix such as "C:\", common lies just past the separator; stepping
            // back puts that separator between the dots and the first name.
            if (PathIsSeparator(to[start - 1]))
                --start;
            else
                w.Put(u'\\');
        }
        w.PutPart(to + start);
    }
    w.Finish();
    return true;
}
