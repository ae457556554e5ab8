/*
 * Keeps keys and values of two hives in text files. Each operation loads the whole hive into
 * memory, searches or changes that copy and, after a change, writes the whole file back: Load
 * feeds the text to Parse, and Save takes it from Serialize. The calls that touch files or
 * settings take the lock in State before Load and hold it until Save is done, so threads of one
 * process cannot overwrite each other's changes. Load, Save and the folder helpers do not lock and
 * count on the caller holding it.
 */
#include "Os/Platform/Reg/OsPlatReg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/rtl/Log.h"
#include "Os/OsReg.h"
#include "Os/OsStr.h"
#include "Os/Platform/PlatConfig.h"

namespace {

// Parse demands exactly these characters as the first line; sizeof counts the terminating zero
// too, hence the "- 1" where it is used.
const char HEADER[] = "QZREG1";
// Indexed by the hive number, which ValidHive keeps below 2.
const char* const FILE_NAMES[2] = {"machine.reg", "user.reg"};

// `type` decides which of `text` and `number` counts; the other stays empty or zero.
struct Value {
    std::u16string name;
    u32 type;
    std::u16string text;
    u32 number;
};

// `path` is the full path from the root, in the spelling first stored. Parents are separate
// entries of the same flat list, with no links between them.
struct Key {
    std::u16string path;
    std::vector<Value> values;
};

struct Hive {
    std::vector<Key> keys;  // the root "" is implicit
};

// Built on first use: tests and start-up may set the folder before this file's initialisers ran.
struct State {
    std::mutex lock;  // one read-modify-write at a time
    std::string folder;
    // While false, the folder is worked out from the configuration and environment on every call.
    bool folderSet = false;
    bool readOnly[2] = {false, false};
};

State& TheState() {
    static State s;
    return s;
}

// Names compare without case for the Latin, Greek and Cyrillic capitals of the first pages.
char16_t Fold(char16_t c) {
    // ASCII capitals: 0x41 becomes 0x61.
    if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // These capitals lie 32 below their small letters. 0xD7 and 0x3A2 sit inside the ranges but
    // are no capitals; shifted, they would fall together with 0xF7 and 0x3C2.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 32);
    // This Cyrillic row lies 80 below its small letters: 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

// `b` ends with a zero. The loop stops at that zero before reading past it, and the final test
// rejects a longer `b`: "ab" against "abc" fails there.
bool SameName(const std::u16string& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size(); ++i)
        if (!b[i] || Fold(a[i]) != Fold(b[i])) return false;
    return b[i] == 0;
}

// True when `path` lies below `parent` (a proper descendant).
bool IsBelow(const std::u16string& path, const char16_t* parent) {
    size_t n = 0;
    while (parent[n]) ++n;
    // Below the root lies every path but the root itself.
    if (n == 0) return !path.empty();
    // The separator must follow directly, otherwise "ab\c" would count as below "a". The size test
    // comes first: it keeps path[n] in range and excludes the key itself.
    if (path.size() <= n || path[n] != u'\\') return false;
    for (size_t i = 0; i < n; ++i)
        if (Fold(path[i]) != Fold(parent[i])) return false;
    return true;
}

// ---- Text form: one record per line, every field ":" + percent-escaped UTF-8 -------------------

void Escape(std::string* out, const std::u16string& s) {
    // The colon marks a field even when it is empty, so an empty name still writes something to
    // parse.
    out->push_back(':');
    u32 n = OsStrNarrowLength(s.c_str(), OS_CP_UTF8);
    // One more byte for the terminator, cut off again by the resize.
    std::string utf8(n + 1, '\0');
    OsStrToNarrow(utf8.data(), s.c_str(), static_cast<int>(n + 1), OS_CP_UTF8);
    utf8.resize(n);
    static const char HEX[] = "0123456789ABCDEF";
    // Unsigned, so that UTF-8 bytes from 0x80 up neither pass for control characters nor give a
    // negative index into HEX.
    for (unsigned char c : utf8) {
        // A blank ends a field and a newline ends a record, so neither may appear raw: "a b" is
        // written as ":a%20b". Bytes above 0x7F go out as they are.
        if (c <= 0x20 || c == 0x7F || c == '%' || c == ':') {
            out->push_back('%');
            out->push_back(HEX[c >> 4]);
            out->push_back(HEX[c & 15]);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
}

void WriteKey(std::string* out, const std::u16string& path) {
    *out += "K ";
    Escape(out, path);
    *out += '\n';
}

// A value line does not name its key; it belongs to the key line before it. A string gives "S
// :name :text", a number "D :name 7", its digits without a colon.
void WriteValue(std::string* out, const Value& v) {
    *out += v.type == OS_PLAT_REG_STRING ? "S " : "D ";
    Escape(out, v.name);
    *out += ' ';
    if (v.type == OS_PLAT_REG_STRING) {
        Escape(out, v.text);
    } else {
        *out += std::to_string(v.number);
    }
    *out += '\n';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Parses one ":"-field ending at a blank or the end of the line; false when malformed.
bool Unescape(const char** p, const char* end, std::u16string* out, u32 maxChars) {
    // `*p` moves only on success, to the blank or line end after the field.
    const char* s = *p;
    if (s >= end || *s != ':') return false;
    ++s;
    std::string utf8;
    while (s < end && *s != ' ') {
        char c = *s++;
        if (c == '%') {
            if (end - s < 2) return false;
            int hi = HexDigit(s[0]), lo = HexDigit(s[1]);
            // "%00" is refused: a zero byte would end the C string measured below and cut the
            // field short.
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
            c = static_cast<char>(hi * 16 + lo);
            s += 2;
        }
        utf8.push_back(c);
    }
    u32 n = OsStrWideLength(utf8.c_str(), OS_CP_UTF8);
    // The limit applies to the decoded length, not to the escaped bytes.
    if (n > maxChars) return false;
    out->assign(n + 1, u'\0');
    OsStrToWideCp(out->data(), utf8.c_str(), static_cast<int>(n + 1), OS_CP_UTF8);
    out->resize(n);
    *p = s;
    return true;
}

bool ParseNumber(const char* s, const char* end, u32* out) {
    // Ten digits are enough for 4294967295, and no ten digits overflow the u64, so one range check
    // after the loop suffices: 4294967296 fails there.
    if (s >= end || end - s > 10) return false;
    u64 v = 0;
    for (; s < end; ++s) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + static_cast<u64>(*s - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    *out = static_cast<u32>(v);
    return true;
}

// The pointer goes into the vector and is valid only until a key is added or erased.
Key* FindKey(Hive* h, const char16_t* path) {
    for (Key& k : h->keys)
        if (SameName(k.path, path)) return &k;
    return nullptr;
}

Value* FindValue(Key* k, const char16_t* name) {
    for (Value& v : k->values)
        if (SameName(v.name, name)) return &v;
    return nullptr;
}

// Returns the existing key, in its old spelling, when the path is already there. A later AddKey
// may move the vector and leave the pointer dangling.
Key* AddKey(Hive* h, const std::u16string& path) {
    if (Key* k = FindKey(h, path.c_str())) return k;
    h->keys.push_back(Key{path, {}});
    return &h->keys.back();
}

// Folding keeps the length, so a position in the folded path is the same position in the original;
// Parse cuts both at the same index.
std::u16string Folded(std::u16string s) {
    for (char16_t& c : s) c = Fold(c);
    return s;
}

// A value of the same name is replaced in place, taking over the new spelling and type, and keeps
// its position in the file.
void SetValue(Key* k, Value v) {
    if (Value* old = FindValue(k, v.name.c_str())) {
        *old = std::move(v);
    } else {
        k->values.push_back(std::move(v));
    }
}

// "" and "A\B" pass; "\A", "A\" and "A\\B" do not, since an empty part would name no key.
bool ValidPath(const std::u16string& p) {
    if (p.size() > OS_PLAT_REG_PATH_MAX) return false;
    if (p.empty()) return true;
    if (p.front() == u'\\' || p.back() == u'\\') return false;
    for (size_t i = 1; i < p.size(); ++i)
        if (p[i] == u'\\' && p[i - 1] == u'\\') return false;
    return true;
}

// Two units naming a key by its index: a value's lookup name stays as short as its own name.
std::u16string KeyTag(size_t key) {
    // The tag has a fixed length, so it cannot run into the name: key 1 with the name "x" gives
    // the units 1, 0, 'x'.
    return std::u16string{static_cast<char16_t>(key & 0xFFFF), static_cast<char16_t>(key >> 16)};
}

// Lines that do not parse are dropped. The whole file is dropped for a wrong header, and when what
// it keeps would write out beyond the size limit: parents that a key implies and text that writes
// longer than it reads could otherwise grow far past the file, and a rewrite would be unreadable.
void Parse(const std::string& text, Hive* h) {
    size_t pos = 0;
    bool first = true;
    // A file may hold many keys and values: lookups by folded name keep the parse linear.
    std::unordered_map<std::u16string, size_t> keyAt;    // folded path -> index in h->keys
    std::unordered_map<std::u16string, size_t> valueAt;  // key tag, folded name -> index in values
    // No current key: value lines before the first key line, or after a bad one, have no owner and
    // are dropped.
    const size_t NONE = ~size_t(0);
    size_t key = NONE;
    std::u16string keyFolded;
    // Bytes still free in the written form, after the header and its newline: 4194304 - 6 - 1 =
    // 4194297 at the start. Whatever is kept is charged here, so Serialize stays within the limit.
    size_t room = OS_PLAT_REG_FILE_MAX - (sizeof(HEADER) - 1) - 1;
    std::string line;
    // Measures by really writing the record into a reused buffer, so the count cannot differ from
    // what Serialize produces.
    const auto keySize = [&line](const std::u16string& path) {
        line.clear();
        WriteKey(&line, path);
        return line.size();
    };
    const auto valueSize = [&line](const Value& v) {
        line.clear();
        WriteValue(&line, v);
        return line.size();
    };
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a newline still counts.
        if (nl == std::string::npos) nl = text.size();
        const char* s = text.data() + pos;
        const char* end = text.data() + nl;
        pos = nl + 1;
        // Lines ending in "\r\n" are accepted too.
        if (end > s && end[-1] == '\r') --end;
        if (first) {
            first = false;
            // The length is compared first, so that memcmp stays inside both texts.
            if (static_cast<size_t>(end - s) != sizeof(HEADER) - 1 || std::memcmp(s, HEADER, end - s) != 0) {
                h->keys.clear();
                return;
            }
            continue;
        }
        if (end - s < 2 || s[1] != ' ') continue;
        char kind = s[0];
        const char* p = s + 2;
        if (kind == 'K') {
            std::u16string path;
            // Cleared before parsing: the values after a malformed key line must not land in the
            // previous key.
            key = NONE;
            if (!Unescape(&p, end, &path, OS_PLAT_REG_PATH_MAX) || p != end || !ValidPath(path)) continue;
            keyFolded = Folded(path);
            // A repeated key, in whatever case, is reopened: its values join the earlier ones and
            // the first spelling stays.
            if (auto found = keyAt.find(keyFolded); found != keyAt.end()) {
                key = found->second;
                continue;
            }
            // Parents of every key exist: those of a known parent are known, so the walk up stops there.
            std::vector<size_t> missing;
            // Adds up the key and its missing parents before anything is inserted. For "A\B\C" in
            // an empty hive the walk meets the separators at 3 and 1 and counts "A\B" and "A" as
            // well.
            size_t need = keySize(path);
            for (size_t i = path.size(); i-- > 0 && need <= room;) {
                if (path[i] != u'\\') continue;
                if (keyAt.count(keyFolded.substr(0, i))) break;
                missing.push_back(i);
                need += keySize(path.substr(0, i));
            }
            if (need > room) {
                h->keys.clear();
                return;
            }
            room -= need;
            // Backwards, shortest first, so that a parent stands before its children. The index is
            // taken before the push_back that fills it.
            for (size_t m = missing.size(); m-- > 0;) {
                keyAt.emplace(keyFolded.substr(0, missing[m]), h->keys.size());
                h->keys.push_back(Key{path.substr(0, missing[m]), {}});
            }
            key = keyAt.emplace(keyFolded, h->keys.size()).first->second;
            h->keys.push_back(Key{std::move(path), {}});
            continue;
        }
        if (key == NONE || (kind != 'S' && kind != 'D')) continue;
        Value v{};
        // A blank must separate the name from the data.
        if (!Unescape(&p, end, &v.name, OS_PLAT_REG_NAME_MAX) || p >= end || *p != ' ') continue;
        ++p;
        if (kind == 'S') {
            v.type = OS_PLAT_REG_STRING;
            // No limit of its own for the text: the file size bounds it already. Anything left
            // after the field spoils the line.
            if (!Unescape(&p, end, &v.text, 0x7FFFFFFF) || p != end) continue;
        } else {
            v.type = OS_PLAT_REG_U32;
            if (!ParseNumber(p, end, &v.number)) continue;
        }
        std::vector<Value>& values = h->keys[key].values;
        // The index registered is the one push_back will give. For a name already seen in this key
        // nothing is inserted, and `at` leads to the older value.
        const auto [at, added] = valueAt.try_emplace(KeyTag(key) + Folded(v.name), values.size());
        // The last of two equal names wins, so the older one's bytes are given back before the new
        // one is charged: "D :n 5" (7 bytes with its newline) replaced by "D :n 10" costs 1 more.
        if (!added) room += valueSize(values[at->second]);
        const size_t need = valueSize(v);
        if (need > room) {
            h->keys.clear();
            return;
        }
        room -= need;
        if (added) {
            values.push_back(std::move(v));
        } else {
            values[at->second] = std::move(v);
        }
    }
}

// Each key is followed directly by its values, which is how Parse assigns them. An empty hive
// gives the header line alone.
std::string Serialize(const Hive& h) {
    std::string out = HEADER;
    out += '\n';
    for (const Key& k : h.keys) {
        WriteKey(&out, k.path);
        for (const Value& v : k.values) WriteValue(&out, v);
    }
    return out;
}

// ---- Files --------------------------------------------------------------------------------------

std::string DefaultFolder() {
    // The result ends in "/", so that file names can be appended directly. An empty result means
    // no folder is known: Load then gives an empty hive and Save a write fault.
    const PlatConfig* c = PlatConfigGet();
    if (c->home[0]) {
        std::string f = c->home;
        if (f.back() != '/') f += '/';
        return f + "registry/";
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative path is passed over in favour of HOME.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return std::string();
        base = std::string(home) + "/.config";
    }
    if (base.back() != '/') base += '/';
    return base + "Halberin/";
}

std::string Folder() {
    return TheState().folderSet ? TheState().folder : DefaultFolder();
}

std::string FilePath(u32 hive) {
    std::string f = Folder();
    // Stays empty without a folder; the bare file name would be looked up in the working
    // directory.
    return f.empty() ? f : f + FILE_NAMES[hive];
}

// A file that is missing, cannot be opened, is not a regular file or is too large gives an empty
// hive and no error.
Hive Load(u32 hive) {
    Hive h;
    std::string path = FilePath(hive);
    if (path.empty()) return h;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return h;
    struct stat st;
    std::string text;
    // Asked of the open descriptor, so the answer is about the very file being read.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size <= static_cast<off_t>(OS_PLAT_REG_FILE_MAX)) {
        char buf[8192];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
            // The file may have grown since fstat, so the limit is checked again while reading.
            if (text.size() > OS_PLAT_REG_FILE_MAX) {
                text.clear();
                break;
            }
        }
    }
    close(fd);
    if (text.empty()) return h;
    Parse(text, &h);
    return h;
}

// Missing rights and a read-only file system become "access denied"; the rest, a full disk for
// instance, "write fault".
i32 ErrnoResult(int e) {
    return (e == EACCES || e == EPERM || e == EROFS) ? OS_REG_ERR_ACCESS_DENIED : OS_REG_ERR_WRITE_FAULT;
}

bool MakeFolders(const std::string& folder) {
    // Creates the folders from the top down: "/a/b/" tries "/a", then "/a/b". The last one is
    // reached only because of the trailing "/". On failure errno is left for the caller.
    for (size_t i = 1; i < folder.size(); ++i) {
        if (folder[i] != '/') continue;
        std::string part = folder.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

i32 Save(u32 hive, const Hive& h) {
    // Refused before any folder or file is created.
    if (TheState().readOnly[hive]) return OS_REG_ERR_ACCESS_DENIED;
    std::string folder = Folder();
    if (folder.empty()) return OS_REG_ERR_WRITE_FAULT;
    if (!MakeFolders(folder)) return ErrnoResult(errno);
    std::string path = folder + FILE_NAMES[hive];
    // In the same folder as the target, because rename cannot cross file systems. mkstemp writes
    // the name it chose into `tmp`, which rename and unlink use later.
    std::string tmp = path + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        // Kept before logging, which may change errno.
        int e = errno;
        LogPrintA(2, "Registry: cannot write \"%s\" (errno %d)", path.c_str(), e);
        return ErrnoResult(e);
    }
    std::string text = Serialize(h);
    size_t done = 0;
    int e = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno; EIO stands in, and the loop cannot spin.
            e = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // The text must reach the disk before the rename, or a crash could leave the hive's name on an
    // incomplete file. From here on the first error is the one kept.
    if (!e && fsync(fd) != 0) e = errno;
    // Closed even after an error, so the descriptor does not leak.
    if (close(fd) != 0 && !e) e = errno;
    // Replaces the old file in one step: a reader finds either the old text or the new.
    if (!e && rename(tmp.c_str(), path.c_str()) != 0) e = errno;
    if (e) {
        // The temporary file goes, and the previous hive file stays as it was.
        unlink(tmp.c_str());
        LogPrintA(2, "Registry: cannot write \"%s\" (errno %d)", path.c_str(), e);
        return ErrnoResult(e);
    }
    return OS_REG_OK;
}

bool ValidHive(u32 hive) {
    return hive < 2;
}

}  // namespace

void OsPlatRegSetFolder(const char* folder) {
    std::lock_guard<std::mutex> hold(TheState().lock);
    State& s = TheState();
    s.folderSet = folder != nullptr;
    s.folder = folder ? folder : "";
    // FilePath appends the file name directly, and MakeFolders needs the slash to create the last
    // folder.
    if (s.folderSet && (s.folder.empty() || s.folder.back() != '/')) s.folder += '/';
}

bool OsPlatRegGetFolder(char* buf, u32 size) {
    std::lock_guard<std::mutex> hold(TheState().lock);
    std::string f = Folder();
    // The terminator needs a byte as well: "/t/" takes a buffer of 4.
    if (f.empty() || f.size() >= size) {
        if (size) buf[0] = 0;
        return false;
    }
    std::memcpy(buf, f.c_str(), f.size() + 1);
    return true;
}

void OsPlatRegSetReadOnly(u32 hive, bool readOnly) {
    std::lock_guard<std::mutex> hold(TheState().lock);
    if (ValidHive(hive)) TheState().readOnly[hive] = readOnly;
}

bool OsPlatRegIsReadOnly(u32 hive) {
    std::lock_guard<std::mutex> hold(TheState().lock);
    return ValidHive(hive) && TheState().readOnly[hive];
}

bool OsPlatRegKeyExists(u32 hive, const char16_t* path) {
    if (!ValidHive(hive)) return false;
    // The root exists in both hives without any file.
    if (!path[0]) return true;
    std::lock_guard<std::mutex> hold(TheState().lock);
    Hive h = Load(hive);
    return FindKey(&h, path) != nullptr;
}

i32 OsPlatRegCreateKey(u32 hive, const char16_t* path) {
    if (!ValidHive(hive) || !ValidPath(path)) return OS_REG_ERR_NOT_FOUND;
    std::lock_guard<std::mutex> hold(TheState().lock);
    Hive h = Load(hive);
    std::u16string p = path;
    // An existing key is a success without a write, even in a read-only hive.
    if (p.empty() || FindKey(&h, path)) return OS_REG_OK;
    // Parents go in first: "A\B\C" adds "A", then "A\B", then the whole path; AddKey leaves those
    // already there alone.
    for (size_t i = 0; i < p.size(); ++i)
        if (p[i] == u'\\') AddKey(&h, p.substr(0, i));
    AddKey(&h, p);
    return Save(hive, h);
}

i32 OsPlatRegDeleteKey(u32 hive, const char16_t* path) {
    // The root cannot be deleted.
    if (!ValidHive(hive) || !path[0]) return OS_REG_ERR_ACCESS_DENIED;
    std::lock_guard<std::mutex> hold(TheState().lock);
    Hive h = Load(hive);
    Key* k = FindKey(&h, path);
    if (!k) return OS_REG_ERR_NOT_FOUND;
    // The list is flat, so finding a subkey takes a look at all keys.
    for (const Key& other : h.keys)
        if (IsBelow(other.path, path)) return OS_REG_ERR_ACCESS_DENIED;
    // The pointer is turned into an index for erase; `k` must not be used afterwards.
    h.keys.erase(h.keys.begin() + (k - h.keys.data()));
    return Save(hive, h);
}

namespace {

// Common path of both setters. The key must exist already; only the root's entry is created on
// demand.
i32 Store(u32 hive, const char16_t* path, Value v) {
    if (!ValidHive(hive)) return OS_REG_ERR_NOT_FOUND;
    // Parse drops longer names, so such a value would be gone at the next read.
    if (v.name.size() > OS_PLAT_REG_NAME_MAX) return OS_REG_ERR_INVALID_DATA;
    std::lock_guard<std::mutex> hold(TheState().lock);
    Hive h = Load(hive);
    Key* k = path[0] ? FindKey(&h, path) : nullptr;
    if (path[0] && !k) return OS_REG_ERR_NOT_FOUND;
    if (!k) k = AddKey(&h, std::u16string());  // values of the root
    SetValue(k, std::move(v));
    return Save(hive, h);
}

}  // namespace

i32 OsPlatRegSetString(u32 hive, const char16_t* path, const char16_t* name, const char16_t* text) {
    return Store(hive, path, Value{name, OS_PLAT_REG_STRING, text, 0});
}

i32 OsPlatRegSetU32(u32 hive, const char16_t* path, const char16_t* name, u32 value) {
    return Store(hive, path, Value{name, OS_PLAT_REG_U32, std::u16string(), value});
}

i32 OsPlatRegDeleteValue(u32 hive, const char16_t* path, const char16_t* name) {
    if (!ValidHive(hive)) return OS_REG_ERR_NOT_FOUND;
    std::lock_guard<std::mutex> hold(TheState().lock);
    Hive h = Load(hive);
    Key* k = FindKey(&h, path);
    if (!k) return OS_REG_ERR_NOT_FOUND;
    Value* v = FindValue(k, name);
    if (!v) return OS_REG_ERR_NOT_FOUND;
    k->values.erase(k->values.begin() + (v - k->values.data()));
    return Save(hive, h);
}

i32 OsPlatRegGetValue(u32 hive, const char16_t* path, const char16_t* name, u32* type, char16_t* buf,
                      u32 size, u32* number) {
    // Cleared first, so that every failure below leaves zeros and an empty string. Each output may
    // be null.
    if (type) *type = 0;
    if (number) *number = 0;
    if (buf && size) buf[0] = 0;
    if (!ValidHive(hive)) return OS_REG_ERR_NOT_FOUND;
    std::lock_guard<std::mutex> hold(TheState().lock);
    Hive h = Load(hive);
    Key* k = FindKey(&h, path);
    if (!k) return OS_REG_ERR_NOT_FOUND;
    Value* v = FindValue(k, name);
    if (!v) return OS_REG_ERR_NOT_FOUND;
    if (type) *type = v->type;
    if (v->type == OS_PLAT_REG_U32) {
        if (number) *number = v->number;
    } else if (buf && size) {
        // One unit is kept for the terminator: "abcdef" with a size of 4 gives "abc". A cut string
        // still returns OS_REG_OK.
        size_t n = v->text.size() < size - 1 ? v->text.size() : size - 1;
        std::memcpy(buf, v->text.data(), n * sizeof(char16_t));
        buf[n] = 0;
    }
    return OS_REG_OK;
}

u32 OsPlatRegNormalize(const char* data, u32 size, std::string* out) {
    Hive h;
    // Text above the limit is not parsed and gives the header alone and 0 keys. Implied parents
    // count: a single line "K :A\B" returns 2.
    if (size <= OS_PLAT_REG_FILE_MAX) Parse(std::string(data, size), &h);
    *out = Serialize(h);
    return static_cast<u32>(h.keys.size());
}
