// Records and pools shared by the agent-view sources (not part of the module's API).
#pragma once
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/PriQ.h"
#include "Engine/AgentView/AvApi.h"

// Argument words carry pointers for some codes (a callback's function), so they are pointer-sized.
inline constexpr u32 AV_RECORD_ARGS = 6;

struct AvAction {
    u32 code;
    u32 agentId;
    float time;  // the trigger clock when queued
    ListLink queueLink;
    ListLink globalLink;
    ListLink triggerLink;
    ListHead effects;  // effects waiting for this action
    uptr args[AV_RECORD_ARGS];
};

struct AvEffect {
    u32 code;
    u32 agentId;
    AvAction* action;  // the action it waits for; null when free
    ListLink queueLink;
    ListLink actionLink;
    uptr args[AV_RECORD_ARGS];
};

struct AvTrigger {
    CPriQNodeF node;  // key: fire time on the trigger clock
    ListLink ownerLink;
    u32 agentId;  // 0: the callback
    u32 fired;
    i32 kind;
    u32 value;
    void* data;  // the callback for agent 0, else the creator's
    ListHead followers;
};

struct AvLinkRecord {
    CAgentView* owner;
    char16_t modelName[AV_ANIM_NAME_CHARS];
    u32 sequenceId;
    float time;
    u32 flags;
    u32 fileId;
    ListLink link;  // in the loading list
    HModel model;
    u32 state;
    u32 modelFlags;     // creation flags of the model
    u32 flags2;         // 0x4 creation flags 0xA; 0x8 the agent's water-surface ghost
    u32 targetAgentId;  // 0 none
    float position[3];
    u32 colour;  // named colour index, 0 none
    float params[2];
};

// The module's block pools, each labelled with the type of its blocks; destroyed at shut-down.
enum AvPoolId : u32 {
    AV_POOL_ACTION,
    AV_POOL_EFFECT,
    AV_POOL_TRIGGER,
    AV_POOL_PENDING_GHOST,
    AV_POOL_CHAR_DATA,
    AV_POOL_LINK_OBJECT,
    AV_POOL_COUNT,
};
void* AvPoolAlloc(AvPoolId pool, u32 size);
void AvPoolFree(AvPoolId pool, void* block);
void AvPoolsShutdown();
// Blocks handed out and not yet returned.
u32 AvPoolLiveForTest(AvPoolId pool);
