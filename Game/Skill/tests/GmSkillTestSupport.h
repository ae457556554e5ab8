// The skill module's tests: a graphics device on the recording back-end and a clean module cache.
#pragma once
#include <gtest/gtest.h>

#include "Engine/Frame/tests/FrTestDevice.h"
#include "Game/Skill/GmSkill.h"

class GmSkillDeviceFixture : public ::testing::Test {
protected:
    void SetUp() override { m_device = FrTestDeviceCreate(); }
    void TearDown() override {
        while (GmCtlSkImageCacheUses()) GmCtlSkImageCacheClose();
        FrTestDeviceDestroy(m_device);
    }
    HandleRecord* m_device = nullptr;
};
