#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "support/WindowSystem.h"

namespace
{
/** JUCE's parameter tree and components need a message manager for the whole run, and
    the tests that put a window on the (virtual) screen an X connection that survives it. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        TestWindowSystem::prepareDisplayConnection();
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
