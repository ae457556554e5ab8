// The one way to a model's file data: the parsed model data and animation data of a name, shared
// through one cache of both kinds, and the bloated stream, expanded from the stored stream when it
// is missing or its animation data no longer parses. Interactive thread only; the file services
// lock for themselves.
#pragma once
#include "Base/rtl/File.h"
#include "Base/rtl/Types.h"
#include "Engine/Model/MdlRecord.h"

// Opens the bloated stream of a model (access: FILE_READ / FILE_WRITE). An id name whose stream 2
// is missing is expanded from its stream 0 first (reading only). Null with
// "Model: file '%S' could not be opened (%u)" when nothing opens.
HFile ModelStreamOpen(const char16_t* name, u32 access);

// Each non-null output receives the cached record of the name, or a new one inserted into the
// cache and parsed now. *outFile is cleared and, when something was parsed, receives the open
// bloated stream (the caller closes it). A record whose file is missing or refused stays cached,
// empty.
void ModelFileOpen(const char16_t* name, CModelData** outModelData, CModelAnim** outAnimData, HFile* outFile);

// 1 when the cache holds a record of the kind (MODEL_RECORD_DATA / MODEL_RECORD_ANIM) and name.
u32 ModelFileIsCached(u32 kind, const char16_t* name);

// The cached record of the kind and name, or null; nothing is created or parsed.
CModelFileRecord* ModelFileFind(u32 kind, const char16_t* name);

// Takes a record out of the cache (its deletion does this).
void ModelFileForget(CModelFileRecord* record);

// A model's name as messages show it: an id name as its id ("%#08x"), any other as it is.
void ModelShownName(const char16_t* name, char16_t* out, u32 outChars);
