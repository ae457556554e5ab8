// What the renderer core's files share and nobody else calls.
#pragma once
#include "Base/rtl/Types.h"

// Forgets the id tables and residency records (GrResetForTest).
void GrIdResetForTest();
