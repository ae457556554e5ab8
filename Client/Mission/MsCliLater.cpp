// Entry points of the mission module's later steps (manifest, clock, observers, feats, tournaments,
// progress, scores and teams): empty until those steps fill them.
#include "Client/Mission/MsCliApi.h"

void MsCliResetGroups(MsCliContext*) {}

void MsCliManifestLoad() {}
void MsCliManifestSendNext() {}
void MsCliManifestOnTeardown() {}
void MsCliBuildSkillFileCache() {}
void MsCliManifestForget() {}
