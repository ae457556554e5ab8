// Decode requests and the unpacking of string records.
#include "Text/TextDecode.h"

#include "Base/compress/CptApi.h"
#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Str.h"
#include "Text/TextEncode.h"
#include "Text/TextParse.h"

namespace {

// Characters of codes 1..31; code 0 ends the text, codes from 32 count from the base character.
constexpr char16_t FIXED_CHARS[32] = {
    0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't', u'r',  u'n', u'u', u'm', u'(', u')',
    u'[', u']', u'<', u'>', u'%', u'#', u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

// What an id that no string file covers decodes to.
constexpr u8 EMPTY_RECORD[TEXT_RECORD_HEADER] = {TEXT_RECORD_HEADER, 0, 0, 0, 1, 0};

// Different pairs can give the same XOR, so a lookup by this key must also compare callback and
// parameter, as TextCancelDecode does.
uptr KeyOf(TextDecodeProc callback, uptr param) {
    return reinterpret_cast<uptr>(callback) ^ param;
}

u32 HashOfKey(uptr key) {
    const u64 k = key;
    // Folds the upper half into the lower so that both count: 0x0000000100000002 is hashed as 1 ^
    // 2 = 3.
    return HashWord(static_cast<u32>(k ^ (k >> 32)));
}

void DestroyState(void* object) {
    auto* state = static_cast<TextDecodeState*>(object);
    // Every decode must have finished or been cancelled.
    ASSERT(HashCount(&state->requests) == 0);
    // The active list may still hold cancelled requests that were waiting for records; they have
    // left the hash but not this list.
    for (ListHead* list : {&state->active, &state->free}) {
        while (auto* request = static_cast<TextDecodeRequest*>(ListFirst(list))) {
            ListNodeUnlink(&request->link);
            request->~TextDecodeRequest();
            MemFree(request);
        }
        ListDestruct(list);
    }
    TextCacheDestruct(&state->cache);
    HashDestroy(&state->requests);
    state->~TextDecodeState();
    MemFree(state);
}

const TextWord* TermOf(const TextWordArray& words) {
    return words.Data() + words.Count();
}

void CheckWhole(const TextWordArray& words) {
    ASSERT(words.Count() != 0);
    ASSERT(TextValidate(words.Data(), TermOf(words), true) == TermOf(words));
}

// Asks the cache for the ids collected in the context's list and empties it. An id that no
// string file covers (ids come from outside) is logged and substituted as the empty string.
void RequestIds(TextContext* context, TextDecodeRequest* request) {
    TextCache* cache = &TextDecodeGetState(context)->cache;
    // Refused ids are set aside because TextDecodeStep fills the context's id list again and
    // asserts that it is empty, so the loop over that list must be finished and the list cleared
    // first.
    Array<u32> refused;
    for (u32 id : context->m_ids) {
        // Each id holds one share of the pending count, refused ones too; the TextDecodeFinish at
        // the end of its step gives it back.
        ++request->pending;
        if (!TextCacheRequest(context, cache, request->language, id, request)) refused.Push(id);
    }
    context->m_ids.Clear();
    for (u32 id : refused) {
        LogPrintA(2, "Text: string %u lies beyond the string files of language %u", id, request->language);
        // The header-only record has width 1 and no payload, so its single code reads as 0 and the
        // template is empty.
        TextDecodeStep(context, request, id, EMPTY_RECORD, sizeof(EMPTY_RECORD));
    }
}

// Display text holds line feeds and printable characters only.
bool IsDisplayable(const TextWordArray& text) {
    // The bound leaves out the terminator, which would fail the test.
    for (u32 i = 0; i + 1 < text.Count(); ++i) {
        const u32 c = text[i];
        if (c != 0x0A && c < 0x20) return false;
    }
    return true;
}

void LogInvalid(const TextWordArray& text) {
    LogPrintA(2, "Invalid string:");
    // Eight words of four hex digits and a space, plus the terminating null. Ten words print as
    // one line of eight and one of two.
    char line[8 * 5 + 1];
    u32 used = 0;
    for (u32 i = 0; i + 1 < text.Count(); ++i) {
        used += static_cast<u32>(StrPrintfA(line + used, sizeof(line) - used, "%04x ", u32(text[i])));
        if (used >= 8 * 5) {
            LogPrintA(2, "%s", line);
            used = 0;
        }
    }
    if (used) LogPrintA(2, "%s", line);
}

}  // namespace

TextDecodeState* TextDecodeGetState(TextContext* context) {
    if (!context->m_decode) [[unlikely]] {
        auto* state = new (MEM_ALLOC(sizeof(TextDecodeState), 0)) TextDecodeState;
        TextCacheConstruct(&state->cache);
        ListConstruct(&state->active, LIST_OFFSET(TextDecodeRequest, link));
        ListConstruct(&state->free, LIST_OFFSET(TextDecodeRequest, link));
        HashConstruct(&state->requests);
        HashInitialize(&state->requests, HASH_NODE_OFFSET(TextDecodeRequest, hashNode), 8);
        context->m_decode = state;
        // Lets TextContextDestroy tear down this state without knowing its type.
        context->m_decodeDestroy = DestroyState;
    }
    return static_cast<TextDecodeState*>(context->m_decode);
}

void TextDecodeCreate(TextContext* context, const TextWord* coded, TextDecodeProc callback, uptr param) {
    TextDecodeState* state = TextDecodeGetState(context);
    auto* request = static_cast<TextDecodeRequest*>(ListFirst(&state->free));
    if (request) {
        ListNodeUnlink(&request->link);
    } else {
        request = new (MEM_ALLOC(sizeof(TextDecodeRequest), 0)) TextDecodeRequest;
        ListInitOffset(&request->link, LIST_OFFSET(TextDecodeRequest, link));
    }
    request->callback = callback;
    request->param = param;
    request->key = KeyOf(callback, param);
    ListNodeLink(&state->active, request, LIST_LINK_BEFORE, nullptr);
    // Hashed before the start, because TextDecodeStart may finish the decode, call back and
    // release the request before it returns. For the same reason the request must not be touched
    // after that call.
    HashAdd(&state->requests, request, HashOfKey(request->key));
    request->hashed = true;
    TextDecodeStart(context, request, coded, context->m_language, context->m_playerFemale);
}

void TextDecodeStart(TextContext* context, TextDecodeRequest* request, const TextWord* coded, u32 language,
                     u32 female) {
    ASSERT(request->pending == 0);
    request->index = 0;
    TextWordArray& words = request->buffers[0];
    words.Clear();
    // The request works on its own copy, so the caller's string need not outlive the call.
    words.Append(coded, TextGetLength(coded));
    request->buffers[1].Clear();
    request->language = language;
    request->female = female;
    CheckWhole(words);
    // A share held by the start itself: without it, an id answered at once could finish the
    // request while others are still being asked for.
    request->pending = 1;
    ASSERT(context->m_ids.Count() == 0);
    TextCollectIds(words.Data(), TermOf(words), &context->m_ids);
    ASSERT(context->m_ids.Count() != 0);
    RequestIds(context, request);
    // Zero elapsed time lets records that are already at hand be delivered now without advancing
    // the cache clock.
    TextCachePump(context, &TextDecodeGetState(context)->cache, 0);
    TextDecodeFinish(context, request);
}

void TextDecodeStep(TextContext* context, TextDecodeRequest* request, u32 id, const u8* record, u32 size) {
    TextWordArray& current = request->buffers[request->index];
    // The two buffers trade roles at each step: with index 0, buffer 0 is read, buffer 1 is
    // written, and index 1 then names the newest string.
    request->index ^= 1;
    TextWordArray& next = request->buffers[request->index];
    next.Clear();
    CheckWhole(current);
    u64 key = 0;
    // The key travels in the coded string, so it is looked up before the substitution rewrites
    // that string. It stays 0 when none is found, which means a plain record.
    TextFindKey(current.Data(), TermOf(current), id, &key);
    const char16_t* templ = TextDecodeRecord(context, record, size, key);
    ASSERT(context->m_ids.Count() == 0);
    u32 replaced = 0;
    // The template lies in a context buffer that the next record overwrites, so it must be used up
    // before RequestIds, which can decode another one.
    TextSubstitute(current.Data(), TermOf(current), id, templ, &next, &context->m_ids, &replaced);
    CheckWhole(next);
    // Ids brought in by the template are counted before this id's share is dropped. With 1 pending
    // and two new ids the count goes to 3, then to 2, and never touches 0 in between.
    RequestIds(context, request);
    TextDecodeFinish(context, request);
}

void TextDecodeFinish(TextContext* context, TextDecodeRequest* request) {
    ASSERT(request->pending != 0);
    // Whoever drops the last share completes the decode, whatever order the records arrived in.
    if (--request->pending != 0) return;
    const TextWordArray& current = request->buffers[request->index];
    request->index ^= 1;
    TextWordArray& text = request->buffers[request->index];
    text.Clear();
    ASSERT(current.Count() != 0 && current.Last() == TERM_FINAL);
    TextFixupRun(&text, current.Data(), request->language, request->female);
    ASSERT(text.Count() != 0 && text.Last() == 0);
    if (!IsDisplayable(text)) {
        // Undisplayable text is logged and delivered as an empty string, so the requester still
        // gets its callback.
        LogInvalid(text);
        text.Clear();
        text.Push(0);
    }
    // Out of the hash first: a callback that cancels its own pair must not release this request.
    TextDecodeUnhash(context, request);
    // The callback is null for a cancelled request. The text lives in the request's buffer, so the
    // receiver must copy what it wants to keep.
    if (request->callback) request->callback(request->param, text.Data());
    // Released only after the callback; otherwise a decode started inside it could take this
    // request from the free list and overwrite the text being read.
    TextDecodeRelease(context, request);
}

const char16_t* TextDecodeRecord(TextContext* context, const u8* record, u32 size, u64 key) {
    ASSERT(record && size >= TEXT_RECORD_HEADER);
    const u8* payload = record + TEXT_RECORD_HEADER;
    const u32 count = size - TEXT_RECORD_HEADER;
    const u32 base = LeRead16(record + 2);
    const u32 width = record[4];
    // Enciphered payloads are deciphered into the context's record bytes; plain ones are read
    // where they are.
    const u8* bytes = payload;
    if (key != 0 && count != 0) {
        u8 keyBytes[8];
        LeWrite64(keyBytes, key);
        Array<u8> material;
        CptKeyDerive(CPT_KEY_RC4, sizeof(keyBytes), keyBytes, &material);
        HCryptKey cipher = CptKeyCreate(CPT_KEY_RC4, material.Count(), material.Data());
        // Deciphering goes to a separate buffer because the record is shared: the cache may hand
        // the same bytes to other requests. A new cipher per record starts the RC4 stream from its
        // beginning.
        CptCrypt(cipher, &context->m_recordBytes, count, payload);
        HandleClose(cipher);
        bytes = context->m_recordBytes.Data();
    }

    Array<char16_t>& out = context->m_template;
    out.Clear();
    // Unpacked form: the payload is 16-bit little-endian characters, so 6 bytes give 3 characters
    // and the added 0.
    if (base == 0 && width == 16 && count % 2 == 0) {
        out.SetCount(count / 2 + 1);
        char16_t* dst = out.Data();
        for (u32 i = 0; i < count / 2; ++i) dst[i] = static_cast<char16_t>(LeRead16(bytes + 2 * i));
        dst[count / 2] = 0;
        return out.Data();
    }
    // A width outside 1..16 yields an empty text, which also keeps zero out of the division below.
    if (width == 0 || width > 16) {
        out.Push(0);
        return out.Data();
    }
    // Codes past the payload read zero bits, so the text ends within n codes; the 0 is added
    // whatever the padding held.
    const u32 n = static_cast<u32>(u64(count) * 8 / width) + 1;
    const u32 mask = (1u << width) - 1;
    out.SetCount(n + 1);
    char16_t* dst = out.Data();
    u32 length = 0;
    u32 acc = 0;
    u32 k = 0;
    u32 pos = 0;
    for (u32 i = 0; i < n; ++i) {
        // Refilling until more than 24 bits are held covers the widest code, and a shift of at
        // most 24 keeps the new byte within 32 bits.
        while (k <= 24) {
            if (pos < count) acc |= u32(bytes[pos]) << k;
            ++pos;
            k += 8;
        }
        // Codes are packed from the low bits up. At width 5, bytes 0x41 0x00 give codes 1, 2 and
        // 0, which is the text "01".
        const u32 code = acc & mask;
        acc >>= width;
        k -= width;
        if (code == 0) break;
        // With base 0x41, code 32 is 'A' and code 33 is 'B'.
        dst[length++] = code < 32 ? FIXED_CHARS[code] : static_cast<char16_t>(base + code - 32);
    }
    dst[length] = 0;
    out.Truncate(length + 1);
    return out.Data();
}

void TextDecodeUnhash(TextContext* context, TextDecodeRequest* request) {
    // The flag makes repeated calls harmless: finishing unhashes before the callback, and the
    // release that follows asks again.
    if (!request->hashed) return;
    HashRemove(&TextDecodeGetState(context)->requests, request);
    request->hashed = false;
}

void TextDecodeRelease(TextContext* context, TextDecodeRequest* request) {
    TextDecodeState* state = TextDecodeGetState(context);
    TextDecodeUnhash(context, request);
    ListNodeUnlink(&request->link);
    // The request is kept for reuse by TextDecodeCreate and is freed only with the whole state.
    ListNodeLink(&state->free, request, LIST_LINK_BEFORE, nullptr);
}

void TextDecodeCancelOne(TextContext* context, TextDecodeRequest* request) {
    ASSERT(!request->hashed);
    request->callback = nullptr;
    request->param = 0;
    // While ids are pending the cache still refers to the request, so it has to stay. Its last
    // TextDecodeFinish then finds no callback and releases it.
    if (request->pending == 0) TextDecodeRelease(context, request);
}

u32 TextDecodeActiveCount() {
    // Cancelled requests still waiting for records are counted too.
    return ListCount(&TextDecodeGetState(TextGetContext())->active);
}

// ---- The front end ----

void TextRequestDecode(const TextWord* coded, TextDecodeProc callback, uptr param) {
    ASSERT(coded && callback);
    ASSERT((*coded & ~u32(WORD_BIT_MORE)) >= WORD_VALUE_BASE);
    const TextWord* term = coded + TextGetLength(coded);
    ASSERT(TextValidate(coded, term, true) == term);
    // The callback may run before this returns, if the needed records are at hand.
    TextDecodeCreate(TextGetContext(), coded, callback, param);
}

void TextCancelDecode(TextDecodeProc callback, uptr param) {
    TextContext* context = TextGetContext();
    TextDecodeState* state = TextDecodeGetState(context);
    const uptr key = KeyOf(callback, param);
    const u32 hash = HashOfKey(key);
    // Unhashing changes the bucket: look again after each one.
    while (auto* request = HashFind<TextDecodeRequest>(&state->requests, hash, [&](const TextDecodeRequest* r) {
               return r->key == key && r->callback == callback && r->param == param;
           })) {
        // Must precede the cancel, which asserts it, and takes the request out of reach of the
        // next search so that the loop ends.
        TextDecodeUnhash(context, request);
        TextDecodeCancelOne(context, request);
    }
}
