#include "Tools/LocalPeer/main/LocalPeerSummary.h"

#include "Base/rtl/Array.h"
#include "Client/Char/CharCliApi.h"
#include "Client/Mission/MsCliCodec.h"
#include "Ui/CharSelect/UiChSummary.h"

std::vector<u8> LocalPeerWriteSummary(const LocalPeerSummaryFields& f, u32 index) {
    MsCliSummary s{};
    s.wordA = CharCliAppearancePack(CHAR_SUMMARY_APP_PROFESSION, f.profession) |
              CharCliAppearancePack(CHAR_SUMMARY_APP_SEX, f.sex);
    s.valueB = f.campaign;
    s.valueC = index & 31;
    s.mapId = f.mapId;
    s.pvp = f.pvp;
    Array<u8> record;
    MsCliSummaryWrite(&s, &record);
    return std::vector<u8>(record.Data(), record.Data() + record.Count());
}
