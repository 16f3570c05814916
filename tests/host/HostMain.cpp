#include <gtest/gtest.h>

#include "PluginHost.h"

namespace
{
/** The host's message manager (and the X11 setup before it) for the whole run. */
class HostEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { environment = std::make_unique<PluginHost::Environment>(); }
    void TearDown() override { environment.reset(); }

private:
    std::unique_ptr<PluginHost::Environment> environment;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new HostEnvironment());
    return RUN_ALL_TESTS();
}
