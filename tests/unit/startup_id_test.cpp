// The launcher's variables are read once and taken out of the environment, so that no program
// started from ours claims the launch, and a backend asking later still gets them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "startup_id.h"

namespace {

// The environment a child started now is given, as `env` prints it, a line each, after a newline.
std::string ChildEnvironment() {
    std::string text = "\n";
    FILE* child = popen("env", "r");
    if (!child) return text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;) text.append(buffer, got);
    pclose(child);
    return text;
}

// One test, since the first call in the process is the one that reads.
TEST(StartupTokensTest, ReadOnceAndRemovedFromTheEnvironment) {
    setenv("DESKTOP_STARTUP_ID", "launcher-1_TIME42", 1);
    setenv("XDG_ACTIVATION_TOKEN", "kwin-7", 1);
    ASSERT_NE(ChildEnvironment().find("\nDESKTOP_STARTUP_ID=launcher-1_TIME42\n"), std::string::npos) << "the child sees no environment";

    const StartupTokens& tokens = TakeStartupTokens();
    EXPECT_EQ(tokens.startupId, "launcher-1_TIME42");
    EXPECT_EQ(tokens.activationToken, "kwin-7");
    EXPECT_EQ(std::getenv("DESKTOP_STARTUP_ID"), nullptr);
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    const std::string child = ChildEnvironment();
    EXPECT_EQ(child.find("DESKTOP_STARTUP_ID="), std::string::npos) << child;
    EXPECT_EQ(child.find("XDG_ACTIVATION_TOKEN="), std::string::npos) << child;

    // A later call (X11 after a Wayland display that failed) gets what the first one read.
    const StartupTokens& again = TakeStartupTokens();
    EXPECT_EQ(again.startupId, "launcher-1_TIME42");
    EXPECT_EQ(again.activationToken, "kwin-7");
}

}  // namespace
