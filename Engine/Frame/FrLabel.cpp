// Frame labels and shortcut texts: coded strings kept with their decoded display text behind them.
// Records are found by frame id, since a decode may finish after the array moved.
#include <algorithm>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Engine/Frame/FrInternal.h"
#include "Text/TextApi.h"

namespace {

enum : u32 { SHORTCUT = 0, LABEL = 1 };

struct LabelRecord {
    u32 frameId;
    std::vector<char16_t> text[2];  // coded string, NUL, then once decoded the display text, NUL
};

std::vector<LabelRecord> s_records;

std::vector<LabelRecord>::iterator Find(u32 id) {
    return std::lower_bound(s_records.begin(), s_records.end(), id,
                            [](const LabelRecord& r, u32 key) { return r.frameId < key; });
}

LabelRecord* Lookup(u32 id) {
    auto it = Find(id);
    return it != s_records.end() && it->frameId == id ? &*it : nullptr;
}

uptr Param(u32 id, u32 which) {
    return (uptr{id} << 1) | which;
}

size_t CodedLength(const std::vector<char16_t>& buffer) {
    return std::find(buffer.begin(), buffer.end(), u'\0') - buffer.begin();
}

void OnDecoded(uptr param, const char16_t* text) {
    const u32 id = static_cast<u32>(param >> 1);
    LabelRecord* r = Lookup(id);
    if (!r || !FrameIdIsLive(id)) return;
    std::vector<char16_t>& buffer = r->text[param & 1];
    buffer.resize(CodedLength(buffer) + 1);
    for (const char16_t* p = text; *p; ++p) buffer.push_back(*p);
    buffer.push_back(u'\0');
    FrContentInvalidate(FrameFromId(id), 0, 0);
}

void Set(u32 frame, u32 which, const char16_t* coded) {
    FrCheckThread();
    FrameFromId(frame);
    ASSERT_MSG(coded, "Frame: a null coded label");
    if (!coded) return;
    auto it = Find(frame);
    if (it == s_records.end() || it->frameId != frame) it = s_records.insert(it, LabelRecord{frame, {}});
    TextCancelDecode(OnDecoded, Param(frame, which));
    std::vector<char16_t>& buffer = it->text[which];
    buffer.clear();
    for (const char16_t* p = coded; *p; ++p) buffer.push_back(*p);
    buffer.push_back(u'\0');
    // Copied first: the decode may finish at once and grow the buffer.
    const std::vector<char16_t> request = buffer;
    TextRequestDecode(request.data(), OnDecoded, Param(frame, which));
}

const char16_t* Get(u32 frame, u32 which) {
    FrameFromId(frame);
    const LabelRecord* r = Lookup(frame);
    if (!r || r->text[which].empty()) return u"";
    const std::vector<char16_t>& buffer = r->text[which];
    const size_t coded = CodedLength(buffer);
    return buffer.size() > coded + 1 ? buffer.data() + coded + 1 : u"";
}

}  // namespace

void FrameSetLabel(u32 frame, const char16_t* coded) {
    Set(frame, LABEL, coded);
}

void FrameSetShortcutText(u32 frame, const char16_t* coded) {
    Set(frame, SHORTCUT, coded);
}

const char16_t* FrameGetLabel(u32 frame) {
    return Get(frame, LABEL);
}

const char16_t* FrameGetShortcutText(u32 frame) {
    return Get(frame, SHORTCUT);
}

void FrLabelRedecodeAll() {
    // Ids, not positions: a decode that finishes at once may not move records, but stays safe if it did.
    std::vector<u32> ids;
    for (const LabelRecord& r : s_records)
        if (!r.text[LABEL].empty()) ids.push_back(r.frameId);
    for (u32 id : ids) {
        LabelRecord* r = Lookup(id);
        if (!r) continue;
        std::vector<char16_t>& buffer = r->text[LABEL];
        buffer.resize(CodedLength(buffer) + 1);
        TextCancelDecode(OnDecoded, Param(id, LABEL));
        const std::vector<char16_t> request = buffer;
        TextRequestDecode(request.data(), OnDecoded, Param(id, LABEL));
    }
}

void FrLabelForget(CFrame* f) {
    const u32 id = FrIdOf(f);
    LabelRecord* r = Lookup(id);
    if (!r) return;
    TextCancelDecode(OnDecoded, Param(id, LABEL));
    TextCancelDecode(OnDecoded, Param(id, SHORTCUT));
    s_records.erase(Find(id));
}
