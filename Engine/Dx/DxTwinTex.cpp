// The one candidate array of the texture budget pass.
#include "Engine/Dx/DxTwinTex.h"

namespace DxTwin {

std::vector<void*>& TexCandidates() {
    static std::vector<void*> s;
    return s;
}

}  // namespace DxTwin
