// The world map's queries that the client modules use. Until the map record lands, a least form
// answers them: no map is loaded, and tests set what it answers.
#pragma once
#include "Base/rtl/Types.h"

bool MapIsLoaded();
u32 MapGetId();
// False after the loaded map's path data were found to disagree with the server.
bool MapIsPathDataCurrent();

// The least form's answers (the map record replaces them).
void MapSetLeastStateForTest(bool loaded, u32 mapId, bool pathDataCurrent);
