// The explored-area bitmap and its run-length stream, the map markers, the compass signals, the
// view point, the data files the server asks for and the sounds it starts in the world.
#include <algorithm>
#include <cstring>

#include "Base/rtl/File.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/UiMsgIds.h"
#include "Net/Msg/MsgApi.h"

namespace {

// Caps on the stream's dimensions: a bitmap of 8 MiB and a stream of 16 MiB at most.
constexpr u64 EXPLORE_CELLS_LIMIT = u64(1) << 26;
constexpr u32 EXPLORE_STREAM_LIMIT = 16u << 20;
// A band of 16 rows is width / 2 words, so with a width that is a multiple of 32 each band starts
// on a word boundary.
constexpr u32 BAND_ROWS = 16;
constexpr u32 DOWNLOAD_URGENT_NO_DEPS = 0x14;
constexpr u32 SOUND_FLAGS = 1;

i32 Refuse(u32 code, const char* rule) { return MsgRefuse(code, rule); }

// Cells of one band, written in bit order; a word is stored only once its 32 bits are complete.
class BandWriter {
public:
    // The cell count must be a multiple of 32, and words must have room for cells / 32 words.
    BandWriter(u32* words, u32 cells) : m_words(words), m_cells(cells) {}
    bool Full() const { return m_pos >= m_cells; }
    // Appends one run, cutting off whatever exceeds the band. Five clear cells and then 40 set
    // ones store 0xFFFFFFE0 as the first word and leave 13 set bits waiting in m_acc.
    void Run(u64 length, bool set) {
        while (length && m_pos < m_cells) {
            const u32 bit = m_pos & 31;
            if (bit == 0 && length >= 32) {
                // Whole words are filled directly, without going through m_acc. As the cell count
                // is a multiple of 32, at least one word is left at a word boundary, so whole is
                // not 0 and the loop moves on.
                const u32 whole = u32(std::min<u64>(length, m_cells - m_pos) / 32);
                std::fill_n(m_words + m_pos / 32, whole, set ? ~0u : 0u);
                m_pos += 32 * whole;
                length -= 32ull * whole;
                continue;
            }
            const u32 take = u32(std::min<u64>(length, 32 - bit));
            if (set) m_acc |= (take == 32 ? ~0u : ((1u << take) - 1)) << bit;
            m_pos += take;
            length -= take;
            if ((m_pos & 31) == 0) {
                // m_pos has already moved past the finished word, hence the - 1: at position 64 it
                // is word 1 that gets stored.
                m_words[m_pos / 32 - 1] = m_acc;
                m_acc = 0;
            }
        }
    }

private:
    u32* m_words;
    u32 m_cells;
    u32 m_pos = 0;
    u32 m_acc = 0;
};

// Runs alternate, starting with clear cells, so a band that begins with set cells opens with a
// zero run. The bytes 3, 0, 4 mean 3 clear, 1 set and 5 clear.
void DecodeBand(const u8* p, const u8* end, u32* words, u32 cells) {
    BandWriter out(words, cells);
    bool set = false;
    u32 extra = 0;  // later runs are one longer than their sum
    while (p < end && !out.Full()) {
        u64 length = 0;
        u8 b;
        // A byte of 255 says the run goes on in the next byte, so 255, 255, 10 add up to 520. If
        // the data ends on a 255, the run ends there too.
        do {
            b = *p++;
            length += b;
        } while (b == 255 && p < end);
        out.Run(length + extra, set);
        set = !set;
        extra = 1;
    }
}

}  // namespace

// Bands of 16 rows, each a u16 length then run lengths of alternating clear and set cells.
void CharExploreDecode(const u8* data, u32 size, u32 width, u32 height, BitArray* bits) {
    // The product is taken in 64 bits so that it cannot wrap before the division.
    const u32 wordCount = u32(u64(width) * height / 32);
    bits->Free();
    bits->SetCount(wordCount, true);
    const u32 bandCells = width * BAND_ROWS;
    const u8* p = data;
    const u8* end = data + size;
    // Only whole bands are decoded: a height of 40 gives two, covering rows 0 to 31. Fewer than 2
    // bytes left means no further length can be read.
    for (u32 band = 0; band < height / BAND_ROWS && end - p >= 2; ++band) {
        // Low byte first, so 0x2C 0x01 is 300. Cutting it to the bytes left keeps p from passing
        // end.
        const u32 length = std::min<u32>(u32(p[0]) | (u32(p[1]) << 8), u32(end - p - 2));
        p += 2;
        DecodeBand(p, p + length, bits->Data() + band * (bandCells / 32), bandCells);
        // Moves by the stated length even if the band filled up earlier, so the next length is
        // read from the right place.
        p += length;
    }
}

// The result points into the live bitmap and copies nothing; it goes stale once FinishStream
// replaces the bits.
CharCliExploredBits CharCliGetExploredBits() {
    const CharCliContext* c = CharCliGetContext();
    return {c->m_exploredBits.width, c->m_exploredBits.height, c->m_exploredBits.bits.Data()};
}

namespace {

// Turns the collected stream into the bitmap. The size is taken over only now, so the old bitmap
// keeps its matching width and height while a new stream is still arriving.
void FinishStream(CharCliContext* c) {
    auto& s = c->m_exploreStream;
    auto& e = c->m_exploredBits;
    CharExploreDecode(s.data.Data(), s.data.Count(), s.width, s.height, &e.bits);
    e.width = s.width;
    e.height = s.height;
    // With the buffer empty, further data messages are refused until message 139 announces a new
    // stream.
    s.data.Free();
    s.fill = 0;
}

// Both column ends are included. With width 64, row 1 and column 3 are cell 67, which is bit 3 of
// word 2.
void MarkRow(CharCliContext* c, u32 row, u32 first, u32 last) {
    BitArray& bits = c->m_exploredBits.bits;
    for (u32 col = first; col <= last; ++col) {
        const u32 n = row * c->m_exploredBits.width + col;
        bits[n / 32] |= 1u << (n % 32);
    }
}

i32 OnMarker(CharCliContext* c, const MsgFields& f, u32 code) {
    const u32 index = f[1];
    if (code == 141) {
        // The index comes from the message and sets the array's size below, so it is capped before
        // the array grows.
        if (index >= CHAR_INDEX_LIMIT) return Refuse(code, "marker index above its cap");
        if (c->m_markers.Count() <= index) c->m_markers.SetCount(index + 1);
        CharCliMarker& m = c->m_markers[index];
        char16_t text[8];
        f.Text(8, 8, text);
        m.id = index;
        m.x = f.Float(2);
        m.y = f.Float(3);
        m.plane = f[4];
        m.small = 0;
        m.a = f[5];
        m.b = f[6];
        m.c = f[7];
        CharSetCoded(m.text, text[0] ? text : nullptr);
        CharBroadcast(UI_MSG_MARKER_CHANGED, index);
        return 1;
    }
    // A slot in use holds its own index as id. A change to any other slot is accepted without
    // effect or broadcast.
    if (index >= c->m_markers.Count() || c->m_markers[index].id != index) return 1;
    CharCliMarker& m = c->m_markers[index];
    if (code == 143)
        m = CharCliMarker{};
    else if (code == 144)
        m.a = f[2];
    else
        m.c = f[2];
    CharBroadcast(UI_MSG_MARKER_CHANGED, index);
    return 1;
}

// A point packed as signed 16-bit x low and y high.
void Unpack(u32 packed, i32* out) {
    // The casts restore the signs: 0xFFFE0003 gives 3 and -2, the reverse of the packing in
    // CharMsgSend47.
    out[0] = i16(packed & 0xFFFF);
    out[1] = i16(packed >> 16);
}

i32 OnSound(CharCliContext* c, const MsgFields& f) {
    const CharServices* s = CharGetServices();
    // Checked before playing, so that no sound starts whose handle could not be kept.
    if (c->m_sounds.Count() >= CHAR_BUFFER_LIMIT) return Refuse(169, "world sounds above their cap");
    const u32 file = f[4];
    if (!FileIdHasName(file)) return Refuse(169, "sound file id without a name");
    char16_t name[FILE_ID_NAME_CHARS + 1] = {};
    FileIdToName(file, name);
    f32 position[3] = {f.Float(1), f.Float(2), 0};
    const f32 point[3] = {position[0], position[1], f32(f[3])};
    // The third component of point is the plane, used only for this lookup; position needs a
    // height there, which stays 0 without the map service.
    if (s->MapGetAltitude) position[2] = s->MapGetAltitude(point, 1.0f);
    const HSound handle = s->SndPlay3d ? s->SndPlay3d(name, SOUND_FLAGS, position, 0.0f) : nullptr;
    if (handle) c->m_sounds.Push(handle);
    return 1;
}

}  // namespace

i32 CharMsgOnExplore(const MsgRecvEntry*, void*, const void* message) {
    const MsgFields f(message);
    const u32 code = f[0];
    CharCliContext* c = CharCliGetContext();
    auto& stream = c->m_exploreStream;
    switch (code) {
        case 139: {
            const u32 width = f[1], height = f[2], size = f[3];
            // Bands are decoded straight into whole words, which needs rows that end on a word
            // boundary.
            if (width % 32) return Refuse(code, "explored width not a multiple of 32");
            if (u64(width) * height > EXPLORE_CELLS_LIMIT) return Refuse(code, "explored area above its cap");
            if (size > EXPLORE_STREAM_LIMIT) return Refuse(code, "explored stream above its cap");
            stream.width = width;
            stream.height = height;
            stream.data.Free();
            // The buffer gets its final size at once, so its count is the number of bytes expected
            // and fill tells how many have come.
            stream.data.Resize(size, size);
            stream.fill = 0;
            // No data message would follow an empty stream, so it is finished here and replaces
            // the old bitmap at once.
            if (size == 0) FinishStream(c);
            return 1;
        }
        case 138: {
            const u32 expected = stream.data.Count();
            if (stream.fill >= expected) return Refuse(code, "no explored bytes expected");
            // At most 64 words, or 256 bytes, per message. The data comes in whole words, so the
            // last piece may be padded: 3 words with 10 bytes outstanding copy 10, not 12.
            const u32 bytes = std::min<u32>(4 * std::min<u32>(f[1], 64), expected - stream.fill);
            // Skips the code and the word count, 4 bytes each.
            const u8* words = static_cast<const u8*>(message) + 8;
            std::memcpy(stream.data.Data() + stream.fill, words, bytes);
            stream.fill += bytes;
            if (stream.fill == expected) FinishStream(c);
            return 1;
        }
        case 140: {
            auto& e = c->m_exploredBits;
            // Without a bitmap there is nothing to mark, and the edge arithmetic below needs a
            // width and height of at least 1.
            if (e.bits.IsEmpty()) return 1;
            const u32 x = f[1], y = f[2];
            if (x >= e.width || y >= e.height) return Refuse(code, "explored cell outside the bitmap");
            // Marks the cell and its neighbours, a 3 by 3 block cut at the edges. For cell (0, 0)
            // that is columns 0 to 1 and rows 0, 0 and 1; marking a row twice does no harm, as
            // bits are only set.
            const u32 first = x ? x - 1 : 0, last = std::min(x + 1, e.width - 1);
            MarkRow(c, y ? y - 1 : 0, first, last);
            MarkRow(c, y, first, last);
            MarkRow(c, std::min(y + 1, e.height - 1), first, last);
            CharBroadcast(UI_MSG_EXPLORED_CHANGED, 0);
            return 1;
        }
        case 141:
        case 143:
        case 144:
        case 145:
            return OnMarker(c, f, code);
        case 146: {
            i32 pairs[32];
            const u32 count = std::min<u32>(f[3], 16);
            for (u32 i = 0; i < count; ++i) Unpack(f[4 + i], pairs + 2 * i);
            // The message points at pairs on this stack frame, so the pointer is good only until
            // this case ends.
            const CharCliCompassDrawingMsg msg{f[1], f[2], count, pairs};
            CharBroadcast(UI_MSG_COMPASS_DRAWING, uptr(&msg));
            return 1;
        }
        case 147: {
            i32 arg[3];
            Unpack(f[1], arg);
            arg[2] = i32(f[2]);
            CharBroadcast(UI_MSG_COMPASS_PING, uptr(arg));
            return 1;
        }
        case 103: {
            c->m_viewPoint = {f.Float(1), f.Float(2), f[3], 0};
            CharBroadcast(UI_MSG_VIEW_POINT, uptr(&c->m_viewPoint));
            return 1;
        }
        case 106: {
            const u32 id = f[1];
            // The list is kept sorted for this search. A file already listed is not requested
            // again, and is accepted even when the list is full.
            const u32 at = CharLowerBound(c->m_requestedFiles, id);
            if (at < c->m_requestedFiles.Count() && c->m_requestedFiles[at] == id) return 1;
            if (c->m_requestedFiles.Count() >= CHAR_BUFFER_LIMIT) return Refuse(code, "requested files above their cap");
            // Inserting at the found position keeps the order. The id is recorded even when there
            // is no download service to ask.
            c->m_requestedFiles.Insert(at, id);
            if (u32 (*request)(u32, const u32*, u32) = CharGetServices()->DnRequestFiles)
                request(1, &id, DOWNLOAD_URGENT_NO_DEPS);
            return 1;
        }
        case 169:
            return OnSound(c, f);
        default:
            return 1;
    }
}
