// Handlers of the Direct3D 8 back-end whose steps have not landed: each answers 9 and each release
// does nothing. A step that builds one removes it from here.
#include "Engine/Dx/DxDdi.h"

u32 DxCmdDrawBatch(DxDevice*, const void*, u32) {
    return 9;
}
