// Character data: the vitals, the pending records of agents (kept whether or not they have a view),
// the view's set operations and queries over them.
#include <cmath>

#include "Base/rtl/EdError.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharInternal.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/Frame/FrApi.h"

namespace {

// Stores character data by agent id and passes changes on to the UI and the views. The pending
// setters reach their record through AvCharPendingGet, which makes it on first use, while the
// queries use AvCharPendingFind and answer with defaults when there is none. AvCharPendingAdvance
// moves energy and health by their rates. A CCharAgentView writes to its pending record and, for
// several fields, to its own m_data, which GetVital and GetProfession read. Vital readings go
// through AvCharVitalInfoFrom, which keeps numbers that are not finite from getting out.
AvCharServices s_services{};
// Indexed directly by agent id; null entries were never asked for.
Array<IAgentView::CCharData*> s_table{64};

// A fraction that reaches the bar or a query: a value that is not finite shows as 0.
float SafeFraction(float f) {
    // Infinity gives 0 here and not 1; finite values are cut to the range, so 1.2 gives 1.
    if (!std::isfinite(f) || f < 0) return 0;
    return f > 1 ? 1 : f;
}

// A value, cap or rate that is not finite came from a bad message: such a vital shows as empty.
bool VitalFinite(const CharVital& v) {
    return std::isfinite(v.value) && std::isfinite(v.cap) && std::isfinite(v.rate) &&
           std::isfinite(v.capRate);
}

void BroadcastWords(u32 code, const uptr* words) {
    // The words are arrays on the caller's stack, passed by address, so the pointer must not be
    // kept after the broadcast.
    FrameBroadcast(code, reinterpret_cast<uptr>(words), 0);
}

void BroadcastStateFlags(u32 agentId, u32 flags, u32 changed) {
    const uptr words[3] = {agentId, flags & AV_STATE_UI_BITS, changed & AV_STATE_UI_BITS};
    BroadcastWords(AV_MSG_STATE_FLAGS, words);
}

// Caps, cap rates and maxima stay. With the rate at 0 as well, Advance cannot raise the value
// again until a new rate arrives.
void ZeroValuesAndRates(IAgentView::CCharData* d) {
    d->energy.value = d->energy.rate = 0;
    d->health.value = d->health.rate = 0;
}

}  // namespace

// ---- Services ---------------------------------------------------------------------------------------
void AvCharSetServices(const AvCharServices* services) {
    // The table is copied, so the caller's may go away; null puts an empty one in its place.
    s_services = services ? *services : AvCharServices{};
}
const AvCharServices* AvCharGetServices() {
    return &s_services;
}

// ---- Vitals -----------------------------------------------------------------------------------------
float CharVitalClamp(float old, float delta) {
    const float n = old + delta;
    if (n > 1) return 1;
    // A value already below 0 may stay there but sink no further: -0.2 with -0.1 stays -0.2, with
    // +0.1 becomes -0.1, while 0.1 with -0.3 stops at 0.
    const float floor = old < 0 ? old : 0;
    if (n < floor) return floor;
    return n;
}

// Value and cap move independently, each by its own rate. A rate of 0 skips the clamp too, so a
// stored value above 1 is left as it is.
void CharVital::Advance(float dt) {
    if (rate != 0) value = CharVitalClamp(value, rate * dt);
    if (capRate != 0) cap = CharVitalClamp(cap, capRate * dt);
}

// Changes the maximum while keeping points rather than fractions: a gain is added to the current
// points and a loss taken off them. From 100 to 120, a value of 0.5 is 50 points, becomes 70 and
// is stored as 70 / 120 = 0.583. A maximum of 0 resets the whole vital.
void CharVital::SetMax(u32 m) {
    if (m == 0) {
        Reset();
        return;
    }
    const u32 k = maximum;
    // Without an earlier maximum a fraction stands for no known points, so it is kept unchanged.
    if (k != 0) {
        const float kf = float(k), mf = float(m);
        auto rescale = [&](float& fraction, float& r) {
            float points = kf * fraction;
            if (m > k) {
                // The room limit keeps the fraction at 1 or below when the maximum grows.
                const float gain = mf - kf, room = mf - points;
                points += gain < room ? gain : room;
            } else {
                // Can go below 0: 10 points of 120 become -10 when the maximum falls to 100, a
                // fraction of -0.1, which CharVitalClamp lets rise again.
                points += mf - kf;
            }
            fraction = points / mf;
            // Keeps the same points per unit of time under the new maximum.
            r = r * kf / mf;
        };
        rescale(value, rate);
        rescale(cap, capRate);
    }
    maximum = m;
}

void IAgentView::CCharData::Reset() {
    guild = 0;
    primary = secondary = 0;
    level = AV_CHAR_LEVEL_UNKNOWN;
    teamColor = 0;
    reserved = 0;
    pose = 0;
    energy.Reset();
    health.Reset();
    stateFlags = 0;
}

void AvCharVitalInfoFrom(const IAgentView::CCharData& data, u32 vital, AvCharVitalInfo* out) {
    const CharVital& v = data.Vital(vital);
    out->maximum = v.maximum;
    out->flags = data.stateFlags;
    // A dead character reads as fraction 0 and rate 0 whatever its record holds, and value is
    // reported as 1.
    if (data.stateFlags & AV_STATE_DEAD) {
        out->fraction = 0;
        out->rate = 0;
        out->value = 1.0f;
        return;
    }
    out->fraction = AvCharShownFraction(v);
    out->rate = std::isfinite(v.rate) ? v.rate : 0;
    // Only the lower end is cut here, so value can be above 1 where fraction cannot.
    out->value = std::isfinite(v.value) && v.value > 0 ? v.value : 0;
}

float AvCharShownFraction(const CharVital& vital) {
    // One bad number is enough: even a cap rate that is not finite makes the vital show 0.
    if (!VitalFinite(vital)) return 0;
    return SafeFraction(vital.Shown());
}

// ---- The pending table ------------------------------------------------------------------------------
IAgentView::CCharData* AvCharPendingFind(u32 agentId) {
    return agentId < s_table.Count() ? s_table[agentId] : nullptr;
}

IAgentView::CCharData* AvCharPendingGet(u32 agentId) {
    while (s_table.Count() <= agentId) s_table.Push(nullptr);
    // Taken only after the table has grown, since a push may move the entries and leave the
    // reference dangling. The records are separate pool blocks, so growth does not move them.
    IAgentView::CCharData*& slot = s_table[agentId];
    if (!slot) {
        void* block = AvPoolAlloc(AV_POOL_CHAR_DATA, sizeof(IAgentView::CCharData));
        slot = ::new (block) IAgentView::CCharData;
        slot->Reset();
    }
    return slot;
}

bool AvCharPendingExists(u32 agentId) {
    return AvCharPendingFind(agentId) != nullptr;
}

u32 AvCharPendingTableSizeForTest() {
    return s_table.Count();
}

// Ends the life of every record, so pointers obtained from AvCharPendingGet must not be used
// afterwards.
void AvCharPendingFreeAll() {
    for (IAgentView::CCharData* d : s_table)
        if (d) AvPoolFree(AV_POOL_CHAR_DATA, d);
    s_table.Free();
}

void AvCharPendingAdvance(float dt) {
    for (IAgentView::CCharData* d : s_table) {
        if (!d) continue;
        d->energy.Advance(dt);
        d->health.Advance(dt);
    }
}

void AvCharPendingReset(u32 agentId) {
    AvCharPendingGet(agentId)->Reset();
}

void AvCharPendingSetGuild(u32 agentId, u16 guild) {
    AvCharPendingGet(agentId)->guild = guild;
}

void AvCharPendingSetProfessions(u32 agentId, u8 primary, u8 secondary) {
    IAgentView::CCharData* d = AvCharPendingGet(agentId);
    d->primary = primary;
    d->secondary = secondary;
    const uptr words[3] = {agentId, primary, secondary};
    // Sent after the record is written, so a receiver that queries it finds the new professions.
    BroadcastWords(AV_MSG_PROFESSIONS, words);
}

void AvCharPendingSetLevel(u32 agentId, u8 level) {
    AvCharPendingGet(agentId)->level = level;
    const uptr words[2] = {agentId, level};
    BroadcastWords(AV_MSG_LEVEL, words);
}

void AvCharPendingSetTeamColor(u32 agentId, u8 colour) {
    AvCharPendingGet(agentId)->teamColor = colour;
    AvSelectRefreshMarker(agentId);
}

void AvCharPendingSetPose(u32 agentId, u8 pose) {
    AvCharPendingGet(agentId)->pose = pose;
}

void AvCharPendingSetVitalValue(u32 agentId, u32 vital, float value) {
    AvCharPendingGet(agentId)->Vital(vital).value = value;
}

void AvCharPendingAddHealth(u32 agentId, float delta, u32 flags) {
    if (flags & 2) return;
    CharVital& v = AvCharPendingGet(agentId)->health;
    // The change starts from Shown() and not from the stored value, and the result replaces that
    // value. AvCharPendingAddVital and AvCharPendingAddEnergy do the same, but the first is
    // stopped by flag 1 instead of 2 and the second takes no flags.
    v.value = CharVitalClamp(v.Shown(), delta);
}

void AvCharPendingAddVital(u32 agentId, u32 vital, float delta, u32 flags) {
    if (flags & 1) return;
    CharVital& v = AvCharPendingGet(agentId)->Vital(vital);
    v.value = CharVitalClamp(v.Shown(), delta);
}

void AvCharPendingAddEnergy(u32 agentId, u32 vital, float delta) {
    ASSERT(vital == AV_VITAL_ENERGY);  // the forwarders pass 0
    CharVital& v = AvCharPendingGet(agentId)->energy;
    v.value = CharVitalClamp(v.Shown(), delta);
}

void AvCharPendingSetVitalCap(u32 agentId, u32 vital, float cap, float capRate) {
    CharVital& v = AvCharPendingGet(agentId)->Vital(vital);
    v.cap = cap;
    v.capRate = capRate;
}

// Unlike CharVital::SetMax this rescales nothing: 0.5 of 100 simply becomes 0.5 of 120.
void AvCharPendingSetVitalMax(u32 agentId, u32 vital, u32 maximum) {
    AvCharPendingGet(agentId)->Vital(vital).maximum = maximum;
}

void AvCharPendingSetVitalRate(u32 agentId, u32 vital, float rate) {
    AvCharPendingGet(agentId)->Vital(vital).rate = rate;
}

// Treats the flags as a fresh state: values are zeroed whenever the dead bit is set, and all UI
// bits are reported as changed.
void AvCharPendingSetStateFlags(u32 agentId, u32 flags, bool notify) {
    IAgentView::CCharData* d = AvCharPendingGet(agentId);
    d->stateFlags = flags;
    if (flags & AV_STATE_DEAD) ZeroValuesAndRates(d);
    if (notify) BroadcastStateFlags(agentId, flags, AV_STATE_UI_BITS);
}

void AvCharPendingChangeStateFlags(u32 agentId, u32 flags, bool notify) {
    IAgentView::CCharData* d = AvCharPendingGet(agentId);
    const u32 old = d->stateFlags;
    // Only the step from alive to dead zeroes the vitals; repeating the dead bit leaves values set
    // since then alone.
    if ((flags & AV_STATE_DEAD) && !(old & AV_STATE_DEAD)) ZeroValuesAndRates(d);
    d->stateFlags = flags;
    // The exclusive or leaves the bits that differ: 5 and 6 give 3, before the UI mask. If no UI
    // bit differs, nothing is sent.
    const u32 changed = (old ^ flags) & AV_STATE_UI_BITS;
    if (notify && changed) BroadcastStateFlags(agentId, flags, changed);
}

void AvCharPendingGetVital(u32 agentId, u32 vital, AvCharVitalInfo* out) {
    // Looks the record up without making one, so a query never grows the table.
    if (const IAgentView::CCharData* d = AvCharPendingFind(agentId)) {
        AvCharVitalInfoFrom(*d, vital, out);
        return;
    }
    *out = AvCharVitalInfo{1, 0, 0, 0, 0};
}

u8 AvCharPendingGetLevel(u32 agentId) {
    const IAgentView::CCharData* d = AvCharPendingFind(agentId);
    return d ? d->level : AV_CHAR_LEVEL_UNKNOWN;
}

u8 AvCharPendingGetProfession(u32 agentId, u32 which) {
    const IAgentView::CCharData* d = AvCharPendingFind(agentId);
    if (!d) return 0;
    return which == 0 ? d->primary : d->secondary;
}

u32 AvCharPendingGetStateFlags(u32 agentId) {
    const IAgentView::CCharData* d = AvCharPendingFind(agentId);
    return d ? d->stateFlags : 0;
}

// ---- View forms -------------------------------------------------------------------------------------
void CCharAgentView::SetGuild(u16 guild) {
    if (m_pending->guild == guild) return;
    m_pending->guild = guild;
    RefreshCapeAndTint();
}

void CCharAgentView::SetGuildNoRefresh(u16 guild) {
    // The name says what the caller meant; the cape still follows the new guild.
    m_pending->guild = guild;
    RefreshCapeAndTint();
}

void CCharAgentView::SetProfessions(u8 primary, u8 secondary) {
    AvCharPendingSetProfessions(m_agentId, primary, secondary);
    // The pending call stores and broadcasts; the view's own copy has to follow, because
    // GetProfession reads m_data.
    m_data.primary = primary;
    m_data.secondary = secondary;
}

void CCharAgentView::SetLevel(u8 level) {
    AvCharPendingSetLevel(m_agentId, level);
    m_data.level = level;
}

void CCharAgentView::SetTeamColor(u8 colour) {
    if (m_pending->teamColor == colour) return;
    m_pending->teamColor = colour;
    RefreshCapeAndTint();
}

void CCharAgentView::SetPose(u8 pose) {
    m_pending->pose = pose;
    m_data.pose = pose;
}

void CCharAgentView::SetVitalValue(u32 vital, float value) {
    m_pending->Vital(vital).value = value;
    m_data.Vital(vital).value = value;
}

void CCharAgentView::GetVital(u32 vital, AvCharVitalInfo* out) const {
    AvCharVitalInfoFrom(m_data, vital, out);
}

u8 CCharAgentView::GetProfession(u32 which) const {
    if (which != 0) return m_data.secondary;
    // A primary of 0 falls back to the character type's profession, but only if the type has one
    // of the flags 0x10, 0x20 or 0x2000.
    if (m_data.primary == 0) {
        const AvCharTypeInfo t = TypeInfo();
        if (t.flags & 0x2030) return u8(t.profession);
    }
    return m_data.primary;
}
