// What the quest log's files share: the modules it reads (asked first, so a window made where a module
// is absent reads it as empty), the creation parameter, and the small text helpers.
#pragma once
#include "Base/rtl/EdError.h"
#include "Base/rtl/Prop.h"
#include "Client/Char/CharCliApi.h"
#include "Client/CliFrame.h"
#include "Client/Mission/MsCliApi.h"
#include "Game/Info/QuestLog.h"
#include "Text/TextApi.h"

inline bool QuestHasChar() {
    return CliHasContext(PROP_SLOT_CHARACTER);
}
inline u32 QuestMapId() {
    return CliHasContext(MS_CLI_SLOT) ? MsCliGetMapId() : QUEST_NO_MAP;
}
inline u32 QuestInstanceType() {
    return CliHasContext(MS_CLI_SLOT) ? MsCliGetInstanceType() : 0;
}
inline CharCliQuestInfo QuestInfo(u32 questId) {
    CharCliQuestInfo info{u"", u"", 0, 0};
    if (QuestHasChar()) CharCliGetQuestInfo(questId, &info);
    return info;
}

inline uptr QuestAddr(const void* p) {
    return reinterpret_cast<uptr>(p);
}
// The creation parameter behind the value of code 9.
inline uptr QuestCreateParam(uptr value) {
    return value ? *reinterpret_cast<const uptr*>(value) : 0;
}
inline const QuestLogKey& QuestKeyArg(uptr value) {
    ASSERT_MSG(value, "QuestLog: no key");
    const auto& key = *reinterpret_cast<const QuestLogKey*>(value);
    ASSERT_MSG(key.kind <= QUEST_KEY_NONE, "QuestLog: no such key kind");
    return key;
}

inline bool QuestTextPresent(const char16_t* coded) {
    return coded && coded[0];
}
// A coded string as the argument of a text: the character module hands absent texts over as empty
// strings, which go in as an empty literal. `n` is the argument's place, 1 to 3.
inline u32 QuestArgKind(u32 n, const char16_t* coded) {
    return QuestTextPresent(coded) ? TEXT_ARG_CODED1 + n - 1 : TEXT_ARG_STR1 + n - 1;
}
inline const char16_t* QuestArgText(const char16_t* coded) {
    return QuestTextPresent(coded) ? coded : u"";
}
