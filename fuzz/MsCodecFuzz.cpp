// The mission module's decoders of outside bytes: server file lists, character summary records and
// manifest files. The first byte picks the decoder (0 list, 1 summary, 2 manifest); the rest is its
// input. None may fail a check or read past the input; what decodes writes back and decodes again
// to the same values.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Client/Mission/MsCliCodec.h"
#include "fuzz/FuzzUtil.h"

namespace {

void List(const u8* data, u32 size) {
    Array<u32> ids;
    const bool whole = MsCliManifestDecodeList(data, size, &ids);
    FuzzCheck(ids.Count() <= size && (whole || size != 0 || ids.Count() == 0));
    for (u32 id : ids) FuzzCheck(id != 0);
    Array<u8> again;
    MsCliManifestEncodeList(ids.Data(), ids.Count(), &again);
    Array<u32> back;
    FuzzCheck(MsCliManifestDecodeList(again.Data(), again.Count(), &back));
    FuzzCheck(back.Count() == ids.Count() && std::equal(ids.begin(), ids.end(), back.begin()));
}

void Summary(const u8* data, u32 size) {
    MsCliSummary s{};
    u32 upgraded = 7;
    if (!MsCliSummaryRead(size, data, &s, &upgraded)) {
        FuzzCheck(upgraded == 0);
        return;
    }
    FuzzCheck(s.itemCount <= MS_SUMMARY_MAX_ITEMS && upgraded <= 1);
    Array<u8> record;
    MsCliSummaryWrite(&s, &record);
    FuzzCheck(record.Count() == MS_SUMMARY_HEAD_BYTES + 5 * s.itemCount);
    MsCliSummary back{};
    FuzzCheck(MsCliSummaryRead(record.Count(), record.Data(), &back, &upgraded) == 1 && upgraded == 0);
    FuzzCheck(std::memcmp(&back, &s, sizeof s) == 0);
}

void Manifest(const u8* data, u32 size) {
    MsCliManifest m{};
    if (!MsCliManifestParse(data, size, &m)) return;
    Array<u8> file;
    MsCliManifestBuild(m, &file);
    FuzzCheck(file.Count() == MS_MANIFEST_FILE_BYTES);
    MsCliManifest back{};
    FuzzCheck(MsCliManifestParse(file.Data(), file.Count(), &back));
    FuzzCheck(std::memcmp(&back, &m, sizeof m) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    // An exact-size heap copy, so that any read past the end is seen.
    const std::vector<u8> input(data + 1, data + size);
    const u32 n = u32(input.size());
    switch (data[0] % 3) {
        case 0: List(input.data(), n); break;
        case 1: Summary(input.data(), n); break;
        default: Manifest(input.data(), n); break;
    }
    return 0;
}
