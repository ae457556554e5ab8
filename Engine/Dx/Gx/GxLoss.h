// Simulated device loss, shared by every executor: nothing on this system takes a device away, so
// a script (or QZ_GX_LOSE_AT for manual runs) says when Present answers lost and how often Reset
// then fails. Also the small text reading the executors' scripts share.
#pragma once
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"

struct GxLoss {
    u32 lostFrame = 0;   // Present answers lost from this frame until a reset succeeds; 0: never
    u32 lostPolls = 0;   // TestCooperativeLevel answers lost this often (Reset fails meanwhile)
    u32 resetFails = 0;  // the next calls of Reset that answer lost
};

// Present and Reset under the rules; D3D_OK for every other call.
HRESULT GxLossOnCall(GxLoss* loss, const GxCall& call);
// A reset that succeeded ends the loss.
inline void GxLossOnReset(GxLoss* loss) { loss->lostFrame = 0; }

// One line of a script: its words ('#' starts a comment) and the text after the first word.
struct GxScriptLine {
    std::vector<std::string> words;
    std::string rest;
};
std::vector<GxScriptLine> GxScriptSplit(const char* text);
// Decimal or 0x hexadecimal, no sign, at most `limit`.
bool GxScriptNumber(const std::string& word, u64 limit, u64* out);
bool GxScriptU32(const std::string& word, u32* out);
// "line <n>: <what>" for line index `line`.
std::string GxScriptFault(size_t line, const std::string& what);

enum class GxRuleRead : u8 { Other, Read, Malformed };
// "present-lost <frame from 1> [polls]" or "reset-fails <count>" into *loss; Other for another
// rule; Malformed sets *what to the expected form.
GxRuleRead GxLossReadRule(const std::vector<std::string>& words, GxLoss* loss, std::string* what);
// A script of loss rules only; on a malformed one nothing changes and *error names the line.
bool GxLossLoadScript(const char* text, GxLoss* loss, std::string* error);
