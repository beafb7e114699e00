#pragma once

// A tool test run over both engines, with material (files made by openssl, peers started on
// loopback) made once before the suite's first test and dropped after its last.

#include "app/core/RealEngines.h"

#include <gtest/gtest.h>

namespace vantrel::app::testing {

// Material has a `bool ok` (whether it was made) and a `static constexpr const char* needs` (what
// making it takes, said when it could not be made).
template <class Material> class EngineSuite : public ::testing::TestWithParam<protocol::EngineKind>
{
protected:
    static void SetUpTestSuite() { material = new Material(); }
    static void TearDownTestSuite()
    {
        delete material;
        material = nullptr;
    }

    // Skips the test when an engine is not built or the material could not be made; a derived
    // SetUp calls it first and returns when IsSkipped().
    void SetUp() override
    {
        if (const std::string missing = missingEngines(); !missing.empty())
            GTEST_SKIP() << missing;
        if (!material->ok)
            GTEST_SKIP() << Material::needs;
    }

    static inline Material* material = nullptr;
};

} // namespace vantrel::app::testing
