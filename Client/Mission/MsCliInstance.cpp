// What the instance groups share: caption checks, requests, the handler lookup and the reset of
// every group at the instance reset.
#include "Client/Mission/MsCliInstance.h"

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Client/Mission/MsMsgLayouts.h"

namespace mscli {

const TextWord* CaptionView(const char16_t* field, u32 code) {
    // An empty field is an ordinary absent caption and is not logged, unlike a malformed one.
    if (!field[0]) return nullptr;
    if (!TextIsValid(field)) {
        LogPrintA(2, "MsCli: message %u carries a caption that is not a coded string; stored as none", code);
        return nullptr;
    }
    // Points into the message field itself; use CaptionCopy for a caption that must outlive it.
    return field;
}

TextWord* CaptionCopy(const char16_t* field, u32 code) {
    const TextWord* valid = CaptionView(field, code);
    return valid ? TextDup(valid) : nullptr;
}

void SendRequest(u32 code, const u32* words, u32 count) {
    // The first word of a layout is its message code. A code without an entry ends in the fatal
    // error below.
    for (const MsgSendEntry& e : msmsg::kClient)
        if (e.layout[0] == code) return CliSend(e, words, 4 * count);
    FATAL("MsCli: no send layout");
}

}  // namespace mscli

// Asks the groups in turn and takes the first handler found; null means none of them handles the
// code.
MsgRecvHandler MsCliInstanceHandler(u32 code) {
    for (MsgRecvHandler (*of)(u32) : {mscli::ClockHandler, mscli::GamesHandler, mscli::TourneyHandler,
                                      mscli::TeamsHandler})
        if (const MsgRecvHandler h = of(code)) return h;
    return nullptr;
}

void MsCliResetInstanceGroups(MsCliContext* c) {
    mscli::ResetTournaments(c);
    mscli::ResetClock(c);
    // Works on the context passed in, not on the current one.
    mscli::ResetFeats(c);
    mscli::ResetObservers(c);
    mscli::ResetTeams(c);
}
