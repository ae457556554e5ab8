// The world set: one small test map (its stored form, as the file server hands it out), its local
// picture, the models standing in it and the sequences the agents play there.
#pragma once
#include <vector>

#include "Base/rtl/Types.h"

// The map's bounds (min x, min y, max x, max y): 4 x 4 terrain chunks of 32 x 32 samples 96 apart.
inline constexpr float KIT_WORLD_RECT[4] = {-6144.0f, -6144.0f, 6144.0f, 6144.0f};
inline constexpr u32 KIT_WORLD_CHUNKS = 4;
// Where the player arrives and which way it faces (a unit vector): on flat ground, looking at the
// hill, with open ground well beyond a 100-unit walk.
inline constexpr float KIT_WORLD_ARRIVAL[2] = {-2400.0f, 0.0f};
inline constexpr float KIT_WORLD_FACING[2] = {1.0f, 0.0f};
// The hill: its top's centre, its radius and its height (z points down: the top is negative).
inline constexpr float KIT_WORLD_HILL[2] = {2400.0f, 0.0f};
inline constexpr float KIT_WORLD_HILL_RADIUS = 2400.0f;
inline constexpr i32 KIT_WORLD_HILL_HEIGHT = 240;
// The three props (x, y), off the arrival's line of walk, and where the NPC stands.
inline constexpr float KIT_WORLD_PROPS[3][2] = {{-1200.0f, -1500.0f}, {-1200.0f, 1500.0f}, {600.0f, -2400.0f}};
inline constexpr float KIT_WORLD_NPC[2] = {-2000.0f, 400.0f};

enum class KitWorldKind : u32 { MAP, MODEL, PICTURE, SOUND };
struct KitWorldFile {
    u32 id;
    KitWorldKind kind;
};
// Every file of the world set with its kind, the map first.
const std::vector<KitWorldFile>& KitWorldFiles();

// The map file: a chunk file of the stored form (the client expands it on arrival).
std::vector<u8> KitWorldMapFile();

// The sequences a character plays standing and moving with no weapon, for the agents' models.
std::vector<u32> KitWorldCharacterSequences();
