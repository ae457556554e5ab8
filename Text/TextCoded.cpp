// The text context and the text-building API.
#include <cstdarg>
#include <cstring>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Text/TextApi.h"
#include "Text/TextEncode.h"
#include "Text/TextParse.h"

namespace {

// The value itself carries nothing: the initializer's side effect, run during static
// initialization, hangs context creation and destruction on the text property slot.
const bool s_registered = [] {
    PropRegisterCreate(PROP_SLOT_TEXT, TextContextCreate);
    PropRegisterDestroy(PROP_SLOT_TEXT, TextContextDestroy);
    return true;
}();

// A built or appended string must parse to its very end.
void CheckWhole(const TextWord* data, u32 count) {
    ASSERT(count != 0);
    const TextWord* term = data + count;
    // Validation must stop exactly at the end pointer; stopping anywhere else means a malformed
    // string or words left over.
    ASSERT(TextValidate(data, term, true) == term);
}

// A string handed to a building function.
void CheckInput(const TextWord* coded) {
    ASSERT(coded);
    CheckWhole(coded, TextGetLength(coded));
}

// Copies a string given to TextConcat* into the buffer: an empty one as the single word 0.
void CopyBase(TextWordArray* array, const TextWord* coded) {
    ASSERT(coded);
    if (*coded != TERM_FINAL) CheckInput(coded);
    // The length counts the terminator, so the encoder that follows starts from an already
    // terminated array, just as it does in TextBufferAppend.
    array->Append(coded, TextGetLength(coded));
}

// A caller array that already holds a string must hold a well-formed one.
void CheckArray(const TextWordArray* array) {
    if (array->Count() != 0) CheckWhole(array->Data(), array->Count());
}

// Unlike the base string in CopyBase, the string being added may not be empty.
void CheckAppended(const TextWord* coded) {
    ASSERT(coded);
    ASSERT(*coded != TERM_FINAL);
    CheckInput(coded);
}

TextWordArray* Scratch() {
    return &TextScratchAcquire(TextGetContext())->words;
}

// The result points into the array itself rather than to a copy, so it goes stale once the array
// is changed or released.
const TextWord* Finish(TextWordArray* array) {
    CheckWhole(array->Data(), array->Count());
    return array->Data();
}

void EncodeId(TextWordArray* array, u32 id) {
    // A first kind of 0 announces no arguments; the blank list merely fills the parameter.
    va_list none{};
    TextEncodeIdArgs(array, id, 0, &none);
}

}  // namespace

// ---- Context --------------------------------------------------------------------------------------------

void* TextContextCreate() {
    // The object is placed in separately allocated memory, which is why TextContextDestroy calls
    // the destructor by hand and then MemFree.
    auto* context = new (MEM_ALLOC(sizeof(TextContext), 0)) TextContext;
    ListConstruct(&context->m_scratchUsed, LIST_OFFSET(TextScratchBuffer, link));
    ListConstruct(&context->m_scratchFree, LIST_OFFSET(TextScratchBuffer, link));
    return context;
}

void TextContextDestroy(void* object) {
    auto* context = static_cast<TextContext*>(object);
    ASSERT(context);
    ASSERT(context->m_parseDepth == 0);
    // The decode state is untyped here and brings its own destroy function; TextDecodeGetState
    // sets both on first use, so a context that never decoded has neither.
    if (context->m_decodeDestroy && context->m_decode) context->m_decodeDestroy(context->m_decode);
    for (ListHead* list : {&context->m_scratchUsed, &context->m_scratchFree}) {
        while (auto* buffer = static_cast<TextScratchBuffer*>(ListFirst(list))) {
            // Unlinking comes first so that ListFirst moves on to the next buffer and the list
            // never points at freed memory.
            ListNodeUnlink(&buffer->link);
            buffer->~TextScratchBuffer();
            MemFree(buffer);
        }
        ListDestruct(list);
    }
    context->~TextContext();
    MemFree(context);
}

TextContext* TextGetContext() {
    (void)s_registered;
    auto* context = static_cast<TextContext*>(PropGetValue(PROP_SLOT_TEXT));
    if (!context) [[unlikely]] {
        // A set made before this module registered, or the global set.
        context = static_cast<TextContext*>(TextContextCreate());
        // Stored so that later calls find this same context, with its language, scratch buffers
        // and decodes.
        PropSetValue(PROP_SLOT_TEXT, context);
    }
    return context;
}

// ---- Building in scratch
// ------------------------------------------------------------------------------------

const TextWord* TextMake(u32 id) {
    TextWordArray* array = Scratch();
    EncodeId(array, id);
    return Finish(array);
}

const TextWord* TextMakeArgsC(u32 id, ...) {
    TextWordArray* array = Scratch();
    va_list args;
    va_start(args, id);
    // The first variadic argument is the kind of the first text argument, so a caller must pass at
    // least that one. The rest goes on as a pointer to the list, letting the encoder consume it in
    // step with the kinds it reads.
    const u32 kind = va_arg(args, u32);
    TextEncodeIdArgs(array, id, kind, &args);
    va_end(args);
    return Finish(array);
}

const TextWord* TextMakeCodedArgsC(const TextWord* coded, ...) {
    ASSERT(coded);
    TextWordArray* array = Scratch();
    va_list args;
    va_start(args, coded);
    const u32 kind = va_arg(args, u32);
    // Same argument protocol as TextMakeArgsC, but the string starts from an already coded one.
    // That input is only checked for null here; Finish checks the combined result.
    TextEncodeHeadArgs(array, coded, kind, &args);
    va_end(args);
    return Finish(array);
}

const TextWord* TextConcat(const TextWord* coded, u32 id) {
    TextWordArray* array = Scratch();
    // The base goes in first because the encoder adds to what the array already holds; an empty
    // base is allowed.
    CopyBase(array, coded);
    EncodeId(array, id);
    return Finish(array);
}

const TextWord* TextConcatArgsC(const TextWord* coded, u32 id, ...) {
    TextWordArray* array = Scratch();
    CopyBase(array, coded);
    va_list args;
    va_start(args, id);
    const u32 kind = va_arg(args, u32);
    TextEncodeIdArgs(array, id, kind, &args);
    va_end(args);
    return Finish(array);
}

const TextWord* TextConcatCoded(const TextWord* first, const TextWord* second) {
    TextWordArray* array = Scratch();
    CopyBase(array, first);
    CheckAppended(second);
    TextEncodeCoded(array, second);
    return Finish(array);
}

const TextWord* TextConvertArgs(const TextWord* coded, u32 firstKind, u32 lastKind, TextConvertProc proc) {
    ASSERT(coded && proc);
    ASSERT(lastKind <= 15);
    TextWordArray* array = Scratch();
    // One past the terminator, since TextGetLength counts it.
    const TextWord* term = coded + TextGetLength(coded);
    TextConvertParams(coded, term, firstKind, lastKind, proc, array);
    const TextWord* data = array->Data();
    // The converted content comes from the callback, so a bad result is an expected outcome and
    // not an assertion: it is replaced by a minimal string holding the value 0. The count is
    // tested first because an empty array has nothing to parse.
    if (array->Count() == 0 || TextValidate(data, data + array->Count(), false) != data + array->Count()) {
        array->Clear();
        TextEncodeValue(array, 0);
        TextEncodeFinish(array);
    }
    return array->Data();
}

void TextReleaseScratch() {
    TextContext* context = TextGetContext();
    // The buffer that a running conversion writes into would go.
    ASSERT(context->m_convertDepth == 0);
    // Strings from the scratch builders live in these buffers, so whatever is still needed must be
    // copied beforehand, for instance with TextDup.
    TextScratchRelease(context);
}

// ---- Building into caller arrays
// ------------------------------------------------------------------------------

const TextWord* TextBufferSet(TextWordArray* array, u32 id) {
    ASSERT(array);
    array->Clear();
    EncodeId(array, id);
    return Finish(array);
}

const TextWord* TextBufferSetArgsC(TextWordArray* array, u32 id, ...) {
    ASSERT(array);
    array->Clear();
    va_list args;
    va_start(args, id);
    const u32 kind = va_arg(args, u32);
    TextEncodeIdArgs(array, id, kind, &args);
    va_end(args);
    return Finish(array);
}

const TextWord* TextBufferAppend(TextWordArray* array, u32 id) {
    ASSERT(array);
    // An empty array passes, so appending to a fresh array works like TextBufferSet; otherwise the
    // existing content must be one complete string.
    CheckArray(array);
    EncodeId(array, id);
    return Finish(array);
}

const TextWord* TextBufferAppendArgsC(TextWordArray* array, u32 id, ...) {
    ASSERT(array);
    CheckArray(array);
    va_list args;
    va_start(args, id);
    const u32 kind = va_arg(args, u32);
    TextEncodeIdArgs(array, id, kind, &args);
    va_end(args);
    return Finish(array);
}

const TextWord* TextBufferAppendCoded(TextWordArray* array, const TextWord* coded) {
    ASSERT(array);
    CheckArray(array);
    CheckAppended(coded);
    TextEncodeCoded(array, coded);
    return Finish(array);
}

// ---- Checking and copying
// --------------------------------------------------------------------------------------

u32 TextIsValid(const TextWord* coded) {
    if (!coded) return 0;
    // With the continuation bit masked off, the first word must still be a value word. This also
    // turns away the empty string.
    if ((*coded & ~u32(WORD_BIT_MORE)) < WORD_VALUE_BASE) return 0;
    const TextWord* term = coded + TextGetLength(coded);
    return TextValidate(coded, term, false) == term ? 1 : 0;
}

u32 TextIsValidBounded(const TextWord* coded, u32 maxWords) {
    if (!coded) return 0;
    // The terminator has to be found within the bound before TextIsValid runs, because its length
    // scan has no limit. With maxWords 4, indexes 0 to 3 are examined, so a terminator at index 4
    // gives 0.
    for (u32 i = 0; i < maxWords; ++i)
        if (coded[i] == TERM_FINAL) return TextIsValid(coded);
    return 0;
}

u32 TextGetLength(const TextWord* coded) {
    ASSERT(coded);
    u32 n = 0;
    while (coded[n] != TERM_FINAL) ++n;
    // The terminator is included: two words and a terminator give 3, an empty string gives 1.
    return n + 1;
}

TextWord* TextDup(const TextWord* coded) {
    const u32 n = TextGetLength(coded);
    return static_cast<TextWord*>(MEM_DUP(coded, n * sizeof(TextWord), 0));
}

const char16_t* TextUserText(const char16_t* text) {
    ASSERT(text);
    TextWordArray* array = Scratch();
    // Characters below STRING_CHAR_FIRST become spaces, one for one, so the length is kept. The
    // result is plain text and not a coded string, hence no Finish.
    for (; *text; ++text) array->Push(*text < STRING_CHAR_FIRST ? u' ' : *text);
    array->Push(u'\0');
    return array->Data();
}

// ---- Language and set-up
// -----------------------------------------------------------------------------------------

u32 TextGetLanguage() {
    return TextGetContext()->m_language;
}

void TextSetLanguage(u32 language) {
    // Affects decodes started from now on; a running request keeps the language it copied in
    // TextDecodeStart.
    TextGetContext()->m_language = language;
}

u32 TextGetPlayerFemale() {
    return TextGetContext()->m_playerFemale;
}

void TextSetPlayerFemale(u32 female) {
    TextGetContext()->m_playerFemale = female;
}

void TextSetSecurityBits(u32 count, const u32* bits) {
    TextContext* context = TextGetContext();
    ASSERT(count == 0 || bits);
    // Once a nonzero count is set it is fixed; later calls may only swap the array.
    ASSERT(context->m_securityCount == 0 || context->m_securityCount == count);
    context->m_securityCount = count;
    // Only the pointer is kept, so the caller's array must outlive its use by the context.
    context->m_securityBits = bits;
}
