// The gadget module: the gadget types that the game server defines when a map is entered, one
// record per gadget agent, and the server's gadget messages turned into calls on the gadgets' views,
// on the map's props and into UI messages. It sends nothing.
#pragma once
#include "Base/rtl/Types.h"

struct ConstColorRecord;

inline constexpr u32 GD_SLOT = 14;
inline constexpr u32 GD_AGENT_TYPE = 2;        // gadgets with a record
inline constexpr u32 GD_AGENT_TYPE_PLAIN = 3;  // agents of no module
inline constexpr u32 GD_TYPE_INDEX_LIMIT = 65536;

enum : u32 {
    GD_TYPE_VIEWLESS = 0x1,    // type flag: no view
    GD_STATE_ACTIVE = 0x1,     // state flags
    GD_STATE_HIGHLIGHT = 0x20,
};

struct GdGadgetType {
    u32 modelFileId;
    u32 typeFlags;
    u8 scale;         // percent; 100 unscaled
    char16_t* name;   // owned; null when none
};

struct GdGadgetRecord {
    u32 agentId;
    u32 typeFlags;    // copied from the type at creation
    u32 typeIndex;
    u32 stateFlags;
    char16_t* name;   // owned; null when none
};

// UI_MSG_GADGET_TEXT. The text is the server's coded string (null when it did not parse), valid
// only during the broadcast. UI_MSG_AGENT_DIALOG_TEXT takes CharCliDialogTextMsg with source 0.
struct GdCliTextMsg {
    u32 zero;
    u32 value;
    const char16_t* text;
};

// The team tint callback that props call with a texture, the team key and a flag.
using GdTeamTintProc = void (*)(void* texture, u32 teamKey, u32 flag);

// The subsystems built after this module, filled by start-up. A null entry does nothing and answers
// the least: no altitude, no team member, colour 0, no emblem; a null team check knows every key.
struct GdServices {
    void (*MapPropPlaySequence)(u32 propKey, u32 sequence, u32 playFlags);
    void (*MapPropSetTint)(u32 propKey, const ConstColorRecord* colour);
    void (*MapPropResetTint)(u32 propKey, u32 channel);
    void (*MapPropSetTeamSource)(u32 propKey, u32 teamKey, GdTeamTintProc callback);
    void (*MapPropSetPathFlag)(u32 propKey, u32 layer, u32 set);
    void (*MapPropSetState)(u32 propKey, u32 value);
    void (*AvGadgetCreate)(u32 agent, u32 typeIndex);
    void (*AvGadgetDestroy)(u32 agent);
    void (*AvGadgetLaunch)(u32 agent);
    void (*AvGadgetActivate)(u32 agent, u32 stateFlags);
    void (*AvGadgetDeactivate)(u32 agent, u32 stateFlags);
    void (*AvGadgetSetColour)(u32 agent, u32 colourIndex);
    void (*AvGadgetSetTeam)(u32 agent, u32 teamKey);
    void (*AvGadgetSetHighlight)(u32 agent, u32 on);
    void (*CompositeApplyEmblem)(void* texture, u32 zero, const void* emblem, u32 colour);
    void (*GrTextureAdjustColor)(void* texture, const ConstColorRecord* colour);
    bool (*MsCliIsTeamKnown)(u32 teamKey);
    u32 (*MsCliGetTeamParty)(u32 teamKey, u32 index);  // a party number
    u32 (*MsCliGetPartyColor)(u32 party);
    const void* (*MsCliGetPartyGuildEmblem)(u32 party);
};
void GdSetServices(const GdServices* services);  // copies; null clears every entry
const GdServices* GdGetServices();

// Start-up, before any property set: the constructor and destructor of slot 14.
void GdCliRegisterSlot();
// Start-up, before any connection: the gadget messages on the game protocol's client side.
void GdMsgRegister();
void GdMsgUnregister();

// The gadget type of the index; an index outside the table answers an empty type.
const GdGadgetType* GdCliGetGadgetType(u32 typeIndex);
// The gadget's own name, else its type's; the empty text for a gadget of no known type. The agent
// must exist in the server view and be a gadget (a failed check otherwise).
const char16_t* GdCliGetGadgetName(u32 agent);
// The team tint callback given to props (exposed for the props that call it).
void GdCliTeamTint(void* texture, u32 teamKey, u32 flag);
