#pragma once

// What the server checks against `openssl s_server` share: one test PKI made once for the suite,
// and a test that skips where the engines are not built or the openssl program is missing.

#include "app/core/RealEngines.h"
#include "engine/peers/Peers.h"
#include "protocol/EngineKind.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace vantrel::app::testing {

// A suite of such checks over the fixture `Base`, run once for each engine.
template <class Base>
class ServerPeerSuite : public Base, public ::testing::WithParamInterface<protocol::EngineKind>
{
protected:
    static void SetUpTestSuite()
    {
        ::signal(SIGPIPE, SIG_IGN);
        if (engine::test::haveProgram("openssl"))
            pki = new engine::test::TestPKI();
    }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }

    void SetUp() override
    {
        Base::SetUp();
        if (const std::string missing = missingEngines(); !missing.empty())
            GTEST_SKIP() << missing;
        if (!pki)
            GTEST_SKIP() << "the openssl program is not installed";
        ASSERT_TRUE(pki->ok()) << pki->failure();
    }

    static inline engine::test::TestPKI* pki = nullptr;
};

} // namespace vantrel::app::testing
