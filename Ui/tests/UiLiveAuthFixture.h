// Test support: the client modules in a full session with a local authentication server on
// 127.0.0.1, over a test archive of the fixture's own.
#pragma once

#include <map>

#include "Client/tests/CliTestFixture.h"
#include "Net/Session/GcApi.h"
#include "Net/Session/GcAuth.h"
#include "Net/Session/tests/GcTestArchive.h"
#include "Os/Param.h"
#include "Os/PrApi.h"
#include "Os/tests/PrTestServices.h"

class UiLiveAuthFixture : public clitest::CliFixture {
protected:
    explicit UiLiveAuthFixture(const char* archiveName) : archive{archiveName} {}

    // Once per program for every live fixture: the first to run registers them all.
    void RegisterModule() override { CliRegisterModules(); }
    void MirrorModule() override {}
    std::map<u32, u32> PayloadWords() override { return {}; }

    // Ends with the session connected to the server.
    void StartLiveSession() {
        ASSERT_NO_FATAL_FAILURE(archive.Open());
        PrTestInstall();
        PrStartup();
        ParamSetFlag(PARAM_OLDAUTH, 1);  // no portal library
        GcResetForTest();
        GcAuthResetCachesForTest();
        ASSERT_TRUE(auth.Start());
        clitest::g_authPort = auth.Port();
        clitest::g_fullSession = true;
        clitest::CliFixture::SetUp();
        ASSERT_TRUE(RunUntil([] { return GcIsAuthConnected(); }));
    }

    void StopLiveSession() {
        clitest::CliFixture::TearDown();
        clitest::g_fullSession = false;
        GcResetForTest();
        ParamSetFlag(PARAM_OLDAUTH, 0);
        ParamResetForTest();
        PrSetServices(nullptr);
        auth.Stop();
        archive.Close();
    }

    LocalAuthServer auth;
    GcTestArchive archive;
};
