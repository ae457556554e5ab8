// The recording executor of the graphics layer: every call is appended to a log that tests read,
// a fault script makes chosen calls fail, lose the device or raise GxFault, and adapter profiles
// decide what the adapters answer. One recorder serves the process; tests reset it between cases.
#pragma once
#include <string>
#include <vector>

#include "Engine/Dx/Gx/GxCore.h"

// The creators that the module binding hands out for "Direct3DCreate9" and "Direct3DCreate8". The
// creator call itself is logged and scripted ("throw Direct3DCreate9 1" raises inside it).
IDirect3D9* GxRecordCreate9(UINT sdkVersion);
IDirect3D8* GxRecordCreate8(UINT sdkVersion);

// Forgets the log, the script and the call counts, and restores the default profiles (one default
// adapter for each version); the log is on.
void GxRecordReset();
void GxRecordSetLogging(bool on);
// Reserves room for this many log entries (the log only ever appends).
void GxRecordReserve(u32 calls);

u32 GxRecordLogCount();
const GxCall& GxRecordLogAt(u32 index);
// One entry as text: "SetRenderState(19, 2)"; floats as %g.
std::string GxRecordLogLine(u32 index);
// Every entry, one per line.
std::string GxRecordLogText();
void GxRecordClearLog();

// The fault script, one rule per line ('#' starts a comment):
//   fail <Call> <n> <result>   the n-th call of Call (counting from 1) answers result (a failure)
//   present-lost <n> [polls]   Present answers lost from frame n until a reset succeeds;
//                              TestCooperativeLevel answers lost `polls` times (Reset fails
//                              meanwhile), then not-reset
//   reset-fails <k>            the next k calls of Reset answer lost
//   throw <Call> <n>           the n-th call of Call raises GxFault
// Numbers are decimal or 0x hexadecimal. On a malformed script nothing is changed, false is
// returned and *error names the line and the fault.
bool GxRecordLoadScript(const char* text, std::string* error);

// An adapter profile, one "key value" per line; "adapter" starts the next adapter (the first
// starts implicitly); every adapter starts from the default one. Keys:
//   vendor, device, subsys, revision, whql (numbers); driver-version a.b.c.d; description and
//   driver (rest of the line); memory (bytes); vs, ps (major.minor); vs-constants; stages; textures
//   (simultaneous); max-texture (edge); anisotropy; caps, caps2, caps3, devcaps, texcaps,
//   filtercaps, vertexcaps, rastercaps (numbers); mode WxH@rate:format (repeatable, the first
//   clears the defaults); desktop WxH@rate:format; formats, targets, depths (lists of numbers);
//   multisample (mask of supported sample counts); quality (levels); devtype (the one device type
//   whose caps the adapter answers); cubefiltercaps (number); diag-memory (rest of the line: the
//   diagnostics' display memory text, else "<memory in MiB> MB").
bool GxRecordParseProfile(const char* text, std::vector<GxAdapterProfile>* out, std::string* error);
// Sets the adapters of one version (8 or 9); false for another version or an empty list.
bool GxRecordSetAdapters(u32 version, const std::vector<GxAdapterProfile>& adapters);
bool GxRecordLoadProfile(u32 version, const char* text, std::string* error);

// The recorder as the other stand-ins of the layer (diagnostics, DirectDraw) use it: a call through
// the log and the fault script, and the adapters of a version.
HRESULT GxRecordOnCall(const GxCall& call);
const std::vector<GxAdapterProfile>& GxRecordAdapters(u32 version);
// "DirectDrawCreate" of the "ddraw.dll" stand-in: an object whose video memory is adapter 0's.
HRESULT GxRecordDirectDrawCreate(const GxGuid* driver, IDirectDraw** out, void* outer);
