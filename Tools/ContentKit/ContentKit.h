// The project's own small game content for end-to-end runs on 127.0.0.1: the served set (an archive
// of every file the pre-game screens read, with the dependency table) and the local peer's
// configuration. Test infrastructure: never linked into the client.
//
// The served set "Content.dat" is an archive in the client's own format, laid out as the client's
// archive is once it has fetched everything: stream 0 of each data id holds the content, and the
// file's name id is linked to its data id (so opening either id reads the content). The dependency
// table sits under name id 4097 likewise; its data id is the highest id in the archive and is also
// written into "peer.ini" ("[Files]" "DepTableDataId").
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/rtl/Types.h"

inline constexpr u32 KIT_PROGRAM_ID = 379384;        // the build's program data id: no self-update
inline constexpr u32 KIT_DEP_TABLE_NAME = 4097;
inline constexpr u32 KIT_DATA_BASE = 0x10000000;     // data id of the first file (by name id)
inline constexpr u32 KIT_CLIENT_PROFILE_ID = 1;      // the client's starting archive holds only this
inline constexpr const char* KIT_ARCHIVE_NAME = "Content.dat";
inline constexpr const char* KIT_PEER_CONFIG_NAME = "peer.ini";
inline constexpr u32 KIT_DEFAULT_SEED = 1;

// Name id -> content.
using KitFiles = std::map<u32, std::vector<u8>>;

// Every file of the served set (the dependency table aside), built in memory; `omit` drops files.
// The same seed always gives the same bytes. False with a reason when a build-time source (lame,
// FreeType, the DejaVu font) is missing.
bool ContentKitBuild(uint32_t seed, const std::vector<uint32_t>& omit, KitFiles* files, std::string* error);

// The data id of each name id (ascending name ids get ascending data ids from KIT_DATA_BASE) and
// the dependency table over them; the table's own data id follows the last file's.
std::map<u32, u32> ContentKitDataIds(const KitFiles& files);
std::vector<u8> ContentKitDepTable(const std::map<u32, u32>& dataIds);
u32 ContentKitDepTableDataId(const std::map<u32, u32>& dataIds);

// Writes the files and the table into a new archive at `path` (an existing file is replaced).
bool ContentKitWriteArchive(const char* path, const KitFiles& files, std::string* error);

// The peer's configuration as profile text (UTF-16 with its byte-order mark).
std::vector<u8> ContentKitPeerConfig(const KitFiles& files, uint32_t seed);

// Writes Content.dat and peer.ini into `outFolder` (created when missing).
bool ContentKitWrite(const char* outFolder, uint32_t seed, const std::vector<uint32_t>& omit, std::string* error);

// The client's starting archive: only file 1, the profile "[File]" "ClientPort=<port>".
bool ContentKitWriteClientArchive(const char* path, uint32_t port, std::string* error);

// ---- Sharing the output among the tests of a build ----

// Reads back what ContentKitWriteArchive wrote: each name id's content (the dependency table left
// out). False with a reason when the archive cannot be read.
bool ContentKitReadArchive(const char* path, KitFiles* files, std::string* error);

// Writes file 1 of an existing archive as ContentKitWriteClientArchive does, leaving every other
// file as it is: a client's archive made elsewhere then names this file server's port.
bool ContentKitSetClientPort(const char* path, uint32_t port, std::string* error);

// Makes `root`/`name` once for every process that asks: under a lock of its own, `make` writes a
// scratch path (a file or a folder) that is then renamed into place whole, so whoever finds the
// name finds it complete. Older entries that start with `stalePrefix` go. Returns the path, or ""
// with a reason.
std::string ContentKitCached(const std::string& root, const std::string& name, const std::string& stalePrefix,
                             const std::function<bool(const std::string& scratch, std::string* error)>& make,
                             std::string* error);

// The folder of the default seed's Content.dat and peer.ini, made once under `root` for the kit
// program at `program`: its size and time name the entry, so a rebuilt kit makes a new one.
// "" with a reason.
std::string ContentKitShared(const char* root, const char* program, std::string* error);

// The name part that `path`'s size and modification time give ("" when it cannot be read).
std::string ContentKitFileStamp(const char* path);
