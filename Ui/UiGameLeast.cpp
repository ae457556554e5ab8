// Least forms until the screenshots are built: they note what reaches them.
#include "Engine/Frame/FrApi.h"
#include "Ui/UiApi.h"

namespace {
UiGameLeastRecord s_record = {};
}  // namespace

void UiScreenRequest(u32 withInterface) {
    ++s_record.screenRequests;
    s_record.lastScreenRequest = withInterface;
}

void UiScreenWrite() {
    ++s_record.screenWrites;
}

UiGameLeastRecord UiGameLeastTakeRecordForTest() {
    const UiGameLeastRecord taken = s_record;
    s_record = {};
    return taken;
}
