// The in-game windows' context and the teardown of the windows' own contexts.
#include "Game/View/GmContext.h"

#include <cstring>
#include <new>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Mem.h"
#include "Game/GmPerson.h"
#include "Game/Skill/GmCtlSkListContext.h"
#include "Game/View/GmApi.h"
#include "Game/View/GmViewInternal.h"

namespace {

// Owns the one in-game context on the heap and brings it, together with the contexts of the other
// windows, to its starting state or down. Creation constructs it in allocated memory and resets it
// at once, because construction alone leaves the plain word arrays unset. The group reset goes
// through the checked getter and so needs a living context, while the group teardown tolerates a
// missing one.
GmContext* s_context = nullptr;

void GmCtxSetEmpty(Array<char16_t>* text) {
    text->Clear();
    // The terminator counts as an element, so an empty text has a count of 1.
    text->Push(u'\0');
}

}  // namespace

void GmContextCreate() {
    ASSERT_MSG(!s_context, "GmContext: created twice");
    void* memory = MEM_ALLOC(sizeof(GmContext), 2);
    s_context = new (memory) GmContext;
    s_context->heroCommands.Reserve(GM_CONTEXT_HERO_TABLE_RESERVED);
    GmContextReset(s_context);
    GmTournamentContextCreate();
    GmViewRecordCall(GM_CALL_CONTEXT_CREATE, 0);
}

void GmContextReset(GmContext* context) {
    ASSERT(context);
    // Only the plain arrays are zeroed bytewise; a memset over the whole struct would also wipe
    // the Array members' own bookkeeping.
    std::memset(context->deckWords, 0, sizeof(context->deckWords));
    context->heroCommands.Clear();
    std::memset(context->heroSlots, 0, sizeof(context->heroSlots));
    std::memset(context->windowWords, 0, sizeof(context->windowWords));
    // Must follow the memset of windowWords, which holds the zoom.
    GmContextSetMapZoom(context, GM_CONTEXT_MAP_ZOOM_RESET);
    context->windowWords[GM_CONTEXT_WORD_BATTLE_TYPE] = GM_CONTEXT_BATTLE_TYPE_RESET;
    GmCtxSetEmpty(&context->text1);
    GmCtxSetEmpty(&context->text2);
    context->page = 0;
}

GmContext* GmContextGet() {
    ASSERT_MSG(s_context, "GmContext: none");
    return s_context;
}

bool GmContextExists() { return s_context != nullptr; }

float GmContextGetMapZoom(const GmContext* context) {
    float zoom;
    std::memcpy(&zoom, &context->windowWords[GM_CONTEXT_WORD_MAP_ZOOM], sizeof(zoom));
    return zoom;
}

void GmContextSetMapZoom(GmContext* context, float zoom) {
    std::memcpy(&context->windowWords[GM_CONTEXT_WORD_MAP_ZOOM], &zoom, sizeof(zoom));
}

void GmContextsReset() {
    GmTournamentContextReset();
    GuildContextReset();
    GmHelpGuideReset();
    ObContextReset();
    GmPersonReset();
    GmSkListContextReset();
    GmContextReset(GmContextGet());
    GmViewRecordCall(GM_CALL_CONTEXTS_RESET, 0);
}

void GmContextsDestroy() {
    GmTournamentContextDestroy();
    GuildContextDestroy();
    GmHelpGuideDestroyLists();
    ObContextDestroy();
    GmPersonDestroy();
    if (s_context) {
        // The object was built with placement new, so its destructor runs by hand before the
        // memory goes back.
        s_context->~GmContext();
        MemFree(s_context);
        s_context = nullptr;
    }
    GmViewRecordCall(GM_CALL_CONTEXTS_DESTROY, 0);
}

bool GmContextExistsForTest() {
    return s_context != nullptr;
}
