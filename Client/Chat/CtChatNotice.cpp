/*
 * Turns session notices into chat lines. CtChatLogOnEvent, registered as event handler when the
 * chat log is created, splits the payload into head and data, wraps the data in a Payload and
 * branches on the head's type. Code notices go on to OnCode, which looks up a text for the code. A
 * whisper also reaches the sender records and the recent-name call before its line is posted.
 */
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Client/Chat/CtInternal.h"
#include "Client/CliFrame.h"
#include "Net/Session/GcApi.h"
#include "Os/Evt.h"
#include "Os/Param.h"

namespace {

constexpr u32 kNameUnits = 20;
constexpr u32 kTextUnits = 512;

enum : u32 {
    NOTICE_WHISPER = 45,
    NOTICE_CODE = 46,
    NOTICE_WHISPER_FLAG = 47,
    NOTICE_CONTACT = 48,
    NOTICE_CODE_TEXT = 49,
    NOTICE_COUNT = 50,
};

enum : u32 {
    TEXT_WHISPER = 1645,
    TEXT_WHISPER_FROM = 1917,
    TEXT_WHISPER_FLAG = 1925,
    TEXT_CONTACT = 1891,
    TEXT_CODE_ZERO = 1890,
    TEXT_COUNT = 1892,
    TEXT_COUNT_LIMIT = 1926,
};
constexpr u32 kCountLimit = 30;

enum : u32 {
    CODE_RECENT_NAME = 2,
    CODE_WHISPER_FROM = 118,
    CODE_LOGIN = 123,
    CODE_231 = 231,
};

// The event's data; its texts are made safe as literals.
struct Payload : CliEventData {
    // Leaves the raw text in out and returns the literal form. Raw names go to the whisper records
    // and recent names; text arguments for TextMakeArgs must use the returned form.
    const char16_t* Text(u32 offset, u32 units, char16_t* out) const {
        CliEventData::Text(offset, units, out);
        return TextUserText(out);
    }
};

// The data holds the code at 0, a value at 4, text A at 8 and text B at 8 + 1024 = 1032. A code
// without a text is ignored altogether, before any special handling.
void OnCode(const Payload& p) {
    const u32 code = p.U32(0);
    const u32 t = CommText(code);
    if (t == 0) return;
    const u32 value = p.U32(4);
    char16_t a[kTextUnits], b[kTextUnits];
    const char16_t* textA = p.Text(8, kTextUnits, a);
    const char16_t* textB = p.Text(8 + 2 * kTextUnits, kTextUnits, b);
    switch (code) {
        case CODE_WHISPER_FROM:
            CommCliPostText(CT_CHANNEL_NOTICE,
                            TextMakeArgs(TEXT_WHISPER_FROM, TEXT_ARG_STR1, textA, TEXT_ARG_END));
            CtChatEditAddRecentName(a);
            break;
        case CODE_RECENT_NAME:
            CtChatEditAddRecentName(a);
            break;
        case CODE_LOGIN:
            GcLogin(nullptr, nullptr, nullptr, nullptr, ParamGetFlag(PARAM_NEWAUTH) != 0);
            // The one case that returns instead of breaking, so a login posts no line.
            return;
        case CODE_231: {
            const CtNotice231 notice{{0, 0, 1}};
            CliBroadcast(UI_MSG_NOTICE_231, notice);
            break;
        }
        default:
            break;
    }
    CommCliPostText(CT_CHANNEL_NOTICE, TextMakeArgs(t, TEXT_ARG_NUM1, value, TEXT_ARG_STR1, textA,
                                                    TEXT_ARG_STR2, textB, TEXT_ARG_END));
}

}  // namespace

void CtChatLogOnEvent(EvtDispatchState* state, const void* payload) {
    ASSERT(CtChatLogExists());
    EvtAppHead head;
    std::memcpy(&head, payload, sizeof head);
    u32 size = head.size;
    // The head's size must not reach past what was delivered: if it claims 100 bytes and 60 follow
    // the head, 60 are used. The first size test keeps the unsigned subtraction from wrapping.
    if (state && state->size >= sizeof head && size > state->size - sizeof head)
        size = state->size - sizeof head;
    const Payload p{{static_cast<const u8*>(payload) + sizeof head, size}};

    switch (head.type) {
        case NOTICE_WHISPER: {
            char16_t name[kNameUnits], message[kTextUnits];
            const char16_t* safeName = p.Text(4, kNameUnits, name);
            // The name fills 20 units, 40 bytes from offset 4, so the message starts at 44.
            const char16_t* safeMessage = p.Text(44, kTextUnits, message);
            CtChatLogNoteWhisper(name);
            CtChatEditAddRecentName(name);
            CommCliPostText(CT_CHANNEL_WHISPER, TextMakeArgs(TEXT_WHISPER, TEXT_ARG_STR1, safeName,
                                                             TEXT_ARG_STR2, safeMessage, TEXT_ARG_END));
            break;
        }
        case NOTICE_CODE:
            OnCode(p);
            break;
        case NOTICE_WHISPER_FLAG:
            if (p.U32(0) != 0) CommCliPostText(CT_CHANNEL_WHISPER_NOTICE, TextMake(TEXT_WHISPER_FLAG));
            break;
        case NOTICE_CONTACT: {
            // The lookup below receives only a pointer, so the length has to be checked here.
            if (p.size < 16) break;
            GcListEntry entry;
            if (!GcGetListEntry(p.data, &entry)) break;
            char16_t name[kNameUnits];
            // Wrapping the stored name as a Payload gives it the same literal treatment as texts
            // from the event.
            const Payload record{reinterpret_cast<const u8*>(entry.name1), sizeof entry.name1};
            CommCliPostText(CT_CHANNEL_NOTICE, TextMakeArgs(TEXT_CONTACT, TEXT_ARG_STR1,
                                                            record.Text(0, kNameUnits, name), TEXT_ARG_END));
            break;
        }
        case NOTICE_CODE_TEXT: {
            const u32 code = p.U32(0);
            const u32 id = code == 0 ? TEXT_CODE_ZERO : CommText(code);
            if (id == 0) break;
            char16_t text[kTextUnits];
            CommCliPostText(CT_CHANNEL_NOTICE,
                            TextMakeArgs(id, TEXT_ARG_STR1, p.Text(44, kTextUnits, text), TEXT_ARG_END));
            break;
        }
        case NOTICE_COUNT: {
            const u32 count = p.U32(0);
            CommCliPostText(CT_CHANNEL_NOTICE, TextMakeArgs(TEXT_COUNT, TEXT_ARG_NUM1, count, TEXT_ARG_END));
            // A count of 29 posts one line, 30 posts both.
            if (count >= kCountLimit) CommCliPostText(CT_CHANNEL_NOTICE, TextMake(TEXT_COUNT_LIMIT));
            break;
        }
        default:
            break;
    }
}
