// The local peer's configuration ("peer.ini"): where the served set lies, the test account, its
// characters and the scenario. Text in UTF-16 with its byte-order mark or UTF-8; "[Section]" lines,
// "Key=Value" lines, ";" comments. Every key is optional and checked; a key or section the peer
// does not know is an error too, so a misspelt scenario never runs silently as the plain one.
//
//   [Peer]      AuthPort, FilePort (0: ephemeral), RecordLimit (messages kept; 0: all)
//   [Files]     Archive (relative to the file's folder), ProgramId (this build's), DepTableNameId
//               (4097), DepTableDataId, FileCount (checked against the archive), Seed
//   [Account]   Email, Password, CharacterCount (the [CharacterN] sections that follow), Territory
//   [CharacterN] Name, Value (16 bytes in hex), PlayBlock, and either Summary (at most 64 bytes in
//               hex, sent as it is) or the summary's fields Profession, Sex, Campaign, MapId, Pvp
//   [Scenario]  LoginResult, SuspensionMinutes, SuspensionReason, AgreementVersion, AccountKind,
//               MatrixRequest, MatrixCells (a,b,c), Greeting, PasswordFlag, PortalRequest,
//               Features (id:count,...), FailNext (code:result,...), Districts (district:count,...),
//               File10 (a file pushed when the client's differs), UnservedResult, AuthDelayMs,
//               FileServing (all), Hostile (0/1: the game role's malformed values, one per
//               connection), HostileDelayMs
//   [World]     GamePort (0: ephemeral), MapId, MapFileId, ArrivalX, ArrivalY (whole, signed),
//               Plane, Facing (0-255) or FacingX, FacingY (a direction), District, Appearance,
//               NpcModel, NpcX, NpcY, Files (ids, comma-separated)
//
// The defaults are the plain road's: a client of this build logs in, sees no agreement, no
// validation and no matrix card, and reaches character selection.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Base/rtl/Types.h"
#include "Tools/LocalPeer/LocalGameRole.h"
#include "Tools/LocalPeer/LocalPeer.h"

// The fields a character's summary is written from (by the client's own codec, which the program
// links: the library does not).
struct LocalPeerSummaryFields {
    bool set = false;
    u32 profession = 1;
    u32 sex = 0;
    u32 campaign = 1;
    u32 mapId = 148;
    u32 pvp = 0;
};
using LocalPeerSummaryWriter = std::vector<u8> (*)(const LocalPeerSummaryFields& fields, u32 index);

struct LocalPeerConfig {
    u16 authPort = 0;
    u16 filePort = 0;
    u32 recordLimit = 10000;

    std::string archive;  // full path; empty: no served set
    bool depTableDataIdSet = false;
    u32 depTableDataId = 0;
    bool fileCountSet = false;
    u32 fileCount = 0;

    std::u16string email = u"tester@example.invalid";
    std::u16string password = u"correct horse";
    i32 territory = 2;
    bool charactersSet = false;  // false: the program's own two
    std::vector<LocalPeerCharacter> characters;
    std::vector<LocalPeerSummaryFields> summaries;  // by character

    u32 loginResult = 0;
    u32 suspensionMinutes = 0;
    u32 suspensionReason = 0;
    u32 agreementVersion = 1;  // every territory's agreement is version 1: 0 would ask for it
    u32 accountKind = 0;
    bool matrixRequest = false;
    u32 matrixCells[3] = {};
    u32 greeting = 0;
    u32 passwordFlag = 0;
    u32 portalRequest = 0;
    std::vector<u32> features = {1u | (2u << 16), 89u | (1u << 16)};  // u16 id low, u16 count high
    std::vector<std::pair<u32, u32>> failNext;
    std::vector<std::pair<u8, u8>> districts = {{0, 3}, {1, 2}};
    bool file10Set = false;
    std::vector<u8> file10;
    u32 unservedResult = LOCAL_PEER_NOT_SERVED;
    u32 authDelayMs = 0;

    u16 gamePort = 0;
    LocalGameWorld world;
    bool hostile = false;
    u32 hostileDelayMs = 500;
};

// Reads `path` into `out` (which starts with the defaults). False with a message that names the
// file, the section and the key when anything is wrong.
bool LocalPeerConfigRead(const std::string& path, LocalPeerConfig* out, std::string* error);
// The same from text already read (`folder` resolves relative paths).
bool LocalPeerConfigParse(const std::vector<u8>& text, const std::string& folder, LocalPeerConfig* out,
                          std::string* error);

// Sets up the authentication server for the configuration (before Start). With `writer`, the
// characters given by fields get their summaries from it, and a configuration without characters
// gets two of its own ("Ayla Testrunner" and "Borin Loopback").
void LocalPeerConfigApply(const LocalPeerConfig& config, LocalAuthServer* server,
                          LocalPeerSummaryWriter writer = nullptr);
// Sets up the game role for the configuration and the account `auth` serves (after
// LocalPeerConfigApply, before Start); the role names the character `auth` reports as played.
void LocalPeerConfigApplyGame(const LocalPeerConfig& config, LocalAuthServer* auth, LocalGameRole* role);
