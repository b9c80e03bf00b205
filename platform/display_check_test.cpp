/*
 * Checks HasDisplay against unset, empty and set values of the three variables, through a helper
 * that saves the process environment first and restores it afterwards, so the result never depends
 * on the machine's own display.
 */
#include "platform/display_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets the three variables for one test and puts back what was there.
class DisplayVariables {
public:
    // Records for each name whether it was set at all, so the destructor can tell an unset
    // variable from one set to an empty string.
    DisplayVariables() {
        for (int i = 0; i < 3; ++i) {
            const char* value = std::getenv(kNames[i]);
            m_Had[i] = value != nullptr;
            m_Old[i] = value != nullptr ? value : "";
        }
    }
    ~DisplayVariables() {
        for (int i = 0; i < 3; ++i) {
            // A variable that was unset before the test is unset again rather than left empty.
            m_Had[i] ? ::setenv(kNames[i], m_Old[i].c_str(), 1) : ::unsetenv(kNames[i]);
        }
    }
    void Set(const char* display, const char* wayland, const char* platform) {
        const char* values[] = {display, wayland, platform};
        for (int i = 0; i < 3; ++i) {
            // nullptr unsets the variable while an empty string sets it empty, two cases
            // HasDisplay must both treat as unset.
            values[i] != nullptr ? ::setenv(kNames[i], values[i], 1) : ::unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    bool m_Had[3] = {};
    std::string m_Old[3];
};

TEST(DisplayCheckTest, AnyOfTheThreeVariablesNamesADisplayAndEmptyOnesDoNot) {
    DisplayVariables variables;
    const struct {
        const char* display;
        const char* wayland;
        const char* platform;
        bool has;
    } cases[] = {
        {nullptr, nullptr, nullptr, false},    {"", "", "", false},
        {":0", nullptr, nullptr, true},        {nullptr, "wayland-0", nullptr, true},
        {nullptr, nullptr, "offscreen", true},
    };
    for (const auto& c : cases) {
        variables.Set(c.display, c.wayland, c.platform);
        EXPECT_EQ(HasDisplay(), c.has)
            << (c.display ? c.display : "-") << " " << (c.wayland ? c.wayland : "-") << " "
            << (c.platform ? c.platform : "-");
    }
}

}  // namespace
