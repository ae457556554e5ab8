// A file client for the tests of the front end's users: it records every request it receives and
// reports itself connected.
#pragma once
#include <vector>

#include "Net/Download/DnFront.h"

struct DnRecordedRequest {
    std::vector<u32> ids;
    u32 flags;  // as the file client receives them
};
// The requests so far, in order.
inline std::vector<DnRecordedRequest> g_dnRequests;

inline const DnFileClientOps DN_RECORDING_CLIENT = {
    [](ExeArchiveFile*, u32) {},
    [] {},
    [](const u32* ids, u32 count, u32 flags) {
        g_dnRequests.push_back({std::vector<u32>(ids, ids + count), flags});
        return u32(100 + g_dnRequests.size());
    },
    [](u32) {},
    [](u32) { return u32(FC_STATUS_CONNECTED); },
    [](FcProgress* p) {
        *p = FcProgress{};
        return u32(FC_STATUS_CONNECTED);
    },
    [](u32) {},
    [] { return 0u; },
};

// An enabled front end on the recording client, no request made yet; reset again at its end.
class DnRecordingScope {
public:
    DnRecordingScope() {
        g_dnRequests.clear();
        DnResetForTest();
        DnSetFileClientForTest(&DN_RECORDING_CLIENT);
        DnInit(true);
    }
    ~DnRecordingScope() {
        DnResetForTest();
        DnSetFileClientForTest(nullptr);
    }
    DnRecordingScope(const DnRecordingScope&) = delete;
    DnRecordingScope& operator=(const DnRecordingScope&) = delete;
};
