// The graphics layer as the outside libraries the back-ends load by name: "d3d9.dll" with
// "Direct3DCreate9", "d3d8.dll" with "Direct3DCreate8" and "ddraw.dll" with "DirectDrawCreate".
// Which executor answers follows QZ_GX at each call: `record` gives the recording executor for all
// three; `gl` gives the pixel executor for "d3d9.dll" (whose creator answers null where OpenGL is
// missing) while the other two fail to load, as they do under `none`; the back-ends' own failure
// paths handle that.
#pragma once
#include "Engine/Dx/Gx/GxApi.h"

// Registers the three modules with the module registry (start-up, tests); again is harmless.
void GxModuleRegister();

// The creator "d3d9.dll" exports: the chosen executor's.
IDirect3D9* GxModuleCreate9(UINT sdkVersion);
