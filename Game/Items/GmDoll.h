// The character doll control: for now it records what it is told and draws nothing.
#pragma once
#include "Base/rtl/Types.h"

struct FrameMsg;

u32 GmDollProc(const FrameMsg* msg, uptr value, uptr out);

struct GmDollRecord {
    u32 word;       // last appearance word (message 65)
    u32 words;      // how many words it was given
    float opacity;  // message 72
    float phase;    // message 64
    i32 zoom;       // message 67
    u32 camera[3];  // message 71
    u32 view[2];    // message 76
    uptr model;     // message 68
    u32 models;     // how many times it was given a model (68)
    // Message 77: the composite parts given, {file word low 16 bits, high 16 bits, dyes} each.
    u32 parts[5][3];
    u32 partCount;  // all given, also beyond the five kept
};
// Null for a frame the doll never heard of.
const GmDollRecord* GmDollRecordOf(u32 frame);
void GmDollRecordsClear();
