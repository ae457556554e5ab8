// The test program's entry: the sequence tables are built once per process, as start-up does.
#include <gtest/gtest.h>

#include "Engine/AgentView/AvApi.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    AvSeqStaticInit();
    return RUN_ALL_TESTS();
}
