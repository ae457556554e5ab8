// The pixel executor of the graphics layer: the shared core's devices drawn with OpenGL 3.3 core,
// the context made through EGL (opened at run time, surfaceless). Back buffers and depth surfaces
// are framebuffer objects; Present puts the frame into the device window when that is on a screen,
// and with QZ_FRAME_DUMP writes every n-th frame as "frame-<number>.png" into the dump folder. One
// context serves every device of the process; it is current on the thread that uses the devices
// and let go when the last one is gone. Pre-transformed vertices draw with a fixed program; other
// vertices draw through the vertex shader set, translated to GLSL (GxGlShader.h).
#pragma once
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"

// "Direct3DCreate9" of the layer when QZ_GX=gl: null when EGL, an OpenGL 3.3 core context, clip
// control or S3TC compression is missing here (or for a wrong SDK version).
IDirect3D9* GxGlCreate9(UINT sdkVersion);

// Starts the executor once (later calls answer the first result); false as above.
bool GxGlAvailable();
// What the adapter reports once started (a default adapter before).
const GxAdapterProfile& GxGlAdapter();

// Simulated loss for tests: the fault script's loss rules only ("present-lost <n> [polls]",
// "reset-fails <k>"), replacing the ones in force; QZ_GX_LOSE_AT=n at start is "present-lost n".
bool GxGlLoadScript(const char* text, std::string* error);

// Frames presented by every device since start.
u32 GxGlPresentCount();

// Test hook: the texels of a level as OpenGL holds them (compressed blocks as stored), in the
// layer's row layout; false for an unknown texture or level. Changes reach OpenGL when the texture
// is used (a draw with it bound, PreLoad), as the layer uploads them.
bool GxGlTextureImage(IGxUnknown* texture, u32 face, u32 level, std::vector<u8>* out);
// How the mirrored vertex and index buffers were written since start: whole (new or resized),
// orphaned by a discarding lock, appended without waiting, or a range replaced in place.
struct GxGlUploadCounts {
    u32 whole, orphaned, appended, replaced;
};
GxGlUploadCounts GxGlBufferUploads();
// Draws since start: from the mirrored buffers (the indexed ones told their vertex range among
// them), and from vertices streamed at the draw (the caller's memory, or gathered by the core);
// and draws of either kind made with a pixel shader.
struct GxGlDrawCounts {
    u32 fromBuffers, ranged, streamed;
    u32 pixelShaded;
};
GxGlDrawCounts GxGlDraws();
