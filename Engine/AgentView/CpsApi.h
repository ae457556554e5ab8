// Composite character and monster models: what the process frame calls today.
#pragma once
#include "Base/rtl/Types.h"

inline constexpr u32 CPS_DATA_FILE_ID = 13290;

// Loads the composite data (archive file 13290) once the archive exists.
void CpsStartup();
// Releases the composite layer; the value goes to ModelShutdown.
uptr CpsShutdown();
bool CpsIsStarted();

// ---- Item composites (least forms until the composite models exist) -----------------------------
// Every composite model that shows the item re-reads the item's info block.
void CompositeItemChanged(u32 itemId);
// Appends the data files of each composite id to `out` (a growable array of u32 file ids).
template <class T>
class Array;
void CompositeAddFilesToManifest(u32 count, const u32* compositeIds, Array<u32>* out);
// Appends the data files of every composite model table entry from entry 1 on.
void CompositeAddAllFilesToManifest(Array<u32>* out);
// The file ids that the least form appends for every composite id (tests set them).
void CompositeSetManifestFilesForTest(const u32* fileIds, u32 count);
// The file ids that the least form of the whole table appends (tests set them).
void CompositeSetAllManifestFilesForTest(const u32* fileIds, u32 count);
