/*
 * Runs the wizard's steps and navigation bar as a state machine. Press and Follow choose the next
 * step from the current one and call ShowStep, which renames, shows or hides buttons for that
 * step. ShowStep then calls UpdateNavButtons to set Back, Next and Finish enabled and to record
 * the step. The flags from the Set calls are stored for when their step is shown and applied at
 * once if it already is. Each move returns a NavResult naming the step shown and any work the
 * window must do.
 */
#include "wizard/wizard_navigation.h"

namespace {

constexpr const char* kCancelCaption = "&Cancel";
constexpr const char* kNextCaption = "&Next >";
constexpr const char* kCloseCaption = "&Close";
constexpr const char* kApplyCaption = "&Apply";
// Coming back from the port settings the Back button reads without the space.
constexpr const char* kBackAgainCaption = "<&Back";

}  // namespace

WizardNavigation::WizardNavigation() {
    // Help starts hidden and no code here shows it. The ShowStep(kWelcome) call below replaces
    // Cancel's caption with "&Cancel", hides Finish, enables Next and disables Back.
    State(NavButton::kHelp) = {false, true, "Help"};
    State(NavButton::kCancel) = {true, true, "Cancel"};
    State(NavButton::kBack) = {true, false, "< &Back"};
    State(NavButton::kNext) = {true, false, kNextCaption};
    State(NavButton::kFinish) = {true, true, "&Finish"};
    ShowStep(kWelcome);
}

const NavButtonState& WizardNavigation::Button(NavButton button) const {
    return m_Buttons[static_cast<size_t>(button)];
}

NavButtonState& WizardNavigation::State(NavButton button) {
    return m_Buttons[static_cast<size_t>(button)];
}

// Only visibility, captions, the Finish flag and the fill request change here; enabled states are
// all left to UpdateNavButtons. Steps 6 and 7 fall to default and keep whatever the previous move
// left.
NavResult WizardNavigation::ShowStep(int step) {
    NavResult result;
    switch (step) {
        case kWelcome:
            State(NavButton::kFinish).Visible = false;
            State(NavButton::kCancel).Caption = kCancelCaption;
            break;
        case kSmscStep:
            State(NavButton::kCancel).Visible = true;
            State(NavButton::kBack).Visible = true;
            State(NavButton::kNext).Caption = kNextCaption;
            break;
        case kSearchStep:
            State(NavButton::kCancel).Visible = false;
            State(NavButton::kBack).Visible = false;
            State(NavButton::kNext).Caption = kCloseCaption;
            result.FillSmscLists = true;
            break;
        case kSmscNotesStep:
            State(NavButton::kCancel).Visible = false;
            State(NavButton::kBack).Visible = false;
            State(NavButton::kNext).Caption = kCloseCaption;
            break;
        case kPortStep:
            // Reaching the port step withdraws Finish, because UpdateNavButtons below then
            // disables it.
            m_bFinish = false;
            break;
        case kPortSettingsStep:
            State(NavButton::kCancel).Visible = false;
            State(NavButton::kBack).Caption = kCloseCaption;
            State(NavButton::kNext).Caption = kApplyCaption;
            break;
        case kSummaryStep:
            State(NavButton::kFinish).Visible = true;
            m_bFinish = true;
            break;
        default:
            break;
    }
    UpdateNavButtons(step);
    result.Done = NavResult::Action::kStepShown;
    result.Step = step;
    return result;
}

// Back keeps its previous enabled state at steps 2, 4, 6 and 7, since only Next is set for them.
void WizardNavigation::UpdateNavButtons(int step) {
    NavButtonState& back = State(NavButton::kBack);
    NavButtonState& next = State(NavButton::kNext);
    switch (step) {
        case kWelcome:
            back.Enabled = false;
            next.Enabled = true;
            break;
        case kSmscStep:
            back.Enabled = true;
            next.Enabled = m_bStepOneComplete;
            break;
        case kSearchStep:
        case kMailStep:
        case kAutoTestStep:
            next.Enabled = true;
            break;
        case kPortStep:
            // Next at the port step needs a chosen port, unless the machine offers none, in which
            // case the wizard may go on without one.
            next.Enabled = m_bPortChosen || !m_bPortsAvailable;
            break;
        case kSummaryStep:
            next.Enabled = false;
            back.Enabled = true;
            break;
        default:
            back.Enabled = true;
            next.Enabled = true;
            break;
    }
    m_nStep = step;
    // Finish is enabled only while m_bFinish holds, that is from reaching the summary until the
    // port step is shown again.
    State(NavButton::kFinish).Enabled = m_bFinish;
}

NavResult WizardNavigation::Press(NavButton button) {
    const NavButtonState& state = Button(button);
    // At the summary Finish is visible and covers Next, so Next does nothing there even though it
    // is enabled.
    const bool covered = button == NavButton::kNext && !NextShown();
    // A hidden, disabled or covered button returns kNone and leaves the step and the buttons as
    // they are.
    if (!state.Visible || !state.Enabled || covered) {
        return {NavResult::Action::kNone, m_nStep};
    }
    NavResult result;
    switch (button) {
        case NavButton::kHelp:
            return {NavResult::Action::kNone, m_nStep};
        case NavButton::kCancel:
            return {NavResult::Action::kAskCancel, m_nStep};
        case NavButton::kFinish:
            return {NavResult::Action::kFinish, m_nStep};
        case NavButton::kNext:
            switch (m_nStep) {
                case kWelcome:
                    return ShowStep(kSmscStep);
                case kSmscStep:
                    State(NavButton::kNext).Enabled = false;
                    result = ShowStep(kPortStep);
                    // Asks the window to copy the country code into the summary when leaving step
                    // 1.
                    result.TakeCountryCode = true;
                    return result;
                case kSearchStep:
                case kSmscNotesStep:
                    return ShowStep(kSmscStep);
                case kPortStep:
                    // Next from the port step skips the port-settings side trip and goes to step
                    // 6.
                    return ShowStep(kMailStep);
                case kPortSettingsStep:
                    // Apply keeps the edited settings: Cancel is shown again, Back and Next get
                    // their normal captions, and no restore is requested.
                    State(NavButton::kCancel).Visible = true;
                    State(NavButton::kBack).Visible = true;
                    State(NavButton::kBack).Caption = kBackAgainCaption;
                    State(NavButton::kNext).Caption = kNextCaption;
                    return ShowStep(kPortStep);
                case kMailStep:
                    return ShowStep(kAutoTestStep);
                case kAutoTestStep:
                    State(NavButton::kNext).Enabled = false;
                    return ShowStep(kSummaryStep);
                default:
                    return {NavResult::Action::kNone, m_nStep};
            }
        case NavButton::kBack:
            switch (m_nStep) {
                case kPortStep:
                    return ShowStep(kSmscStep);
                case kPortSettingsStep:
                    State(NavButton::kCancel).Visible = true;
                    State(NavButton::kBack).Caption = kBackAgainCaption;
                    State(NavButton::kNext).Caption = kNextCaption;
                    result = ShowStep(kPortStep);
                    // Close discards the edits, so the window must put back the settings
                    // remembered when Advanced opened the step.
                    result.RestorePortSettings = true;
                    return result;
                case kMailStep:
                    State(NavButton::kFinish).Visible = false;
                    return ShowStep(kPortStep);
                case kSummaryStep:
                    State(NavButton::kFinish).Visible = false;
                    return ShowStep(kAutoTestStep);
                default:
                    // Only steps 1 and 7 reach this, since Back is hidden at 2 and 3 and disabled
                    // at 0; 1 goes to 0 and 7 to 6.
                    return m_nStep > 0 ? ShowStep(m_nStep - 1) : NavResult{NavResult::Action::kNone, m_nStep};
            }
    }
    return {NavResult::Action::kNone, m_nStep};
}

NavResult WizardNavigation::Follow(NavLink link) {
    switch (link) {
        case NavLink::kFindSmsc:
            return m_nStep == kSmscStep ? ShowStep(kSearchStep)
                                        : NavResult{NavResult::Action::kNone, m_nStep};
        case NavLink::kTellMore:
            return m_nStep == kSmscStep ? ShowStep(kSmscNotesStep)
                                        : NavResult{NavResult::Action::kNone, m_nStep};
        case NavLink::kAdvanced:
            if (m_nStep != kPortStep) {
                return {NavResult::Action::kNone, m_nStep};
            }
            NavResult result = ShowStep(kPortSettingsStep);
            // The window must remember the five port settings now, so that Close can restore them.
            result.SavePortSettings = true;
            return result;
    }
    return {NavResult::Action::kNone, m_nStep};
}

void WizardNavigation::SetStepOneComplete(bool complete) {
    m_bStepOneComplete = complete;
    if (m_nStep == kSmscStep) {
        State(NavButton::kNext).Enabled = complete;
    }
}

void WizardNavigation::SetPortsAvailable(bool available) {
    m_bPortsAvailable = available;
    if (m_nStep == kPortStep) {
        State(NavButton::kNext).Enabled = m_bPortChosen || !m_bPortsAvailable;
    }
}

void WizardNavigation::SetPortChosen(bool chosen) {
    m_bPortChosen = chosen;
    // Only a choice enables Next at once; clearing it leaves Next as it is until the port step is
    // shown again.
    if (m_nStep == kPortStep && chosen) {
        State(NavButton::kNext).Enabled = true;
    }
}

void WizardNavigation::SearchFound() {
    if (m_nStep == kSearchStep) {
        State(NavButton::kNext).Enabled = true;
    }
}
