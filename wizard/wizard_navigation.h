// wizard_navigation.h: the wizard's steps and its navigation bar as a plain state machine.
//
// Nine steps: 0 welcome, 1 country code / message centre / message size, 2 message-centre search and
// 3 message-centre notes (side trips from step 1, closed with Next), 4 port, 5 port settings (a side
// trip from step 4, closed with Back or applied with Next), 6 mail server and domains, 7 auto test,
// 8 summary. The buttons are renamed and shown or hidden as the steps change; Next and Finish share
// one place, Finish on top. A press on a hidden or disabled button does nothing.
#pragma once
#include <array>
#include <string>

enum class NavButton { kHelp, kCancel, kBack, kNext, kFinish };
enum class NavLink { kFindSmsc, kTellMore, kAdvanced };

struct NavButtonState {
    bool Visible = true;
    bool Enabled = true;
    std::string Caption;
};

// What a press asks of the window besides showing `Step`.
struct NavResult {
    enum class Action { kNone, kStepShown, kAskCancel, kFinish };
    Action Done = Action::kNone;
    int Step = 0;                      // the step shown afterwards
    bool TakeCountryCode = false;      // Next at step 1: the summary takes the country code
    bool SavePortSettings = false;     // port settings step opened: remember the five settings
    bool RestorePortSettings = false;  // port settings closed: put the remembered ones back
    bool FillSmscLists = false;        // search step shown: fill the provider and city lists
};

// Owned by the wizard window, used on its thread only.
class WizardNavigation {
public:
    static constexpr int kStepCount = 9;
    static constexpr int kWelcome = 0;
    static constexpr int kSmscStep = 1;
    static constexpr int kSearchStep = 2;
    static constexpr int kSmscNotesStep = 3;
    static constexpr int kPortStep = 4;
    static constexpr int kPortSettingsStep = 5;
    static constexpr int kMailStep = 6;
    static constexpr int kAutoTestStep = 7;
    static constexpr int kSummaryStep = 8;

    // The window as loaded: step 0 shown, Help hidden.
    WizardNavigation();

    int Step() const { return m_nStep; }
    const NavButtonState& Button(NavButton button) const;
    // Next shows only where Finish does not cover it.
    bool NextShown() const { return !Button(NavButton::kFinish).Visible; }
    bool FinishFlag() const { return m_bFinish; }

    NavResult Press(NavButton button);
    // A link of the current step: 1 finds or explains the message centre, 4 opens the port settings.
    NavResult Follow(NavLink link);

    // Whether the country code, message-centre number and message size are all usable; at step 1 this
    // enables or disables Next at once.
    void SetStepOneComplete(bool complete);
    // Whether a port is chosen; at step 4 a chosen port enables Next.
    void SetPortChosen(bool chosen);
    // Whether the machine offers any port; without one, step 4 lets the wizard go on without a modem.
    void SetPortsAvailable(bool available);
    // The search found a number: Next (which closes the search step) stays usable.
    void SearchFound();

private:
    NavResult ShowStep(int step);
    void UpdateNavButtons(int step);
    NavButtonState& State(NavButton button);

    int m_nStep = 0;
    bool m_bFinish = false;
    bool m_bStepOneComplete = false;
    bool m_bPortChosen = false;
    bool m_bPortsAvailable = true;
    std::array<NavButtonState, 5> m_Buttons;
};
