// Shared helpers of the session tests: decoded messages built from send slots, and captures of what
// the request layer sends and posts.
#pragma once
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Net/Session/GcAuthLayouts.h"
#include "Net/Session/GcInternal.h"
#include "Tools/LocalPeer/LocalPeer.h"

namespace gctest {

// The decoded form (what a receive handler sees) of a message given as send slots.
// `outUsed` receives the number of slots the layout takes (the sender requires all of them used).
inline std::vector<u8> Decode(const u32* layout, u32 wordCount, const uptr* slots, u32 slotCount,
                              u32* outUsed = nullptr) {
    std::vector<u8> out;
    auto put32 = [&](u32 v) {
        u8 b[4];
        LeWrite32(b, v);
        out.insert(out.end(), b, b + 4);
    };
    // Copies n bytes and pads with zeros up to `room`. n must not exceed room, as the unsigned
    // difference would wrap.
    auto putBytes = [&](const void* p, u32 n, u32 room) {
        const u8* b = static_cast<const u8*>(p);
        if (n)
            out.insert(out.end(), b, b + n);
        out.insert(out.end(), room - n, 0);
    };
    put32(u32(slots[0]));
    // Two cursors move together: `index` over the layout words and `at` over the slots. Word 0 and
    // slot 0 both hold the message code, written above, so both start at 1.
    u32 at = 1, index = 1, groupStart = 0, repeats = 0, arrayBytes = 0, room = 0;
    for (;;) {
        // A repeated group runs to the end of the layout, so reaching the end either finishes the
        // message or goes back to the group's first word.
        if (index >= wordCount) {
            if (repeats == 0)
                break;
            --repeats;
            index = groupStart;
        }
        const u32 w = layout[index];
        const u32 type = MsgLayoutType(w), s = MsgLayoutShift(w), n = MsgLayoutCount(w);
        // Missing slots read as 0 but are still counted, so outUsed can exceed slotCount and
        // OnSend notices the mismatch.
        const uptr v = at < slotCount ? slots[at] : 0;
        ++at;
        bool ended = false;
        switch (type) {
            case 4:
            case 8:
                // Narrow values are masked but still take four bytes: n = 1 keeps 0xFF, n = 2
                // keeps 0xFFFF. Four or more skips the mask, since a shift by 32 is undefined.
                put32(n >= 4 ? u32(v) : u32(v) & ((1u << (8 * n)) - 1));
                break;
            case 5:
            case 9:
                putBytes(reinterpret_cast<const void*>(v), n, n);
                break;
            case 11:
                // An element count that sizes the array in a following slot. With s = 2, n = 8 and
                // a value of 3, the array has 12 bytes of data in a room of 32, so 20 zero bytes
                // follow.
                put32(u32(v));
                arrayBytes = u32(v) << s;
                room = n << s;
                break;
            case 6:
            case 10:
                putBytes(reinterpret_cast<const void*>(v), arrayBytes, room);
                break;
            case 7: {
                const char16_t* t = reinterpret_cast<const char16_t*>(v);
                u32 units = 0;
                // Stops one unit short of n, so the field keeps a terminating zero: n = 20 takes
                // at most 19 units. A null pointer gives an all-zero field.
                while (t && t[units] && units + 1 < n)
                    ++units;
                putBytes(t, 2 * units, 2 * n);
                break;
            }
            case 12:
                put32(u32(v));
                // An empty group has no slots for its body, so decoding ends here. The flag is
                // needed because a break only leaves the switch.
                if (v == 0) {
                    ended = true;
                    break;
                }
                groupStart = index + 1;
                // The pass that follows is the first, so a count of 3 leaves two returns to
                // groupStart.
                repeats = u32(v) - 1;
                break;
            default:
                put32(u32(v));
                break;
        }
        if (ended)
            break;
        ++index;
    }
    if (outUsed)
        *outUsed = at;
    return out;
}

// Finds the entry whose first layout word is the message code, or null if the table has none:
// Deliver then returns -1 and OnSend asserts.
inline const MsgSendEntry* Layout(const MsgSendEntry* table, u32 count, u32 code) {
    for (u32 i = 0; i < count; ++i)
        if (table[i].layout[0] == code)
            return &table[i];
    return nullptr;
}

// Feeds one server message (as slots) to the request layer's handler.
inline i32 Deliver(std::initializer_list<uptr> slots) {
    const uptr* s = slots.begin();
    const MsgSendEntry* layout = Layout(gcauth::kServer, u32(std::size(gcauth::kServer)), u32(s[0]));
    if (!layout)
        return -1;
    std::vector<u8> decoded = Decode(layout->layout, layout->wordCount, s, u32(slots.size()));
    // Zero padding, so that a handler reading a fixed-size view beyond the decoded fields finds
    // zeros and stays inside the buffer.
    decoded.resize(8192);
    const MsgRecvEntry entry{layout->layout, layout->wordCount, nullptr};
    return GcSessionMessage(&entry, nullptr, decoded.data());
}

struct Event {
    u32 type;
    std::vector<u8> data;
};

// Current() must point at a live Capture before OnSend or OnEvent runs, as both use it unchecked.
// They are static so that they can serve as plain callbacks.
struct Capture {
    std::vector<LocalPeerMessage> sent;
    std::vector<Event> events;
    u32 slotMismatches = 0;  // messages whose slot count does not match their layout

    // Returns a reference to the pointer, so a test can set and clear it through the call.
    static Capture*& Current() {
        static Capture* c = nullptr;
        return c;
    }
    static void OnSend(const uptr* slots, u32 count) {
        const MsgSendEntry* layout = Layout(gcauth::kClient, u32(std::size(gcauth::kClient)), u32(slots[0]));
        ASSERT(layout);
        LocalPeerMessage m;
        m.code = u32(slots[0]);
        u32 used = 0;
        // Decoded in the form LocalPeer's messages use, so tests read captured messages with the
        // same accessors as received ones.
        m.decoded = Decode(layout->layout, layout->wordCount, slots, count, &used);
        if (used != count)
            ++Current()->slotMismatches;
        m.layout = layout->layout;
        m.wordCount = layout->wordCount;
        Current()->sent.push_back(std::move(m));
    }
    static void OnEvent(u32 type, const void* data, u32 size) {
        const u8* b = static_cast<const u8*>(data);
        Current()->events.push_back({type, std::vector<u8>(b, b + size)});
    }
    u32 SentCount(u32 code) const {
        u32 n = 0;
        for (const auto& m : sent)
            n += m.code == code;
        return n;
    }
    // The newest match. The pointer goes into `sent` and may dangle once another message is
    // captured; LastEvent has the same limit with `events`.
    const LocalPeerMessage* LastSent(u32 code) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->code == code)
                return &*it;
        return nullptr;
    }
    const Event* LastEvent(u32 type) const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }
    u32 EventCount(u32 type) const {
        u32 n = 0;
        for (const auto& e : events)
            n += e.type == type;
        return n;
    }
};

// Reads until a zero unit, the unit limit or the end of the data, and takes a unit only if both
// its bytes are there: with 10 bytes and offset 4 it reads at 4, 6 and 8.
inline std::u16string TextAt(const std::vector<u8>& data, u32 offset, u32 units) {
    std::u16string s;
    for (u32 i = 0; i < units && offset + 2 * i + 1 < data.size(); ++i) {
        const char16_t c = char16_t(LeRead16(data.data() + offset + 2 * i));
        if (!c)
            break;
        s.push_back(c);
    }
    return s;
}

}  // namespace gctest
