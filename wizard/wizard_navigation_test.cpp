/*
 * Tests the navigation model only through its public calls. At drives a fresh model to a step by
 * pressing Next and following links as an operator would, and Bar renders the shown buttons as one
 * line. The tables cover the bar at each step, every button at every step, and the window requests
 * each move raises. Two walks check that Next waits for step one and a port, and that Finish is
 * withdrawn.
 */
#include "wizard/wizard_navigation.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Action = NavResult::Action;
using W = WizardNavigation;

// Drives a fresh model to `step` along the way an operator gets there.
WizardNavigation At(int step) {
    WizardNavigation nav;
    // Both flags are set before any step is shown, so they are stored and take effect when steps 1
    // and 4 appear; without them Next would be disabled there and At could not get past.
    nav.SetStepOneComplete(true);
    nav.SetPortChosen(true);
    auto next = [&] { EXPECT_EQ(nav.Press(NavButton::kNext).Done, Action::kStepShown); };
    switch (step) {
        case W::kWelcome:
            break;
        case W::kSmscStep:
            next();
            break;
        case W::kSearchStep:
            next();
            nav.Follow(NavLink::kFindSmsc);
            break;
        case W::kSmscNotesStep:
            next();
            nav.Follow(NavLink::kTellMore);
            break;
        case W::kPortStep:
            // Two presses go 0 to 1 to 4; the comma operator just runs both.
            next(), next();
            break;
        case W::kPortSettingsStep:
            next(), next();
            nav.Follow(NavLink::kAdvanced);
            break;
        default:  // 6, 7, 8 in turn
            // Three presses reach step 6 (0, 1, 4, 6), and the loop adds one press per step beyond
            // 6, so step 7 needs one more and step 8 two.
            next(), next(), next();
            for (int s = W::kMailStep; s < step; ++s) {
                next();
            }
            break;
    }
    // Checks that each route lands where asked, so a broken route fails here before the test's own
    // checks.
    EXPECT_EQ(nav.Step(), step);
    return nav;
}

// The navigation bar as one line: "Cancel:&Cancel Back:< &Back Next:&Next >" with "-" for a disabled
// button; hidden buttons (and Next under Finish) are left out.
std::string Bar(const WizardNavigation& nav) {
    std::string bar;
    const struct {
        NavButton button;
        const char* name;
    } buttons[] = {{NavButton::kHelp, "Help"},
                   {NavButton::kCancel, "Cancel"},
                   {NavButton::kBack, "Back"},
                   {NavButton::kNext, "Next"},
                   {NavButton::kFinish, "Finish"}};
    for (const auto& b : buttons) {
        const NavButtonState& state = nav.Button(b.button);
        // Next is skipped while Finish is visible, matching Press, which ignores Next there.
        if (!state.Visible || (b.button == NavButton::kNext && !nav.NextShown())) {
            continue;
        }
        // A disabled button gets "-" before its caption, e.g. "Back:-< &Back" at step 0.
        bar +=
            std::string(bar.empty() ? "" : " ") + b.name + ":" + (state.Enabled ? "" : "-") + state.Caption;
    }
    return bar;
}

}  // namespace

// At step 0 Back is shown but disabled, and steps 2 and 3 show only Next as "&Close". Step 5 hides
// Cancel, renames Back to "&Close" and Next to "&Apply", and at step 8 Finish takes Next's place.
TEST(WizardNavigationTest, EachStepShowsItsButtons) {
    const struct {
        int step;
        const char* bar;
    } cases[] = {
        {W::kWelcome, "Cancel:&Cancel Back:-< &Back Next:&Next >"},
        {W::kSmscStep, "Cancel:&Cancel Back:< &Back Next:&Next >"},
        {W::kSearchStep, "Next:&Close"},
        {W::kSmscNotesStep, "Next:&Close"},
        {W::kPortStep, "Cancel:&Cancel Back:< &Back Next:&Next >"},
        {W::kPortSettingsStep, "Back:&Close Next:&Apply"},
        {W::kMailStep, "Cancel:&Cancel Back:< &Back Next:&Next >"},
        {W::kAutoTestStep, "Cancel:&Cancel Back:< &Back Next:&Next >"},
        {W::kSummaryStep, "Cancel:&Cancel Back:< &Back Finish:&Finish"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bar(At(c.step)), c.bar) << "step " << c.step;
    }
}

// Each row starts a fresh model at a step and presses one button. It then checks the action and
// the resulting step, both in the returned result and in the model; a press that does nothing
// keeps the step.
TEST(WizardNavigationTest, EveryButtonAtEveryStep) {
    const struct {
        int step;
        NavButton button;
        Action done;
        int after;
    } cases[] = {
        {0, NavButton::kNext, Action::kStepShown, 1},
        {0, NavButton::kBack, Action::kNone, 0},  // disabled
        {0, NavButton::kCancel, Action::kAskCancel, 0},
        {0, NavButton::kFinish, Action::kNone, 0},  // hidden
        {0, NavButton::kHelp, Action::kNone, 0},    // hidden
        {1, NavButton::kNext, Action::kStepShown, 4},
        {1, NavButton::kBack, Action::kStepShown, 0},
        {1, NavButton::kCancel, Action::kAskCancel, 1},
        {1, NavButton::kFinish, Action::kNone, 1},
        {1, NavButton::kHelp, Action::kNone, 1},
        {2, NavButton::kNext, Action::kStepShown, 1},
        {2, NavButton::kBack, Action::kNone, 2},    // hidden
        {2, NavButton::kCancel, Action::kNone, 2},  // hidden
        {2, NavButton::kFinish, Action::kNone, 2},
        {2, NavButton::kHelp, Action::kNone, 2},
        {3, NavButton::kNext, Action::kStepShown, 1},
        {3, NavButton::kBack, Action::kNone, 3},
        {3, NavButton::kCancel, Action::kNone, 3},
        {3, NavButton::kFinish, Action::kNone, 3},
        {3, NavButton::kHelp, Action::kNone, 3},
        {4, NavButton::kNext, Action::kStepShown, 6},  // the port settings are a side trip
        {4, NavButton::kBack, Action::kStepShown, 1},
        {4, NavButton::kCancel, Action::kAskCancel, 4},
        {4, NavButton::kFinish, Action::kNone, 4},
        {4, NavButton::kHelp, Action::kNone, 4},
        {5, NavButton::kNext, Action::kStepShown, 4},
        {5, NavButton::kBack, Action::kStepShown, 4},
        {5, NavButton::kCancel, Action::kNone, 5},  // hidden
        {5, NavButton::kFinish, Action::kNone, 5},
        {5, NavButton::kHelp, Action::kNone, 5},
        {6, NavButton::kNext, Action::kStepShown, 7},
        {6, NavButton::kBack, Action::kStepShown, 4},
        {6, NavButton::kCancel, Action::kAskCancel, 6},
        {6, NavButton::kFinish, Action::kNone, 6},
        {6, NavButton::kHelp, Action::kNone, 6},
        {7, NavButton::kNext, Action::kStepShown, 8},
        {7, NavButton::kBack, Action::kStepShown, 6},
        {7, NavButton::kCancel, Action::kAskCancel, 7},
        {7, NavButton::kFinish, Action::kNone, 7},
        {7, NavButton::kHelp, Action::kNone, 7},
        {8, NavButton::kNext, Action::kNone, 8},  // under Finish, and disabled
        {8, NavButton::kBack, Action::kStepShown, 7},
        {8, NavButton::kCancel, Action::kAskCancel, 8},
        {8, NavButton::kFinish, Action::kFinish, 8},
        {8, NavButton::kHelp, Action::kNone, 8},
    };
    for (const auto& c : cases) {
        WizardNavigation nav = At(c.step);
        const NavResult result = nav.Press(c.button);
        EXPECT_EQ(result.Done, c.done) << "step " << c.step << " button " << static_cast<int>(c.button);
        EXPECT_EQ(nav.Step(), c.after) << "step " << c.step << " button " << static_cast<int>(c.button);
        EXPECT_EQ(result.Step, c.after) << "step " << c.step << " button " << static_cast<int>(c.button);
    }
}

// After one move, checks the bar and which window requests are raised. In this table only
// Follow(kFindSmsc) asks to fill the lists, and leaving step 5 either way leaves Back reading
// "<&Back" without the space.
TEST(WizardNavigationTest, ButtonsAfterEachMoveAndWhatTheWindowMustDo) {
    const struct {
        const char* name;
        int step;
        std::function<NavResult(WizardNavigation&)> move;
        const char* bar;
        bool takeCountry, save, restore, fill;
    } cases[] = {
        {"Next at 1 takes the country code", 1, [](W& n) { return n.Press(NavButton::kNext); },
         "Cancel:&Cancel Back:< &Back Next:&Next >", true, false, false, false},
        {"Find SMSC opens the search", 1, [](W& n) { return n.Follow(NavLink::kFindSmsc); }, "Next:&Close",
         false, false, false, true},
        {"Tell Me More", 1, [](W& n) { return n.Follow(NavLink::kTellMore); }, "Next:&Close", false, false,
         false, false},
        {"Close the search", 2, [](W& n) { return n.Press(NavButton::kNext); },
         "Cancel:&Cancel Back:< &Back Next:&Next >", false, false, false, false},
        {"Advanced saves the settings", 4, [](W& n) { return n.Follow(NavLink::kAdvanced); },
         "Back:&Close Next:&Apply", false, true, false, false},
        {"Apply keeps them", 5, [](W& n) { return n.Press(NavButton::kNext); },
         "Cancel:&Cancel Back:<&Back Next:&Next >", false, false, false, false},
        {"Close puts them back", 5, [](W& n) { return n.Press(NavButton::kBack); },
         "Cancel:&Cancel Back:<&Back Next:&Next >", false, false, true, false},
        {"Back from the summary hides Finish", 8, [](W& n) { return n.Press(NavButton::kBack); },
         "Cancel:&Cancel Back:< &Back Next:&Next >", false, false, false, false},
        {"links of other steps do nothing", 6, [](W& n) { return n.Follow(NavLink::kAdvanced); },
         "Cancel:&Cancel Back:< &Back Next:&Next >", false, false, false, false},
    };
    for (const auto& c : cases) {
        WizardNavigation nav = At(c.step);
        const NavResult result = c.move(nav);
        EXPECT_EQ(Bar(nav), c.bar) << c.name;
        EXPECT_EQ(result.TakeCountryCode, c.takeCountry) << c.name;
        EXPECT_EQ(result.SavePortSettings, c.save) << c.name;
        EXPECT_EQ(result.RestorePortSettings, c.restore) << c.name;
        EXPECT_EQ(result.FillSmscLists, c.fill) << c.name;
    }
}

// Changes the flags while steps 1 and 4 are shown, so the immediate updates of SetStepOneComplete
// and SetPortChosen are exercised rather than the stored values.
TEST(WizardNavigationTest, NextWaitsForStepOneAndForAPort) {
    WizardNavigation nav;
    // Step one starts incomplete, so Next is disabled on arriving at step 1.
    nav.Press(NavButton::kNext);
    EXPECT_FALSE(nav.Button(NavButton::kNext).Enabled);
    nav.SetStepOneComplete(true);
    EXPECT_TRUE(nav.Button(NavButton::kNext).Enabled);
    nav.SetStepOneComplete(false);  // a box emptied again
    // The disabled Next ignores the press, and the model stays at step 1.
    EXPECT_EQ(nav.Press(NavButton::kNext).Done, Action::kNone);
    nav.SetStepOneComplete(true);
    nav.Press(NavButton::kNext);
    ASSERT_EQ(nav.Step(), W::kPortStep);
    // No port is chosen yet and ports count as available by default, so Next waits at step 4.
    EXPECT_FALSE(nav.Button(NavButton::kNext).Enabled);
    nav.SetPortChosen(true);
    EXPECT_EQ(nav.Press(NavButton::kNext).Step, W::kMailStep);
}

TEST(WizardNavigationTest, FinishIsOfferedOnlyOnTheSummary) {
    WizardNavigation nav = At(W::kSummaryStep);
    EXPECT_TRUE(nav.FinishFlag());
    // Three Backs go 8 to 7 to 6 to 4. Back from 8 hid Finish, and reaching step 4 clears the
    // flag, so pressing Finish then does nothing.
    nav.Press(NavButton::kBack);
    nav.Press(NavButton::kBack);
    nav.Press(NavButton::kBack);
    ASSERT_EQ(nav.Step(), W::kPortStep);
    EXPECT_FALSE(nav.FinishFlag());
    EXPECT_FALSE(nav.Button(NavButton::kFinish).Visible);
    EXPECT_EQ(nav.Press(NavButton::kFinish).Done, Action::kNone);
}
