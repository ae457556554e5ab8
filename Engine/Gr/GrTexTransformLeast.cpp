// Least form of the model's texture transforms until the render models keep them: each call is
// recorded with the top of the texture stack.
#include <vector>

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

struct GrTexTransformCall {
    HGrModel model;
    u32 slot;
    GrMatrixRecord transform;
};

std::vector<GrTexTransformCall>& GrTexTransformCallsForTest() {
    static std::vector<GrTexTransformCall> calls;
    return calls;
}

void GrModelSetTexTransform(HGrModel model, u32 slot) {
    GrTexTransformCallsForTest().push_back({model, slot, GrTransTop(GR_TRANS_TEXTURE)});
}
