// Authentication server messages that finish requests, fill their records and the account state,
// or become notices.
#include <cstring>
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Net/Session/GcRequests.h"
#include "Os/OsTimeSys.h"

// ---- Decoded-message reader --------------------------------------------------------------------

GcMsgReader::GcMsgReader(const void* message, u32 size)
    : pos(static_cast<const u8*>(message)), end(static_cast<const u8*>(message) + size) {}

// Yields 0 once the reader has failed, so a zero counts as real data only if error is still false.
u32 GcMsgReader::U32() {
    const u8* p = Block(4);
    return p ? LeRead32(p) : 0;
}

// The error is sticky: after one failed read the later ones fail too and pos stops moving. Callers
// can therefore read a whole message and test error once, before using the pointers.
const u8* GcMsgReader::Block(u32 n) {
    if (error || u32(end - pos) < n) {
        error = true;
        return nullptr;
    }
    const u8* p = pos;
    pos += n;
    return p;
}

// Consumes the full room of 2 * units bytes however short the text is, which keeps the next field
// in place. The result is never null: it points into the message or at a static empty string.
const char16_t* GcMsgReader::Text(u32 units) {
    static const char16_t kEmpty[1] = {0};
    const u8* p = Block(2 * units);
    if (!p)
        return kEmpty;
    for (u32 i = 0; i < units; ++i)
        if (LeRead16(p + 2 * i) == 0)
            return reinterpret_cast<const char16_t*>(p);
    error = true;  // the decoder always terminates inside the room
    return kEmpty;
}

// Reads a count, then steps over the room for the largest array, not just the used part. Array(64,
// 1, ...) with a count of 10 consumes 4 + 64 bytes.
const u8* GcMsgReader::Array(u32 most, u32 elementBytes, u32* outCount) {
    u32 count = U32();
    if (count > most) {
        error = true;
        // The oversized count is zeroed so that no caller can loop on it; the Block call below
        // then returns null.
        count = 0;
    }
    *outCount = count;
    return Block(most * elementBytes);
}

namespace {

// Adds up the decoded size from the layout alone, taking arrays at their full room, so the result
// does not depend on the counts in a particular message.
u32 MeasureFrom(const u32* layout, u32 index, u32 wordCount) {
    u32 size = 0, room = 0;
    for (u32 i = index; i < wordCount; ++i) {
        const u32 w = layout[i];
        const u32 type = MsgLayoutType(w), s = MsgLayoutShift(w), n = MsgLayoutCount(w);
        switch (type) {
            case 0: size += 4; break;
            case 1: case 2: case 3: size += 4 * type; break;
            case 4: case 8: size += 4; break;
            case 5: case 9: size += n; break;
            // Counts 4 bytes for the length word and keeps the array's room for the type 6 or 10
            // that follows. With n = 50 and s = 2 that is 4 now and 200 later.
            case 11: size += 4; room = n << s; break;
            case 6: case 10: size += room; break;
            case 7: size += n << s; break;
            // What follows a type 12 is a group repeated n times, so the recursion measures the
            // rest once and the loop ends here. Types 0, 12 (n = 11), 0, 0 give 4 + 4 + 11 * 8 =
            // 96.
            case 12: return size + 4 + n * MeasureFrom(layout, i + 1, wordCount);
            default: break;
        }
    }
    return size;
}

// A server message that breaks a rule of the request layer: refused (the connection closes).
i32 Refuse(u32 code, const char* rule) {
    LogPrintA(2, "Auth message %u refused: %s", code, rule);
    return 0;
}

void CopyText(char16_t* dst, const char16_t* src, u32 units) { StrCopy(dst, src ? src : u"", units); }

// The cast is unchecked: kindNumber must be one that is always created as T, since the kind number
// is the only thing that vouches for the type.
template <class T>
T* Waiting(u32 serial, u32 kindNumber) {
    return static_cast<T*>(GcFindWaiting(serial, kindNumber));
}

// S7: one character of the list.
void OnCharacter(GcMsgReader& m) {
    const u32 serial = m.U32();
    const u8* record = m.Block(16);
    const u32 value = m.U32();
    const char16_t* name = m.Text(20);
    u32 length;
    const u8* appearance = m.Array(64, 1, &length);
    // Characters are accepted only while the login request is waiting. This message does not
    // complete it, so more characters can follow.
    if (m.error || !GcFindWaiting(serial, 1))
        return;
    // A name already in the list is updated in place instead of being added twice.
    GcCharacterEntry* e = GcFindCharacter(name, true);
    // Clears what an earlier, longer appearance left behind. The name goes too, which is why it is
    // copied in again below.
    std::memset(e, 0, sizeof *e);
    e->appearanceLength = length;
    std::memcpy(e->record, record, 16);
    CopyText(e->name, name, 20);
    std::memcpy(e->appearance, appearance, length);
    e->value = value;
}

// S17: the login reply.
void OnLoginReply(GcMsgReader& m) {
    const u32 serial = m.U32();
    const u32 territory = m.U32();
    const u32 word1 = m.U32();
    const u8* block1 = m.Block(8);
    const u8* block2 = m.Block(8);
    const u8* accountRecord = m.Block(16);
    const u8* characterRecord = m.Block(16);
    const u32 word2 = m.U32();
    u32 featureBytes;
    const u8* features = m.Array(200, 1, &featureBytes);
    const u32 loginByte = m.U32();
    const u32 slots = m.U32();
    // Must come before the copies, because after an error the block pointers may be null.
    if (m.error)
        return;
    CGcRequest* r = GcFindWaiting(serial);
    if (!r)
        return;
    // The same reply serves three kinds of request, and each takes only the fields it needs. None
    // is completed here; a separate message carries the result.
    switch (r->KindNumber()) {
        case 1: {
            auto* login = static_cast<GcReqLogin*>(r);
            GcLoginRecord& rec = login->record;
            rec.territory = territory;
            rec.accountWord1 = word1;
            std::memcpy(rec.blocks, block1, 8);
            std::memcpy(rec.blocks + 8, block2, 8);
            std::memcpy(rec.accountRecord, accountRecord, 16);
            std::memcpy(rec.characterRecord, characterRecord, 16);
            rec.accountWord2 = word2;
            rec.loginByte = loginByte;
            rec.characterSlots = slots;
            // The count is in bytes and entries take 4, so 12 bytes give 3 features and the
            // 200-byte limit gives 50.
            login->featureCount = featureBytes / 4;
            for (u32 i = 0; i < login->featureCount; ++i)
                login->features[i] = LeRead32(features + 4 * i);
            break;
        }
        case 17: {
            auto* select = static_cast<GcReqCharacter*>(r);
            std::memcpy(select->characterRecord, characterRecord, 16);
            break;
        }
        case 0: {
            auto* create = static_cast<GcReqCreateAccount*>(r);
            create->record.accountWord1 = word1;
            create->record.accountWord2 = word2;
            std::memcpy(create->record.blocks, block1, 8);
            std::memcpy(create->record.blocks + 8, block2, 8);
            break;
        }
        default:
            break;
    }
}

// S16 and S18: a 624-byte record.
bool OnListRecord(GcMsgReader& m, GcListEntry* out) {
    // On failure the caller gets a cleared record and nothing is added to the list.
    std::memset(out, 0, sizeof *out);
    out->value = m.U32();
    const u32 packed = m.U32();
    const u8* key = m.Block(16);
    const char16_t* name1 = m.Text(20);
    const char16_t* name2 = m.Text(20);
    const char16_t* text = m.Text(256);
    if (m.error)
        return false;
    std::memcpy(out->key, key, 16);
    out->fileTime = OsTimePackedToFileTime(packed);
    CopyText(out->name1, name1, 20);
    CopyText(out->name2, name2, 20);
    CopyText(out->text, text, 256);
    GcAddListEntry(*out);
    return true;
}

// S30: eight values; the sixth is a float stored negated.
void ReadS30(GcMsgReader& m, u8* out32) {
    for (u32 i = 0; i < 8; ++i) {
        u32 v = m.U32();
        if (i == 5) {
            float f;
            // Copies the bits between integer and float without converting the value. Only the
            // sixth word, bytes 20 to 23 of the output, changes sign: 1.5 becomes -1.5.
            std::memcpy(&f, &v, 4);
            f = -f;
            std::memcpy(&v, &f, 4);
        }
        LeWrite32(out32 + 4 * i, v);
    }
}

}  // namespace

// Measuring starts at word 1 because word 0 holds the message code; the added 4 is that code's
// place in the decoded message.
u32 GcMsgSize(const MsgRecvEntry* entry) {
    ASSERT(entry && entry->layout && entry->wordCount);
    return 4 + MeasureFrom(entry->layout, 1, entry->wordCount);
}

// Dispatches on the code and finds the request by the serial in the message. A reply whose request
// is gone or no longer waiting is dropped but still accepted with 1; 0 refuses the message.
// Requests are only marked as finished here, and the pump runs their Complete later.
i32 GcSessionMessage(const MsgRecvEntry* entry, void* context, const void* message) {
    ASSERT(entry && message);
    const u32 code = entry->layout[0];
    GcMsgReader m(message, GcMsgSize(entry));
    m.U32();  // the code word
    switch (code) {
        case 2:
            return 1;
        case 3: {
            const u32 serial = m.U32();
            const u32 result = m.U32();
            // The general ending for a request of whatever kind. A serial that is not waiting is
            // ignored.
            GcCompleteRequest(serial, result);
            return 1;
        }
        case 4: {
            const u32 serial = m.U32();
            const char16_t* text = m.Text(2048);
            // The text is handed over without completing the request.
            if (CGcRequest* r = GcFindWaiting(serial); r && !m.error)
                r->OnText(text);
            return 1;
        }
        case 5: {
            const u32 serial = m.U32();
            auto* r = Waiting<GcReqDetails>(serial, 10);
            const char16_t* texts[7];
            // Each of the seven texts has its own room, so reading and copying must use the same
            // kGcDetailUnits entry. They are read even without a matching request, and used only
            // if all were intact.
            for (u32 i = 0; i < 7; ++i)
                texts[i] = m.Text(kGcDetailUnits[i]);
            if (r && !m.error) {
                GcAccountState* s = GcGetAccountState();
                for (u32 i = 0; i < 7; ++i) {
                    CopyText(r->texts[i], texts[i], kGcDetailUnits[i]);
                    // A second copy goes to the account state, which outlives the request.
                    CopyText(s->details[i], texts[i], kGcDetailUnits[i]);
                }
                GcCompleteRequest(serial, 0);
            }
            return 1;
        }
        case 7:
            OnCharacter(m);
            return 1;
        case 8: {
            const u32 serial = m.U32();
            const u32 territory = m.U32();
            const u8* address = m.Block(24);
            const u32 result = m.U32();
            if (CGcRequest* r = GcFindWaiting(serial); r && !m.error) {
                // Delivered before the completion, so the address is in place when Complete runs,
                // even if the result is an error.
                r->OnAddress(address, territory);
                GcCompleteRequest(serial, result);
            }
            return 1;
        }
        case 9: {
            const u32 serial = m.U32();
            const u32 v1 = m.U32();
            const u32 v2 = m.U32();
            const u8* address = m.Block(24);
            const u32 last = m.U32();
            // All fields are stored first and the request is then completed with success.
            if (auto* r = Waiting<GcReqMission>(serial, 15); r && !m.error) {
                r->record.mode = v1;
                r->record.second = v2;
                std::memcpy(r->record.address, address, 24);
                r->record.serverValue = last;
                GcCompleteRequest(serial, 0);
            }
            return 1;
        }
        case 10: {
            const u32 serial = m.U32();
            const u32 value = m.U32();
            const char16_t* name = m.Text(20);
            if (GcFindWaiting(serial) && !m.error) {
                alignas(4) u8 notice[88] = {};
                LeWrite32(notice + 4, value);
                // Text guarantees a terminator within 20 units, so at most 40 bytes are copied,
                // ending at offset 48 of 88. The first four bytes stay zero.
                std::memcpy(notice + 8, name, 2 * (StrLen(name) + 1));
                GcPostEvent(GC_EVENT_FRIEND, notice, sizeof notice);
            }
            return 1;
        }
        case 11: {
            // Laid out as a 4-byte value and two names of 20 units, 40 bytes each, which puts the
            // second name at offset 44.
            alignas(4) u8 notice[84] = {};
            LeWrite32(notice, m.U32());
            const char16_t* a = m.Text(20);
            const char16_t* b = m.Text(20);
            if (m.error)
                return 1;
            CopyText(reinterpret_cast<char16_t*>(notice + 4), a, 20);
            CopyText(reinterpret_cast<char16_t*>(notice + 44), b, 20);
            GcPostEvent(GC_NOTICE_44, notice, sizeof notice);
            return 1;
        }
        case 12: {
            // The text is bounded to its 256-unit field so the event always fits the queue.
            alignas(4) u8 notice[4 + 40 + 512] = {};
            LeWrite32(notice, m.U32());
            const char16_t* name = m.Text(20);
            const char16_t* text = m.Text(256);
            if (m.error)
                return 1;
            CopyText(reinterpret_cast<char16_t*>(notice + 4), name, 20);
            // At most 255, since Text requires a terminator inside the 256 units. The copy leaves
            // the terminator out because the notice is already zeroed.
            const u32 units = StrLen(text);
            std::memcpy(notice + 44, text, 2 * units);
            // Only the used part of the text is posted, with its terminator: three characters give
            // 44 + 2 * 4 = 52 bytes.
            GcPostEvent(GC_NOTICE_45, notice, 44 + 2 * (units + 1));
            return 1;
        }
        case 13: {
            const u32 a = m.U32();
            const u32 b = m.U32();
            const char16_t* t1 = m.Text(256);
            const char16_t* t2 = m.Text(256);
            if (!m.error)
                GcPostNotice46(a, b, t1, t2);
            return 1;
        }
        case 16:
        case 18: {
            GcListEntry entry;
            // Both codes store the record, but only 18 announces it. The event carries just the
            // 16-byte key, with which GcGetListEntry finds the rest.
            if (OnListRecord(m, &entry) && code == 18)
                GcPostEvent(GC_NOTICE_LIST_ENTRY, entry.key, 16);
            return 1;
        }
        case 17:
            OnLoginReply(m);
            return 1;
        case 19: {
            const u32 c = m.U32();
            // A non-zero value is reported through notice 46. Zero reports how many records are
            // stored, and an empty list posts nothing.
            if (c != 0) {
                GcPostNotice46(c, 0, u"", u"");
            } else if (const u32 n = GcGetListCount()) {
                GcPostEvent(GC_NOTICE_LIST_COUNT, &n, 4);
            }
            return 1;
        }
        case 20: {
            const u32 serial = m.U32();
            const u32 value = m.U32();
            if (auto* r = Waiting<GcReqLogin>(serial, 1)) {
                r->record.loginValue = value;
                // Kept in the account state as well, where GcGetAccountKind reads it after the
                // request is gone.
                GcGetAccountState()->loginValue = value;
                GcPostEvent(GC_NOTICE_LOGIN_VALUE, &value, 4);
            }
            return 1;
        }
        case 22: {
            const u32 serial = m.U32();
            u32 size;
            // The same limit that GcSetStoredPrefs asserts, so an accepted array always fits the
            // account's buffer.
            const u8* data = m.Array(GC_ACCOUNT_PREFS_MAX, 1, &size);
            if (Waiting<GcReqLogin>(serial, 1) && !m.error)
                GcSetStoredPrefs(data, size);
            return 1;
        }
        case 24: {
            // This word and the two blocks are read only to move the reader on to the list.
            m.U32();
            m.Block(8);
            m.Block(8);
            u32 bytes;
            const u8* list = m.Array(200, 1, &bytes);
            if (m.error)
                return 1;
            // Room for the largest list: 200 bytes at 4 per entry.
            u32 entries[50];
            for (u32 i = 0; i < bytes / 4; ++i)
                entries[i] = LeRead32(list + 4 * i);
            // Replaces the whole set before the event goes out, so a listener that queries
            // features at once sees the new ones.
            GcReplaceFeatures(entries, bytes / 4);
            GcPostEvent(GC_NOTICE_FEATURES, nullptr, 0);
            return 1;
        }
        case 26: {
            const u32 serial = m.U32();
            u32 groups = m.U32();
            if (groups > 11)
                groups = 0, m.error = true;
            auto* r = Waiting<GcReqDistricts>(serial, 14);
            for (u32 i = 0; i < groups && !m.error; ++i) {
                const u32 district = m.U32() & 0xFF;
                const u32 count = m.U32() & 0xFF;
                if (!r || m.error)
                    continue;
                // Districts outside the table still count towards the total. Pairs (2, 5) and (12,
                // 3) give counts[2] = 5 and a total of 8.
                if (district < 11)
                    r->record.counts[district] = count;
                r->record.total += count;
            }
            if (r && !m.error)
                GcCompleteRequest(serial, 0);
            return 1;
        }
        case 27: {
            const u32 serial = m.U32();
            const u32 v1 = m.U32();
            const u32 v2 = m.U32();
            const u32 result = m.U32();
            if (auto* r = Waiting<GcReqLogin>(serial, 1)) {
                r->record.s27Value1 = v1;
                r->record.s27Value2 = v2;
            }
            // Looks the request up by serial alone, so it also completes one that is not a login.
            // The two values are stored first so that Complete can use them.
            GcCompleteRequest(serial, result);
            return 1;
        }
        case 28: {
            const u32 serial = m.U32();
            const u32 value = m.U32();
            CGcRequest* r = GcFindWaiting(serial);
            if (r && r->KindNumber() >= 30 && r->KindNumber() <= 32) {
                auto* store = static_cast<GcReqStoreText*>(r);
                store->s28Value = value;
                // Kind 32 keeps the value only in s28Value, because message 30 fills its record
                // from offset 4.
                if (r->KindNumber() != 32)
                    LeWrite32(store->record + 4, value);
            }
            return 1;
        }
        case 29: {
            const u32 serial = m.U32();
            const u32 v1 = m.U32();
            const u32 v2 = m.U32();
            // Ends the catalogue whose entries arrived one by one in message 35.
            if (auto* r = Waiting<GcReqCatalogue>(serial, 29)) {
                r->record->value1 = v1;
                r->record->value2 = v2;
                GcCompleteRequest(serial, 0);
            }
            return 1;
        }
        case 30: {
            const u32 serial = m.U32();
            u8 values[32];
            ReadS30(m, values);
            CGcRequest* r = GcFindWaiting(serial);
            if (!r || m.error)
                return 1;
            const u32 k = r->KindNumber();
            // The target depends on the kind: 32 and 33 take the 32 bytes at offset 4, while 35
            // takes them at 136, directly after the two arrays that message 31 stores.
            if (k == 32 || k == 33)
                std::memcpy(static_cast<GcReqStoreText*>(r)->record + 4, values, 32);
            else if (k == 35)
                std::memcpy(static_cast<GcReqStoreText*>(r)->record + 136, values, 32);
            return 1;
        }
        case 31: {
            const u32 serial = m.U32();
            const u32 n = m.U32();
            u32 count1, count2;
            const u8* a1 = m.Array(16, 4, &count1);
            const u8* a2 = m.Array(16, 4, &count2);
            if (m.error)
                return 1;
            // Checked before the request is looked up, so a mismatch is refused even when nothing
            // is waiting.
            if (n != count2)
                return Refuse(code, "count differs from its array");
            if (auto* r = Waiting<GcReqStoreText>(serial, 35)) {
                LeWrite32(r->record + 4, n);
                // The full room of 16 words is copied whatever the count, which is valid because
                // Array always steps over all of it. The arrays fill offsets 8 to 71 and 72 to
                // 135.
                std::memcpy(r->record + 8, a1, 64);
                std::memcpy(r->record + 72, a2, 64);
            }
            return 1;
        }
        case 32:
        case 33: {
            alignas(4) u8 notice[56] = {};
            LeWrite32(notice, m.U32());
            // Narrower values are masked to 16 or 8 bits but stored as full words, so the name
            // starts at offset 16 and its 40 bytes end the 56-byte notice.
            LeWrite32(notice + 4, m.U32() & 0xFFFF);
            LeWrite32(notice + 8, m.U32() & 0xFF);
            LeWrite32(notice + 12, m.U32() & 0xFF);
            const char16_t* name = m.Text(20);
            if (m.error)
                return 1;
            CopyText(reinterpret_cast<char16_t*>(notice + 16), name, 20);
            GcPostEvent(code == 32 ? GC_NOTICE_40 : GC_NOTICE_41, notice, sizeof notice);
            return 1;
        }
        case 34: {
            const u32 serial = m.U32();
            const u8* block = m.Block(12);
            if (auto* r = Waiting<GcReqLogin>(serial, 1); r && !m.error) {
                // Tells a received block from one that never came, since the bytes alone could
                // not.
                r->record.hasS34 = 1;
                std::memcpy(r->record.s34, block, 12);
            }
            return 1;
        }
        case 35: {
            const u32 serial = m.U32();
            const u32 id = m.U32();
            const u8* r1 = m.Block(16);
            const u8* r2 = m.Block(16);
            const u8* r3 = m.Block(16);
            const char16_t* text = m.Text(16);
            auto* r = Waiting<GcReqCatalogue>(serial, 29);
            if (!r || m.error)
                return 1;
            GcCatalogueRecord* rec = r->record;
            // A full catalogue ends the request with an overflow result. Later entries with the
            // same serial are then dropped, because the request is no longer waiting.
            if (rec->count >= GC_CATALOGUE_MAX) {
                GcCompleteRequest(serial, GC_RESULT_LIST_OVERFLOW);
                return 1;
            }
            // One index serves all the parallel arrays, so an entry's id, three records and text
            // must be written together.
            const u32 i = rec->count++;
            rec->ids[i] = id;
            std::memcpy(rec->records1[i], r1, 16);
            std::memcpy(rec->records2[i], r2, 16);
            std::memcpy(rec->records3[i], r3, 16);
            CopyText(rec->texts[i], text, 16);
            return 1;
        }
        case 36: {
            const u32 serial = m.U32();
            const u32 v1 = m.U32();
            const u32 v2 = m.U32();
            const char16_t* t4 = m.Text(4);
            const char16_t* t20 = m.Text(20);
            const char16_t* t16 = m.Text(16);
            if (auto* r = Waiting<GcReqStoreText>(serial, 34); r && !m.error) {
                // The record is packed by hand: two words at 4 and 8, then texts of 4, 20 and 16
                // units at 12, 20 and 60, each offset being the previous one plus two bytes per
                // unit.
                LeWrite32(r->record + 4, v1);
                LeWrite32(r->record + 8, v2);
                CopyText(reinterpret_cast<char16_t*>(r->record + 12), t4, 4);
                CopyText(reinterpret_cast<char16_t*>(r->record + 20), t20, 20);
                CopyText(reinterpret_cast<char16_t*>(r->record + 60), t16, 16);
            }
            return 1;
        }
        case 38: {
            const u32 serial = m.U32();
            const u32 value = m.U32();
            // Stores the value without completing the request.
            if (auto* r = Waiting<GcReqSimple>(serial, 37))
                LeWrite32(r->record + 4, value);
            return 1;
        }
        // Codes not handled above are accepted and ignored, so they do not close the connection.
        default:
            return 1;
    }
}
