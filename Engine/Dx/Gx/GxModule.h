// The graphics layer as the outside libraries the back-ends load by name: "d3d9.dll" with
// "Direct3DCreate9", "d3d8.dll" with "Direct3DCreate8" and "ddraw.dll" with "DirectDrawCreate".
// Which executor answers follows QZ_GX: `record` gives the recording executor; `none` (and `gl` until the pixel executor exists) makes
// the load fail, which the back-ends' own failure paths handle.
#pragma once

// Registers both modules with the module registry (start-up, tests); again is harmless.
void GxModuleRegister();
