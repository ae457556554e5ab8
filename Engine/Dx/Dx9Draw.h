// What the draw batches use of their own: shader constants sent through shadows, and 4x4 matrix
// operations on row-vector matrices (a point is a row vector multiplied on the left; products read
// left to right).
#pragma once
#include "Base/rtl/Types.h"
#include "Engine/Dx/Dx9Device.h"

namespace IDx9 {

// Registers are four f32 each. A register with a shadow is sent only when it differs from it: vertex
// registers bit for bit, pixel registers as numbers; registers beyond the shadows always go.
void DxSetVertexConstant(Dx9Device* device, u32 reg, const float value[4]);
// `regAndCount` is the first register | the register count << 16; the block goes whole when any of
// its registers differs or lies beyond the shadow.
void DxSetVertexConstants(Dx9Device* device, u32 regAndCount, const float* data);
void DxSetPixelConstant(Dx9Device* device, u32 reg, const float value[4]);

// Determinants this small (in magnitude) have no usable inverse.
inline constexpr float DX_MAT_SINGULAR = 1e-8f;
// out may be either operand.
void DxMatMultiply(float out[16], const float a[16], const float b[16]);
void DxMatTranspose(float out[16], const float m[16]);
// The inverse by cofactors, or the zero matrix for a singular one.
void DxMatInvert(float out[16], const float m[16]);
// The projection whose near plane is the world-space plane (a, b, c, d): projection x R, R the
// identity with its third column replaced by the plane carried into clip space.
void DxMatObliqueProjection(float out[16], const float view[16], const float projection[16], const float plane[4]);

}  // namespace IDx9
