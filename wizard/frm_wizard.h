// frm_wizard.h: the configuration wizard's one window: nine steps stacked in one place, the
// navigation bar below them, driven by WizardNavigation.
#pragma once
#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "wizard/config_writer.h"
#include "wizard/port_settings.h"
#include "wizard/wizard_navigation.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

// The message boxes the window shows; tests answer them without a screen.
class WizardPrompts {
public:
    virtual ~WizardPrompts() = default;
    // A question with Yes and No; true for Yes.
    virtual bool Ask(QWidget* parent, const QString& title, const QString& text) = 0;
    // A message with the information icon.
    virtual void Inform(QWidget* parent, const QString& title, const QString& text) = 0;
};

// What the window reaches outside itself.
struct WizardEnvironment {
    std::string SmscIniPath;                              // "smsc.ini" in the program's folder
    std::function<std::vector<std::string>()> ListPorts;  // the port list
    // The COM name a chosen port is stored under ("COM7" for "ttyUSB0"); "" when it has none. Unset:
    // the label as it is.
    std::function<std::string(const std::string& label)> MapPort;
    std::function<std::unique_ptr<ConfigWriter>()> CreateWriter;  // the configuration component
    WizardPrompts* Prompts = nullptr;                             // message boxes; none: QMessageBox

    // The program's own: smsc.ini beside the program, the machine's ports, the registry component.
    static WizardEnvironment ForThisProgram();
};

// Created by main() on the GUI thread and owned there; owns its controls. Borrows the prompts.
class frmWizard : public QDialog {
    Q_OBJECT
public:
    static constexpr int kExitApplied = 0;     // the configuration was stored
    static constexpr int kExitNotApplied = 1;  // cancelled, refused or not stored

    explicit frmWizard(WizardEnvironment environment, QWidget* parent = nullptr);
    ~frmWizard() override;

    // The program's exit code once the window has closed: 0 only after a stored configuration.
    int ExitCode() const { return m_nExitCode; }
    const WizardNavigation& Navigation() const { return m_Nav; }

    // Presses a navigation button as a click does (nothing when it is hidden or disabled).
    void Press(NavButton button);
    QPushButton* NavButtonWidget(NavButton button) const;

public slots:
    void reject() override;  // Escape: the Cancel button's question

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildWindow();
    QFrame* NewStep(int step, const QString& header, const QString& name);
    void BuildWelcome();
    void BuildSmscStep();
    void BuildSearchStep();
    void BuildNotesStep();
    void BuildPortStep();
    void BuildPortSettingsStep();
    void BuildMailStep();
    void BuildAutoTestStep();
    void BuildSummaryStep();

    void Apply(const NavResult& result);
    void SyncNavBar();
    void FocusStep(int step);
    void OnStepOneChanged();
    void OnSmscChanged();
    void OnPortChosen();
    void FillSmscLists();
    void OnSearch();
    void OnAddDomain();
    void OnRemoveDomain();
    PortSettings CurrentPortSettings() const;
    void SetPortSettings(const PortSettings& settings);
    void AskCancel();
    void OnFinish();

    WizardEnvironment m_Env;
    std::unique_ptr<WizardPrompts> m_OwnPrompts;
    WizardNavigation m_Nav;
    PortSettings m_SavedPort;
    int m_nExitCode = kExitNotApplied;
    bool m_bClosing = false;

    QStackedWidget* m_pSteps = nullptr;
    std::array<QFrame*, WizardNavigation::kStepCount> fraStep{};
    std::array<QPushButton*, 5> cmdNav{};
    QLineEdit* txtcountrycode = nullptr;
    QLineEdit* txtsmsc = nullptr;
    QLineEdit* txtsmschar = nullptr;
    QComboBox* cmbcity = nullptr;
    QComboBox* cmbmsp = nullptr;
    QLineEdit* txtsmscnumber = nullptr;
    QComboBox* cmbcom = nullptr;
    QComboBox* cmbbits = nullptr;
    QComboBox* cmbdatabits = nullptr;
    QComboBox* cmbparity = nullptr;
    QComboBox* cmbstopbits = nullptr;
    QComboBox* cmbflcontrol = nullptr;
    QLineEdit* txtsmtp = nullptr;
    QLineEdit* txtmail = nullptr;
    QListWidget* lstmail = nullptr;
    QLineEdit* txtmobilenumber = nullptr;
    QLabel* lbl_stepfin_ccode = nullptr;
    QLabel* lbl_stepfin_com = nullptr;
    QLabel* lbl_stepfin_smsc = nullptr;
};
