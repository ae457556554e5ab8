// What the material files share among themselves and nobody else calls.
#pragma once
#include <string>
#include <vector>

#include "Engine/Gr/GrMaterial.h"

// A list of constant names, shared by content.
class GrConstNameList final : public HandleObject {
public:
    ~GrConstNameList() override;
    std::vector<std::string> names;
    std::vector<const char*> pointers;
    GrShareNode share;
    bool registered = false;
};

// A block of program bytes for the back-end (id type 9 for kind 0, else 10), shared by content.
class GrMaterialProgram final : public GrIdObject {
public:
    ~GrMaterialProgram() override;
    u32 kind = 0;
    std::vector<u8> bytes;
    GrConstNameList* names = nullptr;
    GrShareNode share;
    bool registered = false;
};

u32 GrStageProgramLiveCount();
const std::vector<u32>& GrStageProgramFileTransforms(GrStageProgram* program);
u32 GrStageProgramFileCreateFlags(GrStageProgram* program);

// The data of a memory image (shared by bytes) and of a file path (one record per path, loading
// started); each with one reference for the caller.
GrMatFileData* GrMatFileDataFromMemory(u32 size, const void* bytes);
GrMatFileData* GrMatFileDataFromPath(const char16_t* path, bool* outFresh);
// After the first program holds a fresh path's data: the first non-blocking load.
void GrMatFileFirstLoad(GrMatFileData* data);
u32 GrMatFileLiveCount();
u32 GrMatFileDataLiveCount();
u32 GrMatFileReadCount();
