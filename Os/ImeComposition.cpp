/*
 * Keeps the edit field's text with the composition as a range inside it, and packs both into one
 * heap block. SetComposition and SetResult swap the current range for new text through Replace;
 * SetClauses reads the range SetComposition left, so it has to come after it. Positions beyond the
 * text are clamped, not rejected.
 */
#include <algorithm>
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Os/Ime.h"

ImeComposition::ImeComposition() : m_text(64), m_clauses{} {
    m_text.Push(0);
}

const ImeClause& ImeComposition::Clause(u32 i) const {
    ASSERT(i < m_clauseCount);
    return m_clauses[i];
}

// Count() includes the terminator, so the moved tail carries it along and the text stays
// terminated even when the range reaches its end. Replacing 1..3 of "abcd" by "XYZ" gives "aXYZd".
void ImeComposition::Replace(u32 start, u32 end, const char16_t* text, u32 length) {
    const u32 len = TextLength();
    start = std::min(start, len);
    end = std::clamp(end, start, len);
    char16_t* d = m_text.Data();
    std::memmove(d + start, d + end, (m_text.Count() - end) * sizeof(char16_t));
    m_text.SetCount(m_text.Count() - (end - start));
    if (length) m_text.Insert(start, text, length);
}

void ImeComposition::SetComposition(const char16_t* text, u32 length, u32 caret, bool interim) {
    length = text ? std::min(length, IME_MAX_STRING) : 0;
    Replace(m_start, m_end, text, length);
    m_start = std::min(m_start, TextLength());
    m_end = m_start + length;
    m_caret = m_start + std::min(caret, length);
    m_interim = interim;
    m_composing = true;
}

void ImeComposition::SetResult(const char16_t* text, u32 length) {
    length = text ? std::min(length, IME_MAX_STRING) : 0;
    Replace(m_start, m_end, text, length);
    // The start steps over the result, so the next composition begins behind it instead of
    // overwriting it: start 4 and a result of 2 characters give 6.
    m_start = std::min(m_start, TextLength()) + length;
    m_end = m_start;
    m_caret = std::min(m_caret, TextLength());
    m_composing = false;
}

void ImeComposition::End() {
    m_start = m_end;
    m_caret = 0;
    m_composing = false;
    m_interim = false;
    m_clauseCount = 0;
}

void ImeComposition::SetClauses(const ImeClause* clauses, u32 count) {
    count = clauses ? std::min(count, IME_MAX_CLAUSES) : 0;
    // Positions from the input method are relative and may lie outside the composition.
    const u32 span = m_end >= m_start ? m_end - m_start : 0;
    for (u32 i = 0; i < count; ++i) {
        // A clause 2..9 in a composition at 10..14 has a span of 4 and is stored as 12..14; an end
        // before its start gives an empty clause.
        const u32 s = std::min(clauses[i].start, span);
        const u32 e = std::clamp(clauses[i].end, s, span);
        m_clauses[i] = {m_start + s, m_start + e, std::min(clauses[i].attribute, IME_ATTRIBUTE_OTHER)};
    }
    m_clauseCount = count;
}

void ImeComposition::SetText(const char16_t* text, u32 count) {
    if (!text) count = 0;
    m_text.SetCount(0);
    if (count) m_text.Append(text, count);
    m_text.Push(0);
    const u32 len = TextLength();
    // The start is limited first because it is the lower bound for the end.
    m_start = std::min(m_start, len);
    m_end = std::clamp(m_end, m_start, len);
    m_caret = std::min(m_caret, len);
}

void ImeComposition::SetSelection(u32 caret, u32 start, u32 end) {
    const u32 len = TextLength();
    m_start = std::min(start, len);
    m_end = std::clamp(end, m_start, len);
    m_caret = std::min(caret, len);
}

void* ImeComposition::Snapshot() const {
    // The terminator is counted too: "ab" with one clause takes 32 + 6 + 12 = 50 bytes.
    const u32 textBytes = m_text.Count() * 2;
    const u32 clauseBytes = m_clauseCount * IME_CLAUSE_BYTES;
    u8* b = static_cast<u8*>(MEM_ALLOC(IME_SNAPSHOT_HEAD_BYTES + textBytes + clauseBytes, 0));
    const u32 head[8] = {m_start,       m_end,     m_caret,    m_composing ? 1u : 0u, m_interim ? 1u : 0u,
                         m_clauseCount, textBytes, clauseBytes};
    for (u32 i = 0; i < 8; ++i) LeWrite32(b + 4 * i, head[i]);
    u8* p = b + IME_SNAPSHOT_HEAD_BYTES;
    for (u32 i = 0; i < m_text.Count(); ++i, p += 2) LeWrite16(p, m_text[i]);
    for (u32 i = 0; i < m_clauseCount; ++i, p += IME_CLAUSE_BYTES) {
        LeWrite32(p, m_clauses[i].start);
        LeWrite32(p + 4, m_clauses[i].end);
        LeWrite32(p + 8, m_clauses[i].attribute);
    }
    return b;
}
