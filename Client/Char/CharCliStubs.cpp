// Entry points that another step of this slot owns; each goes when its owner lands.
#include "Client/Char/CharCliInternal.h"

// Owner: E5r (agent appearance and agent-view updates).
void CharCliFaceAgent(CharCliAgentRecord*, u32) {}
