/*
 * Lets the local peer reuse the client's own code, so both sides agree on formats. Summaries are
 * packed and unpacked through the client's codec, and the appearance word written by one function
 * is what the other returns. Separately, the tables of five game modules are handed to
 * LocalGameServer for mirroring.
 */
#include "Tools/LocalPeer/main/LocalPeerSummary.h"

#include "Base/rtl/Array.h"

#include <mutex>
#include "Client/Char/CharCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Cinematic/CiCliApi.h"
#include "Client/Guild/GuildCliApi.h"
#include "Client/Item/ItemCliApi.h"
#include "Client/Party/PartyCliApi.h"
#include "Tools/LocalPeer/LocalPeer.h"
#include "Client/Mission/MsCliCodec.h"
#include "Ui/CharSelect/UiChSummary.h"

std::vector<u8> LocalPeerWriteSummary(const LocalPeerSummaryFields& f, u32 index) {
    MsCliSummary s{};
    s.wordA = CharCliAppearancePack(CHAR_SUMMARY_APP_PROFESSION, f.profession) |
              CharCliAppearancePack(CHAR_SUMMARY_APP_SEX, f.sex);
    s.valueB = f.campaign;
    // Only the low five bits of the index are kept, so 33 is stored as 1.
    s.valueC = index & 31;
    s.mapId = f.mapId;
    s.pvp = f.pvp;
    Array<u8> record;
    MsCliSummaryWrite(&s, &record);
    return std::vector<u8>(record.Data(), record.Data() + record.Count());
}

bool LocalPeerSummaryAppearance(const std::vector<u8>& summary, u32* appearance) {
    MsCliSummary s{};
    u32 upgraded = 0;
    // Empty input is refused before the codec sees it, and *appearance is written only on success.
    if (summary.empty() || !MsCliSummaryRead(u32(summary.size()), summary.data(), &s, &upgraded)) return false;
    *appearance = s.wordA;
    return true;
}

void LocalPeerMirrorClientTables() {
    static std::once_flag once;
    std::call_once(once, [] {
        using Table = const MsgSendEntry* (*)(u32*);
        using RecvTable = const MsgRecvEntry* (*)(u32*);
        const std::pair<Table, RecvTable> modules[] = {{ItemCliSendTable, ItemCliRecvTable},
                                                       {CommCliSendTable, CommCliRecvTable},
                                                       {PartyCliSendTable, PartyCliRecvTable},
                                                       {GuildCliSendTable, GuildCliRecvTable},
                                                       {CiCliSendTable, CiCliRecvTable}};
        // Each module must supply its send and receive tables together, because AddClientTables
        // skips a send table it has already seen.
        for (const auto& [send, recv] : modules) {
            u32 sendCount = 0, recvCount = 0;
            const MsgSendEntry* s = send(&sendCount);
            const MsgRecvEntry* r = recv(&recvCount);
            LocalGameServer::AddClientTables(s, sendCount, r, recvCount);
        }
    });
}

