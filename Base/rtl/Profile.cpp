// Profiles: sections and keys in hash tables with insertion-ordered entries, files parsed lazily.
#include "Base/rtl/Profile.h"

#include "Base/rtl/Array.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"

namespace {

// Keeps settings as sections of keys, each key with an indexed list of text values, and reads and
// writes them as 16-bit text. Loading only opens a file and queues its handle; the next call that
// needs the tables parses the queue in order, so a later file overwrites the slots it shares with
// an earlier one. Typed getters convert the stored text on each call. Sections and keys are not
// removed before the profile is destroyed, so enumerators can hold plain pointers to them as long
// as they keep a reference on the profile.
constexpr char16_t BOM = 0xFEFF;
constexpr u32 TABLE_BUCKETS = 8;
// Bucket counts keep doubling past the usual 1,024 so that a section of tens of thousands of keys
// still finds a key in a few steps.
constexpr u32 TABLE_BUCKET_LIMIT = 65536;

// Empty values share this storage instead of each owning a heap copy: a line of many commas then
// costs one pointer per slot.
const char16_t s_emptyValue[1] = {0};

// Line ends count as blanks, so a semicolon at the start of a line opens a comment and empty lines
// are skipped.
inline bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
inline bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}
// White space allowed after a number.
inline bool IsTrailingSpace(char16_t c) {
    // The range covers tab, line feed, vertical tab, form feed and carriage return, two more than
    // IsBlank accepts.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Key records with their names, carved from large blocks: they live as long as their profile.
class ProfileArena {
public:
    ProfileArena() = default;
    ProfileArena(const ProfileArena&) = delete;
    ProfileArena& operator=(const ProfileArena&) = delete;
    ~ProfileArena() {
        while (Block* b = m_blocks) {
            m_blocks = b->next;
            MemFree(b);
        }
    }
    // Sizes are rounded up to a multiple of 8, so 13 bytes take 16 and the next record starts
    // aligned. Nothing is freed singly: whoever places an object here has to run its destructor by
    // hand.
    void* Alloc(u32 bytes) {
        bytes = (bytes + 7) & ~7u;
        if (bytes > m_left) {
            // A request above a quarter of a block (16,384 bytes) gets a block of exactly its
            // size, a smaller one starts a new 64 KB block. Either way the rest of the current
            // block is given up.
            const u32 size = bytes > BLOCK_BYTES / 4 ? bytes : BLOCK_BYTES;
            ASSERT(size <= MEM_MAX_SIZE - sizeof(Block));
            auto* b = static_cast<Block*>(MEM_ALLOC(u32(sizeof(Block) + size), 0));
            b->next = m_blocks;
            m_blocks = b;
            m_next = reinterpret_cast<u8*>(b + 1);
            m_left = size;
        }
        void* p = m_next;
        m_next += bytes;
        m_left -= bytes;
        return p;
    }

private:
    static constexpr u32 BLOCK_BYTES = 64 * 1024;
    // The alignment makes the header a multiple of 8 bytes even with 4-byte pointers, so the data
    // behind it is as well aligned as the block.
    struct alignas(8) Block {
        Block* next;
    };
    Block* m_blocks = nullptr;
    u8* m_next = nullptr;
    u32 m_left = 0;
};

// A key's value slots: the first one lives in the record, more in a heap array. Never moved.
class SlotList {
public:
    SlotList() = default;
    SlotList(const SlotList&) = delete;
    SlotList& operator=(const SlotList&) = delete;
    ~SlotList() {
        // The shared empty text is no heap block and must not reach MemFree.
        for (u32 i = 0; i < m_count; ++i)
            if (Data()[i] != s_emptyValue) MemFree(Data()[i]);
        MemFree(m_heap);
    }
    u32 Count() const { return m_count; }
    // The reference points into the slot storage; a Grow that switches to a larger array leaves it
    // dangling.
    char16_t*& operator[](u32 index) {
        ASSERT(index < m_count);
        return Data()[index];
    }
    // At least n slots; the new ones are null.
    void Grow(u32 n) {
        if (n <= m_count) return;
        if (n > m_capacity) {
            // Growing one slot at a time gives capacities 1, 2, 4, 8; a jump from 1 slot to 100
            // allocates 100 at once.
            const u32 capacity = n > 2 * m_capacity ? n : 2 * m_capacity;
            auto** heap = static_cast<char16_t**>(MEM_ALLOC(capacity * u32(sizeof(char16_t*)), 0));
            // Data() still yields the old storage here, because m_heap is switched only after the
            // copy.
            for (u32 i = 0; i < m_count; ++i) heap[i] = Data()[i];
            MemFree(m_heap);
            m_heap = heap;
            m_capacity = capacity;
        }
        for (u32 i = m_count; i < n; ++i) Data()[i] = nullptr;
        m_count = n;
    }

private:
    char16_t** Data() { return m_heap ? m_heap : &m_first; }
    char16_t* m_first = nullptr;
    char16_t** m_heap = nullptr;
    u32 m_count = 0;
    u32 m_capacity = 1;
};

// A key record with its name after it.
struct ProfileKey {
    HashNode node;
    char16_t* name;
    SlotList slots;

    // Record and name share one arena block: a name of 5 characters adds 12 bytes, terminator
    // included. The name therefore needs no freeing, while the slots still own heap memory.
    static ProfileKey* Create(ProfileArena* arena, const char16_t* keyName) {
        const u32 chars = StrLen(keyName) + 1;
        ASSERT(chars <= (MEM_MAX_SIZE - sizeof(ProfileKey)) / sizeof(char16_t));
        void* block = arena->Alloc(u32(sizeof(ProfileKey) + chars * sizeof(char16_t)));
        auto* k = ::new (block) ProfileKey;
        k->name = reinterpret_cast<char16_t*>(k + 1);
        StrCopy(k->name, keyName, chars);
        return k;
    }
};

// A heap object that owns its name and ends the life of its keys, although their storage belongs
// to the profile's arena.
struct ProfileSection {
    HashNode node;
    // A StrDup copy, set by GetSection right after construction and freed by the destructor.
    char16_t* name;
    HashTable keys;

    ProfileSection() {
        HashConstruct(&keys);
        HashInitialize(&keys, HASH_NODE_OFFSET(ProfileKey, node), TABLE_BUCKETS);
        HashSetLimit(&keys, TABLE_BUCKET_LIMIT);
    }
    ~ProfileSection() {
        // A key leaves the table before it is destroyed, since its hash node lies inside the
        // record. The explicit destructor call frees the value texts and the slot array; the
        // record's own bytes go with the arena.
        while (void* k = HashFirst(&keys)) {
            HashRemove(&keys, k);
            static_cast<ProfileKey*>(k)->~ProfileKey();
        }
        HashDestroy(&keys);
        MemFree(name);
    }
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;
};

class CProfile : public HandleObject {
public:
    CProfile() {
        HashConstruct(&m_sections);
        HashInitialize(&m_sections, HASH_NODE_OFFSET(ProfileSection, node), TABLE_BUCKETS);
        HashSetLimit(&m_sections, TABLE_BUCKET_LIMIT);
    }
    ~CProfile() override {
        // Files still queued here were never parsed, so just their handles are closed.
        for (HFile f : m_pending) HandleClose(f);
        while (void* s = HashFirst(&m_sections)) {
            HashRemove(&m_sections, s);
            delete static_cast<ProfileSection*>(s);
        }
        HashDestroy(&m_sections);
    }

    HashTable m_sections;
    Array<HFile> m_pending;
    ProfileArena m_arena;  // the key records, released once the destructor has run them down
};

// A cursor that holds the key to return next, not the one returned last. Its reference on the
// profile keeps the section and the key records alive between steps.
class ProfileKeyEnum : public HandleObject {
public:
    ProfileKeyEnum(CProfile* profile, ProfileSection* section, ProfileKey* current)
        : m_profile(profile), m_section(section), m_current(current) {
        m_profile->AddRef();
    }
    ~ProfileKeyEnum() override { m_profile->Release(); }

    CProfile* m_profile;
    ProfileSection* m_section;
    ProfileKey* m_current;
};

// The same scheme for sections. The table is a member of the profile, so the profile and the next
// section are all it needs.
class ProfileSectionEnum : public HandleObject {
public:
    ProfileSectionEnum(CProfile* profile, ProfileSection* current) : m_profile(profile), m_current(current) {
        m_profile->AddRef();
    }
    ~ProfileSectionEnum() override { m_profile->Release(); }

    CProfile* m_profile;
    ProfileSection* m_current;
};

// ---- Tables ----

ProfileSection* FindSection(CProfile* p, const char16_t* name) {
    // Lookup and insertion must use the same pair of functions: two names that StrCmpI calls equal
    // are found only if StrHashI gives both the same hash.
    return HashFind<ProfileSection>(&p->m_sections, StrHashI(name),
                                    [name](const ProfileSection* s) { return StrCmpI(s->name, name) == 0; });
}

// Adds the section when it is missing, so the parser and the setters use it, while getters call
// FindSection and leave the tables unchanged. The spelling seen first is the one kept and saved.
ProfileSection* GetSection(CProfile* p, const char16_t* name) {
    if (ProfileSection* s = FindSection(p, name)) return s;
    auto* s = new ProfileSection;
    s->name = StrDup(name);
    HashAdd(&p->m_sections, s, StrHashI(name));
    return s;
}

ProfileKey* FindKey(ProfileSection* s, const char16_t* name) {
    return HashFind<ProfileKey>(&s->keys, StrHashI(name),
                                [name](const ProfileKey* k) { return StrCmpI(k->name, name) == 0; });
}

// The record comes from the arena of p, so s must be a section of that same profile; otherwise the
// key could outlive its storage.
ProfileKey* GetKey(CProfile* p, ProfileSection* s, const char16_t* name) {
    if (ProfileKey* k = FindKey(s, name)) return k;
    ProfileKey* k = ProfileKey::Create(&p->m_arena, name);
    HashAdd(&s->keys, k, StrHashI(name));
    return k;
}

// `text` holds `length` characters (not necessarily terminated).
void StoreValue(ProfileKey* key, u32 index, const char16_t* text, u32 length) {
    ASSERT(index < PROFILE_INDEX_LIMIT);
    // Skipped slots stay null: storing index 3 in a new key leaves 0 to 2 null, which FindValue
    // treats as missing and Serialize writes as empty.
    key->slots.Grow(index + 1);
    char16_t*& slot = key->slots[index];
    // Overwriting frees the old text and so ends the life of a pointer that ProfileGetString
    // returned for this slot.
    if (slot && slot != s_emptyValue) MemFree(slot);
    if (length == 0) {
        // The cast only fits the slot's type. Slots are replaced, never written through, so the
        // shared array stays constant.
        slot = const_cast<char16_t*>(s_emptyValue);
        return;
    }
    auto* copy = static_cast<char16_t*>(MEM_ALLOC((length + 1) * sizeof(char16_t), 0));
    for (u32 i = 0; i < length; ++i) copy[i] = text[i];
    copy[length] = 0;
    slot = copy;
}

CProfile* GetProfile(HProfile profile) {
    CProfile* p = HandleGet<CProfile>(profile, PROFILE_HANDLE_KEY);
    ASSERT(p);
    return p;
}

// ---- Parsing ----

// A growable text buffer that keeps a terminator after its characters.
class TextBuf {
public:
    // The terminator is counted from the start, so the array holds one more than Length() and
    // Str() is valid even when empty.
    TextBuf() { m_chars.Push(0); }
    void Clear() {
        m_chars.SetCount(1);
        m_chars[0] = 0;
    }
    void Append(char16_t c) {
        // The character takes the old terminator's place and a new one follows.
        m_chars.Last() = c;
        m_chars.Push(0);
    }
    // Drops the last n characters.
    void Trim(u32 n) {
        // n may equal the length: with three characters the count is 4, and n = 3 leaves the empty
        // text.
        ASSERT(n < m_chars.Count());
        m_chars.SetCount(m_chars.Count() - n);
        m_chars.Last() = 0;
    }
    u32 Length() const { return m_chars.Count() - 1; }
    bool IsEmpty() const { return m_chars.Count() == 1; }
    const char16_t* Str() const { return m_chars.Data(); }

private:
    Array<char16_t> m_chars;
};

// A state machine that takes one character at a time and stores into the tables as it goes. Values
// are replaced slot by slot, and slots beyond those in the text keep what they had: parsing k=1,2
// over an earlier k=5,6,7 leaves 1,2,7.
void ParseText(CProfile* p, const char16_t* text, u32 count) {
    if (count == 0) return;
    if (text[0] != BOM) {
        LogPrintA(2, "Profile: Invalid unicode file");
        return;
    }
    enum class State { Line, Comment, Section, Key, Value };
    State state = State::Line;
    TextBuf section, key, value;
    // Counts the unquoted blanks at the end of the key or value being gathered. Inner blanks are
    // kept; these are cut when the token ends.
    u32 trailing = 0;
    u32 index = 0;
    // Stays set across line ends, so a quoted value may span lines. The Value state is left inside
    // the loop only while this is false, so a new key needs no reset.
    bool quoted = false;
    // The section and key that the buffers name, looked up once they are needed.
    ProfileSection* curSection = nullptr;
    ProfileKey* curKey = nullptr;

    // Ends a key name and creates its record even if no = follows; such a key exists with no
    // slots. Keys ahead of the first section header go to the section with the empty name.
    auto endKey = [&] {
        key.Trim(trailing);
        trailing = 0;
        if (!curSection) curSection = GetSection(p, section.Str());
        curKey = GetKey(p, curSection, key.Str());
    };
    bool indexLogged = false;
    // The index advances for an empty value too, so k=1,,3 fills slot 0 with 1, slot 1 with an
    // empty text and slot 2 with 3.
    auto endValue = [&] {
        value.Trim(trailing);
        trailing = 0;
        if (index < PROFILE_INDEX_LIMIT) {
            StoreValue(curKey, index++, value.Str(), value.Length());
        } else if (!indexLogged) {
            // A line of a million commas is no setting: its tail is dropped rather than sized into memory.
            LogPrint(2, u"Profile: value index out of range for [%s]:%s", section.Str(), curKey->name);
            indexLogged = true;
        }
        value.Clear();
    };

    for (u32 i = 1; i < count; ++i) {
        const char16_t c = text[i];
        // A semicolon opens a comment only after a blank, a line end or the mark: "a ;b" has one,
        // "a;b" has none. Section names and quoted text ignore it. The loop starts behind the
        // mark, so text[i - 1] exists.
        const bool commentStart = c == u';' && (IsBlank(text[i - 1]) || text[i - 1] == BOM);
        switch (state) {
        case State::Line:
            if (commentStart) {
                state = State::Comment;
            } else if (c == u'[') {
                section.Clear();
                curSection = nullptr;
                state = State::Section;
            } else if (!IsBlank(c)) {
                // The first character that is not blank belongs to the key, even if it is an =
                // sign.
                key.Clear();
                key.Append(c);
                trailing = 0;
                state = State::Key;
            }
            break;
        case State::Comment:
            if (IsLineEnd(c)) state = State::Line;
            break;
        case State::Section:
            // A line end closes the header as well, so "[abc" names the same section as "[abc]".
            // Blanks inside are part of the name, and text after the bracket is read like a new
            // line.
            if (c == u']' || IsLineEnd(c)) {
                curSection = GetSection(p, section.Str());
                state = State::Line;
            } else {
                section.Append(c);
            }
            break;
        case State::Key:
            if (commentStart || IsLineEnd(c)) {
                endKey();
                state = commentStart ? State::Comment : State::Line;
            } else if (c == u'=') {
                endKey();
                value.Clear();
                index = 0;
                state = State::Value;
            } else {
                key.Append(c);
                trailing = IsBlank(c) ? trailing + 1 : 0;
            }
            break;
        case State::Value:
            // Quotes only toggle and are not stored, so they may cover just part of a value: a" ,
            // "b reads as a , b.
            if (c == u'"') {
                quoted = !quoted;
            } else if (quoted) {
                // A quoted line break of carriage return and line feed is stored as the line feed
                // alone.
                if (c != u'\r') {
                    value.Append(c);
                    // Quoted blanks belong to the value; the reset keeps endValue from cutting
                    // them off.
                    trailing = 0;
                }
            } else if (commentStart || IsLineEnd(c)) {
                // Nothing gathered means no slot: k=1, has one slot and k= has none.
                if (!value.IsEmpty()) endValue();
                state = commentStart ? State::Comment : State::Line;
            } else if (c == u',') {
                endValue();
            } else if (IsBlank(c)) {
                // Blanks ahead of the value are skipped. Later ones are stored first and counted,
                // since only the next character tells whether they are inner or trailing.
                if (!value.IsEmpty()) {
                    value.Append(c);
                    ++trailing;
                }
            } else {
                value.Append(c);
                trailing = 0;
            }
            break;
        }
    }
    // The last line may lack a line end, so its key or value is finished here, also when a quote
    // is still open. A section header that was not closed is dropped.
    if (state == State::Key) {
        endKey();
    } else if (state == State::Value && !value.IsEmpty()) {
        endValue();
    }
}

// Parses the files loaded since the last operation, in loading order.
void FlushPending(CProfile* p) {
    if (p->m_pending.IsEmpty()) return;
    // Taken first: a parse never loads, but the array must not be walked while it could change.
    Array<HFile> pending(std::move(p->m_pending));
    for (HFile f : pending) {
        u32 size = 0;
        const u8* data = static_cast<const u8*>(FileReadData(f, &size));
        // The raw bytes decide: a file without its own mark is refused by the parser rather than
        // read as 8-bit text. An odd last byte is no character and is dropped.
        if (size > 0) {
            const u32 units = size / 2;
            // Text with the high byte first starts with FE FF. Its pairs are swapped while
            // copying, so ParseText sees the same mark in both byte orders.
            const bool swapped = size >= 2 && data[0] == 0xFE && data[1] == 0xFF;
            Array<char16_t> text;
            text.SetCount(units == 0 ? 1 : units);
            // One byte still becomes one character, so that ParseText logs the file as invalid
            // instead of passing over it as empty.
            if (units == 0) {
                text[0] = char16_t(data[0]);  // one byte: certainly no mark
            } else {
                char16_t* out = text.Data();
                for (u32 i = 0; i < units; ++i) {
                    const u8* b = data + 2 * i;
                    out[i] = swapped ? char16_t(b[0] << 8 | b[1]) : char16_t(LeRead16(b));
                }
            }
            // The characters are copied by now, so the file's data can go before the parse starts
            // to allocate.
            FileFreeData(f, data);
            ParseText(p, text.Data(), text.Count());
        } else {
            FileFreeData(f, data);
        }
        HandleClose(f);
    }
}

// The way in for calls that use the tables. Setters need the flush as much as getters: without it,
// a file loaded before a set would be parsed after it and overwrite the new value.
CProfile* GetFlushed(HProfile profile) {
    CProfile* p = GetProfile(profile);
    FlushPending(p);
    return p;
}

// The slot's text, or null when the section, key or slot is missing.
const char16_t* FindValue(CProfile* p, const char16_t* section, const char16_t* key, u32 index) {
    ProfileSection* s = FindSection(p, section);
    if (!s) return nullptr;
    ProfileKey* k = FindKey(s, key);
    if (!k || index >= k->slots.Count()) return nullptr;
    return k->slots[index];
}

// Logs what a typed read made of the value; false when nothing parsed (the default is taken).
bool ReportValue(const char16_t* section, const char16_t* key, const char16_t* value, const char16_t* end,
                 const char16_t* typeWord) {
    // ScanDecimal returns its argument when it finds no number, and the integer getters preset end
    // to the start of the text, so equality means that nothing was read.
    if (end == value) {
        LogPrint(2, u"The profile string [%s]:%s:'%s' is not a valid %s.", section, key, value, typeWord);
        return false;
    }
    // Trailing text is logged but does not reject the number: the float text 1.5x still gives 1.5.
    for (const char16_t* c = end; *c; ++c) {
        if (!IsTrailingSpace(*c)) {
            LogPrint(1, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.", section,
                     key, value);
            break;
        }
    }
    return true;
}

// The end of a decimal number (sign, digits, fraction, exponent) after leading white space, or
// `str` when there is none. Hexadecimal, infinity and NaN forms are not numbers here.
const char16_t* ScanDecimal(const char16_t* str) {
    const char16_t* p = str;
    while (IsTrailingSpace(*p)) ++p;
    if (*p == u'+' || *p == u'-') ++p;
    const char16_t* digits = p;
    while (*p >= u'0' && *p <= u'9') ++p;
    bool any = p != digits;
    // Digits on one side of the point are enough: 5. and .5 are numbers, a lone point is not.
    if (*p == u'.') {
        const char16_t* fraction = ++p;
        while (*p >= u'0' && *p <= u'9') ++p;
        any = any || p != fraction;
    }
    if (!any) return str;
    if (*p == u'e' || *p == u'E') {
        // The exponent counts only if it has a digit. For 2e+ the end stays behind the 2, and e+
        // is left over as trailing text.
        const char16_t* q = p + 1;
        if (*q == u'+' || *q == u'-') ++q;
        const char16_t* exponent = q;
        while (*q >= u'0' && *q <= u'9') ++q;
        if (q != exponent) p = q;
    }
    return p;
}

// ---- Saving ----

class ByteOut {
public:
    explicit ByteOut(u32 reserveChars) { m_bytes.Reserve(reserveChars * 2); }
    void Put(char16_t c) {
        const u32 at = m_bytes.Count();
        m_bytes.SetCount(at + 2);
        LeWrite16(m_bytes.Data() + at, c);
    }
    void Put(const char16_t* s) {
        for (; *s; ++s) Put(*s);
    }
    void LineEnd() {
        Put(u'\r');
        Put(u'\n');
    }
    const u8* Data() const { return m_bytes.Data(); }
    u32 Size() const { return m_bytes.Count(); }

private:
    Array<u8> m_bytes;
};

// Whether a value written bare would read back otherwise: it has a comma, a line end, a blank at
// either end or a comment start inside.
bool NeedsQuotes(const char16_t* v, u32 length) {
    // Quotes would not save an empty value, as the parser drops it at a line end with or without
    // them. Serialize adds a comma instead.
    if (length == 0) return false;
    if (IsBlank(v[0]) || IsBlank(v[length - 1])) return true;
    for (u32 i = 0; i < length; ++i) {
        if (v[i] == u',' || IsLineEnd(v[i])) return true;
        // A semicolon at the very start needs no quotes: the = or comma written before it is no
        // blank, so it cannot open a comment.
        if (v[i] == u';' && i > 0 && IsBlank(v[i - 1])) return true;
    }
    return false;
}

// Writes one value; returns whether what reads back is empty. A double quote cannot be written (the
// parser only toggles on it), so it is left out: an odd count would swallow the lines after it.
bool PutValue(ByteOut* out, const char16_t* value) {
    const char16_t* v = value ? value : s_emptyValue;
    Array<char16_t> stripped;
    u32 length = StrLen(v);
    if (StrChr(v, u'"', length)) {
        for (const char16_t* c = v; *c; ++c)
            if (*c != u'"') stripped.Push(*c);
        // Counted before the terminator is pushed, so it stays the text length that NeedsQuotes
        // expects.
        length = stripped.Count();
        stripped.Push(0);
        v = stripped.Data();
    }
    // Decided on the stripped text, because dropping a quote can expose a blank: a value of a,
    // blank, quote becomes "a " and now needs quoting.
    const bool quote = NeedsQuotes(v, length);
    if (quote) out->Put(u'"');
    out->Put(v);
    if (quote) out->Put(u'"');
    return length == 0;
}

// Writes what the tables hold, in table order. Comments of loaded files are not stored, so a saved
// file has none.
void Serialize(CProfile* p, ByteOut* out) {
    // ParseText refuses text that does not begin with the mark.
    out->Put(BOM);
    for (void* se = HashFirst(&p->m_sections); se; se = HashNext(&p->m_sections, se)) {
        auto* s = static_cast<ProfileSection*>(se);
        out->Put(u'[');
        out->Put(s->name);
        out->Put(u']');
        out->LineEnd();
        for (void* ke = HashFirst(&s->keys); ke; ke = HashNext(&s->keys, ke)) {
            auto* k = static_cast<ProfileKey*>(ke);
            out->Put(k->name);
            out->Put(u'=');
            // Tells whether the last slot reads back empty. Slots 1 and empty are written as k=1,,
            // and give two slots again; a key without slots is written as k= and gets none.
            bool lastEmpty = false;
            for (u32 i = 0; i < k->slots.Count(); ++i) {
                if (i) out->Put(u',');
                lastEmpty = PutValue(out, k->slots[i]);
            }
            // An empty last value is kept by a comma after it: at a line end it would be dropped.
            if (lastEmpty) out->Put(u',');
            out->LineEnd();
        }
        out->LineEnd();
    }
}

}  // namespace

HProfile ProfileCreate() {
    return HandleCreate(new CProfile, "HProfile", PROFILE_HANDLE_KEY);
}

// Opens and queues the file, which stays open until the next flush. The result is 0 when it cannot
// be opened; unusable content shows up later, as a log line.
int ProfileLoad(HProfile profile, const char16_t* path) {
    CProfile* p = GetProfile(profile);
    ASSERT(path);
    if (!p || !path) return 0;
    u32 error = 0;
    HFile f = FileOpen(path, FILE_READ | FILE_READ_ONLY, &error);
    if (!f) return 0;
    p->m_pending.Push(f);
    return 1;
}

int ProfileSave(HProfile profile, const char16_t* path) {
    // The flush reads and closes the queued files before the target is opened for writing; the
    // target may be one of them.
    CProfile* p = GetFlushed(profile);
    ASSERT(path);
    if (!p || !path) return 0;
    u32 error = 0;
    HFile f = FileOpen(path, FILE_WRITE | FILE_RESIZE, &error);
    if (!f) return 0;
    ByteOut out(65536);
    Serialize(p, &out);
    FileWrite(f, out.Data(), out.Size());
    HandleClose(f);
    return 1;
}

// The text must begin with the mark, as a file does, and count includes it. Queued files are
// parsed first, so this text wins over them.
void ProfileParseText(HProfile profile, const char16_t* text, u32 count) {
    CProfile* p = GetFlushed(profile);
    ASSERT(text || count == 0);
    ParseText(p, text, count);
}

const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key,
                                 const char16_t* defaultValue, u32 index) {
    CProfile* p = GetFlushed(profile);
    ASSERT(section && key);
    if (!section || !key) return nullptr;
    const char16_t* v = FindValue(p, section, key, index);
    // An empty slot gives the default, like a missing one. Otherwise the caller gets the slot's
    // own text, not a copy.
    return v && v[0] ? v : defaultValue;
}

i32 ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, i32 defaultValue, u32 index) {
    CProfile* p = GetFlushed(profile);
    ASSERT(section && key);
    if (!section || !key) return 0;
    const char16_t* v = FindValue(p, section, key, index);
    if (!v) return defaultValue;
    const char16_t* end = v;
    const i32 n = StrToInt(v, &end);
    return ReportValue(section, key, v, end, u"integer") ? n : defaultValue;
}

u32 ProfileGetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, u32 defaultValue,
                       u32 index) {
    CProfile* p = GetFlushed(profile);
    ASSERT(section && key);
    if (!section || !key) return 0;
    const char16_t* v = FindValue(p, section, key, index);
    if (!v) return defaultValue;
    const char16_t* end = v;
    const u32 n = StrToUnsigned(v, &end, 0);
    return ReportValue(section, key, v, end, u"unsigned integer") ? n : defaultValue;
}

float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float defaultValue,
                      u32 index) {
    CProfile* p = GetFlushed(profile);
    ASSERT(section && key);
    if (!section || !key) return 0.0f;
    const char16_t* v = FindValue(p, section, key, index);
    if (!v) return defaultValue;
    const char16_t* end = ScanDecimal(v);
    if (!ReportValue(section, key, v, end, u"float")) return defaultValue;
    // Only the scanned text goes to the converter, so that it cannot read further forms.
    Array<char16_t> number;
    // For 1.5x, end - v is 3, and the 0 pushed next closes the text 1.5.
    number.Append(v, u32(end - v));
    number.Push(0);
    return static_cast<float>(StrToFloat(number.Data(), nullptr));
}

void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* value,
                      u32 index) {
    CProfile* p = GetFlushed(profile);
    ASSERT(section && key && value);
    ASSERT(index < PROFILE_INDEX_LIMIT);
    if (!section || !key || !value) return;
    // Creates the section and the key if they are missing.
    StoreValue(GetKey(p, GetSection(p, section), key), index, value, StrLen(value));
}

void ProfileSetUnsigned(HProfile profile, const char16_t* section, const char16_t* key, u32 value, u32 index) {
    char16_t text[PROFILE_FORMAT_CHARS];
    StrPrintf(text, PROFILE_FORMAT_CHARS, u"%u", value);
    ProfileSetString(profile, section, key, text, index);
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section) {
    CProfile* p = GetFlushed(profile);
    ASSERT(section);
    if (!section) return nullptr;
    ProfileSection* s = FindSection(p, section);
    // A missing section still gives an enumerator. Its m_current is null, so the first step
    // returns null before m_section is used.
    auto* first = s ? static_cast<ProfileKey*>(HashFirst(&s->keys)) : nullptr;
    return HandleCreate(new ProfileKeyEnum(p, s, first), "HProfKeyEnum", PROFILE_KEY_ENUM_HANDLE_KEY);
}

const char16_t* ProfileKeyEnumNext(HProfKeyEnum keyEnum) {
    auto* e = HandleGet<ProfileKeyEnum>(keyEnum, PROFILE_KEY_ENUM_HANDLE_KEY);
    ASSERT(e);
    if (!e || !e->m_current) return nullptr;
    // Flushing can add keys but removes none, so m_current stays valid and HashNext sees the new
    // ones. Once m_current is null the enumeration is over, whatever is loaded later.
    FlushPending(e->m_profile);
    const char16_t* name = e->m_current->name;
    e->m_current = static_cast<ProfileKey*>(HashNext(&e->m_section->keys, e->m_current));
    return name;
}

HProfSectionEnum ProfileEnumSections(HProfile profile) {
    CProfile* p = GetFlushed(profile);
    auto* first = static_cast<ProfileSection*>(HashFirst(&p->m_sections));
    return HandleCreate(new ProfileSectionEnum(p, first), "HProfSectionEnum", PROFILE_SECTION_ENUM_HANDLE_KEY);
}

const char16_t* ProfileSectionEnumNext(HProfSectionEnum sectionEnum) {
    auto* e = HandleGet<ProfileSectionEnum>(sectionEnum, PROFILE_SECTION_ENUM_HANDLE_KEY);
    ASSERT(e);
    if (!e || !e->m_current) return nullptr;
    FlushPending(e->m_profile);
    // The name belongs to the section, so the returned pointer lasts as long as the profile.
    const char16_t* name = e->m_current->name;
    e->m_current = static_cast<ProfileSection*>(HashNext(&e->m_profile->m_sections, e->m_current));
    return name;
}
