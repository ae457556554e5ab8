// Entry points of the agent views that later steps build: the start-up, update, collect and
// shut-down lists and the manager's calls into character views, selection, items, mannequins,
// shadows, footprints, ghosts, projectiles, streaks and composites. Each has an empty body or its
// none answer in AvLaterLeast.cpp until the step named beside it fills it in place.
#pragma once
#include "Engine/AgentView/AvApi.h"

// Start-up list.
void AvFootprintStartup();  // V6
void AvShadowStartup();     // V6
void AvCharStartup();       // V3
void AvSelectStartup();     // V5
void AvSoundStartup();      // V4
void AvMusicStartup();      // V4
// Shut-down list.
void AvModelPointsShutdown();  // V7
void AvGhostShutdown();        // V5
void AvStreakShutdown();       // V5
void AvProjShutdown();         // V5
void AvMusicShutdown();        // V4
void AvSoundShutdown();        // V4
void AvSelectShutdown();       // V5
void AvFlagsShutdown();        // V5
void AvItemShutdown();         // V7
void AvCharShutdown();         // V3
void AvMannequinShutdown();    // V7
void AvGadgetShutdown();       // V7
void AvShadowShutdown();       // V6
void AvFootprintShutdown();    // V6
// Update list.
void AvCharLoadLinkedObjects();  // V3
void AvMusicUpdate();            // V4
void AvSelectUpdate();           // V5
void AvShadowApplyPending();     // V6
// Collect list.
void CompositeUpdateAll();                      // V2
void AvShadowAssignNearAgent(u32 agentId);      // V6
void AvFootprintCollect(Array<HGrModel>* list);  // V6
void AvGhostUpdateAll(Array<HGrModel>* list);    // V5
void AvProjDraw(Array<HGrModel>* list);          // V5
void AvStreakUpdateAll(Array<HGrModel>* list);   // V5
// Manager calls.
void AvCharPendingAdvance(float dt);                                           // V3
bool AvCharQueueCongested();                                                   // V4: false
void AvCharFlushSink();                                                        // V4
void AvCharBarPhaseAdvance(float dt);                                          // V3
void AvMannequinCollect(const float* camera3, Array<HGrModel>* list);          // V7
void AvSelectAgentGone(u32 agentId, bool isCharacter);                         // V5
void AvSelectSaveAndClear();                                                   // V5
void AvSelectRestore();                                                        // V5
void AvCharSetControlled(CAgentView* view, bool controlled);                   // V3
void AvItemRefreshView(CAgentView* view);                                      // V7
HMapOverlay AvSelectCreateMarker(u32 shape, float radius);                     // V5: none
// Rendering goes back to the back buffer after character views drew into composite targets.
void AvRestoreBackBuffer();                                                    // V3
u32 AvGetAnnounceStyle();                                                      // V7: 0
bool AvModelGetLinkPoint(HModel model, u32 linkId, float* out3);               // V7: none
