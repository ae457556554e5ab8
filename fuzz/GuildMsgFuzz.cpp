// Guild server messages in any order with any field values, as the message decoder hands them to
// the handlers (integers within their widths, texts terminated inside their fields): no handler
// fails a check, and after every message the roster, invitation, event, alliance and holder lists
// agree with their own counts, slots and hashes. Every input starts from a fresh guild context,
// whose table by guild index grows to 65536 entries when a message names the highest index.
// Input: per message one byte choosing the code, then each field's bytes in layout order (a text
// takes a length byte, then that many 16-bit units).
#include <cstring>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Client/Mission/MsCliApi.h"
#include "fuzz/FuzzUtil.h"

namespace {

struct Reader {
    const u8* data;
    size_t size;
    size_t pos = 0;
    bool More() const { return pos < size; }
    u8 Byte() { return pos < size ? data[pos++] : 0; }
    u32 Int(u32 bytes) {
        u32 v = 0;
        for (u32 i = 0; i < bytes; ++i) v |= u32(Byte()) << (8 * i);
        return v;
    }
};

// One message structure by its receive layout: code word, then one word per integer, the bytes of
// a block, and a text's units with room for its whole field.
std::vector<u32> Build(const MsgRecvEntry& e, Reader& in) {
    std::vector<u32> words = {e.layout[0]};
    for (u32 f = 1; f < e.wordCount; ++f) {
        const u32 word = e.layout[f];
        const u32 type = word & 0xF, count = word >> 8;
        if (type == 4) {
            words.push_back(in.Int(count));
        } else if (type == 5) {
            const size_t at = words.size();
            words.resize(at + (count + 3) / 4);
            for (u32 i = 0; i < count; ++i) reinterpret_cast<u8*>(&words[at])[i] = in.Byte();
        } else {
            FuzzCheck(type == 7);
            const size_t at = words.size();
            words.resize(at + (2 * count + 3) / 4);
            auto* text = reinterpret_cast<char16_t*>(&words[at]);
            const u32 length = in.Byte() % count;
            for (u32 i = 0; i < length; ++i) text[i] = char16_t(in.Int(2));
            text[length] = 0;
        }
    }
    return words;
}

void CheckLists() {
    GuildCliContext* c = GuildCliGetContext();
    const GuildCliRoster& r = c->members;
    u32 members = 0, counts[6] = {};
    FuzzCheck(r.slots.Count() >= 1 && r.slots[0] == nullptr);
    for (u32 slot = 1; slot < r.slots.Count(); ++slot) {
        const GuildMemberRec* m = r.slots[slot];
        if (!m) continue;
        ++members;
        if (m->m.category < 6) ++counts[m->m.category];
        FuzzCheck(m->m.slot == slot && GuildCliMemberFind(m->m.name) == &m->m);
    }
    FuzzCheck(members == r.total && members == HashCount(&r.byName));
    FuzzCheck(std::memcmp(counts, r.counts, sizeof counts) == 0);

    const GuildCliInvitations& t = c->invitations;
    u32 kinds[3] = {};
    for (u32 slot = 0; slot < t.slots.Count(); ++slot) {
        const GuildInvitation* inv = t.slots[slot];
        if (!inv) continue;
        FuzzCheck(slot != 0 && inv->slot == slot);
        if (inv->kind < 3) ++kinds[inv->kind];
    }
    FuzzCheck(std::memcmp(kinds, t.counts, sizeof kinds) == 0);

    for (u32 i = 0; i < c->events.Count(); ++i) FuzzCheck(c->events[i]->position == i);

    u32 allies = 0;
    for (const GuildAllianceEntry* e = GuildCliEnumAllianceMembers(nullptr); e; e = GuildCliEnumAllianceMembers(e))
        if (!c->alliance.ownEntry || e != &c->alliance.ownEntry->e) ++allies;
    FuzzCheck(allies == HashCount(&c->alliance.byKey));

    const GuildCliLocationHolders& l = c->locationHolders;
    u32 categories[2] = {};
    for (u32 i = 0; i < l.holders.Count(); ++i) {
        if (l.holders[i].category < 2) ++categories[l.holders[i].category];
        if (l.complete && i) FuzzCheck(l.holders[i - 1].location <= l.holders[i].location);
    }
    FuzzCheck(std::memcmp(categories, l.counts, sizeof categories) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool registered = [] {
        PropRegisterCreate(GUILD_CLI_SLOT, GuildCliContextCreate);
        PropRegisterDestroy(GUILD_CLI_SLOT, GuildCliContextDestroy);
        PropRegisterCreate(MS_CLI_SLOT, MsCliContextCreate);
        PropRegisterDestroy(MS_CLI_SLOT, MsCliContextDestroy);
        return true;
    }();
    (void)registered;
    PropSet* set = PropSetCreate(0);
    PropSetCurrent(set);
    u32 count = 0;
    const MsgRecvEntry* table = GuildCliRecvTable(&count);
    Reader in{data, size};
    while (in.More()) {
        const MsgRecvEntry& e = table[in.Byte() % count];
        // The message of the day goes on to chat, which has no context here.
        if (e.layout[0] == 304) continue;
        const std::vector<u32> message = Build(e, in);
        // A refusal closes the connection: nothing more arrives on it.
        if (!e.handler(&e, nullptr, message.data())) break;
        CheckLists();
    }
    PropSetCurrent(nullptr);
    PropSetDestroy(set);
    return 0;
}
