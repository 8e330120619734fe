// What a screen reader learns of the program through the platform's accessibility: on Windows,
// the window "Morvelin" and its push button "START", as Windows' own BUTTON tells them. Read
// through oleacc by a small Windows program of the tests' own, under the same wineserver.
#include <sys/wait.h>

#include <filesystem>
#include <regex>

#include "program_test.h"

namespace ui {
namespace {

class WindowsAccessibilityTest : public ProgramTest {
protected:
    void SetUp() override {
        if (!TestedProgram::Get().windows) GTEST_SKIP() << "reads Windows' accessibility (oleacc), which only the Windows program has";
        if (!std::filesystem::exists(MORVELIN_ACCESSIBLE_NAMES))
            GTEST_SKIP() << MORVELIN_ACCESSIBLE_NAMES << " is not built (it needs the mingw-w64 cross compiler; scripts/setup wine)";
        ProgramTest::SetUp();
    }

    // The reader's lines: "window NAME STATES" and "button NAME STATES".
    std::string Read() {
        Process reader({.argv = {MORVELIN_WINE_SH, MORVELIN_WINEPREFIX, "exec", MORVELIN_ACCESSIBLE_NAMES},
                        .env = display_->ProgramEnv(),
                        .outPath = *dir_ / "reader.out",
                        .errPath = *dir_ / "reader.err"});
        const auto status = reader.WaitExit(30s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "the reader: " << DescribeStatus(status) << ", it said: " << ReadFile(*dir_ / "reader.out") << ReadFile(*dir_ / "reader.err");
        std::string out = ReadFile(*dir_ / "reader.out");
        std::erase(out, '\r');
        return out;
    }
};

// Wine's oleacc answers a button's role and default action with stubs, so names and states are
// what can be read back here.
TEST_F(WindowsAccessibilityTest, NamesTheWindowAndItsStartButton) {
    const std::string out = Read();
    std::smatch window, button;
    ASSERT_TRUE(std::regex_search(out, window, std::regex("^window (.*) (\\S+)$", std::regex::multiline))) << out;
    EXPECT_EQ(window[1], "Morvelin");
    ASSERT_TRUE(std::regex_search(out, button, std::regex("^button (.*) (\\S+)$", std::regex::multiline))) << out;
    EXPECT_EQ(button[1], "START");
    // The window is active, so START has the focus and can take it; it is neither greyed out nor hidden.
    const std::string states = button[2];
    EXPECT_NE(states.find("focusable"), std::string::npos) << states;
    EXPECT_NE(states.find("focused"), std::string::npos) << states;
    EXPECT_EQ(states.find("unavailable"), std::string::npos) << states;
    EXPECT_EQ(states.find("invisible"), std::string::npos) << states;
}

}  // namespace
}  // namespace ui
