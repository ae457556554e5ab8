// Shared by the model fuzz targets: the recording device they build on, and the animation source
// that follows nothing.
#pragma once
#include "Engine/Gr/GrApi.h"
#include "Engine/Gr/tests/GrRecordBackEnd.h"
#include "Engine/Model/MdlLoad.h"

// Made once; nothing it records is kept, so a long run does not grow.
inline HandleRecord* FuzzModelDevice() {
    static HandleRecord* const s_device = [] {
        GrRecordInstall();
        GrRecordSetKeep(false);
        return GrDeviceCreate(GR_API_DX9, 0, nullptr);
    }();
    return s_device;
}

// Borrowed sources are not followed: one load is the input.
inline CModelAnim* FuzzNoAnimSource(const char16_t*, void*) {
    return nullptr;
}
