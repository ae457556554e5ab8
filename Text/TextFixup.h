// Language fix-ups: the last step of a decode. The substituted text (literal runs only) carries
// tags in square brackets (noun properties, articles, plural endings, a thousands separator,
// sex-dependent words, Korean particles) known by the hash of their names; they are resolved for
// the language, escapes are removed, and the display text is written.
#pragma once
#include "Base/rtl/Array.h"
#include "Text/ConstFixup.h"
#include "Text/TextApi.h"

enum : u32 {
    TEXT_RUN_TAG = 0,
    TEXT_RUN_ANGLE = 1,
    TEXT_RUN_WORD = 2,
    TEXT_RUN_OTHER = 3,
};

// A piece of the input: [first, end) word indexes, its type and, for a tag found in the table, the
// rule.
struct TextRun {
    u32 first;
    u32 end;
    u32 type;
    const ConstFixup* record;
};

// Writes the text of `in` (words 3, characters, 1, ..., final 0) with a final 0 into out.
void TextFixupRun(TextWordArray* out, const TextWord* in, u32 language, u32 female);
// Builds the calling thread's run list (which must be empty) and looks up each tag.
void TextFixupTokenize(const TextWord* in, u32 language);
// Copies in[first, end) with escapes resolved; *escaped carries a backslash over to the next run.
void TextFixupCopyRun(TextWordArray* out, const TextWord* in, u32 first, u32 end, bool* escaped);

// The tag hash of the characters between '[' and ']' (count of them): 0 for none; a quoted tag
// (two or more characters, the last a double quote) hashes up to and including its first quote.
u32 TextFixupHash(const char16_t* name, u32 count);
