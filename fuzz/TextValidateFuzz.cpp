// Coded strings from servers and data files: the checking parse never fails a check or reads past
// the words, and a string it accepts survives every walk (ids, keys, conversion, substitution).
#include <vector>

#include "Base/rtl/Mem.h"
#include "Text/TextApi.h"
#include "Text/TextParse.h"
#include "fuzz/FuzzUtil.h"

namespace {

const TextWord* Convert(u32 value) {
    return value & 1 ? TextMake(value & 0xFFF) : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1 << 14) return 0;
    std::u16string text = FuzzText16(data, size);
    // Without a terminator, as a field of a message.
    std::vector<TextWord> field;
    field.reserve(text.size() + 1);  // never a null pointer, as no field of a message is
    field.assign(text.begin(), text.end());
    TextIsValidBounded(field.data(), static_cast<u32>(field.size()));
    const TextWord* term = field.data() + field.size();
    TextValidate(field.data(), term, false);
    // Terminated: the walks a valid string meets.
    field.push_back(0);
    if (TextIsValid(field.data())) {
        term = field.data() + TextGetLength(field.data());  // just past the first 0
        FuzzCheck(TextValidate(field.data(), term, true) != nullptr);
        Array<u32> ids;
        TextCollectIds(field.data(), term, &ids);
        u64 key = 0;
        const u32 id = ids.Count() ? ids[0] : 5;
        TextFindKey(field.data(), term, id, &key);
        TextWordArray out;
        TextConvertParams(field.data(), term, 1, 6, Convert, &out);
        TextConvertArgs(field.data(), 1, 6, Convert);
        TextWordArray sub;
        Array<u32> ready;
        u32 replaced = 0;
        TextSubstitute(field.data(), term, id, u"a%1%b%2%c", &sub, &ready, &replaced);
        TextWord* copy = TextDup(field.data());
        FuzzCheck(TextGetLength(copy) == static_cast<u32>(term - field.data()));
        MemFree(copy);
    }
    TextReleaseScratch();
    return 0;
}
