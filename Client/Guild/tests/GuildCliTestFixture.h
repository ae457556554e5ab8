// The guild module's test fixture: the client fixture with the guild tables mirrored on the local
// game peer, the UI messages of the module recorded (pointer payloads read during the broadcast),
// and helpers that deliver guild records from the peer.
#pragma once
#include <string>

#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Guild/GuildCliInternal.h"
#include "Client/tests/CliTestFixture.h"

namespace guildtest {

// Sets up a connected client for the guild tests and records what the module broadcasts. Plain
// words go to clitest::g_heard in the amounts that GuildPayloads gives, while TextRecorder copies
// what lies behind pointers into g_texts. SetUp clears g_texts and subscribes the recorder before
// it connects. Tests then use Partial and MakeOwn to send records from the peer, and Get to bring
// a result out of a client task.
inline const u8 kKeyA[16] = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xAF};
// Differs from kKeyA only in the first and last byte, so a comparison that skips the ends would
// take the two for one guild.
inline const u8 kKeyB[16] = {0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xBF};
// 600 does not fit in a byte, so a cape word cut short on the way would be noticed.
inline const GuildCape kCape = {{1, 2, 3, 4, 5, 600, 7}};

// Words recorded per UI code; records that carry pointers or texts are read by the text recorder.
inline std::map<u32, u32> GuildPayloads() {
    // A count has to match the payload: progress has 2, the index and the value, and is heard as
    // {5, 30}. The member, member update and invitation messages have 0 because TextRecorder reads
    // them.
    return {
        {GUILD_UI_LEFT, 0},         {GUILD_UI_RANK, 1},          {GUILD_UI_FULL_STORED, 1},
        {GUILD_UI_PARTIAL_STORED, 1}, {GUILD_UI_STAT_B, 1},      {GUILD_UI_FACTION, 2},
        {GUILD_UI_PROGRESS, 2},     {GUILD_UI_HALL_MAP, 1},      {GUILD_UI_RATING, 1},
        {GUILD_UI_STAT_A, 1},       {GUILD_UI_RESULT, 2},        {GUILD_UI_309, 0},
        {GUILD_UI_ACCESS, 0},       {UI_MSG_CHAT_TEXT, 1},       {GUILD_UI_ALLIANCE_SHOW, 7},
        {GUILD_UI_ALLIANCE_GONE, 1}, {GUILD_UI_ALLIANCE_EMPTY, 0}, {GUILD_UI_LOCATIONS_DONE, 0},
        {GUILD_UI_EVENT, 34},       {GUILD_UI_INVITATION, 0},    {GUILD_UI_INVITATION_GONE, 1},
        {GUILD_UI_MEMBER, 0},       {GUILD_UI_MEMBER_GONE, 1},   {GUILD_UI_MEMBER_UPDATE, 0},
    };
}

// Null becomes a visible marker, which keeps it apart from an empty text and avoids building a
// string from a null pointer.
inline std::u16string Str(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string(u"<null>");
}

// The texts that pointer payloads carry, read during the broadcast.
struct Texts {
    // This, the cape and the message of the day hold only the latest broadcast; the other lists
    // grow with each one.
    std::vector<std::u16string> ownSet;  // name, tag
    std::vector<u32> ownCape;
    std::vector<std::u16string> motd;  // motd, author
    std::vector<clitest::Decoded> chat;
    std::vector<std::u16string> members;  // 0x100000D5 names
    struct Update {
        std::u16string name;
        u32 stamp, status;
        bool operator==(const Update&) const = default;
    };
    std::vector<Update> updates;
    std::vector<GuildInvitation> invitations;
};
// Global because the recorder is a plain function without a fixture to reach; SetUp empties it for
// each test.
inline Texts g_texts;

// Everything is copied before returning, so the tests need no pointer from the payload afterwards.
// Codes not handled here go on to the default procedure.
inline u32 TextRecorder(const FrameMsg* msg, uptr value, uptr out) {
    switch (msg->code) {
        case GUILD_UI_OWN_SET: {
            const auto* p = reinterpret_cast<const GuildUiOwnGuild*>(value);
            g_texts.ownSet = {Str(p->name), Str(p->tag)};
            g_texts.ownCape.assign(p->cape.words, p->cape.words + 7);
            return 0;
        }
        case GUILD_UI_MOTD: {
            const auto* p = reinterpret_cast<const GuildUiMotd*>(value);
            g_texts.motd = {Str(p->motd), Str(p->author)};
            return 0;
        }
        case UI_MSG_CHAT_TEXT: {
            const auto* p = reinterpret_cast<const CtChatText*>(value);
            // Only channel 10 is recorded, so lines posted to other channels don't disturb the
            // counts of chat texts.
            if (p->channel == 10) g_texts.chat.push_back(clitest::DecodeCoded(p->text));
            return 0;
        }
        case GUILD_UI_MEMBER:
            g_texts.members.push_back(Str(reinterpret_cast<const char16_t*>(value)));
            return 0;
        case GUILD_UI_MEMBER_UPDATE: {
            const auto* p = reinterpret_cast<const GuildUiMemberUpdate*>(value);
            g_texts.updates.push_back({Str(p->name), p->previousAwayStamp, p->previousStatus});
            return 0;
        }
        case GUILD_UI_INVITATION:
            g_texts.invitations.push_back(*reinterpret_cast<const GuildInvitation*>(value));
            return 0;
        default:
            return FrameDefaultProc(msg, value, out);
    }
}

class GuildFixture : public clitest::CliFixture {
protected:
    void RegisterModule() override {
        CliRegisterModules();
        CharCliRegisterSlot();
    }
    void MirrorModule() override { clitest::MirrorTablesOnce(GuildCliSendTable, GuildCliRecvTable); }
    std::map<u32, u32> PayloadWords() override { return GuildPayloads(); }

    // The base comes first. The recorder is subscribed before Connect so that broadcasts made
    // while connecting reach it too.
    void SetUp() override {
        clitest::CliFixture::SetUp();
        g_texts = Texts{};
        InTask([] {
            const u32 frame = FrameCreate(0, 0, 0, TextRecorder, 0, nullptr);
            for (u32 code : std::initializer_list<u32>{GUILD_UI_OWN_SET, GUILD_UI_MOTD, UI_MSG_CHAT_TEXT, GUILD_UI_MEMBER,
                                                       GUILD_UI_MEMBER_UPDATE, GUILD_UI_INVITATION})
                FrameSubscribe(frame, code);
        });
        // A fatal check inside Connect returns only from Connect; the macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(Connect());
    }

    template <class F>
    auto Get(F f) {
        // The result type needs a default value and assignment. Callers wrap text pointers in Str
        // inside f, so the text is copied while still in the task.
        decltype(f()) out{};
        InTask([&] { out = f(); });
        return out;
    }

    // A partial record (289) from the peer.
    void Partial(u32 index, const u8* key, const char16_t* name, const char16_t* tag, u32 progress, u32 flags = 0,
                 u32 faction = 2, u32 points = 300) {
        // The seven words after the progress are the cape and equal kCape; faction, points and
        // flags follow.
        Deliver({289, index, uptr(key), uptr(name), uptr(tag), progress, 1, 2, 3, 4, 5, 600, 7, faction, points, flags});
    }
    // The own guild: its record and 281.
    void MakeOwn(u32 index, u32 progress, u32 rank = 3) {
        // The record has to come first, since 281 is refused for an index without one. It takes
        // kKeyA, so a second guild in the same test needs another key.
        Partial(index, kKeyA, u"Own Guild", u"OWN", progress);
        Deliver({281, index, uptr(kKeyA), rank});
    }

    // Leaves out chat texts and keeps the order of the rest, so expected lists need not mention
    // chat lines.
    std::vector<clitest::Heard> HeardButChat() const {
        std::vector<clitest::Heard> out;
        for (const clitest::Heard& h : clitest::g_heard)
            if (h.code != UI_MSG_CHAT_TEXT) out.push_back(h);
        return out;
    }
};

}  // namespace guildtest
