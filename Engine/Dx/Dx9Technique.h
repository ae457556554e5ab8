// Material techniques of the Direct3D 9 back-end: per device and material program, the object that
// has turned the program into passes this device can draw, and the fixed-function kind built from
// the core's stage records.
#pragma once
#include <vector>

#include "Engine/Dx/Dx9Device.h"
#include "Engine/Dx/Dx9Shader.h"

namespace IDx9 {

inline constexpr u32 DX9_MAX_PASSES = 8;
inline constexpr u32 DX9_MAX_RECORDS = 7;  // texture stages and the terminating record of a pass
inline constexpr u32 DX9_STAGE_WORDS = 9;
inline constexpr u32 DX9_TABLE_ROWS = 24;  // operations and blend modes
inline constexpr u32 DX9_PASS_DATA_GROWTH = 64;

// Pass flags.
inline constexpr u32 DX9_PASS_LESSEQUAL = 0x10;
inline constexpr u32 DX9_PASS_NO_COLOR = 0x4;
inline constexpr u32 DX9_PASS_ALPHA_ONLY = 0x8;
inline constexpr u32 DX9_PASS_BUMP = 0x400;
inline constexpr u32 DX9_PASS_TRANSFORMS = 0x800;

// What beginning a pass hands the draw code.
struct Dx9PassSetup {
    const ShaderConstMap* pixelMap;
    u32 activeStages;
    const u32* textureSlots;
    u32 stageCount;
    const u32* descriptors;
    const u32* transforms;
    u32 passFlags;
};

class Dx9Technique {
public:
    // Stores itself in the device's table slot of the id and appends itself to the list.
    Dx9Technique(Dx9Device* device, u32 programId);
    // Empties its slot (which must hold it) and leaves the list.
    virtual ~Dx9Technique();
    virtual bool BeginPass(u32 pass, Dx9PassSetup* out) = 0;
    virtual u32 PassCount() const = 0;
    // Vertex program index (DX9_PROGRAM_NONE for a generated shader), key flags and descriptors.
    virtual void PassInputs(u32 pass, u32* program, u32* keyFlags, u32* count,
                            const u32** descriptors) const = 0;
    virtual bool Valid() const = 0;

    Dx9Device* device;
    u32 programId;
    Dx9Technique* prev = nullptr;
    Dx9Technique* next = nullptr;
};

struct Dx9TechniqueSet {
    std::vector<Dx9Technique*> table;  // by material program id; empty slots are null
    Dx9Technique* first = nullptr;     // creation order
    Dx9Technique* last = nullptr;
};

// Creates the technique on first use; never null.
Dx9Technique* Dx9GetTechnique(Dx9Device* device, u32 programId);
// False when the technique has no passes; else *lastPass tells whether this pass is its last.
bool Dx9BeginPass(Dx9Device* device, u32 programId, u32 pass, Dx9PassSetup* out, bool* lastPass);
void Dx9ReleaseTechnique(Dx9Device* device, u32 programId);
void Dx9ReleaseAllTechniques(Dx9Device* device);
// Tells the core the device holds its own form of the program, so a change comes back as a release.
void Dx9MarkTechniqueHeld(Dx9Device* device, u32 programId);

// The fixed-function kind.
class Dx9ShaderStage final : public Dx9Technique {
public:
    Dx9ShaderStage(Dx9Device* device, u32 programId);
    bool BeginPass(u32 pass, Dx9PassSetup* out) override;
    u32 PassCount() const override { return passCount; }
    void PassInputs(u32 pass, u32* program, u32* keyFlags, u32* count,
                    const u32** descriptors) const override;
    bool Valid() const override { return passCount != 0; }

    bool BuildPass(u32 pass);
    bool EncodePass(u32 pass, u32 records, const u32* stages, u32 programFlags);
    bool EncodeStage(u32 stage, const u32* record, bool* alphaRef);
    void EncodeRenderStates(const u32* terminating, u32 programFlags, bool alphaRef);

    u32 passCount = 0;
    u32 stageCount[DX9_MAX_PASSES] = {};
    u32 offset[DX9_MAX_PASSES] = {};
    std::vector<u32> data;
    u32 setting12 = 0;  // read at creation; a change takes a rebuild
};

// The authored-shader kind: one technique of a material file's shader chunk, chosen for the
// device's shader versions and the technique level. The chunk is checked whole before anything is
// read from it, and what the passes need is copied out, so the core may drop the file's data.
inline constexpr u32 DX9_BINARY_MAX_SAMPLERS = 7;
inline constexpr u32 DX9_BINARY_MAX_COORDS = 7;

struct Dx9BinaryPass {
    u32 cullMode = 1;
    u32 pixelProgram = DX9_PROGRAM_NONE;
    u32 vertexProgram = DX9_PROGRAM_NONE;
    u32 keyFlags = 0;
    u32 passFlags = 0;
    std::vector<u32> textureSlots;  // per sampler
    std::vector<u32> transforms;    // mapped, per coordinate
    std::vector<u32> descriptors;   // per coordinate
    std::vector<u32> renderBlock;   // two masks and the values
    // Word 0 the sampler count, words 1..count each sampler's block offset in words, the blocks.
    std::vector<u32> samplerData;
};

class Dx9ShaderBinary final : public Dx9Technique {
public:
    Dx9ShaderBinary(Dx9Device* device, u32 programId);
    ~Dx9ShaderBinary() override;
    bool BeginPass(u32 pass, Dx9PassSetup* out) override;
    u32 PassCount() const override { return u32(passes.size()); }
    void PassInputs(u32 pass, u32* program, u32* keyFlags, u32* count,
                    const u32** descriptors) const override;
    bool Valid() const override { return technique >= 0; }

    void BuildPasses(u32 techniqueRecord, u32 programFlags, u32 transformCount, const u32* transformMap);

    const u8* chunk = nullptr;  // the core's; not read after creation
    u32 chunkSize = 0;
    i32 technique = -1;
    std::vector<Dx9BinaryPass> passes;
};

Dx9ShaderBinary* Dx9ShaderBinaryCreate(Dx9Device* device, u32 programId);
// A chunk's bytes after its tag and size word: true when every table, record, list, block and
// string lies wholly inside, counts and indices are in range, blocks set only resettable states
// and every shader's code passes the graphics layer's checks.
bool Dx9ShaderBinaryValidate(const void* chunk, u32 size);

Dx9ShaderStage* Dx9ShaderStageCreate(Dx9Device* device, u32 programId);
// Sends the fog colour of the blend mode while haze is on, when it differs from the last one sent.
void Dx9SetFogColor(Dx9Device* device, u32 blendMode);

}  // namespace IDx9
