// A frame that hears the UI messages of the server texts, dialogs, vendors, map signals and
// notices, and keeps each record's numbers and texts (copied during the broadcast).
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Client/Char/tests/CharCliPeerFixture.h"

namespace chartext {

using Text = std::optional<std::u16string>;
// A null pointer becomes an absent text, while an empty string stays a present one, so tests can
// tell the two apart. The characters are copied, because the pointer is only relied on during the
// broadcast.
inline Text T(const char16_t* t) { return t ? Text(t) : std::nullopt; }

// One recorded broadcast. The order of `words` and `texts` is set by the reader for the code and
// need not follow the message struct; `null` tells that the argument itself was zero.
struct Seen {
    u32 code;
    std::vector<u32> words;
    std::vector<Text> texts;
    bool null = false;
};

// Shared by the listener, which appends, and the fixture, which clears it before each test.
// Broadcasts of all subscribed codes stand here in the order they arrived.
inline std::vector<Seen> g_seen;

// A null list gives no words whatever its count says, so a record with a count of 3 and a null
// pointer shows the 3 with nothing after it.
inline std::vector<u32> Copy(const u32* w, u32 n) { return w ? std::vector<u32>(w, w + n) : std::vector<u32>{}; }

// Each code's record as numbers and texts.
inline const std::map<u32, std::function<void(uptr, Seen&)>>& Readers() {
    // The listener looks readers up here and the fixture subscribes to every key, so a new entry
    // is enough for its code to be heard and read.
    static const std::map<u32, std::function<void(uptr, Seen&)>> readers = {
        {UI_MSG_CHAT_LINE, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliChatLineMsg*>(v);
             s.words = {m->channel};
             s.texts = {T(m->text)};
         }},
        {UI_MSG_CHAT_AGENT_LINE, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliChatAgentLineMsg*>(v);
             // The zero field is recorded like the others, so an expected list must include it.
             s.words = {m->channel, m->agent, m->zero};
             s.texts = {T(m->text), T(m->extra)};
         }},
        {UI_MSG_CHAT_NAMED_LINE, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliChatNamedLineMsg*>(v);
             s.words = {m->channel};
             s.texts = {T(m->text), T(m->name), T(m->tag)};
         }},
        {UI_MSG_CHAT_PLAYER_LINE, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliChatPlayerLineMsg*>(v);
             s.words = {m->channel, m->player};
             s.texts = {T(m->text)};
         }},
        {UI_MSG_AGENT_DIALOG_TEXT, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliDialogTextMsg*>(v);
             s.words = {m->source, m->agent};
             s.texts = {T(m->text)};
         }},
        {UI_MSG_SERVER_TEXT, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliServerTextMsg*>(v);
             // The scale passes through Bits to fit among the integer words, so expectations need
             // the same conversion.
             s.words = {m->c, charpeer::Bits(m->scale), m->d};
             s.texts = {T(m->a), T(m->b)};
         }},
        {UI_MSG_TIMED_MESSAGE, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliTimedMsg*>(v);
             s.words = {m->flags, m->a, m->durationMs, m->b};
             s.texts = {T(m->text)};
         }},
        {UI_MSG_AGENT_SPEECH, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliSpeechMsg*>(v);
             s.words = {m->agent, m->zero, m->kind};
             s.texts = {T(m->name), T(m->text)};
         }},
        {UI_MSG_AGENT_TEXT, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliAgentTextMsg*>(v);
             s.words = {m->agent, m->zero[0], m->zero[1]};
             s.texts = {T(m->text)};
         }},
        {UI_MSG_TEXT_PAIR, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliTextPairMsg*>(v);
             s.words = {m->a, m->b, m->c};
             s.texts = {T(m->s1), T(m->s2)};
         }},
        {UI_MSG_NAMED_NOTICE, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliNamedNoticeMsg*>(v);
             s.words = {m->value};
             s.texts = {T(m->text)};
         }},
        {UI_MSG_NPC_INTERACT, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliNpcInteractMsg*>(v);
             s.words = {m->a, m->b, m->c};
             s.texts = {T(m->text)};
         }},
        {UI_MSG_VENDOR_ITEMS, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliListMsg*>(v);
             s.words = {m->a, m->count};
             // The count is in items, not words: the copy takes CHAR_VENDOR_ITEM_WORDS words for
             // each item and appends them after the two leading words.
             const std::vector<u32> r = Copy(m->words, m->count * CHAR_VENDOR_ITEM_WORDS);
             s.words.insert(s.words.end(), r.begin(), r.end());
         }},
        {UI_MSG_VENDOR_LIST, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliListMsg*>(v);
             s.words = {m->a, m->count};
             const std::vector<u32> r = Copy(m->words, m->count);
             s.words.insert(s.words.end(), r.begin(), r.end());
         }},
        {UI_MSG_VENDOR_LIST_PAIR, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliListPairMsg*>(v);
             s.words = {m->a, m->count};
             // Both lists share one count. With a count of 2 the result is a, 2, two words of the
             // first list and two of the second.
             for (const std::vector<u32>& r : {Copy(m->words, m->count), Copy(m->words2, m->count)})
                 s.words.insert(s.words.end(), r.begin(), r.end());
         }},
        {UI_MSG_VENDOR_LISTS, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliListsMsg*>(v);
             // Each list has its own count here, and both counts come before the lists so that a
             // test can see where the first one ends. Counts of 1 and 2 give six words in all.
             s.words = {m->a, m->count, m->count2};
             for (const std::vector<u32>& r : {Copy(m->words, m->count), Copy(m->words2, m->count2)})
                 s.words.insert(s.words.end(), r.begin(), r.end());
         }},
        {UI_MSG_PENDING_LISTS, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliPendingListsMsg*>(v);
             // The second list and its count come first here, the reverse of UI_MSG_VENDOR_LISTS
             // above; expected words must follow this order.
             s.words = {m->count2, m->count};
             for (const std::vector<u32>& r : {Copy(m->words2, m->count2), Copy(m->words, m->count)})
                 s.words.insert(s.words.end(), r.begin(), r.end());
         }},
        {UI_MSG_RECORD_LIST, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliRecordListMsg*>(v);
             s.words = {m->a, m->count};
             // As with vendor items, the count is in records, each CHAR_RECORD_WORDS words long.
             const std::vector<u32> r = Copy(m->records, m->count * CHAR_RECORD_WORDS);
             s.words.insert(s.words.end(), r.begin(), r.end());
             s.texts = {T(m->text)};
         }},
        {UI_MSG_VENDOR_DIALOG, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliVendorDialogMsg*>(v);
             // Kind 10 lists two words for each counted entry, the other kinds one: a count of 3
             // copies 6 words for kind 10 and 3 otherwise.
             const u32 listed = m->kind == 10 ? 2 * m->count : m->count;
             // Ten fixed words come first, so the listed ones start at index 10.
             s.words = {m->kind, m->agent, m->value, m->newDialog, m->a, m->b, m->c, charpeer::Bits(m->scale),
                        m->count, m->first};
             const std::vector<u32> r = Copy(m->words, listed);
             s.words.insert(s.words.end(), r.begin(), r.end());
             s.texts = {T(m->text)};
         }},
        {UI_MSG_COMPASS_DRAWING, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliCompassDrawingMsg*>(v);
             s.words = {m->a, m->b, m->count};
             // The count is in pairs, so a count of 2 reads four values and the record ends up
             // with seven words.
             for (u32 i = 0; i < 2 * m->count; ++i) s.words.push_back(u32(m->pairs[i]));
         }},
        {UI_MSG_SCALED_VALUE, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliScaledValueMsg*>(v);
             s.words = {m->b, charpeer::Bits(m->value)};
         }},
        {UI_MSG_TEXT_LIST_ADDED, [](uptr v, Seen& s) {
             auto* m = reinterpret_cast<const CharCliTextListMsg*>(v);
             s.words = {m->value};
             s.texts = {T(m->text)};
         }},
    };
    return readers;
}

// Plain records of words: their word counts; codes without an argument record nothing.
inline const std::map<u32, u32>& PlainWords() {
    // Each number is how many words the listener copies from the argument, so it must not exceed
    // the size of the record that is sent. A count of 0 still records that the broadcast came,
    // with no words. A code that has a reader does not belong here: the reader would win and the
    // code would be subscribed twice.
    static const std::map<u32, u32> plain = {
        {UI_MSG_TIMED_MESSAGE_END, 1}, {UI_MSG_SKILL_OFFER, 3},      {UI_MSG_OPEN_STORAGE, 3},
        {UI_MSG_OPEN_TOURNAMENT, 1},   {UI_MSG_OPEN_FEAT_BOARD, 2},   {UI_MSG_OPEN_HAIR_STYLE, 0},
        {UI_MSG_OPEN_MERCENARY_ROSTER, 0}, {UI_MSG_OPEN_KIND_5, 0},   {UI_MSG_VENDOR_VALUE, 2},
        {UI_MSG_VENDOR_RESULT, 1},     {UI_MSG_VENDOR_UNLOCK, 3},     {UI_MSG_VENDOR_QUOTE, 2},
        {UI_MSG_EXPLORED_CHANGED, 0},  {UI_MSG_COMPASS_PING, 3},      {UI_MSG_VIEW_POINT, 4},
        {UI_MSG_PAIR_69, 2},           {UI_MSG_AGENT_PAIR, 3},        {UI_MSG_POINT_PAIR, 6},
        {UI_MSG_AGENT_VALUE_LISTED, 2}, {UI_MSG_TEXT_LIST_CLEARED, 0}, {UI_MSG_SCORE_LIST, 0},
        {UI_MSG_SCORE_VALUE, 1},
    };
    return plain;
}
// The marker index is the argument itself.
inline constexpr u32 kValueCodes[] = {UI_MSG_MARKER_CHANGED};

inline u32 Listener(const FrameMsg* msg, uptr value, uptr out) {
    // Codes below FRAME_MSG_USER belong to the frame system itself; they go to the default
    // procedure and are not recorded.
    if (msg->code < FRAME_MSG_USER) return FrameDefaultProc(msg, value, out);
    // For the marker message the argument is a plain index, so marker 0 also sets `null`; its
    // tests should look at the word.
    Seen s{msg->code, {}, {}, value == 0};
    const auto reader = Readers().find(msg->code);
    const auto plain = PlainWords().find(msg->code);
    // This code is in neither table, and its argument is a number that must not be read as an
    // address. Another code added to kValueCodes would be subscribed but would need a branch here
    // to have its value kept.
    if (msg->code == UI_MSG_MARKER_CHANGED)
        s.words = {u32(value)};
    else if (value && reader != Readers().end())
        reader->second(value, s);
    else if (value && plain != PlainWords().end())
        s.words = Copy(reinterpret_cast<const u32*>(value), plain->second);
    // Reached for null arguments as well, so such a broadcast is counted, with empty words and
    // texts.
    g_seen.push_back(s);
    return 0;
}

// Adds a recording frame to the peer fixture. A test delivers server messages through the base
// class, the listener turns the resulting broadcasts into Seen entries, and the test picks them
// out by code with SeenOf or One.
class TextPeerTest : public charpeer::CharPeerTest {
protected:
    void SetUp() override {
        // The list is global and outlives each test, so entries of the previous one must go first.
        g_seen.clear();
        charpeer::CharPeerTest::SetUp();
        // Only broadcasts sent after these subscriptions are recorded; whatever the base SetUp
        // causes is not seen.
        InTask([] {
            const u32 f = FrameCreate(0, 0, 0, Listener, 0, nullptr);
            for (const auto& [code, r] : Readers()) FrameSubscribe(f, code);
            for (const auto& [code, n] : PlainWords()) FrameSubscribe(f, code);
            for (u32 code : kValueCodes) FrameSubscribe(f, code);
        });
    }
    // Returns copies in order of arrival, so a result stays valid while later broadcasts make
    // g_seen grow.
    std::vector<Seen> SeenOf(u32 code) const {
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            if (s.code == code) out.push_back(s);
        return out;
    }
    // The one broadcast of `code` so far.
    Seen One(u32 code) const {
        const std::vector<Seen> all = SeenOf(code);
        // A wrong count fails the test without stopping it. The caller then gets an empty Seen if
        // there was no broadcast, or the last one if there were several, so indexing into the
        // result can still go out of range. The code is printed in hexadecimal.
        EXPECT_EQ(1u, all.size()) << std::hex << code;
        return all.empty() ? Seen{} : all.back();
    }
};

}  // namespace chartext
