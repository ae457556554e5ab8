// What the GLSL translations of vertex and pixel shaders share.
#pragma once

// Helpers giving Direct3D's results where GLSL differs: gxRcp, gxRsq (of |x|, +infinity at 0),
// gxLog (of |x|), gxLit, gxDst, gxExpp, gxLogp, and the constant gxInf.
const char* GxGlslMathPrelude();
