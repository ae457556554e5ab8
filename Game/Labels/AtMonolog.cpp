// The text of speech bubbles.
#include "Game/Labels/AtMonolog.h"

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
