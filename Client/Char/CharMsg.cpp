/*
 * Joins the character code to the game message channel in both directions. For incoming messages,
 * a table built at compile time pairs each server layout with a handler picked by the message
 * code, and CharMsgRegister hands that table to the message layer along with the client layouts.
 * For outgoing ones, a sender builds a CharMsgOut on its stack, which writes the code first, then
 * appends the fields and ends in Send. The order and width of the Put calls are the record format,
 * so they have to change together with the layout of that code. Nothing is queued between calls: a
 * record that finds no connection is lost.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Char/CharCliInternal.h"
#include "Client/Char/CharMsgLayouts.h"
#include "Net/Msg/MsgApi.h"
#include "Net/Session/GcGame.h"
#include "Os/PrApi.h"

namespace {

// Together with CLIENT_SIDE this names the channel. Registering and removing both pass this pair,
// so a change here reaches both.
constexpr i32 GAME_PROTOCOL = 0;
constexpr i32 CLIENT_SIDE = 0;

// A server message that no update reads yet: accepted, and dropped.
i32 Accept(const MsgRecvEntry*, void*, const void*) { return 1; }

// A function cannot return a plain array, so the struct wraps it and lets MakeRecvTable hand the
// filled table back by value.
struct RecvTable {
    MsgRecvEntry entries[charmsg::SERVER_COUNT];
};

// Walks the server layouts in order, so entry i belongs to layout i. A layout added to
// charmsg::kServer gets its entry here without further work, but it reaches a real handler only if
// one of the predicates claims its code.
constexpr RecvTable MakeRecvTable() {
    RecvTable t{};
    for (u32 i = 0; i < charmsg::SERVER_COUNT; ++i) {
        // The first word of a layout is its message code, the same number the handlers read back
        // as field 0 of a received record.
        const u32 code = charmsg::kServer[i].layout[0];
        // The tests run from top to bottom and the first match wins, so a code claimed by two
        // predicates would go to the earlier handler. A code that none claims gets Accept, which
        // leaves no entry with a null handler.
        t.entries[i] = {charmsg::kServer[i].layout, charmsg::kServer[i].wordCount,
                        CharMsgIsSkillCode(code)       ? &CharMsgOnSkill
                        : CharMsgIsContainerCode(code) ? &CharMsgOnContainer
                        : CharMsgIsStateCode(code)     ? &CharMsgOnState
                        : CharMsgIsQuestCode(code)     ? &CharMsgOnQuest
                        : CharMsgIsPlayerCode(code)    ? &CharMsgOnPlayer
                        : CharMsgIsTitleCode(code)     ? &CharMsgOnTitle
                        : CharMsgIsLookCode(code)      ? &CharMsgOnLook
                        : CharMsgIsTextCode(code)      ? &CharMsgOnText
                        : CharMsgIsExploreCode(code)   ? &CharMsgOnExplore
                        : CharMsgIsOtherCode(code)     ? &CharMsgOnOther
                                                       : &Accept};
    }
    return t;
}

// Being constexpr, the table is complete before any code runs, and its static storage keeps the
// entry pointers valid for as long as the channel is registered.
constexpr RecvTable kRecv = MakeRecvTable();

// A client message in decoded-record form: the code word, then the fields in layout order.
class CharMsgOut {
public:
    // Putting the code in the constructor means a sender can neither leave it out nor place a
    // field ahead of it.
    explicit CharMsgOut(u32 code) { Put(code); }
    void Put(u32 v) {
        // The buffer holds 256 words including the code. Every writer checks its full room before
        // touching the bytes.
        ASSERT(m_size + 4 <= sizeof m_bytes);
        std::memcpy(m_bytes + m_size, &v, 4);
        m_size += 4;
    }
    // Sends the bit pattern, not the number converted to an integer: 1.0f goes out as 0x3F800000,
    // while passing it to Put would convert it and send 1. Coordinates therefore have to come
    // through here.
    void PutF(f32 v) {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        Put(bits);
    }
    // The text cut to room - 1 units, then zeros up to the room.
    void PutText(const char16_t* text, u32 room) {
        // The room is counted in 16-bit units, hence the factor of two. An even room keeps the
        // following field on a word boundary, as the rooms 32, 6 and 122 used below do.
        ASSERT(m_size + 2 * room <= sizeof m_bytes);
        u32 n = 0;
        // A null text leaves n at 0 and goes out as an all-zero field, the same as an empty one.
        if (text)
            while (n + 1 < room && text[n]) ++n;
        // The buffer starts uninitialised, so the whole room is cleared before the copy; this
        // supplies both the terminator and the padding. With room 6, a seven-letter text keeps its
        // first 5 units and one zero, 12 bytes in all.
        std::memset(m_bytes + m_size, 0, 2 * room);
        if (n) std::memcpy(m_bytes + m_size, text, 2 * n);
        // Advances by the room, not by the text length, so the fields after a text sit at fixed
        // offsets.
        m_size += 2 * room;
    }
    void PutArray(u32 count, const u32* elements, u32 room) { PutCounted(count, elements, 4, room); }
    // Elements take one byte each, but the count stays a full word: a room of 16 occupies 4 + 16
    // bytes here and 4 + 64 in PutArray.
    void PutBytes(u32 count, const u8* bytes, u32 room) { PutCounted(count, bytes, 1, room); }
    // The one sending path: without a game connection the message is dropped without a line (the
    // preference store saves while disconnected).
    void Send() {
        // The connection is looked up anew for each record, so it goes to the one that is current
        // at this moment. Only the m_size bytes filled so far are passed, not the whole buffer.
        if (MsgConn* conn = GcGetGameConnection()) MsgConnSend(conn, m_size, m_bytes);
    }

private:
    // A count word, then room for `room` elements: the first `count` copied, the rest zero.
    void PutCounted(u32 count, const void* elements, u32 size, u32 room) {
        // Callers clamp or check their count first, because the copy below takes count elements
        // and does not cut the list itself.
        ASSERT(count <= room);
        // A null pointer is acceptable only for an empty list, which still writes its zero count
        // and its full room.
        ASSERT(count == 0 || elements);
        Put(count);
        ASSERT(m_size + size * room <= sizeof m_bytes);
        // The record spans the whole room whatever the count. Three words in a room of 16 give 4
        // bytes of count, 12 copied and 52 zero, 68 in total.
        std::memset(m_bytes + m_size, 0, size * room);
        if (count) std::memcpy(m_bytes + m_size, elements, size * count);
        m_size += size * room;
    }

    // Only the bytes below m_size have been written. The alignment lets the finished record be
    // read as 32-bit words.
    alignas(4) u8 m_bytes[1024];
    // Counted in bytes; it is both the offset of the next write and the length that Send passes
    // on.
    u32 m_size = 0;
};

}  // namespace

void CharMsgRegister() {
    // Ties the table's real length to the count passed below, so the two cannot drift apart
    // unnoticed.
    static_assert(std::size(kRecv.entries) == charmsg::SERVER_COUNT);
    MsgChannelRegister(GAME_PROTOCOL, CLIENT_SIDE, charmsg::kClient, charmsg::CLIENT_COUNT, kRecv.entries,
                       charmsg::SERVER_COUNT);
}

// Passes the same tables and counts as CharMsgRegister, so that what is removed matches what was
// added. Change the two calls together.
void CharMsgUnregister() {
    MsgChannelRemoveEntries(GAME_PROTOCOL, CLIENT_SIDE, charmsg::kClient, charmsg::CLIENT_COUNT, kRecv.entries,
                            charmsg::SERVER_COUNT);
}

void CharCliSendPreferenceData(u32 size, const void* record) {
    ASSERT(size <= CHAR_PREFS_MAX_BYTES);
    // The preference store may save before any game context exists: nothing is present then.
    const CharCliContext* c = static_cast<const CharCliContext*>(PropGetValue(CHAR_SLOT));
    // Without a context, or with m_controlled zero, the data is dropped and the caller gets no
    // sign of it. CharMsgSend73 may still drop it later if there is no connection.
    if (c && c->m_controlled) CharMsgSend73(size, record);
}


// ---- Senders with more than plain copying ------------------------------------------------------

void CharMsgSend16(u32 agent, u32 count, const u32* attributes, const u32* values) {
    // Pairs past the sixteenth are left out, not refused: a count of 20 sends 16. One n bounds
    // both arrays, so attribute i stays matched with value i.
    const u32 n = std::min<u32>(count, 16);
    CharMsgOut out(16);
    out.Put(agent);
    // Each array brings its own count word and full room, so the record is 4 + 4 + 68 + 68 = 144
    // bytes for any n.
    out.PutArray(n, attributes, 16);
    out.PutArray(n, values, 16);
    out.Send();
}

void CharMsgSend47(u32 value, u32 count, const i16 (*points)[2]) {
    // More than 16 points is a caller error here, where CharMsgSend16 would cut the list.
    ASSERT(count <= 16);
    ASSERT(count == 0 || points);
    u32 packed[16] = {};
    // Packs x into the low half and y into the high half: the point (3, -2) becomes 0xFFFE0003.
    // Going through u16 first stops a negative x from spreading its sign bits over y.
    for (u32 i = 0; i < count; ++i)
        packed[i] = (u32(u16(points[i][1])) << 16) | (u32(u16(points[i][0])) & 0xFFFF);
    CharMsgOut out(47);
    out.Put(value);
    out.PutArray(count, packed, 16);
    out.Send();
}

void CharMsgSend73(u32 size, const void* data) {
    ASSERT(size <= CHAR_PREFS_MAX_BYTES);
    ASSERT(size == 0 || data);
    CharMsgOut out(CHAR_PREFS_MSG);
    // The real size travels in the count word and the data is padded to the maximum. With 4 bytes
    // of code and 4 of count before it, CHAR_PREFS_MAX_BYTES can be at most 1016 for the record to
    // fit.
    out.PutBytes(size, static_cast<const u8*>(data), CHAR_PREFS_MAX_BYTES);
    out.Send();
}

// Sends two sides, each a value and up to 16 items, as one of two messages: 81 when a quantity
// list is given for either side, otherwise 78.
void CharMsgSend78(u32 kind, u32 value1, u32 count1, const u32* items1, const u8* quantities1, u32 value2,
                   u32 count2, const u32* items2, const u8* quantities2) {
    ASSERT(count1 <= 16 && count2 <= 16);
    // One list is enough to switch both sides to the longer form, since a record has a single code
    // and so a single layout.
    const bool withQuantities = quantities1 || quantities2;
    CharMsgOut out(withQuantities ? 81 : 78);
    out.Put(kind);
    // Writes one side. It appends to the shared record, so the two calls below have to stay in
    // this order.
    const auto side = [&](u32 value, u32 count, const u32* items, const u8* quantities) {
        out.Put(value);
        out.PutArray(count, items, 16);
        // Message 78 has no quantity field at all, so nothing may be written here, not even an
        // empty array.
        if (!withQuantities) return;
        u8 bytes[16];
        // A side without its own list counts one of each item. With quantities {5, 3} for the
        // first side and none for a single item on the second, the sides send {5, 3} and {1}.
        for (u32 i = 0; i < count; ++i) bytes[i] = quantities ? quantities[i] : 1;
        out.PutBytes(count, bytes, 16);
    };
    side(value1, count1, items1, quantities1);
    side(value2, count2, items2, quantities2);
    out.Send();
}

void CharMsgSend96(u32 agent, u32 count, const u32* skills) {
    CharMsgOut out(96);
    out.Put(agent);
    // Skills past the eighth are left out, and the count word says 8, not the caller's number.
    out.PutArray(std::min<u32>(count, 8), skills, 8);
    out.Send();
}

// ---- Senders that copy their fields ------------------------------------------------------------

void CharMsgSend13(u32 agent, u32 changeId, u32 attribute) {
    CharMsgOut out(13);
    out.Put(agent);
    out.Put(changeId);
    out.Put(attribute);
    out.Send();
}

// Same fields as CharMsgSend13; only the code tells the two requests apart.
void CharMsgSend15(u32 agent, u32 changeId, u32 attribute) {
    CharMsgOut out(15);
    out.Put(agent);
    out.Put(changeId);
    out.Put(attribute);
    out.Send();
}

void CharMsgSend18(u32 questId) {
    CharMsgOut out(18);
    out.Put(questId);
    out.Send();
}

void CharMsgSend19(u32 questId) {
    CharMsgOut out(19);
    out.Put(questId);
    out.Send();
}

// A message without fields is just its code, a record of 4 bytes.
void CharMsgSend20() {
    CharMsgOut out(20);
    
    out.Send();
}

void CharMsgSend22(u32 questId, u32 flag) {
    CharMsgOut out(22);
    out.Put(questId);
    out.Put(flag);
    out.Send();
}

void CharMsgSend23(u32 agent, u32 mode) {
    CharMsgOut out(23);
    out.Put(agent);
    out.Put(mode);
    out.Send();
}

void CharMsgSend24(u32 agent, u32 targetAgent) {
    CharMsgOut out(24);
    out.Put(agent);
    out.Put(targetAgent);
    out.Send();
}

void CharMsgSend25(u32 agent) {
    CharMsgOut out(25);
    out.Put(agent);
    out.Send();
}

void CharMsgSend28(u32 value1, u32 value2) {
    CharMsgOut out(28);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

// The coordinates go out as float bits but the plane as an integer word, so the record is five
// words, 20 bytes.
void CharMsgSend30(u32 agent, f32 pointX, f32 pointY, u32 plane) {
    CharMsgOut out(30);
    out.Put(agent);
    out.PutF(pointX);
    out.PutF(pointY);
    out.Put(plane);
    out.Send();
}

void CharMsgSend31(f32 pointX, f32 pointY, u32 plane) {
    CharMsgOut out(31);
    out.PutF(pointX);
    out.PutF(pointY);
    out.Put(plane);
    out.Send();
}

void CharMsgSend32(u32 agent, u32 value2, u32 value3, u32 target) {
    CharMsgOut out(32);
    out.Put(agent);
    out.Put(value2);
    out.Put(value3);
    out.Put(target);
    out.Send();
}

void CharMsgSend33(u32 agent, u32 value2, u32 value3) {
    CharMsgOut out(33);
    out.Put(agent);
    out.Put(value2);
    out.Put(value3);
    out.Send();
}

void CharMsgSend34(u32 heroId) {
    CharMsgOut out(34);
    out.Put(heroId);
    out.Send();
}

void CharMsgSend35(u32 heroId) {
    CharMsgOut out(35);
    out.Put(heroId);
    out.Send();
}

void CharMsgSend36(u32 value1) {
    CharMsgOut out(36);
    out.Put(value1);
    out.Send();
}

void CharMsgSend37(u32 value1, u32 value2) {
    CharMsgOut out(37);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend38(u32 value1, u32 value2) {
    CharMsgOut out(38);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend39(u32 kind, u32 id) {
    CharMsgOut out(39);
    out.Put(kind);
    out.Put(id);
    out.Send();
}

void CharMsgSend40(u32 value1, u32 value2) {
    CharMsgOut out(40);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend41(u32 value1, u32 value2, u32 value3) {
    CharMsgOut out(41);
    out.Put(value1);
    out.Put(value2);
    out.Put(value3);
    out.Send();
}

void CharMsgSend42(u32 agent, u32 value2) {
    CharMsgOut out(42);
    out.Put(agent);
    out.Put(value2);
    out.Send();
}

void CharMsgSend43(u32 skillKey, u32 value2, u32 target, u32 value4) {
    CharMsgOut out(43);
    out.Put(skillKey);
    out.Put(value2);
    out.Put(target);
    out.Put(value4);
    out.Send();
}

void CharMsgSend44() {
    CharMsgOut out(44);
    
    out.Send();
}

void CharMsgSend45(u32 value1) {
    CharMsgOut out(45);
    out.Put(value1);
    out.Send();
}

void CharMsgSend48(u32 value1, u32 value2) {
    CharMsgOut out(48);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend50() {
    CharMsgOut out(50);
    
    out.Send();
}

void CharMsgSend51(u32 value1) {
    CharMsgOut out(51);
    out.Put(value1);
    out.Send();
}

void CharMsgSend52(u32 value1) {
    CharMsgOut out(52);
    out.Put(value1);
    out.Send();
}

void CharMsgSend53(u32 value1, u32 value2) {
    CharMsgOut out(53);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend54(u32 value1) {
    CharMsgOut out(54);
    out.Put(value1);
    out.Send();
}

void CharMsgSend55(u32 agent) {
    CharMsgOut out(55);
    out.Put(agent);
    out.Send();
}

// The list is not clamped: the caller must pass at most 4 elements, and a null value3 only with a
// zero count.
void CharMsgSend56(u32 value1, u32 value2, u32 value3Count, const u32* value3) {
    CharMsgOut out(56);
    out.Put(value1);
    out.Put(value2);
    out.PutArray(value3Count, value3, 4);
    out.Send();
}

void CharMsgSend57(u32 value1, u32 value2, u32 value3) {
    CharMsgOut out(57);
    out.Put(value1);
    out.Put(value2);
    out.Put(value3);
    out.Send();
}

// The name keeps at most 31 units and the tag 5, each followed by a zero. The record is 4 + 4 + 64
// + 12 = 84 bytes regardless of their lengths.
void CharMsgSend58(u32 value1, const char16_t* name, const char16_t* tag) {
    CharMsgOut out(58);
    out.Put(value1);
    out.PutText(name, 32);
    out.PutText(tag, 6);
    out.Send();
}

// All eight parameters share one type, so the compiler will not notice two of them swapped; their
// order here is the order of the record.
void CharMsgSend60(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6, u32 value7, u32 value8) {
    CharMsgOut out(60);
    out.Put(value1);
    out.Put(value2);
    out.Put(value3);
    out.Put(value4);
    out.Put(value5);
    out.Put(value6);
    out.Put(value7);
    out.Put(value8);
    out.Send();
}

void CharMsgSend61(u32 agent, u32 value2) {
    CharMsgOut out(61);
    out.Put(agent);
    out.Put(value2);
    out.Send();
}

void CharMsgSend63(u32 value1) {
    CharMsgOut out(63);
    out.Put(value1);
    out.Send();
}

void CharMsgSend64(u32 value1) {
    CharMsgOut out(64);
    out.Put(value1);
    out.Send();
}

// Two coordinate pairs, each followed by its own word. The pairs need PutF and the words Put, so
// the calls cannot be regrouped by type.
void CharMsgSend65(f32 value1X, f32 value1Y, u32 value2, f32 value3X, f32 value3Y, u32 value4) {
    CharMsgOut out(65);
    out.PutF(value1X);
    out.PutF(value1Y);
    out.Put(value2);
    out.PutF(value3X);
    out.PutF(value3Y);
    out.Put(value4);
    out.Send();
}

void CharMsgSend66(f32 pointX, f32 pointY, u32 plane) {
    CharMsgOut out(66);
    out.PutF(pointX);
    out.PutF(pointY);
    out.Put(plane);
    out.Send();
}

void CharMsgSend67(u32 agent, u32 value2) {
    CharMsgOut out(67);
    out.Put(agent);
    out.Put(value2);
    out.Send();
}

void CharMsgSend68(u32 value1, u32 value2) {
    CharMsgOut out(68);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend69(u32 value1, u32 value2) {
    CharMsgOut out(69);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend70(u32 value1) {
    CharMsgOut out(70);
    out.Put(value1);
    out.Send();
}

void CharMsgSend71(u32 value1) {
    CharMsgOut out(71);
    out.Put(value1);
    out.Send();
}

void CharMsgSend72(u32 value1) {
    CharMsgOut out(72);
    out.Put(value1);
    out.Send();
}

// Same shape as CharMsgSend43 under another code, so a change to one layout does not imply a
// change to the other.
void CharMsgSend74(u32 skillKey, u32 value2, u32 target, u32 value4) {
    CharMsgOut out(74);
    out.Put(skillKey);
    out.Put(value2);
    out.Put(target);
    out.Put(value4);
    out.Send();
}

void CharMsgSend75(f32 positionX, f32 positionY, u32 plane) {
    CharMsgOut out(75);
    out.PutF(positionX);
    out.PutF(positionY);
    out.Put(plane);
    out.Send();
}

void CharMsgSend76(f32 pointX, f32 pointY, u32 plane) {
    CharMsgOut out(76);
    out.PutF(pointX);
    out.PutF(pointY);
    out.Put(plane);
    out.Send();
}

void CharMsgSend77(u32 agent) {
    CharMsgOut out(77);
    out.Put(agent);
    out.Send();
}

void CharMsgSend79(u32 value1) {
    CharMsgOut out(79);
    out.Put(value1);
    out.Send();
}

// Both lists hold at most 16 elements, which the caller must ensure. Since the first takes its
// full room, value5 sits at byte 84 and the second count at byte 88 even when the first list is
// empty; the record is 156 bytes.
void CharMsgSend80(u32 value1, u32 flag, u32 value3, u32 value4Count, const u32* value4, u32 value5, u32 value6Count, const u32* value6) {
    CharMsgOut out(80);
    out.Put(value1);
    out.Put(flag);
    out.Put(value3);
    out.PutArray(value4Count, value4, 16);
    out.Put(value5);
    out.PutArray(value6Count, value6, 16);
    out.Send();
}

// The text keeps at most 121 units and a zero, and the record is 252 bytes even for a short text.
void CharMsgSend82(u32 value1, const char16_t* value2) {
    CharMsgOut out(82);
    out.Put(value1);
    out.PutText(value2, 122);
    out.Send();
}

void CharMsgSend83(u32 value1, u32 value2, u32 value3) {
    CharMsgOut out(83);
    out.Put(value1);
    out.Put(value2);
    out.Put(value3);
    out.Send();
}

void CharMsgSend84(u32 value1, u32 value2, u32 value3, u32 value4) {
    CharMsgOut out(84);
    out.Put(value1);
    out.Put(value2);
    out.Put(value3);
    out.Put(value4);
    out.Send();
}

void CharMsgSend85(u32 agent, u32 value2) {
    CharMsgOut out(85);
    out.Put(agent);
    out.Put(value2);
    out.Send();
}

void CharMsgSend86(u32 agent, u32 value2) {
    CharMsgOut out(86);
    out.Put(agent);
    out.Put(value2);
    out.Send();
}

void CharMsgSend87(u32 value1) {
    CharMsgOut out(87);
    out.Put(value1);
    out.Send();
}

void CharMsgSend88(u32 value1) {
    CharMsgOut out(88);
    out.Put(value1);
    out.Send();
}

void CharMsgSend89(u32 heroId, u32 choice) {
    CharMsgOut out(89);
    out.Put(heroId);
    out.Put(choice);
    out.Send();
}

void CharMsgSend90(u32 value1, u32 value2) {
    CharMsgOut out(90);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

void CharMsgSend91(u32 value1) {
    CharMsgOut out(91);
    out.Put(value1);
    out.Send();
}

void CharMsgSend92() {
    CharMsgOut out(92);
    
    out.Send();
}

void CharMsgSend93() {
    CharMsgOut out(93);
    
    out.Send();
}

void CharMsgSend94(u32 value1) {
    CharMsgOut out(94);
    out.Put(value1);
    out.Send();
}

void CharMsgSend95(u32 agent, u32 slot, u32 value3, u32 value4) {
    CharMsgOut out(95);
    out.Put(agent);
    out.Put(slot);
    out.Put(value3);
    out.Put(value4);
    out.Send();
}

void CharMsgSend97(u32 agent, u32 value2, u32 value3, u32 value4, u32 value5) {
    CharMsgOut out(97);
    out.Put(agent);
    out.Put(value2);
    out.Put(value3);
    out.Put(value4);
    out.Put(value5);
    out.Send();
}

void CharMsgSend98(u32 agent, u32 value2, u32 value3, u32 value4) {
    CharMsgOut out(98);
    out.Put(agent);
    out.Put(value2);
    out.Put(value3);
    out.Put(value4);
    out.Send();
}

void CharMsgSend99(u32 value1, u32 value2) {
    CharMsgOut out(99);
    out.Put(value1);
    out.Put(value2);
    out.Send();
}

// The name comes before the number here, and its fixed room puts value2 at byte 68 for any name.
void CharMsgSend101(const char16_t* name, u32 value2) {
    CharMsgOut out(101);
    out.PutText(name, 32);
    out.Put(value2);
    out.Send();
}
