// The coded-string encoder, the per-thread text context and its scratch buffers.
#pragma once
#include <cstdarg>

#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Text/TextApi.h"

struct TextScratchBuffer {
    TextWordArray words{128};
    ListLink link;
};

struct TextParseRecord {
    const TextWord* data;
    const TextWord* term;
    u32 substId;
    const char16_t* templ;  // null outside a substitution
};

// One per property set (slot 6). The decoder of string files keeps its state behind m_decode and
// frees it through m_decodeDestroy, both set by that code when it first needs them.
struct TextContext {
    u32 m_scratchUsedCount = 0;
    ListHead m_scratchUsed;
    u32 m_scratchFreeCount = 0;
    ListHead m_scratchFree;

    TextParseRecord m_parse[16] = {};
    u32 m_parseDepth = 0;
    u32 m_convertDepth = 0;  // conversions whose callbacks are running

    void* m_decode = nullptr;
    void (*m_decodeDestroy)(void* decode) = nullptr;
    Array<u8> m_recordBytes{256};
    Array<u32> m_ids{64};
    Array<char16_t> m_template{128};

    u32 m_playerFemale = 0;
    u32 m_language = 0;
    u32 m_securityCount = 0;
    const u32* m_securityBits = nullptr;
};

void* TextContextCreate();
void TextContextDestroy(void* context);
// The calling thread's context (made on first use for a set that has none).
TextContext* TextGetContext();

// Scratch buffers of a context.
TextScratchBuffer* TextScratchAcquire(TextContext* context);
void TextScratchRelease(TextContext* context);

// The encoder. The list is read as (kind, value) pairs from `firstKind` on, until kind 0.
void TextEncodeIdArgs(TextWordArray* array, u32 id, u32 firstKind, va_list* rest);
void TextEncodeHeadArgs(TextWordArray* array, const TextWord* coded, u32 firstKind, va_list* rest);
void TextEncodeCoded(TextWordArray* array, const TextWord* coded);
void TextEncodeValue(TextWordArray* array, u32 value);
void TextEncodeFinish(TextWordArray* array);
