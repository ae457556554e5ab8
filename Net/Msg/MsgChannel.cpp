// Protocol channels: the send and receive tables of one (protocol, side), validated at registration.
#include "Base/rtl/Array.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Net/Msg/MsgApi.h"
#include "Os/OsLock.h"

// Keeps one record per (protocolId, side) pair in a linked list under one lock, with message codes
// used directly as indexes into its two tables. Registration finds or creates the record, grows
// the tables, then stores and measures each entry. A connection takes a counted reference and
// looks entries up without the lock, which works because registering or removing entries asserts
// that the registry holds the sole reference. Dropping a pair unlinks its record at once, but the
// memory stays until the last reference is released.
struct MsgChannel {
    u32 refCount;  // the registry's reference plus one per connection
    MsgChannel* next;
    i32 protocolId;
    i32 side;
    // Largest decoded size among the receive layouts; a connection sizes its decode buffer from
    // it.
    u32 largestRecv;
    Array<MsgSendEntry> send{32};
    Array<MsgRecvEntry> recv{21};
};

namespace {

struct Registry {
    OsCritSect lock;
    MsgChannel* first = nullptr;
    Registry() { OsCritSectInit(&lock); }
};

// Built on first use, so registrations never depend on the order of static initialisers.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

// Callers hold the registry lock. The walk matters for MsgChannelRemoveEntries, whose channel is
// still linked; a channel released after MsgChannelUnregister is already off the list, so the loop
// ends without a match.
void DestroyChannel(MsgChannel* channel) {
    ASSERT(channel->refCount == 0);
    Registry& registry = GetRegistry();
    for (MsgChannel** link = &registry.first; *link; link = &(*link)->next) {
        if (*link == channel) {
            *link = channel->next;
            break;
        }
    }
    delete channel;
}

}  // namespace

// The limits mirror each other: side 0 may send fields up to 512, which is what side 1 may
// receive, and side 1 may send 4096 to side 0. A protocolId with bit 0x80 set gets 4096 both ways.
u32 MsgChannelFieldLimit(i32 protocolId, i32 side, bool send) {
    if (protocolId & 0x80)
        return 4096;
    if (side == 0)
        return send ? 512 : 4096;
    return send ? 4096 : 512;
}

// Adds up the decoded size, not the wire size, starting at 4 for the code in word 0. The sums must
// agree with how UnpackFields advances outOffset, because the decode buffer is sized from this
// result.
u32 MsgLayoutMeasure(const u32* layout, u32 wordCount, u32 fieldLimit) {
    ASSERT(layout);
    ASSERT(wordCount != 0);
    u32 size = 4;
    u32 groupHead = 0;  // size up to and including the group word
    u32 groupCount = 0;
    bool haveGroup = false;
    u32 arraySize = 0;
    u32 prevType = 0xFFFFFFFF;
    for (u32 w = 1; w < wordCount; ++w) {
        const u32 word = layout[w];
        const u32 type = MsgLayoutType(word);
        const u32 s = MsgLayoutShift(word);
        const u32 n = MsgLayoutCount(word);
        if (prevType == MSG_FIELD_COUNT)
            ASSERT(type == MSG_FIELD_ARRAY || type == MSG_FIELD_ARRAY2);
        switch (type) {
            case 0:
            case 1:
                size += 4;
                break;
            case 2:
                size += 8;
                break;
            case 3:
                size += 12;
                break;
            case 4:
            case 8:
                // Only n bytes travel, but the decoded structure holds them widened to a 4-byte
                // word.
                ASSERT(n >= 1 && n <= fieldLimit && n <= 4);
                size += 4;
                break;
            case 5:
            case 9:
                ASSERT(n >= 1 && n <= fieldLimit);
                size += n;
                break;
            case 11:
                // The shift is checked before it is made, so n << s cannot lose high bits. With n
                // = 100 and s = 2 the array takes 400 bytes, however few elements arrive later.
                ASSERT(s < 16 && n <= (0xFFFFFFFFu >> s));
                arraySize = n << s;
                ASSERT(arraySize >= 1 && arraySize <= fieldLimit);
                ASSERT(w + 1 < wordCount);
                size += 4;
                break;
            case 6:
            case 10:
                ASSERT(prevType == MSG_FIELD_COUNT);
                size += arraySize;
                break;
            case 7:
                // n counts 16-bit characters with the terminator, hence half the byte limit. An
                // even n keeps 2 * n a multiple of 4: n = 32 gives 64 bytes.
                ASSERT(n >= 1 && n <= fieldLimit / 2 && n % 2 == 0 && s == 1);
                size += 2 * n;
                break;
            case 12:
                ASSERT(!haveGroup);
                ASSERT(n >= 1 && n <= 128);
                haveGroup = true;
                size += 4;
                groupHead = size;
                groupCount = n;
                // A group needs at least one field after it, since UnpackFields jumps back to its
                // first word and reads it without checking the index again.
                ASSERT(w + 1 < wordCount);
                break;
            default:
                FATAL("");
        }
        prevType = type;
    }
    if (haveGroup) {
        const u32 pass = size - groupHead;
        // One pass beyond the maximum is counted, so this is an upper bound: with groupHead 12, a
        // 4-byte pass and at most 3 repeats it gives 12 + 4 * 4 = 28, while three passes fill 24.
        // The 64-bit sum is clamped so that an oversized layout fails the MSG_MAX_MESSAGE check
        // instead of wrapping to a small number.
        const u64 total = u64(groupHead) + u64(groupCount + 1) * pass;
        return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(total);
    }
    return size;
}

// Takes no lock itself; the callers here hold the registry lock, which keeps the list still during
// the walk.
MsgChannel* MsgChannelFind(i32 protocolId, i32 side) {
    for (MsgChannel* c = GetRegistry().first; c; c = c->next)
        if (c->protocolId == protocolId && c->side == side)
            return c;
    return nullptr;
}

// MsgChannelRegister calls this with the lock already held, so the lock must let the same thread
// in twice.
MsgChannel* MsgChannelGetOrCreate(i32 protocolId, i32 side) {
    Registry& registry = GetRegistry();
    OsCritSectHold hold(&registry.lock);
    MsgChannel* channel = MsgChannelFind(protocolId, side);
    if (!channel) {
        channel = new MsgChannel;
        channel->refCount = 1;
        channel->protocolId = protocolId;
        channel->side = side;
        channel->largestRecv = 0;
        channel->next = registry.first;
        registry.first = channel;
    }
    // Tables never change under a connection: registration needs the registry's reference alone.
    ASSERT(channel->refCount == 1);
    return channel;
}

namespace {

// Gives each code in the batch a slot before any entry is stored. With 10 slots and a highest code
// of 40 the count becomes 41 and slots 10 to 40 are cleared, because wordCount 0 is what marks a
// slot as empty.
template <class Entry>
u32 PrepareTable(Array<Entry>* table, const Entry* entries, u32 count) {
    ASSERT(entries);
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i) {
        ASSERT(entries[i].wordCount != 0 && entries[i].layout);
        if (entries[i].layout[0] > largest)
            largest = entries[i].layout[0];
    }
    ASSERT(largest < 0x10000);  // codes travel as u16
    const u32 old = table->Count();
    if (largest + 1 > old) {
        table->SetCount(largest + 1);
        for (u32 i = old; i <= largest; ++i)
            (*table)[i] = Entry{};
    }
    return largest;
}

}  // namespace

void MsgChannelAddSendEntries(MsgChannel* channel, const MsgSendEntry* entries, u32 count) {
    ASSERT(channel);
    PrepareTable(&channel->send, entries, count);
    const u32 limit = MsgChannelFieldLimit(channel->protocolId, channel->side, true);
    for (u32 i = 0; i < count; ++i) {
        MsgSendEntry& slot = channel->send[entries[i].layout[0]];
        // Refuses a code that is already taken, also when the same batch names it twice. The entry
        // is copied but its layout is only pointed to, so the layout words must outlive the
        // channel.
        ASSERT(slot.wordCount == 0);
        slot = entries[i];
        ASSERT(MsgLayoutMeasure(slot.layout, slot.wordCount, limit) <= MSG_MAX_MESSAGE);
    }
}

void MsgChannelAddRecvEntries(MsgChannel* channel, const MsgRecvEntry* entries, u32 count) {
    ASSERT(channel);
    PrepareTable(&channel->recv, entries, count);
    const u32 limit = MsgChannelFieldLimit(channel->protocolId, channel->side, false);
    for (u32 i = 0; i < count; ++i) {
        ASSERT(entries[i].handler);
        MsgRecvEntry& slot = channel->recv[entries[i].layout[0]];
        ASSERT(slot.wordCount == 0);
        slot = entries[i];
        const u32 size = MsgLayoutMeasure(slot.layout, slot.wordCount, limit);
        ASSERT(size <= MSG_MAX_MESSAGE);
        // Must stay the maximum over the whole table, or a connection would allocate too little
        // room for decoding.
        if (size > channel->largestRecv)
            channel->largestRecv = size;
    }
}

void MsgChannelRegister(i32 protocolId, i32 side, const MsgSendEntry* send, u32 sendCount,
                        const MsgRecvEntry* recv, u32 recvCount) {
    Registry& registry = GetRegistry();
    OsCritSectHold hold(&registry.lock);
    MsgChannel* channel = MsgChannelGetOrCreate(protocolId, side);
    // An empty list may come with a null pointer, which PrepareTable would assert on.
    if (sendCount)
        MsgChannelAddSendEntries(channel, send, sendCount);
    if (recvCount)
        MsgChannelAddRecvEntries(channel, recv, recvCount);
}

// The reference is taken and the size read under one lock, so both describe the same tables. With
// no such channel the result is null and the size 0.
MsgChannel* MsgChannelAcquire(i32 protocolId, i32 side, u32* outLargestRecv) {
    Registry& registry = GetRegistry();
    OsCritSectHold hold(&registry.lock);
    MsgChannel* channel = MsgChannelFind(protocolId, side);
    if (channel)
        ++channel->refCount;
    if (outLargestRecv)
        *outLargestRecv = channel ? channel->largestRecv : 0;
    return channel;
}

// While a channel is registered the registry's own reference keeps the count above 0, so the last
// release destroys only a channel that was unregistered or shut down before.
void MsgChannelRelease(MsgChannel* channel) {
    ASSERT(channel);
    Registry& registry = GetRegistry();
    OsCritSectHold hold(&registry.lock);
    ASSERT(channel->refCount != 0);
    if (--channel->refCount == 0)
        DestroyChannel(channel);
}

// The code comes from the peer, so an unknown one is an ordinary result and gives null.
const MsgRecvEntry* MsgChannelGetRecvEntry(const MsgChannel* channel, u32 code) {
    ASSERT(channel);
    if (code >= channel->recv.Count())
        return nullptr;
    const MsgRecvEntry* entry = &channel->recv[code];
    return entry->wordCount ? entry : nullptr;
}

// The code comes from this program's own send call, so an unknown one is asserted rather than
// returned.
const MsgSendEntry* MsgChannelGetSendEntry(const MsgChannel* channel, u32 code) {
    ASSERT(channel);
    ASSERT(code < channel->send.Count());
    const MsgSendEntry* entry = &channel->send[code];
    ASSERT(entry->wordCount != 0);
    return entry;
}

// Connections that still hold the channel keep its tables. A later registration of the same pair
// no longer finds it and builds a new one.
void MsgChannelUnregister(i32 protocolId, i32 side) {
    Registry& registry = GetRegistry();
    OsCritSectHold hold(&registry.lock);
    MsgChannel* channel = MsgChannelFind(protocolId, side);
    if (!channel)
        return;
    for (MsgChannel** link = &registry.first; *link; link = &(*link)->next) {
        if (*link == channel) {
            *link = channel->next;
            break;
        }
    }
    channel->next = nullptr;
    if (--channel->refCount == 0)
        delete channel;
}

namespace {

// Clears the slots that hold exactly these entries; returns how many did.
template <class Entry>
u32 ClearOwnEntries(Array<Entry>* table, const Entry* entries, u32 count) {
    u32 cleared = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 code = entries[i].layout[0];
        if (code >= table->Count()) continue;
        Entry& slot = (*table)[code];
        // Layouts are compared by address, not by content, so a caller must pass the same layout
        // arrays it registered.
        if (slot.layout != entries[i].layout || slot.wordCount != entries[i].wordCount) continue;
        slot = Entry{};
        ++cleared;
    }
    return cleared;
}

template <class Entry>
bool TableIsEmpty(const Array<Entry>& table) {
    for (const Entry& e : table)
        if (e.wordCount) return false;
    return true;
}

}  // namespace

void MsgChannelRemoveEntries(i32 protocolId, i32 side, const MsgSendEntry* send, u32 sendCount,
                             const MsgRecvEntry* recv, u32 recvCount) {
    Registry& registry = GetRegistry();
    OsCritSectHold hold(&registry.lock);
    MsgChannel* channel = MsgChannelFind(protocolId, side);
    if (!channel)
        return;
    // Connections read the tables without the lock: they may change only while none holds them.
    ASSERT(channel->refCount == 1);
    if (sendCount) ClearOwnEntries(&channel->send, send, sendCount);
    if (recvCount) ClearOwnEntries(&channel->recv, recv, recvCount);
    if (TableIsEmpty(channel->send) && TableIsEmpty(channel->recv)) {
        // DestroyChannel asserts a count of 0, and the assertion above showed that the registry's
        // reference is the last.
        channel->refCount = 0;
        DestroyChannel(channel);
        return;
    }
    const u32 limit = MsgChannelFieldLimit(protocolId, side, false);
    // A maximum cannot be lowered by subtraction, so it is rebuilt from the entries that remain.
    channel->largestRecv = 0;
    for (const MsgRecvEntry& e : channel->recv) {
        if (!e.wordCount) continue;
        const u32 size = MsgLayoutMeasure(e.layout, e.wordCount, limit);
        if (size > channel->largestRecv) channel->largestRecv = size;
    }
}

// Only the registry's references are dropped here; a channel still held by a connection is freed
// by its last MsgChannelRelease.
void MsgChannelRegistryShutdown() {
    Registry& registry = GetRegistry();
    OsCritSectHold hold(&registry.lock);
    while (MsgChannel* channel = registry.first) {
        registry.first = channel->next;
        channel->next = nullptr;
        if (--channel->refCount == 0)
            delete channel;
    }
}

u32 MsgChannelRefCount(const MsgChannel* channel) {
    return channel->refCount;
}
u32 MsgChannelLargestRecv(const MsgChannel* channel) {
    return channel->largestRecv;
}
// Counts slots, empty ones included, so it is not the number of registered messages.
u32 MsgChannelSendTableSize(const MsgChannel* channel) {
    return channel->send.Count();
}
u32 MsgChannelRecvTableSize(const MsgChannel* channel) {
    return channel->recv.Count();
}
