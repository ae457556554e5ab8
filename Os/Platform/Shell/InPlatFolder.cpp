#include "Os/Platform/Shell/InPlatFolder.h"

#include <sys/vfs.h>

#include "Os/Platform/File/PathConv.h"

namespace {

// File-system magic numbers of optical discs and network shares.
constexpr unsigned long REMOTE_TYPES[] = {
    0x9660,      // ISO 9660
    0x15013346,  // UDF
    0x6969,      // NFS
    0x517B,      // SMB
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x564C,      // NCP
    0x0187,      // automounter
};

}  // namespace

bool InPlatFolderIsRemote(const char16_t* path) {
    char sys[PATHCONV_SYS_SIZE];
    if (!PathConvToSys(sys, sizeof sys, path)) return false;
    struct statfs st;
    if (statfs(sys, &st) != 0) return false;
    for (unsigned long t : REMOTE_TYPES)
        if (static_cast<unsigned long>(st.f_type) == t) return true;
    return false;
}
