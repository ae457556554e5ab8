// Entry points of the agent views that later steps build: the start-up, update, collect and
// shut-down lists and the manager's calls into character views, selection, items, mannequins,
// shadows, footprints, ghosts, projectiles, streaks and composites. Each has an empty body or its
// none answer in AvLaterLeast.cpp until the views named beside it fill it in place.
#pragma once
#include "Engine/AgentView/AvApi.h"

// Start-up list.
void AvFootprintStartup();  // shadows and footprints
void AvShadowStartup();     // shadows and footprints
void AvCharStartup();       // character views
void AvSelectStartup();     // selection and projectiles
void AvSoundStartup();      // actions and sounds
void AvMusicStartup();      // actions and sounds
// Shut-down list.
void AvModelPointsShutdown();  // gadgets, items and mannequins
void AvGhostShutdown();        // selection and projectiles
void AvStreakShutdown();       // selection and projectiles
void AvProjShutdown();         // selection and projectiles
void AvMusicShutdown();        // actions and sounds
void AvSoundShutdown();        // actions and sounds
void AvSelectShutdown();       // selection and projectiles
void AvFlagsShutdown();        // selection and projectiles
void AvItemShutdown();         // gadgets, items and mannequins
void AvCharShutdown();         // character views
void AvMannequinShutdown();    // gadgets, items and mannequins
void AvGadgetShutdown();       // gadgets, items and mannequins
void AvShadowShutdown();       // shadows and footprints
void AvFootprintShutdown();    // shadows and footprints
// Update list.
void AvCharLoadLinkedObjects();  // character views
void AvMusicUpdate(float dt);    // actions and sounds
void AvSelectUpdate(float dt);   // selection and projectiles
void AvShadowApplyPending();     // shadows and footprints
// Collect list.
void CompositeUpdateAll();                                // composites
void AvShadowAssignNearAgent(u32 agentId);                // shadows and footprints
void AvFootprintCollect(Array<HGrModel>* list);           // shadows and footprints
bool AvGhostUpdateAll(float dt, Array<HGrModel>* list);   // ghosts: true when models were appended
void AvProjDraw(Array<HGrModel>* list, float dt);         // projectiles
bool AvStreakUpdateAll(Array<HGrModel>* list, float dt);  // weapon streaks
// Manager calls.
void AvCharPendingAdvance(float dt);                                   // character views
bool AvCharQueueCongested();                                           // actions and sounds
void AvCharFlushSink();                                                // actions and sounds
void AvCharBarPhaseAdvance(float dt);                                  // character views
void AvMannequinCollect(const float* camera3, Array<HGrModel>* list);  // gadgets, items and mannequins
void AvSelectAgentGone(u32 agentId, bool isCharacter);                 // selection and projectiles
void AvSelectSaveAndClear();                                           // selection and projectiles
void AvSelectRestore();                                                // selection and projectiles
void AvCharSetControlled(CAgentView* view, bool controlled);           // character views
void AvItemRefreshView(CAgentView* view);                              // gadgets, items and mannequins
HMapOverlay AvSelectCreateMarker(u32 shape, float radius);             // selection and projectiles: none
// Rendering goes back to the back buffer after character views drew into composite targets.
void AvRestoreBackBuffer();  // character views
// Character animation.
HandleRecord* AvGhostFindAttached(u32 agentId);             // selection and projectiles: none
void AvGhostPlay(HandleRecord* ghost, u32 sequenceId);      // selection and projectiles
void AvTrailMark(float x, float y);                         // shadows and footprints
void AvShadowFadeOut(HandleRecord* shadow, float seconds);  // shadows and footprints
// Character model calls.
HandleRecord* AvGhostCreate(const char16_t* name, u32 sequenceId, float duration, const float* position3,
                            u32 flags);  // selection and projectiles: none
HandleRecord* AvGhostCreateFromModel(HModel model, u32 sequenceId, float duration, const float* position3,
                                     u32 flags);  // selection and projectiles: none
HandleRecord* AvGhostCreateAtAgent(HModel model, u32 sequenceId, float duration, u32 agentId,
                                   u32 flags);                           // selection and projectiles: none
void AvGhostAttachToAgent(HandleRecord* ghost, u32 agentId);             // selection and projectiles
void AvGhostSetTarget(HandleRecord* ghost, u32 agentId);                 // selection and projectiles
void AvGhostFaceAgent(HandleRecord* ghost, u32 agentId);                 // selection and projectiles
void AvGhostSetDirection(HandleRecord* ghost, const float* direction2);  // selection and projectiles
void AvGhostSetColor(HandleRecord* ghost, u32 colourIndex);              // selection and projectiles
void AvGhostSetScale(HandleRecord* ghost, float scale);                  // selection and projectiles
void AvGhostStopAfter(HandleRecord* ghost, float seconds);               // selection and projectiles
void AvGhostEnd(HandleRecord* ghost);                                    // selection and projectiles
// Kind 0..3: the print style and the foot.
void AvFootprintAdd(const float* position3, u32 plane, const float* foot3, const float* facing2, float scale,
                    u32 kind);                      // shadows and footprints
void AvItemShowDropped(u32 itemAgentId, u32 flag);  // gadgets, items and mannequins
// Shadow level 0 to 3 (default 3).
i32 AvShadowGetLevel();            // shadows and footprints
void AvShadowSetLevel(i32 level);  // shadows and footprints
// A new character view may be the one the selection waits for.
void AvSelectViewAppeared(u32 agentId);  // selection and projectiles
// Character views' calls into selection and shadows.
void AvSelectRefreshMarker(u32 agentId);  // selection and projectiles
// Creates the view's shadow on first use; true when the model should hold its frame.
bool AvShadowUpdateView(CAgentView* view, HandleRecord** shadow, bool controlled);  // shadows: false
void AvShadowClose(HandleRecord** shadow);                                          // shadows and footprints
// A weapon streak of that kind on the agent's weapon over that many seconds.
void AvStreakStart(u32 agentId, u32 kind, float seconds);  // selection and projectiles
// The item views of the items this agent picks up are told its pick-up moment.
void AvItemFinishPickUps(u32 agentId);  // gadgets, items and mannequins
// A character view goes before its pick-up moment: the items it was taking go quietly.
void AvItemPickerGone(u32 agentId);  // gadgets, items and mannequins
