// The party module (its records, messages and requests come with their own step).
#pragma once

// Empties the per-map party state when a map is left.
void PartyCliResetForMap();
