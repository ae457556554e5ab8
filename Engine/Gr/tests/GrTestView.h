// A model at the origin seen straight on: a quarter-turn perspective from one unit in front, y up on
// the screen. The pixel tests of full-screen quads attach their model this way.
#pragma once
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTrans.h"

inline void GrTestAttachFacingView(HGrModel* model) {
    GrTransSave(GR_TRANS_MODEL);
    GrTransPushIdentity(GR_TRANS_MODEL);
    GrModelSetTransform(*model, 0, GrTransTop(GR_TRANS_MODEL));
    GrTransRestore(GR_TRANS_MODEL, 1);
    GrTransSave(GR_TRANS_PROJECTION);
    GrTransSave(GR_TRANS_VIEW);
    GrTransPushIdentity(GR_TRANS_PROJECTION);
    GrTransPushPerspective(GR_TRANS_PROJECTION, 3.14159265f / 2, 100.0f);
    GrTransPushIdentity(GR_TRANS_VIEW);
    GrTransPushLookAt(GR_TRANS_VIEW, {0, 0, -1}, {0, 0, 0}, {0, -1, 0});
    GrModelAttachViewList(1, model);
    GrTransRestore(GR_TRANS_VIEW, 1);
    GrTransRestore(GR_TRANS_PROJECTION, 1);
}
