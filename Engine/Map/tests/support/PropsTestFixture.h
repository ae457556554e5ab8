// A props component over a fake model service, built from a client chunk.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Base/rtl/Log.h"
#include "Engine/Map/PrApi.h"
#include "Engine/Map/tests/support/PropsFakeServices.h"
#include "Tools/ContentKit/PropsTestChunk.h"

// Gives each test its own fake service, already installed when Load imports a chunk into props.
// SetUp empties the shared log lines and starts listening, so Logged sees just the current test's
// messages. TearDown destroys the props while the fake, a member, is still alive to take their
// closing calls.
inline constexpr float PROPS_TEST_RECT[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};

class PropsTestBase : public ::testing::Test {
protected:
    void SetUp() override {
        Lines().clear();
        LogAddListener(Listen);
    }
    void TearDown() override {
        // Done before the listener is removed, so messages logged during destruction are still
        // collected.
        PropsDestroy(props);
        props = nullptr;
        LogRemoveListener(Listen);
    }

    // Static because the listener is a plain function with no pointer to the fixture.
    static std::vector<std::u16string>& Lines() {
        static std::vector<std::u16string> lines;
        return lines;
    }
    static void Listen(int, const char16_t* text) { Lines().push_back(text); }
    static bool Logged(const std::u16string& part) {
        for (const auto& l : Lines())
            if (l.find(part) != std::u16string::npos) return true;
        return false;
    }

    Props* Import(const PropsTestClientSpec& spec, u32 keep = 0) {
        const MapTestChunk chunk = PropsTestClient(spec);
        return PropsImport(PROPS_TEST_RECT, u32(chunk.size()), chunk.data(), names.c_str(), keep);
    }
    void Load(const PropsTestClientSpec& spec, u32 keep = 0) {
        props = Import(spec, keep);
        // A failed assertion returns from Load alone; the calling test runs on with props null.
        ASSERT_NE(props, nullptr);
    }
    IProps::Prop* P(u32 i) { return props->props[i]; }
    // Lists every prop as the visibility would and draws one main pass.
    void DrawMain(float seconds = 0.1f, u32 key = 1, Array<HandleRecord*>* second = nullptr) {
        Array<HandleRecord*> list(16);
        PropsDraw(props, 0, seconds, key, &list, second);
    }

    PropsFake fake;
    std::u16string names = MapTestNames({u"tree.mdl", u"rock.mdl", u"bridge.mdl", u"tex.dds"});
    Props* props = nullptr;
};

inline PropsTestPlacement PropsTestAt(float x, float y, u32 name = 0, u32 flags = 0, float radius = 0.0f) {
    PropsTestPlacement p;
    p.name = name;
    p.position = {x, y, 0.0f};
    p.flags = flags;
    p.radius = radius;
    return p;
}
