// The views' fixture inside the frame system, which hears the broadcasts and brings the graphics
// device. The frames' task runs the recorded clocks: the views' set gets one of its own.
#pragma once
#include <memory>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Time.h"
#include "Engine/AgentView/AvLater.h"
#include "Engine/AgentView/tests/AvViewFixture.h"
#include "bench/FrameBenchScope.h"

// File-local, as the frame scope's own state is: a file's set-up and tear-down share one scope.
namespace {

class AvFramedViewFixture : public AvViewFixture {
protected:
    void SetUp() override {
        m_frames = std::make_unique<FrameBenchScope>();
        AvViewFixture::SetUp();
        TimeSetRecorded(1000, TIME_FILE_TIME_2001);
    }
    // Linked models make textures, which the views' task may do: the character module starts again
    // with its bar resources.
    static void RestartCharacters() {
        PropGetCurrent()->notInteractive = 0;
        AvCharShutdown();
        AvCharStartup();
    }
    // Stops when the fixture goes, after all that the fixtures' TearDown let go.
    std::unique_ptr<FrameBenchScope> m_frames;
};

}  // namespace
