// The context of slot 14: the gadget type table, the gadget agents' records and their views, the
// queries and the team tint that props ask for.
#include <cstdlib>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Prop.h"
#include "Base/rtl/Str.h"
#include "Client/Gadget/GdCliInternal.h"
#include "Engine/Agent/AgApi.h"
#include "Text/ConstColor.h"

namespace {

// Keeps the state that the gadget messages work on: the type table in the slot's context, one
// record per gadget agent and the table of services. Creating the context also registers the two
// agent types, whose factories then supply each agent's record and callback. A record copies its
// type's flags when it is created, so the later view calls for that agent do not depend on changes
// to the type. Services may be null and are tested before each call.
GdServices s_services{};

void NotifyNothing(const AgNotification*) {}

// The record belongs to this callback, which frees it on removal. Creation and removal test the
// same copied flag, so a view is destroyed only for a gadget that was allowed one.
void NotifyGadget(const AgNotification* n) {
    GdGadgetRecord* r = static_cast<GdGadgetRecord*>(n->record);
    ASSERT(r);
    const bool viewed = !(r->typeFlags & GD_TYPE_VIEWLESS);
    if (n->kind == AG_NOTIFY_CREATED) {
        if (viewed && s_services.AvGadgetCreate) s_services.AvGadgetCreate(r->agentId, r->typeIndex);
    } else if (n->kind == AG_NOTIFY_REMOVED) {
        // At the set's end this module ended first: its views went with the world.
        if (viewed && s_services.AvGadgetDestroy && PropGetValue(GD_SLOT)) s_services.AvGadgetDestroy(r->agentId);
        MemFree(r->name);
        delete r;
    }
}

// A type index outside the table still gets a record, marked viewless, so messages for the agent
// find it but make no view calls. Defining the type afterwards does not change those flags.
void GadgetFactory(u32 id, u32 typeIndex, u32, AgNotifyCallback* outCallback, void** outRecord) {
    const GdCliContext* c = GdCliGetContext();
    u32 flags = GD_TYPE_VIEWLESS;
    if (typeIndex < c->types.Count())
        flags = c->types[typeIndex].typeFlags;
    else
        LogPrintA(2, "Gadget %u of unknown type %u gets no view", id, typeIndex);
    *outRecord = new GdGadgetRecord{id, flags, typeIndex, 0, nullptr};
    *outCallback = &NotifyGadget;
}

void PlainFactory(u32, u32, u32, AgNotifyCallback* outCallback, void** outRecord) {
    *outCallback = &NotifyNothing;
    *outRecord = nullptr;
}

void* ContextCreate() {
    AgRegisterAgentType(GD_AGENT_TYPE, &GadgetFactory);
    AgRegisterAgentType(GD_AGENT_TYPE_PLAIN, &PlainFactory);
    return new GdCliContext;
}

void ContextDestroy(void* context) {
    if (!context) return;
    GdCliContext* c = static_cast<GdCliContext*>(context);
    // The types hold their names as raw pointers, so the array would not free them. Agents'
    // records are not touched here; their removal notification frees them.
    for (u32 i = c->types.Count(); i-- > 0;) MemFree(c->types[i].name);
    delete c;
}

}  // namespace

void GdSetServices(const GdServices* services) { s_services = services ? *services : GdServices{}; }
const GdServices* GdGetServices() { return &s_services; }

void GdCliRegisterSlot() {
    PropRegisterCreate(GD_SLOT, &ContextCreate);
    PropRegisterDestroy(GD_SLOT, &ContextDestroy);
}

// Fails the check when the slot has no context. Code that can run after the context has ended must
// test PropGetValue itself, as NotifyGadget does.
GdCliContext* GdCliGetContext() {
    GdCliContext* c = static_cast<GdCliContext*>(PropGetValue(GD_SLOT));
    ASSERT(c);
    return c;
}

GdGadgetRecord* GdFindGadget(u32 agent) {
    u32 type = 0;
    void* record = nullptr;
    // The type is compared before the cast because agents of type 3 have a null record.
    if (!AgGetAgentTypeData(agent, &type, &record) || type != GD_AGENT_TYPE) return nullptr;
    return static_cast<GdGadgetRecord*>(record);
}

void GdSetName(char16_t** name, const char16_t* text) {
    // The old text is freed before the copy is made, so `text` must not point into it.
    MemFree(*name);
    *name = StrDup(text);
}

const GdGadgetType* GdCliGetGadgetType(u32 typeIndex) {
    static const GdGadgetType kEmpty{};
    const GdCliContext* c = GdCliGetContext();
    return typeIndex < c->types.Count() ? &c->types[typeIndex] : &kEmpty;
}

const char16_t* GdCliGetGadgetName(u32 agent) {
    const GdGadgetRecord* r = GdFindGadget(agent);
    ASSERT(r);
    if (r->name) return r->name;
    const GdCliContext* c = GdCliGetContext();
    return r->typeIndex < c->types.Count() ? c->types[r->typeIndex].name : u"";
}

// Colour and emblem come from the team's first party. With the flag set and an emblem present the
// emblem is applied in that colour; in the other cases the texture is only tinted.
void GdCliTeamTint(void* texture, u32 teamKey, u32 flag) {
    const GdServices& s = s_services;
    // A team that has left the mission tints nothing.
    if (s.MsCliIsTeamKnown && !s.MsCliIsTeamKnown(teamKey)) return;
    const u32 party = s.MsCliGetTeamParty ? s.MsCliGetTeamParty(teamKey, 0) : 0;
    const u32 colour = s.MsCliGetPartyColor ? s.MsCliGetPartyColor(party) : 0;
    const void* emblem = s.MsCliGetPartyGuildEmblem ? s.MsCliGetPartyGuildEmblem(party) : nullptr;
    if (flag && emblem) {
        if (s.CompositeApplyEmblem) s.CompositeApplyEmblem(texture, 0, emblem, colour);
        return;
    }
    if (s.GrTextureAdjustColor) s.GrTextureAdjustColor(texture, ConstColorGet(colour));
}
