// The coded-string encoder and the scratch buffers.
#include "Text/TextEncode.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"

namespace {

// Builds coded strings word by word and lends out the buffers that hold them. Each entry point
// first turns the closing 0 of an earlier string into a joining word, then appends its own head,
// parameters or ready string, and closes with TextEncodeFinish, so the array ends in exactly one
// final 0 between calls. Scratch buffers move from a context's free list to its used list and all
// go back together in TextScratchRelease.
void Push(TextWordArray* array, u32 w) {
    array->Push(static_cast<TextWord>(w));
}

// Replaces the final 0 of a string already in the array by the joining word.
void Join(TextWordArray* array) {
    // An empty array means this is the first piece, so there is nothing to join.
    if (array->Count() == 0) return;
    ASSERT(array->Last() == TERM_FINAL);
    array->Last() = static_cast<TextWord>(CONCAT_STRING);
}

// Enciphered ids cannot be decoded without the key that only servers send.
u32 PublicId(u32 id) {
    const TextContext* context = TextGetContext();
    // One bit per id: id 37 is bit 5 of word 1. Ids at or past the count have no bit and pass
    // unchanged.
    if (context->m_securityBits && id < context->m_securityCount &&
        (context->m_securityBits[id / 32] & (1u << (id % 32)))) {
        LogPrintA(2, "Text: Encoding encrypted string (%u). Check this string's security field.", id);
        return 0;
    }
    return id;
}

// The list must end with a u32 kind of 0, since nothing else stops the loop. The kind also fixes
// the type va_arg reads, so a mismatched pair throws off every later read.
void EncodeParams(TextWordArray* array, u32 kind, va_list* rest) {
    while (kind != 0) {
        Push(array, WORD_VALUE_BASE + kind);
        if (kind >= 7 && kind <= 9) {
            const char16_t* text = va_arg(*rest, const char16_t*);
            ASSERT(text);
            for (; *text; ++text) {
                if (*text == u'[' || *text == u']' || *text == u'\\') Push(array, u'\\');
                Push(array, *text);
            }
            Push(array, TERM_INTERMEDIATE);
        } else if (kind >= 10 && kind <= 12) {
            const TextWord* coded = va_arg(*rest, const TextWord*);
            ASSERT(coded);
            // The nested string loses its own final 0, which would end the outer string early; the
            // intermediate terminator closes it instead.
            array->Append(coded, TextGetLength(coded) - 1);
            Push(array, TERM_INTERMEDIATE);
        } else {
            TextEncodeValue(array, va_arg(*rest, u32));
        }
        kind = va_arg(*rest, u32);
    }
}

// Copies one value's words; each must be a value word.
const TextWord* CopyValue(TextWordArray* array, const TextWord* data) {
    for (;;) {
        const u32 w = *data++;
        ASSERT((w & ~u32(WORD_BIT_MORE)) >= WORD_VALUE_BASE);
        Push(array, w);
        if (!(w & WORD_BIT_MORE)) return data;
    }
}

}  // namespace

// Writes the value in base WORD_VALUE_RANGE, highest digit first, with WORD_BIT_MORE on each word
// but the last. With R for the range, R + 5 gives digit 1 with the bit, then digit 5 without it.
void TextEncodeValue(TextWordArray* array, u32 value) {
    if (value < WORD_VALUE_RANGE) {
        Push(array, value + WORD_VALUE_BASE);
        return;
    }
    // 64 bits wide, so that multiplying up to the top digit of a large value cannot overflow.
    u64 f = WORD_VALUE_RANGE;
    while (value / f >= WORD_VALUE_RANGE) f *= WORD_VALUE_RANGE;
    for (; f >= WORD_VALUE_RANGE; f /= WORD_VALUE_RANGE)
        Push(array, static_cast<u32>((value / f) % WORD_VALUE_RANGE) + WORD_VALUE_BASE + WORD_BIT_MORE);
    Push(array, value % WORD_VALUE_RANGE + WORD_VALUE_BASE);
}

void TextEncodeFinish(TextWordArray* array) {
    ASSERT(array->Count() != 0);
    const u32 last = array->Last();
    ASSERT(last != TERM_FINAL && last != CONCAT_STRING && last != CONCAT_LITERAL);
    Push(array, TERM_FINAL);
}

void TextEncodeIdArgs(TextWordArray* array, u32 id, u32 firstKind, va_list* rest) {
    Join(array);
    TextEncodeValue(array, PublicId(id));
    EncodeParams(array, firstKind, rest);
    TextEncodeFinish(array);
}

void TextEncodeHeadArgs(TextWordArray* array, const TextWord* coded, u32 firstKind, va_list* rest) {
    ASSERT(coded);
    Join(array);
    const TextWord* next = CopyValue(array, coded);
    // A second value belongs to the head only if it takes several words. A single word without the
    // bit is left out, as are the old parameters, which the new ones replace.
    if (*next & WORD_BIT_MORE) CopyValue(array, next);
    EncodeParams(array, firstKind, rest);
    TextEncodeFinish(array);
}

void TextEncodeCoded(TextWordArray* array, const TextWord* coded) {
    ASSERT(coded);
    Join(array);
    array->Append(coded, TextGetLength(coded) - 1);
    TextEncodeFinish(array);
}

// ---- Scratch buffers --------------------------------------------------------------------------------------

TextScratchBuffer* TextScratchAcquire(TextContext* context) {
    TextScratchBuffer* buffer = static_cast<TextScratchBuffer*>(ListFirst(&context->m_scratchFree));
    if (buffer) {
        ASSERT(context->m_scratchFreeCount > 0);
        --context->m_scratchFreeCount;
        ListNodeUnlink(&buffer->link);
    } else {
        buffer = new (MEM_ALLOC(sizeof(TextScratchBuffer), 0)) TextScratchBuffer;
        ListInitOffset(&buffer->link, LIST_OFFSET(TextScratchBuffer, link));
        // A whole growth step at once: a reused buffer then holds the next string without growing.
        buffer->words.Reserve(buffer->words.Step());
    }
    ListNodeLink(&context->m_scratchUsed, buffer, LIST_LINK_BEFORE, nullptr);
    ++context->m_scratchUsedCount;
    buffer->words.Clear();
    return buffer;
}

void TextScratchRelease(TextContext* context) {
    ListSplice(&context->m_scratchFree, &context->m_scratchUsed, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    // Add the used count before it is zeroed; both counts must match their lists.
    context->m_scratchFreeCount += context->m_scratchUsedCount;
    context->m_scratchUsedCount = 0;
    while (context->m_scratchFreeCount > TEXT_SCRATCH_KEEP) {
        auto* buffer = static_cast<TextScratchBuffer*>(ListFirst(&context->m_scratchFree));
        ASSERT(buffer);
        ListNodeUnlink(&buffer->link);
        buffer->~TextScratchBuffer();
        MemFree(buffer);
        --context->m_scratchFreeCount;
    }
}
