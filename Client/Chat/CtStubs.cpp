#include "Client/Chat/CtApi.h"

// Owned by the chat edit step (recent whisper names); empty until it lands.
void CtChatEditAddRecentName(const char16_t*) {}
