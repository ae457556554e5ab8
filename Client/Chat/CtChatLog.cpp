/*
 * Keeps recent chat lines in a ring, plays a sound when a name whispers after a quiet spell, and
 * writes the stored lines to a numbered text file. All state hangs off the log pointer in the
 * module storage; while it is null, adding, dumping and noting a whisper do nothing. A dump joins
 * the visible lines into one coded string and has it decoded, and the callback CtChatLogWriteDump
 * then picks the file and writes it. CtChatLogCreate also registers the event handler, which
 * CtChatLogDestroy removes before it frees the log.
 */
#include <cstring>

#include "Base/rtl/ByteOrder.h"
#include "Base/rtl/EdError.h"
#include "Base/rtl/File.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Mem.h"
#include "Base/rtl/Path.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/Chat/CtInternal.h"
#include "Engine/Sound/SndApi.h"
#include "Os/Evt.h"
#include "Os/InInstall.h"
#include "Os/OsPath.h"
#include "Os/PrApi.h"

namespace {

constexpr u32 kSeparatorText = 2;
constexpr u32 kDumpWrittenText = 37650;
constexpr u32 kDumpsFullText = 37651;
constexpr u32 kDumpNumbers = 1000;

// One block: the header, then the coded text with its terminator.
struct CtLine {
    u32 channel;
    u32 words;
    TextWord* Text() { return reinterpret_cast<TextWord*>(this + 1); }
};

// One whispering name, held in both the hash (lookup by name) and the time list (expiry). It owns
// its copy of the name.
struct CChatSender {
    HashNode node;
    ListLink timeLink;
    char16_t* name;
    u32 time;  // TimeGetMs of the last whisper
};

struct ChannelPref {
    u32 channel;
    u32 pref;
};
constexpr ChannelPref kChannelPrefs[] = {{0, 4}, {1, 9}, {3, 8}, {6, 6}, {9, 7}, {11, 9}, {12, 10}};

}  // namespace

struct CChatLog {
    CtLine* lines[CT_LOG_LINES] = {};
    u8 writeIndex = 0;  // the next line's slot, and the oldest once the ring is full
    HashTable senders;
    ListHead timeList;  // oldest whisper first

    CChatLog() {
        HashConstruct(&senders);
        HashInitialize(&senders, HASH_NODE_OFFSET(CChatSender, node), 8);
        ListConstruct(&timeList, LIST_OFFSET(CChatSender, timeLink));
    }
    // Each sender sits in both containers and DestroySender takes it out of both, so draining the
    // list also empties the hash before HashDestroy.
    ~CChatLog() {
        for (CtLine*& line : lines) {
            MemFree(line);
            line = nullptr;
        }
        while (auto* s = static_cast<CChatSender*>(ListFirst(&timeList))) DestroySender(s);
        HashDestroy(&senders);
        ListDestruct(&timeList);
    }
    void DestroySender(CChatSender* s) {
        HashRemove(&senders, s);
        ListNodeUnlink(&s->timeLink);
        MemFree(s->name);
        MemFree(s);
    }
};

namespace {

CChatLog* Log() {
    return CtGetStorage()->log;
}

CChatLog* NewLog() {
    return new (MEM_ALLOC(sizeof(CChatLog), 0)) CChatLog;
}

}  // namespace

void CtChatLogFree(CChatLog* log) {
    log->~CChatLog();
    MemFree(log);
}

void CtChatLogCreate() {
    CtChatLogDestroy();
    CtGetStorage()->log = NewLog();
    EvtRegisterHandler(EVT_GROUP_APP, CtChatLogOnEvent, 0);
}

void CtChatLogCreateUnsubscribed() {
    CtStorage* s = CtGetStorage();
    if (s->log) CtChatLogFree(s->log);
    s->log = NewLog();
}

void CtChatLogDestroy() {
    CtStorage* s = CtGetStorage();
    if (!s->log) return;
    EvtUnregisterHandler(EVT_GROUP_APP, CtChatLogOnEvent);
    CtChatLogFree(s->log);
    s->log = nullptr;
}

bool CtChatLogExists() {
    return Log() != nullptr;
}

// Stores a private copy of the line and frees the one it replaces, the oldest once the ring is
// full. Lines on CT_CHANNEL_UNSTORED are dropped.
void CtChatLogAdd(const TextWord* text, u32 channel) {
    ASSERT(text);
    CChatLog* log = Log();
    if (!log || channel == CT_CHANNEL_UNSTORED) return;
    const u32 words = TextGetLength(text);
    auto* line = static_cast<CtLine*>(MEM_ALLOC(sizeof(CtLine) + 2 * words, 0));
    line->channel = channel;
    line->words = words;
    std::memcpy(line->Text(), text, 2 * words);
    MemFree(log->lines[log->writeIndex]);
    log->lines[log->writeIndex] = line;
    ++log->writeIndex;  // 8 bits: wraps at 256
}

// Walks the lines from oldest to newest: start with *position at 0 and pass it back untouched
// until the result is null. It counts slots, not lines: with three lines stored, writeIndex is 3
// and the walk passes the empty slots before it reaches 0, 1 and 2. The text stays owned by the
// log, and a line added between calls shifts the slots that the position stands for.
const TextWord* CtChatLogEnum(u32* position, u32* channel) {
    ASSERT(position);
    ASSERT(channel);
    if (CChatLog* log = Log()) {
        while (*position < CT_LOG_LINES) {
            CtLine* line = log->lines[(log->writeIndex + *position) % CT_LOG_LINES];
            ++*position;
            if (line) {
                *channel = line->channel;
                return line->Text();
            }
        }
    }
    *channel = CT_CHANNEL_NONE;
    return nullptr;
}

u32 CtChatLogGetChannelPref(u32 channel) {
    ASSERT(channel < CT_CHANNEL_COUNT);
    for (const ChannelPref& p : kChannelPrefs)
        if (p.channel == channel) return p.pref;
    return CT_PREF_NONE;
}

u32 CtChatLogIsChannelHidden(u32 channel) {
    const u32 pref = CtChatLogGetChannelPref(channel);
    return pref == CT_PREF_NONE ? 0 : u32(PrGetFlag(pref));
}

void CtChatLogDump() {
    if (!Log()) return;
    TextWordArray buffer;
    u32 position = 0, channel = 0;
    while (const TextWord* text = CtChatLogEnum(&position, &channel)) {
        // A stored line that is not a whole coded string would end the dump in a failed check.
        if (CtChatLogIsChannelHidden(channel) || !TextIsValid(text)) continue;
        TextBufferAppendCoded(&buffer, text);
        TextBufferAppend(&buffer, kSeparatorText);
        TextBufferAppend(&buffer, kSeparatorText);
    }
    if (buffer.Count() != 0) TextRequestDecode(buffer.Data(), CtChatLogWriteDump, 0);
}

// On CT_DUMP_CHOSEN path holds the full file name; on CT_DUMP_ALL_USED it holds the dump folder,
// which the caller shows in its message.
u32 CtChatLogChooseDumpFile(char16_t* path, u32 room) {
    ASSERT(path && room >= CT_DUMP_PATH_UNITS);
    InGetUserDataDir(path, room);
    // Without a user data folder the dump would land wherever the process runs.
    if (path[0] == 0) return CT_DUMP_NO_FOLDER;
    // A cut path would name another folder or file.
    if (StrLen(path) + sizeof(u"\\ChatDumps\\qz000.txt") / sizeof(char16_t) > room) return CT_DUMP_NO_FOLDER;
    // The check above reserved 21 units for the folder, the file name and the terminator, so
    // neither join is cut: with room 260, a data folder of 239 units passes and one of 240 does
    // not.
    PathJoin(path, path, u"ChatDumps", room);
    if (PathCreateDirectory(path, PATH_CREATE_PARENTS) != PATH_CREATE_OK) return CT_DUMP_NO_FOLDER;

    struct Numbers {
        bool used[kDumpNumbers] = {};
        u32 largest = 0;
    } numbers;
    numbers.used[0] = true;
    char16_t pattern[PATH_MAX_CHARS];
    PathJoin(pattern, path, u"qz???.txt", PATH_MAX_CHARS);
    PathFindFilesEach(
        pattern, PATH_FIND_FILES,
        [](const PathFoundFile& file, void* ctx) {
            const char16_t* name = PathGetFileName(file.path);
            const char16_t* ext = PathGetExtension(file.path);
            // The number is read from the three units before the extension; in a shorter name
            // ext[-3] would lie before the name's start.
            if (ext - name < 3) return;
            char16_t digits[4] = {ext[-3], ext[-2], ext[-1], 0};
            const u32 n = StrToUnsigned(digits, nullptr, 10);
            auto* numbers = static_cast<Numbers*>(ctx);
            if (n >= kDumpNumbers) return;
            numbers->used[n] = true;
            if (n > numbers->largest) numbers->largest = n;
        },
        &numbers);

    // Goes on from the highest number, so gaps stay unused at first: with 004 and 007 present the
    // next is 008. Once 999 exists, the lowest free number from 1 up is taken; 000 is never
    // chosen.
    u32 n = numbers.largest + 1;
    if (n >= kDumpNumbers) {
        n = 1;
        while (n < kDumpNumbers && numbers.used[n]) ++n;
        if (n >= kDumpNumbers) return CT_DUMP_ALL_USED;
    }
    char16_t name[16];
    StrPrintf(name, 16, u"qz%03u.txt", n);
    PathJoin(path, path, name, room);
    return CT_DUMP_CHOSEN;
}

void CtChatLogWriteDump(uptr, const char16_t* text) {
    ASSERT(text);
    char16_t path[CT_DUMP_PATH_UNITS];
    const u32 chosen = CtChatLogChooseDumpFile(path, CT_DUMP_PATH_UNITS);
    if (chosen == CT_DUMP_NO_FOLDER) return;
    if (chosen == CT_DUMP_ALL_USED) {
        CommCliPostText(CT_CHANNEL_NOTICE,
                        TextMakeArgs(kDumpsFullText, TEXT_ARG_STR1, TextUserText(path), TEXT_ARG_END));
        return;
    }

    // Counts the terminator, and two units for each newline because the copy below writes CR LF:
    // two letters with a newline between them need 5 units, or 10 bytes. This must agree with the
    // copy loop, or the loop would overrun the buffer.
    u64 units = 1;
    for (const char16_t* p = text; *p; ++p) units += *p == u'\n' ? 2 : 1;
    if (2 * units > 0x7FFFFFFEull) return;
    auto* bytes = static_cast<u8*>(MEM_ALLOC(u32(2 * units), 0));
    u8* out = bytes;
    for (const char16_t* p = text;; ++p) {
        if (*p == u'\n') {
            LeWrite16(out, u'\r');
            out += 2;
        }
        LeWrite16(out, *p);
        out += 2;
        if (*p == 0) break;
    }
    u32 error = 0;
    HFile file = FileOpen(path, FILE_WRITE, &error);
    if (file) {
        FileWrite(file, bytes, u32(2 * units));
        HandleClose(file);
    }
    MemFree(bytes);
    if (!file) return;
    CommCliPostText(CT_CHANNEL_NOTICE,
                    TextMakeArgs(kDumpWrittenText, TEXT_ARG_STR1, TextUserText(path), TEXT_ARG_END));
}

// Plays the sound only when the name has no live record. Each whisper renews the record, so a
// steady run of whispers sounds once, and the sound returns after CT_WHISPER_QUIET_MS without one.
void CtChatLogNoteWhisper(const char16_t* name) {
    ASSERT(name);
    CChatLog* log = Log();
    if (!log) return;
    const u32 now = TimeGetMs();
    while (auto* oldest = static_cast<CChatSender*>(ListFirst(&log->timeList))) {
        // The signed difference survives the wrap of the 32-bit clock: with now at 0xFFFFFFF0 and
        // an expiry wrapped to 0x10 it is -32, so the record is kept. Later records are newer, so
        // the sweep can stop here.
        if (i32(now - (oldest->time + CT_WHISPER_QUIET_MS)) < 0) break;
        log->DestroySender(oldest);
    }
    const u32 hash = StrHash(name);
    CChatSender* sender = HashFind<CChatSender>(
        &log->senders, hash, [name](const CChatSender* s) { return StrCmp(s->name, name) == 0; });
    if (!sender) {
        sender = static_cast<CChatSender*>(MEM_ALLOC(sizeof(CChatSender), 2));
        new (&sender->node) HashNode;
        ListInitOffset(&sender->timeLink, LIST_OFFSET(CChatSender, timeLink));
        sender->name = StrDup(name);
        HashAdd(&log->senders, sender, hash);
        char16_t sound[FILE_ID_NAME_CHARS];
        FileIdToName(CT_WHISPER_SOUND_FILE, sound);
        SndPlay(sound, SND_FLAG_FIRE_AND_FORGET);
    }
    sender->time = now;
    // Moving the record to the tail keeps the list in time order, which the expiry loop relies on.
    ListNodeUnlink(&sender->timeLink);
    ListNodeLink(&log->timeList, sender, LIST_LINK_BEFORE, nullptr);
}
