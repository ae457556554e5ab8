// The text of speech bubbles.
#include "Game/Labels/AtMonolog.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "Client/Chat/CtApi.h"
#include "Game/View/GmApi.h"

namespace {

// "[shown;payload]" keeps "[shown]"; the first bracket that does not hold both parts ends it.
std::u16string AtMonologDropPayloads(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t pos = 0;
    for (;;) {
        const size_t open = s.find(u'[', pos);
        if (open == std::u16string_view::npos) break;
        const size_t semi = s.find(u';', open + 1);
        if (semi == std::u16string_view::npos || semi == open + 1) break;
        const size_t close = s.find(u']', semi + 1);
        if (close == std::u16string_view::npos || close == semi + 1) break;
        out.append(s.substr(pos, semi - pos));
        pos = close;
    }
    out.append(s.substr(pos));
    return out;
}

// Runs of "<p>" go; from the first "<" that does not start one the rest stays as it is.
std::u16string AtMonologDropParagraphs(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == u'<') {
            if (s.substr(i, 3) == u"<p>") {
                i += 3;
                continue;
            }
            out.append(s.substr(i));
            break;
        }
        out.push_back(s[i++]);
    }
    return out;
}

}  // namespace

void AtMonologFilterText(Array<char16_t>* text, u32 filterLevel, bool cut) {
    ASSERT(text);
    std::u16string_view in;
    if (text->Count()) in = std::u16string_view(text->Data(), text->Count());
    // The text ends at its first terminator (or at the array's end without one).
    if (const size_t end = in.find(u'\0'); end != std::u16string_view::npos) in = in.substr(0, end);
    std::u16string s = AtMonologDropParagraphs(AtMonologDropPayloads(in));
    s.push_back(u'\0');
    CtFilterText(s.data(), filterLevel);
    s.resize(std::u16string_view(s.data()).size());
    if (cut && s.size() > AT_MONOLOG_CUT_ABOVE) {
        s.resize(AT_MONOLOG_CUT_KEEP);
        s += u"...";
    }
    text->SetStep(AT_MONOLOG_ARRAY_STEP);
    text->Clear();
    text->Append(s.c_str(), static_cast<u32>(s.size() + 1));
}

float AtMonologDisplaySeconds(u32 durationMs, const char16_t* processedText) {
    if (durationMs) return static_cast<float>(durationMs) * 0.001f;
    return GmApiTextDisplayTime(processedText ? processedText : u"");
}

float AtMonologTailColumn(float anchorX, float x0, float x1) {
    const float width = x1 - x0;
    const float a = std::clamp(anchorX, 0.0f, std::max(width, 0.0f));
    // std::clamp needs low <= high; a bubble narrower than 16 keeps the tail at 4.
    return std::max(4.0f, std::min(a - 4, width - 12));
}

void AtMonologBubbleGeometry(float x0, float y0, float x1, float y1, float anchorX,
                             AtBubbleVertex vertices[AT_BUBBLE_VERTICES], u16 indices[AT_BUBBLE_INDICES]) {
    const float t = AtMonologTailColumn(anchorX, x0, x1);
    const float xs[AT_BUBBLE_COLUMNS] = {x0, x0 + 4, x0 + t, x0 + t + 8, x1 - 4, x1};
    const float us[AT_BUBBLE_COLUMNS] = {0, 0.0625f, 0.4375f, 0.5625f, 0.9375f, 1};
    const float ys[AT_BUBBLE_ROWS] = {y1, y1 - 4, y0 + 10, y0};
    const float vs[AT_BUBBLE_ROWS] = {0, 0.0625f, 0.84375f, 1};
    for (u32 r = 0; r < AT_BUBBLE_ROWS; ++r)
        for (u32 c = 0; c < AT_BUBBLE_COLUMNS; ++c)
            vertices[r * AT_BUBBLE_COLUMNS + c] = {xs[c], ys[r], 0, us[c], vs[r]};
    u32 n = 0;
    for (u32 r = 0; r + 1 < AT_BUBBLE_ROWS; ++r) {
        for (u32 c = 0; c + 1 < AT_BUBBLE_COLUMNS; ++c) {
            const u16 a = static_cast<u16>(r * AT_BUBBLE_COLUMNS + c), b = static_cast<u16>(a + 1);
            const u16 d = static_cast<u16>(a + AT_BUBBLE_COLUMNS), e = static_cast<u16>(d + 1);
            const u16 quad[6] = {a, b, d, d, b, e};
            for (u16 i : quad) indices[n++] = i;
        }
    }
}
