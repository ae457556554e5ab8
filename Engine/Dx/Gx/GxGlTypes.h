// The OpenGL types the executor's parts call through, and the values more than one part names
// (those of the OpenGL registry); each part keeps the rest of its names to itself.
#pragma once
#include <cstddef>

#include "Base/rtl/Types.h"

using GLenum = u32;
using GLuint = u32;
using GLint = i32;
using GLsizei = i32;
using GLbitfield = u32;
using GLboolean = u8;
using GLfloat = float;
using GLdouble = double;
using GLchar = char;
using GLsizeiptr = std::ptrdiff_t;
using GLintptr = std::ptrdiff_t;

inline constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
inline constexpr GLenum GL_UNSIGNED_SHORT = 0x1403;
inline constexpr GLenum GL_FLOAT = 0x1406;
// As a size, four bytes of a colour word read in the order B, G, R, A.
inline constexpr GLenum GL_BGRA = 0x80E1;
inline constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
// The render targets both the executor and the textures' part make and read.
inline constexpr GLenum GL_UNSIGNED_SHORT_5_6_5 = 0x8363;
inline constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
inline constexpr GLenum GL_RGBA8 = 0x8058;
inline constexpr GLenum GL_RGB565 = 0x8D62;
inline constexpr GLenum GL_RGB = 0x1907;
inline constexpr GLenum GL_RENDERBUFFER = 0x8D41;
inline constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
inline constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
inline constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
inline constexpr GLenum GL_DEPTH_STENCIL_ATTACHMENT = 0x821A;
inline constexpr GLenum GL_DEPTH_COMPONENT24 = 0x81A6;
inline constexpr GLenum GL_DEPTH_COMPONENT16 = 0x81A5;
inline constexpr GLenum GL_DEPTH_ATTACHMENT = 0x8D00;
inline constexpr GLenum GL_DEPTH24_STENCIL8 = 0x88F0;
inline constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
inline constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;
