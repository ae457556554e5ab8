// The decoder: decode requests that substitute the strings of a coded string round by round as
// the cache delivers them, then run the language fix-ups and call back with the display text;
// and the unpacking of string records.
#pragma once
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Text/TextApi.h"
#include "Text/TextCache.h"
#include "Text/TextFixup.h"

struct TextContext;

struct TextDecodeRequest {
    TextDecodeProc callback = nullptr;  // null once cancelled
    uptr param = 0;
    u32 index = 0;  // the buffer that holds the current state
    TextWordArray buffers[2] = {TextWordArray{128}, TextWordArray{128}};
    u32 language = 0;
    u32 pending = 0;  // strings asked for and not yet handled, plus one for a running step
    u32 female = 0;
    uptr key = 0;     // callback XOR parameter
    bool hashed = false;
    HashNode hashNode;
    ListLink link;  // active or free list
};

// What the decoder keeps in a text context (behind TextContext::m_decode).
struct TextDecodeState {
    TextCache cache;
    ListHead active;
    ListHead free;
    HashTable requests;
    Array<TextRun> runs{16};
};

TextDecodeState* TextDecodeGetState(TextContext* context);

// Takes a free request or a new one, registers it and starts it; it may have finished (and been
// released) by the time this returns.
void TextDecodeCreate(TextContext* context, const TextWord* coded, TextDecodeProc callback, uptr param);
void TextDecodeStart(TextContext* context, TextDecodeRequest* request, const TextWord* coded, u32 language,
                     u32 female);
void TextDecodeStep(TextContext* context, TextDecodeRequest* request, u32 id, const u8* record, u32 size);
void TextDecodeFinish(TextContext* context, TextDecodeRequest* request);
// The template text of a record (size at least 6) in the context's template array; a width of 0 or
// above 16 gives the empty text, and the text always ends in 0.
const char16_t* TextDecodeRecord(TextContext* context, const u8* record, u32 size, u64 key);
void TextDecodeRelease(TextContext* context, TextDecodeRequest* request);
void TextDecodeUnhash(TextContext* context, TextDecodeRequest* request);
void TextDecodeCancelOne(TextContext* context, TextDecodeRequest* request);

// Requests in flight of the calling thread (tests).
u32 TextDecodeActiveCount();
