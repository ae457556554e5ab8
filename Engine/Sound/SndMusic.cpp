// Music: one piece at a time from a queue behind HMusic handles. A piece streams from the outside
// music library when it offers a source, else from its file through the decode thread. A new
// request stops the current piece (unless it asks to be kept) and only the newest waiting one
// follows it. UI task only; the stream and fade work runs on the decode thread.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/rtl/EdError.h"
#include "Base/rtl/Log.h"
#include "Engine/Sound/SndInternal.h"

namespace {

constexpr u32 SCRIPT_CHUNK_FILE_TYPE = 8;  // sound scripts are no music
constexpr u32 START_FADE_MS = 1000;
constexpr u32 FADE_ALL_MAX_MS = 3500;
constexpr u32 ENVELOPE_STEP_MS = 50;
constexpr u32 MUSIC_FLAGS = SND_FLAG_STREAMED | SND_FLAG_CATEGORY;

enum : u32 { OPEN = 0, LOAD = 1, PLAYING = 2, STOPPING = 3, DONE = 4 };

class CMusicHandle;

struct Music {
    CMusicHandle* owner = nullptr;
    HDecodeTask task = nullptr;
    SndParams params;
    SndDevSound* sound = nullptr;
    u32 state = OPEN;
    HFile file = nullptr;
    u32 decoded = 0;
    SndWaveFormat format{};
    const void* data = nullptr;
    u32 size = 0;
    u32 lastStep = 0;
    u32 fadeMs = START_FADE_MS;
    std::u16string name;
};

// The front is the current piece.
std::vector<Music*> s_queue;

class CMusicHandle final : public HandleObject {
public:
    // Closing the last handle stops its piece with the piece's fade.
    ~CMusicHandle() override;
    Music* m_music = nullptr;
};

CSndDevice* Device() {
    return SndGetDevice();
}

Music* Current() {
    return s_queue.empty() ? nullptr : s_queue.front();
}

i32 Level(Music* m) {
    SndCategory* category = SndGetCategory(m->params.category);
    m->params.level = SndComputeVolume(&m->params, category ? category->GetVolume() : 0);
    return m->params.level;
}

void ApplyLevel(Music* m) {
    const i32 level = Level(m);
    if (m->sound) Device()->SetSoundVolume(m->sound, level);
}

// The stream task ends once it has a callback: the piece is done unless something newer took over.
void OnTaskDone(void* parameter) {
    auto* m = static_cast<Music*>(parameter);
    if (Current() == m && m->state == STOPPING) m->state = DONE;
}

void Stop(Music* m) {
    if (m->state == STOPPING || m->state == DONE) return;
    if (m->sound) {
        if (Device()->IsSoundPlaying(m->sound)) SndFadeTaskCreate(m->sound, m->fadeMs, m->params.level);
        Device()->ReleaseSound(m->sound);
        m->sound = nullptr;
    }
    if (m->task) {
        m->state = STOPPING;
        SndDecodeTaskSetCallback(m->task, OnTaskDone, m);
    } else {
        m->state = DONE;
    }
}

void Destroy(Music* m) {
    if (m->owner) m->owner->m_music = nullptr;
    m->owner = nullptr;
    if (m->data) FileFreeData(m->file, m->data);
    m->data = nullptr;
    if (m->task) {
        SndDecodeTaskSetCallback(m->task, nullptr, nullptr);
        HandleClose(m->task);
        m->task = nullptr;
    }
    if (m->file) HandleClose(m->file);
    m->file = nullptr;
    if (m->sound) Device()->ReleaseSound(m->sound);
    m->sound = nullptr;
    s_queue.erase(std::remove(s_queue.begin(), s_queue.end(), m), s_queue.end());
    delete m;
}

void LogOpenFailure(const Music* m, u32 error) {
    if (const u32 id = FileNameToId(m->name.c_str()))
        LogPrint(2, u"Music '%#08x' failed to open (%d)", id, static_cast<int>(error));
    else
        LogPrint(2, u"Music '%s' failed to open (%d)", m->name.c_str(), static_cast<int>(error));
}

// State 0: a source from the music library, else the file. False: the piece ends.
bool Open(Music* m) {
    if (!(m->params.flags & SND_FLAG_NO_PLUGIN)) {
        if (const u32 token = SndMusicPluginStart()) {
            m->task = SndPluginStreamCreate(token, SND_FLAG_STREAMED, nullptr);
            m->params.volumeOffset = SndMusicPluginGetVolume(token);
            m->state = LOAD;
            return true;
        }
    }
    u32 error = 0;
    m->file = FileOpen(m->name.c_str(), FILE_READ, &error);
    if (!m->file) {
        LogOpenFailure(m, error);
        return false;
    }
    m->state = LOAD;
    return true;
}

// State 1: the file's bytes, then the stream's first buffer. False: the piece ends.
bool Load(Music* m) {
    if (m->task) {
        SndDevSound* sound = nullptr;
        if (!SndDecodeTaskPoll(&m->task, &sound, &m->decoded, &m->format)) return true;
        if (!sound) return false;
        m->sound = sound;
        Level(m);
        Device()->PlaySound(&m->params, &m->format, m->sound);
        m->lastStep = SndGetTime();
        m->state = PLAYING;
        return true;
    }
    if (!FileIsReady(m->file)) return true;
    u32 size = 0;
    m->data = FileReadData(m->file, &size);
    m->size = size;
    if (!m->data || !size || RiffGetType(size, m->data) == SCRIPT_CHUNK_FILE_TYPE) return false;
    // Music never loops by itself: only the stream bit goes to the task.
    m->task = SndDecodeTaskCreate(m->file, m->data, size, SND_FLAG_STREAMED, nullptr);
    return true;
}

// State 2: the volume envelope, and the end of the stream.
void Play(Music* m) {
    const u32 now = SndGetTime();
    if (now - m->lastStep >= ENVELOPE_STEP_MS) {
        const u32 elapsed = now - m->lastStep;
        m->lastStep = now;
        if (m->params.flags & SND_FLAG_VOLUME_ENVELOPE) {
            i32 value = m->params.volumeOffset;
            if (!SndEnvelopeAdvance(&m->params.volumeEnvelope, elapsed, &value))
                m->params.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
            if (value != m->params.volumeOffset) {
                m->params.volumeOffset = value;
                ApplyLevel(m);
            }
        }
    }
    if (m->sound && !Device()->IsSoundPlaying(m->sound)) Stop(m);
}

// False once the piece has ended.
bool Step(Music* m) {
    switch (m->state) {
        case OPEN: return Open(m);
        case LOAD: return Load(m);
        case PLAYING: Play(m); return true;
        case STOPPING: return true;
        case DONE: return false;
        default: ASSERT(false); return false;
    }
}

CMusicHandle::~CMusicHandle() {
    if (!m_music) return;
    m_music->owner = nullptr;
    Stop(m_music);
}

Music* MusicOf(HMusic music) {
    CMusicHandle* h = HandleGet<CMusicHandle>(music, SND_KEY_MUSIC);
    return h ? h->m_music : nullptr;
}

// Every piece but the current one goes.
void DropQueued() {
    while (s_queue.size() > 1) Destroy(s_queue.back());
}

}  // namespace

HMusic SndMusicCreate(const char16_t* name, const SndParams* params) {
    ASSERT(name && params);
    ASSERT(!(params->flags & SND_FLAG_FIRE_AND_FORGET));
    auto* handle = new CMusicHandle;
    HMusic music = HandleCreate(handle, "HMusic", SND_KEY_MUSIC);
    if (SndIsOff()) return music;
    auto* m = new Music;
    m->params = *params;
    m->name = name;
    m->params.category = SndGetMusicCategoryId();
    m->params.flags |= MUSIC_FLAGS;
    m->owner = handle;
    handle->m_music = m;
    if (Music* current = Current(); current && !(current->params.flags & SND_FLAG_MUSIC_KEEP)) Stop(current);
    s_queue.push_back(m);
    return music;
}

bool SndMusicIsPlaying(HMusic music) {
    return MusicOf(music) != nullptr;
}

void SndMusicSetVolume(HMusic music, float volume) {
    ASSERT(volume >= 0.0f && volume <= 1.0f);
    if (Music* m = MusicOf(music)) {
        m->params.volume = SndLinearToMb(volume);
        ApplyLevel(m);
    }
}

void SndMusicUpdate() {
    Music* current = Current();
    if (!current || Step(current)) return;
    Destroy(current);
    // The newest request is the one that plays next; those it overtook never start.
    while (s_queue.size() > 1) Destroy(s_queue.front());
}

void SndMusicStopAll() {
    DropQueued();
    if (Music* current = Current()) Stop(current);
}

void SndMusicFadeAll(u32 ms) {
    for (Music* m : s_queue) m->fadeMs = std::min(ms, FADE_ALL_MAX_MS);
    SndMusicStopAll();
}

void SndMusicDestroyAll() {
    while (!s_queue.empty()) Destroy(s_queue.back());
}

void SndMusicOnChannelVolume(u32 channel) {
    if (channel != SND_CHANNEL_MUSIC) return;
    if (Music* current = Current()) ApplyLevel(current);
}

u32 SndMusicGetFadeTimeForTest(HMusic music) {
    const Music* m = MusicOf(music);
    return m ? m->fadeMs : 0;
}

u32 SndMusicCountForTest() {
    return static_cast<u32>(s_queue.size());
}
