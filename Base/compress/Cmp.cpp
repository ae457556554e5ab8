// Compressed streams: the decoder, the compressor and their Huffman tables.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "Base/compress/CmpApi.h"
#include "Base/compress/CmpHuff.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

constexpr u32 MAIN_SYMBOLS_PLAIN = 285;
constexpr u32 MAIN_SYMBOLS_DICT = 314;
constexpr u32 DIST_SYMBOLS = 32;
constexpr u32 POS_SYMBOLS = 124;
constexpr u32 MAX_SYMBOLS = MAIN_SYMBOLS_DICT;
constexpr u32 LENGTH_CODES = 29;
constexpr u32 LOCAL_DIST_CODES = 30;
constexpr u32 BLOCK_UNIT = 4096;

constexpr u8 LEN_BASE[LENGTH_CODES] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
                                       28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
constexpr u8 LEN_EXTRA[LENGTH_CODES] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance and position magnitudes share one code rule: m < 4 is itself, above that
// base (2 + (m & 1)) << ((m >> 1) - 1) with (m >> 1) - 1 extra bits.
constexpr u32 MAGNITUDE_CODES = POS_SYMBOLS / 2;
struct MagnitudeTable {
    u32 base[MAGNITUDE_CODES];
    u8 extra[MAGNITUDE_CODES];
    constexpr MagnitudeTable() : base(), extra() {
        for (u32 m = 0; m < MAGNITUDE_CODES; ++m) {
            extra[m] = static_cast<u8>(m < 4 ? 0 : (m >> 1) - 1);
            base[m] = m < 4 ? m : (2u + (m & 1)) << ((m >> 1) - 1);
        }
    }
};
constexpr MagnitudeTable MAGNITUDE;
inline u32 DistExtra(u32 m) {
    return MAGNITUDE.extra[m];
}
inline u32 DistBase(u32 m) {
    return MAGNITUDE.base[m];
}
inline u32 DistCode(u32 magnitude) {
    if (magnitude < 4) return magnitude;
    u32 h = 31 - static_cast<u32>(__builtin_clz(magnitude));
    return 2 * h + ((magnitude >> (h - 1)) & 1);
}

// Lengths of the fixed run-byte code, listed per length; the remaining values get 16 bits.
constexpr u8 RUN_LEN3[] = {8, 9, 10};
constexpr u8 RUN_LEN4[] = {0, 7, 11, 12};
constexpr u8 RUN_LEN5[] = {6, 41, 42, 224};
constexpr u8 RUN_LEN6[] = {4, 5, 32, 40, 43, 44, 64, 74};
constexpr u8 RUN_LEN7[] = {3, 13, 37, 38, 39, 72, 73};
constexpr u8 RUN_LEN8[] = {36, 71, 75, 76, 105, 106};
constexpr u8 RUN_LEN9[] = {35, 70, 96, 99, 103, 104, 136, 137, 160, 232};
constexpr u8 RUN_LEN10[] = {1, 2, 45, 67, 68, 69, 101, 102, 128, 135, 138, 168, 169, 192, 201, 233};
constexpr u8 RUN_LEN11[] = {14, 77, 100, 107, 108, 132, 133, 139, 164, 165, 170, 200, 229};
constexpr u8 RUN_LEN12[] = {131, 134, 166, 167, 199, 202, 231};
constexpr u8 RUN_LEN13[] = {34, 46, 140, 196, 228, 230};
constexpr u8 RUN_LEN14[] = {78, 109, 198, 236};
constexpr u8 RUN_LEN15[] = {15, 16, 17, 141, 171, 172, 204, 234};

struct RunByteLengths {
    u8 len[256];
    constexpr RunByteLengths() : len() {
        for (u32 i = 0; i < 256; ++i) len[i] = 16;
        Set(RUN_LEN3, sizeof(RUN_LEN3), 3);
        Set(RUN_LEN4, sizeof(RUN_LEN4), 4);
        Set(RUN_LEN5, sizeof(RUN_LEN5), 5);
        Set(RUN_LEN6, sizeof(RUN_LEN6), 6);
        Set(RUN_LEN7, sizeof(RUN_LEN7), 7);
        Set(RUN_LEN8, sizeof(RUN_LEN8), 8);
        Set(RUN_LEN9, sizeof(RUN_LEN9), 9);
        Set(RUN_LEN10, sizeof(RUN_LEN10), 10);
        Set(RUN_LEN11, sizeof(RUN_LEN11), 11);
        Set(RUN_LEN12, sizeof(RUN_LEN12), 12);
        Set(RUN_LEN13, sizeof(RUN_LEN13), 13);
        Set(RUN_LEN14, sizeof(RUN_LEN14), 14);
        Set(RUN_LEN15, sizeof(RUN_LEN15), 15);
    }
    constexpr void Set(const u8* values, u32 n, u8 length) {
        for (u32 i = 0; i < n; ++i) len[values[i]] = length;
    }
};
constexpr RunByteLengths RUN_BYTE_LENGTHS;

void LogCorrupt() {
    LogPrintA(2, "CmpDecompress(): corrupt data");
}

bool Overlaps(const void* a, u64 aSize, const void* b, u64 bSize) {
    if (!aSize || !bSize) return false;
    uptr pa = reinterpret_cast<uptr>(a), pb = reinterpret_cast<uptr>(b);
    return pa < pb + bSize && pb < pa + aSize;
}

// ---------------------------------------------------------------------------------------------
// Decoder

// Input bits: 32-bit little-endian words, most significant bit first, in a 64-bit window whose
// valid bits are left aligned. Past the last whole word the window fills with zero bits.
struct BitSource {
    const u8* p;
    const u8* end;
    u64 win = 0;
    u32 n = 0;

    // Leaves at least 32 valid bits. The unchecked form needs 4 readable bytes at p; it ORs the
    // next word in whether or not it is taken, which is harmless: those are the bits that follow.
    template <bool CHECKED>
    inline void Refill() {
        u32 w;
        if constexpr (CHECKED) {
            if (n >= 32) return;
            if (p == end) {
                n += 32;  // zero bits
                return;
            }
        }
        w = LeRead32(p);
        u32 take = n < 32;
        win |= (static_cast<u64>(w) << 32) >> n;
        p += take * 4;
        n += take * 32;
    }
    inline void Refill() { Refill<true>(); }
    // k <= 32 and k <= n.
    inline u32 Get(u32 k) {
        u32 v = static_cast<u32>((win >> 32) >> (32 - k));
        win <<= k;
        n -= k;
        return v;
    }
    inline u32 Peek(u32 k) const { return static_cast<u32>((win >> 32) >> (32 - k)); }
    inline void Skip(u32 k) {
        win <<= k;
        n -= k;
    }
};

// First-level index bits: the main table's, and the distance and position tables', whose
// alphabets are small (a smaller table is cheaper to build for every block).
constexpr u32 FAST_BITS = 10;
constexpr u32 SMALL_FAST_BITS = 8;

// Table entries: value << 16 | extra bits << 9 | kind << 6 | code length + extra bits. A literal's
// value is its byte (a pair of literals whose codes fit the first level together: first | second
// << 8), a length's its base plus the minimum, a distance's its base; a position symbol keeps the
// symbol itself. The low six bits are the whole shift of a symbol with its extra bits, so one shift
// takes both. Codes longer than FAST_BITS leave a SLOW entry and take the canonical search.
enum : u32 { KIND_SLOW = 0, KIND_LITERAL = 1, KIND_LOCAL_LEN = 2, KIND_DICT_LEN = 3, KIND_BAD = 4, KIND_LITERAL2 = 5 };
constexpr u32 EntryKind(u32 e) {
    return (e >> 6) & 7;
}
constexpr u32 EntryExtra(u32 e) {
    return (e >> 9) & 31;
}
constexpr u32 EntryTotal(u32 e) {
    return e & 63;
}
constexpr u32 EntryLength(u32 e) {
    return EntryTotal(e) - EntryExtra(e);
}
constexpr u32 EntryValue(u32 e) {
    return e >> 16;
}
// LITERAL and LITERAL2 alone have kind & 3 == 1; bit 2 of the kind then counts the second byte.
constexpr bool EntryIsLiteral(u32 e) {
    return ((e >> 6) & 3) == 1;
}
constexpr u32 EntryLiteralCount(u32 e) {
    return 1 + ((e >> 8) & 1);
}
// Without the code length, which the table adds.
constexpr u32 MakeEntry(u32 value, u32 extra, u32 kind) {
    return value << 16 | extra << 9 | kind << 6 | extra;
}

// Canonical decoding of the complemented window: the stream's codes are the complements of
// canonical codes, so inverting the next 32 bits gives a canonical code.
template <u32 BITS>
struct HuffDecoder {
    static constexpr u32 FAST_BITS = BITS;
    u32 fast[1u << FAST_BITS];
    u32 pair[1u << FAST_BITS];  // fast, with two literals per entry where both codes fit
    u64 limit[CMP_MAX_CODE_LENGTH + 2];
    u32 first[CMP_MAX_CODE_LENGTH + 2];
    u32 offset[CMP_MAX_CODE_LENGTH + 2];
    u32 entry[MAX_SYMBOLS > 256 ? MAX_SYMBOLS : 256];  // per symbol, without the length
    u16 sorted[MAX_SYMBOLS > 256 ? MAX_SYMBOLS : 256];

    void Fill(u32 e) {
        for (u32& f : fast) f = e;
        for (u32& f : pair) f = e;
    }

    void BuildPairs() {
        constexpr u32 MASK = (1u << FAST_BITS) - 1;
        for (u32 i = 0; i <= MASK; ++i) {
            u32 e = fast[i];
            pair[i] = e;
            if (EntryKind(e) != KIND_LITERAL) continue;
            u32 l1 = EntryLength(e);
            u32 e2 = fast[(i << l1) & MASK];
            u32 l2 = EntryLength(e2);
            if (EntryKind(e2) == KIND_LITERAL && l1 + l2 <= FAST_BITS)
                pair[i] = MakeEntry(EntryValue(e) | EntryValue(e2) << 8, 0, KIND_LITERAL2) | (l1 + l2);
        }
    }

    // entryOf maps a symbol to its entry. Returns false for over-subscribed or incomplete codes.
    // An empty table decodes every symbol as bad; a single code of length 0 reads no bit.
    template <class EntryOf>
    bool Build(const u8* lengths, u32 n, EntryOf entryOf) {
        if (n == 0) {
            Fill(MakeEntry(0, 0, KIND_BAD));
            return true;
        }
        u32 count[CMP_MAX_CODE_LENGTH + 1] = {};
        u32 used = 0;
        for (u32 s = 0; s < n; ++s) {
            if (lengths[s]) {
                ++count[lengths[s]];
                ++used;
            }
        }
        if (n == 1 || !used) {
            Fill(entryOf(n == 1 ? 0 : n - 1));
            return true;
        }
        u64 kraft = 0;
        for (u32 l = 1; l <= CMP_MAX_CODE_LENGTH; ++l)
            kraft += static_cast<u64>(count[l]) << (CMP_MAX_CODE_LENGTH - l);
        if (kraft != (1ull << CMP_MAX_CODE_LENGTH)) return false;
        u64 code = 0;
        u32 index = 0;
        u32 next[CMP_MAX_CODE_LENGTH + 1];
        for (u32 l = 1; l <= CMP_MAX_CODE_LENGTH; ++l) {
            first[l] = static_cast<u32>(code);
            offset[l] = index;
            next[l] = index;
            limit[l] = (code + count[l]) << (32 - l);
            index += count[l];
            code = (code + count[l]) << 1;
        }
        for (u32 s = 0; s < n; ++s) {
            if (lengths[s]) {
                sorted[next[lengths[s]]++] = static_cast<u16>(s);
                entry[s] = entryOf(s);
            }
        }
        std::memset(fast, 0, sizeof(fast));  // KIND_SLOW
        for (u32 l = 1; l <= FAST_BITS; ++l) {
            for (u32 j = 0; j < count[l]; ++j) {
                u32 sym = sorted[offset[l] + j];
                u32 start = (first[l] + j) << (FAST_BITS - l);
                u32 span = 1u << (FAST_BITS - l);
                u32 e = entry[sym] + l;
                for (u32 k = 0; k < span; ++k) fast[start + k] = e;
            }
        }
        return true;
    }

    // The entry of a code longer than the first level, from the complement of the next 32 bits (of
    // which at least 31 are valid).
    u32 LookupSlow(u32 t) const {
        u32 l = FAST_BITS + 1;
        while (t >= limit[l]) ++l;  // a complete code ends the search by length 31
        return entry[sorted[offset[l] + ((t >> (32 - l)) - first[l])]] + l;
    }
    // The entry of the next code, with its length; needs at least 31 valid bits.
    inline u32 Lookup(u64 win) const {
        u32 e = fast[static_cast<u32>(~win >> (64 - FAST_BITS))];
        if (EntryKind(e) != KIND_SLOW) [[likely]]
            return e;
        return LookupSlow(~static_cast<u32>(win >> 32));
    }
};

// Takes the next code of a table: afterwards at least 32 - FAST_BITS bits remain valid (a long
// code refills).
template <bool CHECKED, u32 BITS>
inline u32 TakeCode(const u32* fast, const HuffDecoder<BITS>& table, BitSource& bs) {
    u32 e = fast[static_cast<u32>(~bs.win >> (64 - BITS))];
    if (EntryKind(e) != KIND_SLOW) [[likely]] {
        bs.Skip(EntryLength(e));
        return e;
    }
    e = table.LookupSlow(~static_cast<u32>(bs.win >> 32));
    bs.Skip(EntryLength(e));
    bs.Refill<CHECKED>();
    return e;
}

using MainDecoder = HuffDecoder<FAST_BITS>;
using SmallDecoder = HuffDecoder<SMALL_FAST_BITS>;

MainDecoder* BuildRunByteDecoder() {
    static MainDecoder d;
    bool ok = d.Build(RUN_BYTE_LENGTHS.len, 256, [](u32 s) { return MakeEntry(s, 0, KIND_LITERAL); });
    ASSERT(ok);
    return &d;
}

const MainDecoder& RunByteDecoder() {
    static const MainDecoder* s_decoder = BuildRunByteDecoder();
    return *s_decoder;
}

// Which entries a table's symbols get.
enum class TableRole { MAIN_PLAIN, MAIN_DICT, DIST, POS };

template <u32 BITS>
bool ReadTable(BitSource& bs, TableRole role, u32 p1, u32 p2, HuffDecoder<BITS>* table) {
    static constexpr u32 ALPHABET[] = {MAIN_SYMBOLS_PLAIN, MAIN_SYMBOLS_DICT, DIST_SYMBOLS, POS_SYMBOLS};
    const MainDecoder& runs = RunByteDecoder();
    u8 lengths[MAX_SYMBOLS];
    bs.Refill();
    u32 n = bs.Get(16);
    if (n > ALPHABET[static_cast<u32>(role)]) return false;
    i32 s = static_cast<i32>(n) - 1;
    while (s >= 0) {
        bs.Refill();
        u32 e = runs.Lookup(bs.win);
        bs.Skip(EntryLength(e));
        u32 g = EntryValue(e);
        u32 run = (g >> 5) + 1;
        if (static_cast<i32>(run) > s + 1) return false;
        u8 len = static_cast<u8>(g & 31);
        for (u32 i = 0; i < run; ++i) lengths[s--] = len;
    }
    switch (role) {
        case TableRole::MAIN_PLAIN:
        case TableRole::MAIN_DICT: {
            bool ok = table->Build(lengths, n, [&](u32 s) {
                if (s < 256) return MakeEntry(s, 0, KIND_LITERAL);
                u32 lc = s - 256;
                if (lc < LENGTH_CODES) return MakeEntry(LEN_BASE[lc] + p1 + 1, LEN_EXTRA[lc], KIND_LOCAL_LEN);
                lc -= LENGTH_CODES;
                if (role == TableRole::MAIN_DICT && lc < LENGTH_CODES)
                    return MakeEntry(LEN_BASE[lc] + p2 + 1, LEN_EXTRA[lc], KIND_DICT_LEN);
                return MakeEntry(0, 0, KIND_BAD);
            });
            if (ok && n > 1) table->BuildPairs();
            return ok;
        }
        case TableRole::DIST:
            return table->Build(lengths, n, [](u32 s) {
                return s < LOCAL_DIST_CODES ? MakeEntry(DistBase(s), DistExtra(s), KIND_LITERAL)
                                            : MakeEntry(0, 0, KIND_BAD);
            });
        case TableRole::POS:
            return table->Build(lengths, n, [](u32 s) { return MakeEntry(s, DistExtra(s >> 1), KIND_LITERAL); });
    }
    return false;
}

struct DecodeState {
    u8* begin;
    u8* op;
    u8* end;
    const u8* dict;
    u32 dictSize;
    u32 p1, p2;
    i64 predicted = 0;  // P
    i64 previous = 0;   // Q
};

// Copies len bytes from back bytes behind op (back <= op - begin, len <= end - op); overlapping
// copies repeat the pattern.
inline void CopyLocal(u8* op, u8* end, u32 back, u32 len) {
    const u8* from = op - back;
    if (static_cast<size_t>(end - op) >= static_cast<size_t>(len) + 16) [[likely]] {
        if (back >= 16) {
            u8* stop = op + len;
            do {
                std::memcpy(op, from, 16);
                op += 16;
                from += 16;
            } while (op < stop);
            return;
        }
        if (back >= 8) {
            u8* stop = op + len;
            do {
                std::memcpy(op, from, 8);
                op += 8;
                from += 8;
            } while (op < stop);
            return;
        }
        if (back == 1) {  // inline, as a call would cost the caller its registers
            u64 fill = 0x0101010101010101ull * op[-1];
            u8* stop = op + len;
            do {
                std::memcpy(op, &fill, 8);
                op += 8;
            } while (op < stop);
            return;
        }
    }
    if (back == 1) {
        std::memset(op, op[-1], len);
        return;
    }
    // The pattern doubles with every copy, so each copy reads only bytes already written.
    while (len) {
        u32 c = len < back ? len : back;
        std::memcpy(op, op - back, c);
        op += c;
        len -= c;
        back += c;
    }
}

struct DecodeTables {
    MainDecoder main;
    SmallDecoder dist, pos;
};

// The fast loop's bits: the complement of the stream's bits in a 64-bit window, valid bits left
// aligned and zero below them, so that the top bits index the tables as they stand and a symbol
// with its extra bits leaves in one shift.
struct FastBits {
    const u8* p;
    u64 cw;
    u32 n;

    explicit FastBits(const BitSource& bs) : p(bs.p), cw(~bs.win & (bs.n ? ~0ull << (64 - bs.n) : 0)), n(bs.n) {}
    void Store(BitSource& bs) const {
        bs.p = p;
        bs.win = ~cw & (n ? ~0ull << (64 - n) : 0);
        bs.n = n;
    }
    // Leaves at least 32 valid bits; reads 4 bytes at p whether or not it takes them.
    inline void Refill() {
        u32 w = LeRead32(p);
        cw |= (static_cast<u64>(~w) << 32) >> n;
        p += 4 - ((n >> 3) & 4);
        n |= 32;  // n < 64: adds 32 exactly when below 32
    }
    inline void Skip(u32 k) {
        cw <<= k;
        n -= k;
    }
    // Takes total <= min(n, 32) bits, of which the last extra are returned.
    inline u32 Take(u32 total, u32 extra) {
        u32 v = static_cast<u32>((~cw >> 32) >> (32 - total)) & ((1u << extra) - 1);
        Skip(total);
        return v;
    }
    // The extra bits of a symbol whose entry e came from a table; n >= 32 before. A long code's
    // extra bits may not fit with it, so it refills between the two.
    template <u32 BITS>
    inline u32 TakeSymbol(u32 e, const HuffDecoder<BITS>& table, u32& entry) {
        if (EntryKind(e) != KIND_SLOW) [[likely]] {
            entry = e;
            return Take(EntryTotal(e), EntryExtra(e));
        }
        e = table.LookupSlow(static_cast<u32>(cw >> 32));
        entry = e;
        Skip(EntryLength(e));
        Refill();
        return Take(EntryExtra(e), EntryExtra(e));
    }
};

// A dictionary match of len bytes whose position symbol is v and whose offset magnitude was read;
// false when it reaches outside the dictionary or the output.
inline bool DictMatch(DecodeState& st, u8*& op, u8* end, i64& predicted, u32 len, u32 v, i64 magnitude) {
    i64 pos = predicted + ((v & 1) ? -magnitude : magnitude);
    if (pos < 0 || pos + len > st.dictSize || len > static_cast<size_t>(end - op)) return false;
    std::memcpy(op, st.dict + pos, len);
    op += len;
    i64 delta = pos - st.previous;
    if (delta < 0) delta = -delta;
    predicted = delta <= static_cast<i64>(st.p2) + 256 ? pos + len : predicted + len;
    st.previous = pos;
    return true;
}

// Decodes symbols of one block while plenty of input and output remain; false on corrupt data.
// A symbol reads at most five words, so the loop stops 32 input bytes before the end; each round
// takes up to three literal pairs, so it stops 6 symbols or bytes before the block's or output's
// end. The checked loop finishes the block.
// Out of line, so that its state stays in registers.
// Three literal entries must fit the 32 bits that a refill leaves.
static_assert(3 * FAST_BITS <= 32);

template <bool DICT>
__attribute__((noinline)) bool DecodeFast(BitSource& source, DecodeState& st, const DecodeTables& t, u32& countRef) {
    FastBits bs(source);
    u8* op = st.op;
    u8* const begin = st.begin;
    u8* const end = st.end;
    i64 predicted = st.predicted;
    u32 count = countRef;
    const u8* const fastEnd = source.end - std::min<ptrdiff_t>(source.end - source.p, 32);
    // The tables are reached from one base register (local pointers to each cost spills).
    const MainDecoder& mainTable = t.main;
    const SmallDecoder& distTable = t.dist;
    const SmallDecoder& posTable = t.pos;
    constexpr u32 MAIN_SHIFT = 64 - FAST_BITS;
    constexpr u32 DIST_SHIFT = 64 - SMALL_FAST_BITS;
    bool ok = true;
    while (count >= 6 && end - op >= 6 && bs.p < fastEnd) {
        bs.Refill();
        u32 e = t.main.pair[bs.cw >> MAIN_SHIFT];
        // Up to three literal entries on one refill: each takes at most FAST_BITS bits.
        if (EntryIsLiteral(e)) {
            auto literal = [&](u32 lit) {
                u32 k = EntryLiteralCount(lit);
                LeWrite16(op, static_cast<u16>(EntryValue(lit)));
                op += k;
                count -= k;
                if constexpr (DICT) predicted += k;
                bs.Skip(EntryTotal(lit));
            };
            literal(e);
            e = t.main.pair[bs.cw >> MAIN_SHIFT];
            if (!EntryIsLiteral(e)) goto other;
            literal(e);
            e = t.main.pair[bs.cw >> MAIN_SHIFT];
            if (!EntryIsLiteral(e)) goto other;
            literal(e);
            continue;
        other:
            // The lookup needed only the FAST_BITS valid bits it had; the rest needs 32.
            bs.Refill();
        }
        {
            u32 extra = bs.TakeSymbol(e, mainTable, e);
            u32 kind = EntryKind(e);
            --count;
            if (kind == KIND_LITERAL) {  // a long literal code
                *op++ = static_cast<u8>(EntryValue(e));
                if constexpr (DICT) ++predicted;
                continue;
            }
            if (kind == KIND_LOCAL_LEN) {
                u32 len = EntryValue(e) + extra;
                bs.Refill();
                u32 d = t.dist.fast[bs.cw >> DIST_SHIFT];
                u32 dist = bs.TakeSymbol(d, distTable, d);
                if (EntryKind(d) != KIND_LITERAL) {
                    ok = false;
                    break;
                }
                dist += EntryValue(d);
                if (len > static_cast<size_t>(end - op) || dist >= static_cast<size_t>(op - begin)) {
                    ok = false;
                    break;
                }
                CopyLocal(op, end, dist + 1, len);
                op += len;
                if constexpr (DICT) predicted += len;
                continue;
            }
            if constexpr (DICT) {
                if (kind == KIND_DICT_LEN) {
                    u32 len = EntryValue(e) + extra;
                    bs.Refill();
                    u32 pe = posTable.fast[bs.cw >> DIST_SHIFT];
                    if (EntryKind(pe) == KIND_SLOW) pe = posTable.LookupSlow(static_cast<u32>(bs.cw >> 32));
                    if (EntryKind(pe) != KIND_LITERAL) {
                        ok = false;
                        break;
                    }
                    bs.Skip(EntryLength(pe));
                    bs.Refill();  // up to 29 extra bits
                    u32 v = EntryValue(pe);
                    i64 magnitude = static_cast<i64>(DistBase(v >> 1)) + bs.Take(EntryExtra(pe), EntryExtra(pe));
                    if (!DictMatch(st, op, end, predicted, len, v, magnitude)) {
                        ok = false;
                        break;
                    }
                    continue;
                }
            }
            ok = false;  // an empty table, or a symbol this method does not have
            break;
        }
    }
    bs.Store(source);
    st.op = op;
    st.predicted = predicted;
    countRef = count;
    return ok;
}

// Decodes the rest of a block, up to count symbols or the output's end, checking the input's end at
// every refill; false on corrupt data.
template <bool DICT>
bool DecodeSymbols(BitSource& source, DecodeState& st, const MainDecoder& mainTable,
                   const SmallDecoder& distTable, const SmallDecoder& posTable, u32& countRef) {
    constexpr bool CHECKED = true;
    // The bit state lives in locals: stores through op could otherwise alias it.
    BitSource bs = source;
    u8* op = st.op;
    u8* const begin = st.begin;
    u8* const end = st.end;
    i64 predicted = st.predicted;
    u32 count = countRef;
    const u32* const mainFast = mainTable.fast;
    const u32* const distFast = distTable.fast;
    bool ok = true;
    while (count && op != end) {
        bs.Refill<CHECKED>();
        u32 e = TakeCode<CHECKED>(mainFast, mainTable, bs);
        u32 kind = EntryKind(e);
        --count;
        if (kind == KIND_LITERAL) {
            *op++ = static_cast<u8>(EntryValue(e));
            if constexpr (DICT) ++predicted;
            continue;
        }
        if (kind == KIND_LOCAL_LEN) {
            // At least 21 bits remain: enough for 5 extra bits.
            u32 len = EntryValue(e) + bs.Get(EntryExtra(e));
            bs.Refill<CHECKED>();
            u32 d = TakeCode<CHECKED>(distFast, distTable, bs);
            if (EntryKind(d) != KIND_LITERAL) {
                ok = false;
                break;
            }
            // Up to 13 extra bits.
            u32 dist = EntryValue(d) + bs.Get(EntryExtra(d));
            if (len > static_cast<size_t>(end - op) || dist >= static_cast<size_t>(op - begin)) {
                ok = false;
                break;
            }
            CopyLocal(op, end, dist + 1, len);
            op += len;
            if constexpr (DICT) predicted += len;
            continue;
        }
        if constexpr (DICT) {
            if (kind == KIND_DICT_LEN) {
                u32 len = EntryValue(e) + bs.Get(EntryExtra(e));
                bs.Refill<CHECKED>();
                u32 pe = TakeCode<CHECKED>(posTable.fast, posTable, bs);
                if (EntryKind(pe) != KIND_LITERAL) {
                    ok = false;
                    break;
                }
                u32 v = EntryValue(pe);
                bs.Refill<CHECKED>();  // up to 29 extra bits
                i64 magnitude = static_cast<i64>(DistBase(v >> 1)) + bs.Get(EntryExtra(pe));
                if (!DictMatch(st, op, end, predicted, len, v, magnitude)) {
                    ok = false;
                    break;
                }
                continue;
            }
        }
        ok = false;  // an empty table, or a symbol this method does not have
        break;
    }
    source = bs;
    st.op = op;
    st.predicted = predicted;
    countRef = count;
    return ok;
}

template <bool DICT>
bool DecodeBlock(BitSource& bs, DecodeState& st, const DecodeTables& t, u32 count) {
    if (!DecodeFast<DICT>(bs, st, t, count)) return false;
    return DecodeSymbols<DICT>(bs, st, t.main, t.dist, t.pos, count);
}

// One set of tables is kept between calls (about 60 KB, too much for every call to allocate and
// fault in); a call that finds the slot taken by another thread allocates its own.
std::atomic<DecodeTables*> s_spareTables{nullptr};

DecodeTables* TakeTables() {
    DecodeTables* t = s_spareTables.exchange(nullptr, std::memory_order_acquire);
    return t ? t : static_cast<DecodeTables*>(MEM_ALLOC(sizeof(DecodeTables), 0));
}

void ReturnTables(DecodeTables* t) {
    DecodeTables* expected = nullptr;
    if (!s_spareTables.compare_exchange_strong(expected, t, std::memory_order_release)) MemFree(t);
}

bool DecodeStream(DecodeState& st, BitSource& bs) {
    bs.Refill();
    u32 method = bs.Get(4);
    if (method > CMP_METHOD_DICTIONARY) return false;
    st.p1 = bs.Get(4);
    st.p2 = method == CMP_METHOD_DICTIONARY ? bs.Get(4) : 0;
    DecodeTables* t = TakeTables();
    bool ok = true;
    bool dict = method == CMP_METHOD_DICTIONARY;
    // Every symbol writes at least one byte or fails, so zero bits past the input's end cannot
    // keep this loop going beyond the output's size.
    while (st.op != st.end) {
        if (!ReadTable(bs, dict ? TableRole::MAIN_DICT : TableRole::MAIN_PLAIN, st.p1, st.p2, &t->main) ||
            !ReadTable(bs, TableRole::DIST, st.p1, st.p2, &t->dist) ||
            (dict && !ReadTable(bs, TableRole::POS, st.p1, st.p2, &t->pos))) {
            ok = false;
            break;
        }
        bs.Refill();
        u32 count = (bs.Get(4) + 1) * BLOCK_UNIT;
        ok = dict ? DecodeBlock<true>(bs, st, *t, count) : DecodeBlock<false>(bs, st, *t, count);
        if (!ok) break;
    }
    ReturnTables(t);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Compressor

constexpr u32 WINDOW = 32768;
constexpr u32 WINDOW_MASK = WINDOW - 1;
// Hash heads: 2^bits of them, bits from the data's size within these limits, so that a small
// input does not clear a large table.
constexpr u32 LOCAL_HASH_BITS = 15;
constexpr u32 DICT_HASH_BITS = 18;
constexpr u32 MIN_HASH_BITS = 10;
inline u32 HashBitsFor(u32 size, u32 most) {
    u32 bits = size > 1 ? 32 - static_cast<u32>(__builtin_clz(size - 1)) : 1;
    return std::clamp(bits, MIN_HASH_BITS, most);
}
inline u32 LoadU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
constexpr u32 LOCAL_MAX = 258;
constexpr u32 DICT_MAX = 261;
// Speed limits on top of the search rules (whose own cap is 255 candidates): the walk examines at
// most 128 candidates; a held match this long is emitted without a search at the next position;
// while the held match is good the next search walks a quarter of the chain; a match this long
// ends the search.
constexpr u32 MAX_CANDIDATES = 128;
constexpr u32 LAZY_LIMIT = 16;
constexpr u32 GOOD_LENGTH = 8;
constexpr u32 NICE_LENGTH = 128;
constexpr u32 P1 = 2;
constexpr u32 P2 = 5;
constexpr u32 LOCAL_MIN = P1 + 1;
constexpr u32 DICT_MIN = P2 + 1;
constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 BLOCK_MAX_SYMBOLS = 65536;
constexpr u32 KIND_LOCAL = 1u << 16;
constexpr u32 KIND_DICT = 2u << 16;

struct LengthCodes {
    u8 code[256];
    constexpr LengthCodes() : code() {
        for (u32 c = 0; c < LENGTH_CODES; ++c) {
            u32 span = 1u << LEN_EXTRA[c];
            for (u32 v = LEN_BASE[c]; v < LEN_BASE[c] + span && v < 256; ++v) code[v] = static_cast<u8>(c);
        }
    }
};
constexpr LengthCodes LENGTH_CODE;

inline u32 MatchLength(const u8* a, const u8* b, u32 limit) {
    u32 n = 0;
    while (n + 8 <= limit) {
        u64 x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (u64 diff = x ^ y) return n + static_cast<u32>(__builtin_ctzll(diff) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

struct Match {
    u32 len = 0;
    u32 value = 0;  // distance value, or dictionary position
    bool dict = false;
};

class CCompressor {
public:
    CCompressor(u8* out, u32 outCap, const u8* src, u32 size, const u8* dict, u32 dictSize)
        : m_out(out), m_outCap(outCap), m_src(src), m_size(size), m_dict(dict), m_dictSize(dictSize) {}
    ~CCompressor() {
        MemFree(m_head);
        MemFree(m_chain);
        MemFree(m_syms);
        MemFree(m_values);
        MemFree(m_dictHead);
        MemFree(m_dictPrev);
    }

    // Returns the stream size, or 0 when it would not fit the output.
    u32 Run() {
        bool dict = m_dict != nullptr;
        m_hashShift = 32 - HashBitsFor(m_size, LOCAL_HASH_BITS);
        u32 heads = 1u << (32 - m_hashShift);
        m_head = static_cast<u32*>(MEM_ALLOC(heads * 4, 0));
        std::memset(m_head, 0xFF, heads * 4);
        // Chain links are distances back (0: none), read only for positions already entered.
        m_chain = static_cast<u16*>(MEM_ALLOC(std::min(WINDOW, m_size) * 2, 0));
        u32 symbols = std::min(BLOCK_MAX_SYMBOLS, m_size);
        m_syms = static_cast<u32*>(MEM_ALLOC(symbols * 4, 0));
        m_values = static_cast<u32*>(MEM_ALLOC(symbols * 4, 0));
        ResetBlock();
        Put(dict ? CMP_METHOD_DICTIONARY : CMP_METHOD_PLAIN, 4);
        Put(P1, 4);
        if (dict) {
            Put(P2, 4);
            IndexDictionary();
            Compress<true>();
        } else {
            Compress<false>();
        }
        if (m_syms_count) WriteBlock();
        if (m_accBits) StoreWord(static_cast<u32>(m_acc >> 32));
        return m_overflow ? 0 : m_outPos;
    }

private:
    u8* m_out;
    u32 m_outCap;
    u32 m_outPos = 0;
    u64 m_acc = 0;
    u32 m_accBits = 0;
    bool m_overflow = false;

    const u8* m_src;
    u32 m_size;
    const u8* m_dict;
    u32 m_dictSize;

    u32 m_hashShift = 0;
    u32 m_dictHashShift = 0;
    u32* m_head = nullptr;
    u16* m_chain = nullptr;
    u32* m_dictHead = nullptr;
    u32* m_dictPrev = nullptr;

    u32* m_syms = nullptr;    // literal byte, or kind | (length - minimum)
    u32* m_values = nullptr;  // distance value or signed dictionary offset
    u32 m_syms_count = 0;
    u32 m_matches = 0;
    u32 m_lastCheck = 0;
    u32 m_freqMain[MAIN_SYMBOLS_DICT];
    u32 m_freqDist[DIST_SYMBOLS];
    u32 m_freqPos[POS_SYMBOLS];

    i64 m_predicted = 0;  // P, as the decoder will track it
    i64 m_emitted = 0;    // data bytes covered by the emitted symbols
    i64 m_anchor = 0;     // dictionary position minus data position of the last dictionary match
    i64 m_previous = 0;   // Q

    void StoreWord(u32 w) {
        if (m_outPos + 4 > m_outCap) {
            m_overflow = true;
            return;
        }
        LeWrite32(m_out + m_outPos, w);
        m_outPos += 4;
    }
    inline void Put(u32 value, u32 bits) {
        if (!bits) return;
        m_acc |= static_cast<u64>(value) << (64 - m_accBits - bits);
        m_accBits += bits;
        if (m_accBits >= 32) {
            StoreWord(static_cast<u32>(m_acc >> 32));
            m_acc <<= 32;
            m_accBits -= 32;
        }
    }

    // Multiplicative hashes of the first 3 (6) bytes: they see the bytes' order, which a sum of
    // per-byte values does not, and so give fewer false candidates.
    u32 Hash3(const u8* p) const {
        u32 v = p + 4 <= m_src + m_size ? LoadU32(p) & 0xFFFFFF
                                         : static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16;
        return (v * 0x9E3779B1u) >> m_hashShift;
    }
    u32 Hash6(const u8* p) const {
        u64 v = static_cast<u64>(LoadU32(p)) | static_cast<u64>(p[4]) << 32 | static_cast<u64>(p[5]) << 40;
        return static_cast<u32>((v * 0x9E3779B97F4A7C15ull) >> 32) >> m_dictHashShift;
    }

    void IndexDictionary() {
        m_dictHashShift = 32 - HashBitsFor(m_dictSize, DICT_HASH_BITS);
        u32 heads = 1u << (32 - m_dictHashShift);
        m_dictHead = static_cast<u32*>(MEM_ALLOC(heads * 4, 0));
        std::memset(m_dictHead, 0xFF, heads * 4);
        m_dictPrev = static_cast<u32*>(MEM_ALLOC(m_dictSize * 4, 0));
        for (u32 p = 0; p + DICT_MIN < m_dictSize; ++p) {
            u32 h = Hash6(m_dict + p);
            m_dictPrev[p] = m_dictHead[h];
            m_dictHead[h] = p;
        }
    }

    // Enters pos (3 bytes must remain) in its chain; returns the newest earlier position with
    // its hash, or NONE: the search starts there, so the hash is taken once per position.
    inline u32 InsertHead(u32 pos) {
        u32 h = Hash3(m_src + pos);
        u32 old = m_head[h];
        u32 back = old == NONE ? 0 : pos - old;
        m_chain[pos & WINDOW_MASK] = static_cast<u16>(back <= WINDOW ? back : 0);
        m_head[h] = pos;
        return old;
    }
    inline void Insert(u32 pos) {
        if (pos + 3 <= m_size) InsertHead(pos);
    }

    // The walk from cand may meet pos's own link only at a distance of exactly the window, where
    // either link leads out of the window.
    u32 FindLocal(u32 pos, u32 cand, u32* distance, u32 candidates) const {
        const u8* cur = m_src + pos;
        u32 maxLen = std::min(LOCAL_MAX, m_size - pos);
        u32 nice = std::min(NICE_LENGTH, maxLen);
        u32 best = 0;
        if (cand == NONE) return 0;
        // The first three bytes as one value (a 4-byte read where the data allows).
        const bool wide = maxLen >= 4;
        const u32 first3 = wide ? LoadU32(cur) & 0xFFFFFF : 0;
        for (u32 n = 0; n < candidates; ++n) {
            if (pos - cand > WINDOW) break;
            if ((n == 64 || n == 128 || n == 192) && best > 9) break;
            const u8* c = m_src + cand;
            if (c[best] == cur[best] &&
                (wide ? (LoadU32(c) & 0xFFFFFF) == first3 : c[0] == cur[0] && c[1] == cur[1] && c[2] == cur[2])) {
                u32 len = 3 + MatchLength(c + 3, cur + 3, maxLen - 3);
                if (len > best) {
                    best = len;
                    *distance = pos - cand - 1;
                    if (best >= nice) break;
                }
            }
            u32 back = m_chain[cand & WINDOW_MASK];
            if (!back || back > cand) break;
            cand -= back;
        }
        return best >= LOCAL_MIN ? best : 0;
    }

    u32 FindDict(u32 pos, u32* dictPos, u32 candidates) const {
        if (pos + DICT_MIN > m_size) return 0;
        const u8* cur = m_src + pos;
        u32 maxLen = std::min(DICT_MAX, m_size - pos);
        u32 nice = std::min(NICE_LENGTH, maxLen);
        u32 best = 0;
        // The predicted position is tried first: in a changed copy it is usually the match, and
        // the cheapest one to write.
        i64 guess = m_predicted + (static_cast<i64>(pos) - m_emitted);
        if (guess >= 0 && guess + DICT_MIN < m_dictSize) {
            const u8* c = m_dict + guess;
            if (std::memcmp(c, cur, DICT_MIN) == 0) {
                u32 limit = std::min(maxLen, m_dictSize - static_cast<u32>(guess));
                best = DICT_MIN + MatchLength(c + DICT_MIN, cur + DICT_MIN, limit - DICT_MIN);
                *dictPos = static_cast<u32>(guess);
                if (best >= nice) return best;
            }
        }
        // Then the position that follows the last dictionary match, which finds the copy again
        // when the prediction has drifted.
        i64 anchored = static_cast<i64>(pos) + m_anchor;
        if (anchored != guess && anchored >= 0 && anchored + DICT_MIN < m_dictSize &&
            anchored + best < m_dictSize) {
            const u8* c = m_dict + anchored;
            if (c[best] == cur[best] && std::memcmp(c, cur, DICT_MIN) == 0) {
                u32 limit = std::min(maxLen, m_dictSize - static_cast<u32>(anchored));
                u32 len = DICT_MIN + MatchLength(c + DICT_MIN, cur + DICT_MIN, limit - DICT_MIN);
                if (len > best) {
                    best = len;
                    *dictPos = static_cast<u32>(anchored);
                    if (best >= nice) return best;
                }
            }
        }
        u32 cand = m_dictHead[Hash6(cur)];
        for (u32 n = 0; cand != NONE && n < candidates; ++n) {
            if ((n == 64 || n == 128 || n == 192) && best > 12) break;
            if (cand + best < m_dictSize) {
                const u8* c = m_dict + cand;
                if (c[best] == cur[best] && std::memcmp(c, cur, DICT_MIN) == 0) {
                    u32 limit = std::min(maxLen, m_dictSize - cand);
                    u32 len = DICT_MIN + MatchLength(c + DICT_MIN, cur + DICT_MIN, limit - DICT_MIN);
                    if (len > best) {
                        best = len;
                        *dictPos = cand;
                        if (best >= nice) break;
                    }
                }
            }
            cand = m_dictPrev[cand];
        }
        return best >= DICT_MIN ? best : 0;
    }

    template <bool DICT>
    void Compress() {
        bool held = false;
        u32 heldPos = 0;
        Match heldMatch;
        u32 pos = 0;
        while (pos < m_size && !m_overflow) {
            if (held && heldMatch.len >= LAZY_LIMIT) {
                EmitMatch(heldMatch);
                u32 stop = heldPos + heldMatch.len;
                for (u32 q = pos; q < stop; ++q) Insert(q);
                pos = stop;
                held = false;
                continue;
            }
            Match cur;
            if (pos + 3 <= m_size) {
                u32 candidates = held && heldMatch.len >= GOOD_LENGTH ? MAX_CANDIDATES / 4 : MAX_CANDIDATES;
                // The next position's head is fetched meanwhile: the heads miss the first-level
                // cache, and on data without matches that miss is most of the time.
                if (pos + 4 <= m_size) __builtin_prefetch(&m_head[Hash3(m_src + pos + 1)]);
                cur.len = FindLocal(pos, InsertHead(pos), &cur.value, candidates);
                if constexpr (DICT) {
                    u32 dictPos = 0;
                    u32 dictLen = FindDict(pos, &dictPos, candidates);
                    if (dictLen > cur.len) {
                        cur.len = dictLen;
                        cur.value = dictPos;
                        cur.dict = true;
                    }
                }
            }
            if (held) {
                if (heldMatch.len >= cur.len) {
                    EmitMatch(heldMatch);
                    u32 stop = heldPos + heldMatch.len;
                    for (u32 q = pos + 1; q < stop; ++q) Insert(q);
                    pos = stop;
                    held = false;
                    continue;
                }
                EmitLiteral(m_src[heldPos]);
                heldPos = pos;
                heldMatch = cur;
                ++pos;
                continue;
            }
            if (cur.len) {
                held = true;
                heldPos = pos;
                heldMatch = cur;
                ++pos;
                continue;
            }
            EmitLiteral(m_src[pos]);
            ++pos;
        }
        if (held) EmitMatch(heldMatch);
    }

    void EmitLiteral(u8 byte) {
        m_syms[m_syms_count] = byte;
        ++m_freqMain[byte];
        ++m_predicted;
        ++m_emitted;
        Counted();
    }

    void EmitMatch(const Match& m) {
        u32 i = m_syms_count;
        if (!m.dict) {
            u32 v = m.len - LOCAL_MIN;
            m_syms[i] = KIND_LOCAL | v;
            m_values[i] = m.value;
            ++m_freqMain[256 + LENGTH_CODE.code[v]];
            ++m_freqDist[DistCode(m.value)];
            m_predicted += m.len;
        } else {
            u32 v = m.len - DICT_MIN;
            i64 pos = m.value;
            i64 offset = pos - m_predicted;
            m_syms[i] = KIND_DICT | v;
            m_values[i] = static_cast<u32>(static_cast<i32>(offset));
            ++m_freqMain[256 + LENGTH_CODES + LENGTH_CODE.code[v]];
            ++m_freqPos[PosSymbol(offset)];
            i64 delta = pos - m_previous;
            if (delta < 0) delta = -delta;
            m_predicted = delta <= static_cast<i64>(P2) + 256 ? pos + m.len : m_predicted + m.len;
            m_anchor = pos - m_emitted;
            m_previous = pos;
        }
        m_emitted += m.len;
        ++m_matches;
        Counted();
    }

    static u32 PosSymbol(i64 offset) {
        if (offset == 0) return 1;
        u64 magnitude = static_cast<u64>(offset < 0 ? -offset : offset);
        return 2 * DistCode(static_cast<u32>(magnitude)) + (offset < 0 ? 1 : 0);
    }

    void Counted() {
        ++m_syms_count;
        if (m_syms_count % BLOCK_UNIT) return;
        if (m_syms_count == BLOCK_MAX_SYMBOLS || 2 * m_matches - m_lastCheck >= 5120) {
            WriteBlock();
            return;
        }
        m_lastCheck = m_matches;
    }

    void ResetBlock() {
        m_syms_count = 0;
        m_matches = 0;
        m_lastCheck = 0;
        std::memset(m_freqMain, 0, sizeof(m_freqMain));
        std::memset(m_freqDist, 0, sizeof(m_freqDist));
        std::memset(m_freqPos, 0, sizeof(m_freqPos));
    }

    void WriteTable(const u8* lengths, const u32* freq, u32 alphabet) {
        static const u32* s_runCodes = [] {
            static u32 codes[256];
            CmpHuffCodes(RUN_BYTE_LENGTHS.len, 256, codes);
            return codes;
        }();
        u32 n = alphabet;
        while (n && !freq[n - 1]) --n;
        Put(n, 16);
        i32 s = static_cast<i32>(n) - 1;
        while (s >= 0) {
            u8 len = lengths[s];
            u32 run = 1;
            while (run < 8 && s - static_cast<i32>(run) >= 0 && lengths[s - run] == len) ++run;
            u32 g = len | (run - 1) << 5;
            Put(s_runCodes[g], RUN_BYTE_LENGTHS.len[g]);
            s -= static_cast<i32>(run);
        }
    }

    void WriteBlock() {
        bool dict = m_dict != nullptr;
        u32 mainCount = dict ? MAIN_SYMBOLS_DICT : MAIN_SYMBOLS_PLAIN;
        u8 lenMain[MAIN_SYMBOLS_DICT], lenDist[DIST_SYMBOLS], lenPos[POS_SYMBOLS];
        u32 codeMain[MAIN_SYMBOLS_DICT], codeDist[DIST_SYMBOLS], codePos[POS_SYMBOLS];
        CmpHuffLengths(m_freqMain, mainCount, lenMain);
        CmpHuffLengths(m_freqDist, DIST_SYMBOLS, lenDist);
        CmpHuffCodes(lenMain, mainCount, codeMain);
        CmpHuffCodes(lenDist, DIST_SYMBOLS, codeDist);
        WriteTable(lenMain, m_freqMain, mainCount);
        WriteTable(lenDist, m_freqDist, DIST_SYMBOLS);
        if (dict) {
            CmpHuffLengths(m_freqPos, POS_SYMBOLS, lenPos);
            CmpHuffCodes(lenPos, POS_SYMBOLS, codePos);
            WriteTable(lenPos, m_freqPos, POS_SYMBOLS);
        }
        Put((m_syms_count - 1) / BLOCK_UNIT, 4);
        for (u32 i = 0; i < m_syms_count && !m_overflow; ++i) {
            u32 s = m_syms[i];
            if (s < 256) {
                Put(codeMain[s], lenMain[s]);
                continue;
            }
            u32 v = s & 0xFFFF;
            u32 lc = LENGTH_CODE.code[v];
            u32 sym = 256 + lc + ((s & KIND_DICT) ? LENGTH_CODES : 0);
            Put(codeMain[sym], lenMain[sym]);
            Put(v - LEN_BASE[lc], LEN_EXTRA[lc]);
            if (s & KIND_LOCAL) {
                u32 d = m_values[i];
                u32 dc = DistCode(d);
                Put(codeDist[dc], lenDist[dc]);
                Put(d - DistBase(dc), DistExtra(dc));
            } else {
                i64 offset = static_cast<i32>(m_values[i]);
                u32 ps = PosSymbol(offset);
                u32 m = ps >> 1;
                u32 magnitude = static_cast<u32>(offset < 0 ? -offset : offset);
                Put(codePos[ps], lenPos[ps]);
                Put(magnitude - DistBase(m), DistExtra(m));
            }
        }
        ResetBlock();
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Huffman code construction

const u8* CmpRunByteLengths() {
    return RUN_BYTE_LENGTHS.len;
}

void CmpHuffCodes(const u8* lengths, u32 count, u32* codes) {
    u32 perLength[CMP_MAX_CODE_LENGTH + 1] = {};
    for (u32 s = 0; s < count; ++s) {
        ASSERT(lengths[s] <= CMP_MAX_CODE_LENGTH);
        ++perLength[lengths[s]];
    }
    u64 next[CMP_MAX_CODE_LENGTH + 1] = {};
    u64 code = 0;
    for (u32 l = 1; l <= CMP_MAX_CODE_LENGTH; ++l) {
        next[l] = code;
        code = (code + perLength[l]) << 1;
    }
    for (u32 s = 0; s < count; ++s) {
        u32 l = lengths[s];
        codes[s] = l ? static_cast<u32>(((1ull << l) - 1) ^ next[l]++) : 0;
    }
}

void CmpHuffLengths(const u32* frequencies, u32 count, u8* lengths) {
    ASSERT(count <= 1024);
    std::memset(lengths, 0, count);
    u16 order[1024];
    u32 used = 0;
    for (u32 s = 0; s < count; ++s)
        if (frequencies[s]) order[used++] = static_cast<u16>(s);
    if (used == 0) return;
    if (used == 1) return;  // a lone symbol takes a code of length 0
    std::stable_sort(order, order + used, [&](u16 a, u16 b) { return frequencies[a] < frequencies[b]; });

    // Two queues: the sorted leaves, and the combined nodes in the order they are made.
    u64 weight[2048];
    u16 parent[2048];
    for (u32 i = 0; i < used; ++i) weight[i] = frequencies[order[i]];
    u32 leaf = 0, inner = used;
    auto take = [&](u32 made) {
        if (leaf < used && (inner >= made || weight[leaf] <= weight[inner])) return leaf++;
        return inner++;
    };
    u32 root = 2 * used - 2;
    for (u32 made = used; made <= root; ++made) {
        u32 a = take(made);
        u32 b = take(made);
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = static_cast<u16>(made);
    }
    u32 perDepth[1024] = {};
    u16 depth[2048];
    depth[root] = 0;
    u32 maxDepth = 0;
    for (u32 i = root; i-- > 0;) {
        depth[i] = static_cast<u16>(depth[parent[i]] + 1);
        if (i < used) {
            ++perDepth[depth[i]];
            maxDepth = std::max<u32>(maxDepth, depth[i]);
        }
    }
    // Fold depths above the limit back, keeping the code complete.
    for (u32 l = maxDepth; l > CMP_MAX_CODE_LENGTH; --l) {
        while (perDepth[l] > 0) {
            u32 j = l - 2;
            while (perDepth[j] == 0) --j;
            perDepth[l] -= 2;
            perDepth[l - 1] += 1;
            perDepth[j + 1] += 2;
            perDepth[j] -= 1;
        }
    }
    // The least frequent symbols take the longest codes.
    u32 i = 0;
    for (u32 l = std::min(maxDepth, CMP_MAX_CODE_LENGTH); l >= 1; --l)
        for (u32 k = 0; k < perDepth[l]; ++k) lengths[order[i++]] = static_cast<u8>(l);
}

// ---------------------------------------------------------------------------------------------
// Interfaces

void CmpCompress(void* destination, u32* outSize, const void* source, u32 size, const void* dictionary,
                 u32 dictionarySize, u32 reserved) {
    ASSERT(outSize);
    ASSERT(reserved == 0);
    ASSERT(!size || (destination && source));
    ASSERT(!Overlaps(destination, size, source, size));
    ASSERT(!dictionary || !Overlaps(destination, size, dictionary, dictionarySize));
    const u8* src = static_cast<const u8*>(source);
    u8* dst = static_cast<u8*>(destination);
    bool useDict = dictionary && dictionarySize && 2ull * dictionarySize >= size &&
                   2ull * size >= dictionarySize && dictionarySize <= MEM_MAX_SIZE / 4;
    u32 stream = 0;
    if (size >= 8) {
        CCompressor c(dst, (size - 4) & ~3u, src, size,
                      useDict ? static_cast<const u8*>(dictionary) : nullptr, useDict ? dictionarySize : 0);
        stream = c.Run();
    }
    if (!stream) {
        if (size) std::memcpy(dst, src, size);
        stream = size;
    }
    ASSERT(stream <= size);
    *outSize = stream;
}

int CmpDecompress(void* destination, u32 size, const void* source, u32 sourceSize, const void* dictionary,
                  u32 dictionarySize) {
    ASSERT(sourceSize <= size);
    ASSERT(dictionary || !dictionarySize);
    ASSERT(!size || destination);
    ASSERT(!sourceSize || source);
    ASSERT(!Overlaps(destination, size, source, sourceSize));
    ASSERT(!Overlaps(destination, size, dictionary, dictionarySize));
    if (sourceSize == size) {
        if (size) std::memcpy(destination, source, size);
        return 1;
    }
    DecodeState st;
    st.begin = st.op = static_cast<u8*>(destination);
    st.end = st.begin + size;
    st.dict = static_cast<const u8*>(dictionary);
    st.dictSize = dictionarySize;
    st.p1 = st.p2 = 0;
    BitSource bs;
    bs.p = static_cast<const u8*>(source);
    bs.end = bs.p + (sourceSize & ~3u);
    if (!DecodeStream(st, bs)) {
        LogCorrupt();
        return 0;
    }
    return 1;
}
