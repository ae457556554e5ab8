// The install-folder tree's view of the file system.
#pragma once
#include "Base/rtl/Types.h"

// True for a folder on a disc (optical) or network file system, which the install-folder tree
// leaves out; false also when the folder cannot be examined.
bool InPlatFolderIsRemote(const char16_t* path);
