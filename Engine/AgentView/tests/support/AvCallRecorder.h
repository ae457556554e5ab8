// Records the calls that the agent-view interface reports while it lives, for the tests of the
// modules that call it: each call by its name and its argument words.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Engine/AgentView/AvApi.h"

struct AvRecordedCall {
    std::string name;
    std::vector<uptr> args;
    bool operator==(const AvRecordedCall& o) const = default;
};

class AvCallRecorder {
public:
    AvCallRecorder() {
        Active() = this;
        AvSetCallObserver(&Observe);
    }
    ~AvCallRecorder() {
        AvSetCallObserver(nullptr);
        Active() = nullptr;
    }
    AvCallRecorder(const AvCallRecorder&) = delete;
    AvCallRecorder& operator=(const AvCallRecorder&) = delete;

    std::vector<AvRecordedCall> calls;

    // The calls of that name, in order.
    std::vector<AvRecordedCall> Named(const char* name) const {
        std::vector<AvRecordedCall> out;
        for (const AvRecordedCall& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }
    u32 Count(const char* name) const { return u32(Named(name).size()); }
    // The calls so far, emptied.
    std::vector<AvRecordedCall> Take() {
        std::vector<AvRecordedCall> out;
        out.swap(calls);
        return out;
    }
    // A float argument from its word.
    static float Float(uptr word) {
        const u32 bits = u32(word);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    static uptr Word(float f) {
        u32 bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    }

private:
    static AvCallRecorder*& Active() {
        static AvCallRecorder* active = nullptr;
        return active;
    }
    static void Observe(const AvCall& call) {
        if (AvCallRecorder* r = Active())
            r->calls.push_back({call.name, std::vector<uptr>(call.args, call.args + call.count)});
    }
};
