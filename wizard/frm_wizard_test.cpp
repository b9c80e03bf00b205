/*
 * Drives the wizard window without a display through gtest. The fixture gives each test a
 * WizardEnvironment with a temporary home holding a message-centre INI file, a fixed port list, a
 * registry writer and scripted prompts. Helpers find widgets by object name to type, click, choose
 * and read them. Each test walks the steps with the navigation buttons and checks step indices,
 * texts, accessible names, the prompts recorded in order, the exit code and the values read back
 * from the registry under kRoot. The single QApplication has to exist before any widget, which the
 * fixture constructor ensures, and step screenshots go to VANTRELL_SCREENSHOT_DIR.
 */
#include "wizard/frm_wizard.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "platform/registry_store.h"
#include "testing/support/instance_paths.h"
#include "testing/support/temp_home.h"
#include "wizard/port_list.h"

#ifndef VANTRELL_SCREENSHOT_DIR
#error "window tests need VANTRELL_SCREENSHOT_DIR"
#endif

namespace {

const QString kTitle = QStringLiteral("Vantrell Configuration Wizard");

// Builds the process's one QApplication on the first call and returns the same instance on every
// later call. It is never deleted, so it lives until the process exits and is shared by every
// test.
QApplication& GuiApplication() {
    static QApplication* app = [] {
        // Qt picks its platform plugin when QApplication is constructed, so the variable must be
        // set first; offscreen lets the windows be shown, grabbed and clicked without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they need static storage that
        // outlives it.
        static int argc = 1;
        static char name[] = "wizard_tests";
        static char* argv[] = {name, nullptr};
        auto* application = new QApplication(argc, argv);
        // Every cancel or finish closes a wizard; that must not count as the last window closing
        // and end the application that later tests still use.
        QApplication::setQuitOnLastWindowClosed(false);
        return application;
    }();
    return *app;
}

// Answers the window's message boxes from a script and records them as "title|text".
class ScriptedPrompts : public WizardPrompts {
public:
    // Returns m_bAnswerYes, which tests flip between prompts to answer one question no and the
    // next yes.
    bool Ask(QWidget*, const QString& title, const QString& text) override {
        m_Shown.push_back((title + "|" + text).toStdString());
        return m_bAnswerYes;
    }
    void Inform(QWidget*, const QString& title, const QString& text) override {
        m_Shown.push_back((title + "|" + text).toStdString());
    }
    // Every Ask and Inform in call order, so a test can compare the whole sequence of messages.
    std::vector<std::string> m_Shown;
    bool m_bAnswerYes = true;
};

class FrmWizardTest : public ::testing::Test {
protected:
    // Calls GuiApplication first so the QApplication exists before any widget. Tests that change
    // m_Env must do so before Open, because Open hands the wizard the environment as it is at that
    // moment.
    FrmWizardTest() {
        GuiApplication();
        // Pune appears under both providers with different numbers, so a search only finds the
        // expected number when it uses the chosen provider as well as the city.
        m_Env.SmscIniPath = m_Home.Write(
            "smsc.ini",
            "[ProviderA]\nPune=+919822000111\nDelhi=+919811000222\n[ProviderB]\nPune=+919890000333\n");
        // Ports that are not plain COM labels are included, so the list is shown as given rather
        // than filtered.
        m_Env.ListPorts = [] { return std::vector<std::string>{"COM1", "COM3", "COM12", "ttyUSB0"}; };
        m_Env.CreateWriter = [] { return CreateRegistryConfigWriter(); };
        m_Env.Prompts = &m_Prompts;
    }
    // Denials set by DenyAccessForTest are cleared so that one test's unwritable key does not
    // carry into the next test.
    ~FrmWizardTest() override { RegistryStore::ClearDeniedForTest(); }

    // processEvents lets the show events run, so the widgets are visible before Click checks them.
    std::unique_ptr<frmWizard> Open() {
        auto wizard = std::make_unique<frmWizard>(m_Env);
        wizard->show();
        QApplication::processEvents();
        return wizard;
    }
    template <typename T>
    static T* Find(frmWizard& wizard, const char* name) {
        T* child = wizard.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Replaces the text with key events rather than setText, so the edit's input rules and edit
    // handlers see typed text; that is how "9a1 " ends up as "91". Select all and Delete clear the
    // field first, so empty text leaves it empty.
    static void Type(frmWizard& wizard, const char* name, const QString& text) {
        QLineEdit* edit = Find<QLineEdit>(wizard, name);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    // Emits linkActivated directly, because the position of the link inside the label is not
    // known; the wizard reacts to the signal, not to the click.
    static void ClickLink(frmWizard& wizard, const char* name) {
        emit Find<QLabel>(wizard, name)->linkActivated(QStringLiteral("#"));
        QApplication::processEvents();
    }
    // Refuses to click a hidden or disabled button. The failure names the button's current text,
    // which changes by step (for example "&Close" or "&Apply"). The ASSERT only leaves this
    // helper, not the calling test.
    static void Click(frmWizard& wizard, NavButton button) {
        QPushButton* widget = wizard.NavButtonWidget(button);
        ASSERT_TRUE(widget->isVisible() && widget->isEnabled()) << widget->text().toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
        QApplication::processEvents();
    }
    static void ClickButton(frmWizard& wizard, const char* name) {
        QTest::mouseClick(Find<QPushButton>(wizard, name), Qt::LeftButton);
        QApplication::processEvents();
    }
    // findText matches the whole text exactly and case-sensitively, and setCurrentIndex raises the
    // same change signal that a user's choice would.
    static void Choose(frmWizard& wizard, const char* name, const QString& text) {
        QComboBox* box = Find<QComboBox>(wizard, name);
        const int index = box->findText(text);
        ASSERT_GE(index, 0) << name << " has no " << text.toStdString();
        box->setCurrentIndex(index);
        QApplication::processEvents();
    }
    // Tries a label, then a line edit, then a combo box's current text; only a missing combo box
    // is reported as a failure.
    static std::string Text(frmWizard& wizard, const char* name) {
        if (auto* label = wizard.findChild<QLabel*>(QString::fromLatin1(name))) {
            return label->text().toStdString();
        }
        if (auto* edit = wizard.findChild<QLineEdit*>(QString::fromLatin1(name))) {
            return edit->text().toStdString();
        }
        return Find<QComboBox>(wizard, name)->currentText().toStdString();
    }
    static void Shot(frmWizard& wizard, const std::string& name) {
        QDir().mkpath(QStringLiteral(VANTRELL_SCREENSHOT_DIR));
        const QString path =
            QStringLiteral(VANTRELL_SCREENSHOT_DIR) + "/" + QString::fromStdString(name) + ".png";
        EXPECT_TRUE(wizard.grab().save(path, "PNG")) << name;
    }
    // Yields "<missing>" when the read fails. DWORD values come back as decimal text, so a stored
    // port number 3 reads "3" and compares with string values.
    static std::string Value(const std::string& key, const std::string& name) {
        RegistryValue value;
        if (RegistryStore::ReadValue(kRoot + "\\" + key, name, value) != kRegistrySuccess) {
            return "<missing>";
        }
        return value.type == RegistryValueType::kDword ? std::to_string(value.number) : value.data;
    }
    // Steps 0 and 1 filled in: country code 91, the message centre from the search.
    void ToPortStep(frmWizard& wizard) {
        // The first Next leaves the welcome step for the message-centre and country step.
        Click(wizard, NavButton::kNext);
        Type(wizard, "txtcountrycode", QStringLiteral("91"));
        Type(wizard, "txtsmsc", QStringLiteral("+919822000111"));
        Click(wizard, NavButton::kNext);
        ASSERT_EQ(wizard.Navigation().Step(), WizardNavigation::kPortStep);
    }
    // From the port step with the defaults through to the summary, then Finish.
    static void FinishFromPortStep(frmWizard& wizard) {
        // From the port step, three Nexts pass the mail step and the auto-test step and reach the
        // summary.
        for (int step = 0; step < 3; ++step) {
            Click(wizard, NavButton::kNext);
        }
        ASSERT_EQ(wizard.Navigation().Step(), WizardNavigation::kSummaryStep);
        Click(wizard, NavButton::kFinish);
    }

    // Temporary home for the INI file and the fake device folders; each test gets a fresh one.
    TempHome m_Home;
    ScriptedPrompts m_Prompts;
    WizardEnvironment m_Env;
};

}  // namespace

TEST_F(FrmWizardTest, WalkThroughAllNineStepsStoresTheConfiguration) {
    std::unique_ptr<frmWizard> wizard = Open();
    EXPECT_EQ(wizard->windowTitle(), kTitle);
    Shot(*wizard, "step0-welcome");

    Click(*wizard, NavButton::kNext);
    Type(*wizard, "txtcountrycode", QStringLiteral("91"));
    // A country code alone is not enough: Next stays disabled while the message-centre field is
    // empty.
    EXPECT_FALSE(wizard->NavButtonWidget(NavButton::kNext)->isEnabled());
    Shot(*wizard, "step1-smsc-country");

    ClickLink(*wizard, "lblFindSMSC");
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kSearchStep);
    // Two providers are listed; the city list holds two entries, as many as ProviderA has.
    EXPECT_EQ(Find<QComboBox>(*wizard, "cmbmsp0")->count(), 2);
    EXPECT_EQ(Find<QComboBox>(*wizard, "cmbcity0")->count(), 2);
    Choose(*wizard, "cmbmsp0", QStringLiteral("ProviderB"));
    Choose(*wizard, "cmbcity0", QStringLiteral("Pune"));
    ClickButton(*wizard, "cmdsearch");
    // ProviderB's Pune entry, not ProviderA's +919822000111, so the lookup goes by provider and
    // city together.
    EXPECT_EQ(Text(*wizard, "txtsmscnumber"), "+919890000333");
    // The search result is also copied back into step 1's message-centre field.
    EXPECT_EQ(Text(*wizard, "txtsmsc"), "+919890000333");
    Shot(*wizard, "step2-smsc-search");
    // On the search step the Next button is relabelled and returns to step 1 instead of moving
    // forward.
    Click(*wizard, NavButton::kNext);  // "&Close"
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kSmscStep);
    EXPECT_TRUE(wizard->NavButtonWidget(NavButton::kNext)->isEnabled());

    ClickLink(*wizard, "lblTellMore");
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kSmscNotesStep);
    Shot(*wizard, "step3-smsc-requirement");
    // Next on the notes step returns to step 1; the following Next moves on to the port step.
    Click(*wizard, NavButton::kNext);

    Click(*wizard, NavButton::kNext);
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kPortStep);
    // No port is preselected, so Next stays disabled until the operator picks one.
    EXPECT_FALSE(wizard->NavButtonWidget(NavButton::kNext)->isEnabled());
    Choose(*wizard, "cmbcom0", QStringLiteral("COM3"));
    EXPECT_TRUE(wizard->NavButtonWidget(NavButton::kNext)->isEnabled());
    Shot(*wizard, "step4-com-port");

    ClickLink(*wizard, "lblAdvanced");
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kPortSettingsStep);
    Choose(*wizard, "cmbbits1", QStringLiteral("115200"));
    Choose(*wizard, "cmbstopbits", QStringLiteral("2"));
    Shot(*wizard, "step5-port-settings");
    // Apply keeps the advanced values and returns to the port step.
    Click(*wizard, NavButton::kNext);  // "&Apply"
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kPortStep);

    Click(*wizard, NavButton::kNext);
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kMailStep);
    // The blanks around the server name are stored trimmed, as the SmtpServer check below shows.
    Type(*wizard, "txtsmtp", QStringLiteral(" mail.example.org "));
    for (const QString& domain : {QStringLiteral("example.org"), QStringLiteral(" sms.example.org ")}) {
        Type(*wizard, "txtmail", domain);
        // Adding each domain from the same edit box appends it to the list; blanks around the
        // second name are trimmed when stored.
        ClickButton(*wizard, "cmdadd");
    }
    Shot(*wizard, "step6-smtp-domains");

    Click(*wizard, NavButton::kNext);
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kAutoTestStep);
    Shot(*wizard, "step7-auto-test");

    Click(*wizard, NavButton::kNext);
    ASSERT_EQ(wizard->Navigation().Step(), WizardNavigation::kSummaryStep);
    // The summary adds a "+" to the country code that was typed without one.
    EXPECT_EQ(Text(*wizard, "lbl_stepfin_ccode"), "+91");
    EXPECT_EQ(Text(*wizard, "lbl_stepfin_com"), "COM3");
    EXPECT_EQ(Text(*wizard, "lbl_stepfin_smsc"), "+919890000333");
    // A reader says each value shown, with what it is as the description.
    for (const auto& [name, value, what] : {std::tuple{"lbl_stepfin_ccode", "+91", "Country Code"},
                                            std::tuple{"lbl_stepfin_com", "COM3", "COM Port"},
                                            std::tuple{"lbl_stepfin_smsc", "+919890000333", "SMSC Number"}}) {
        // The accessibility interface must give the shown value as Name and the field's meaning as
        // Description.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(Find<QLabel>(*wizard, name));
        ASSERT_NE(read, nullptr) << name;
        EXPECT_EQ(read->text(QAccessible::Name).toStdString(), value) << name;
        EXPECT_EQ(read->text(QAccessible::Description).toStdString(), what) << name;
    }
    Shot(*wizard, "step8-summary");

    // Finish hides the window, reports success once and stores the values in the registry.
    Click(*wizard, NavButton::kFinish);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(wizard->ExitCode(), frmWizard::kExitApplied);
    EXPECT_EQ(
        m_Prompts.m_Shown,
        std::vector<std::string>{"Vantrell Configuration Succeeded.|Vantrell configuration setting has been "
                                 "successfully completed."});
    // COM3 is stored as the number 3, under both the feeder and the receiver modem keys.
    EXPECT_EQ(Value("Feeders\\GSMMODEM", "Port"), "3");
    // Port parameters joined by commas: the 115200 and stop bits 2 chosen on the advanced step,
    // with the default values for the remaining fields.
    EXPECT_EQ(Value("Feeders\\GSMMODEM", "Params"), "115200,8,N,2,H");
    // MsgSize is the size field's value, left untouched in this walk.
    EXPECT_EQ(Value("Feeders\\GSMMODEM", "MsgSize"), "160");
    EXPECT_EQ(Value("Receivers\\GSMMODEM", "Port"), "3");
    EXPECT_EQ(Value("System", "CountryCode"), "+91");
    EXPECT_EQ(Value("System", "SMSCNumber"), "+919890000333");
    EXPECT_EQ(Value("System", "SmtpServer"), "mail.example.org");
    // Domains are stored as numbered values, starting at 1, in list order.
    EXPECT_EQ(Value("Domains", "1"), "example.org");
    EXPECT_EQ(Value("Domains", "2"), "sms.example.org");
}

TEST_F(FrmWizardTest, CancelClosesOnlyWhenConfirmedAndNeverCountsAsDone) {
    // Both ways to cancel must behave alike, so each case repeats the same sequence on a fresh
    // wizard.
    const struct {
        const char* name;
        int key;  // Qt::Key_Escape or 0 for the Cancel button
    } cases[] = {{"Cancel button", 0}, {"Escape key", Qt::Key_Escape}};
    for (const auto& c : cases) {
        m_Prompts.m_Shown.clear();
        std::unique_ptr<frmWizard> wizard = Open();
        // Moves past the welcome step first, so cancelling interrupts an unfinished configuration.
        Click(*wizard, NavButton::kNext);
        auto cancel = [&] {
            if (c.key != 0) {
                QTest::keyClick(wizard.get(), static_cast<Qt::Key>(c.key));
            } else {
                Click(*wizard, NavButton::kCancel);
            }
            QApplication::processEvents();
        };
        // Answering no keeps the window open; answering yes then closes it.
        m_Prompts.m_bAnswerYes = false;
        cancel();
        EXPECT_TRUE(wizard->isVisible()) << c.name;
        m_Prompts.m_bAnswerYes = true;
        cancel();
        EXPECT_FALSE(wizard->isVisible()) << c.name;
        EXPECT_EQ(wizard->ExitCode(), frmWizard::kExitNotApplied) << c.name;
        const std::string question =
            "Vantrell Configuration Wizard|Vantrell configuration is not completed. Do you want to close the "
            "wizard?";
        // The same question is asked on both tries, once per cancel.
        EXPECT_EQ(m_Prompts.m_Shown, (std::vector<std::string>{question, question})) << c.name;
        // A cancelled wizard writes nothing, so the root key must not exist at all.
        EXPECT_EQ(RegistryStore::OpenKey(kRoot), kRegistryNotFound) << c.name;
    }
}

TEST_F(FrmWizardTest, StepOneTakesOnlyUsableTextsAndTheSummaryGetsOnePlus) {
    std::unique_ptr<frmWizard> wizard = Open();
    Click(*wizard, NavButton::kNext);
    QPushButton* next = wizard->NavButtonWidget(NavButton::kNext);
    // Letters and blanks are dropped while typing: "9a1 " becomes "91".
    Type(*wizard, "txtcountrycode", QStringLiteral("9a1 "));
    EXPECT_EQ(Text(*wizard, "txtcountrycode"), "91");
    // The leading plus is kept and the letter dropped: "+91x98" becomes "+9198".
    Type(*wizard, "txtsmsc", QStringLiteral("+91x98"));
    EXPECT_EQ(Text(*wizard, "txtsmsc"), "+9198");
    // The summary label follows the field as it is typed, long before the summary step is shown.
    EXPECT_EQ(Text(*wizard, "lbl_stepfin_smsc"), "+9198");
    EXPECT_TRUE(next->isEnabled());
    const struct {
        const char* name;
        QString size;
        std::string shown;
        bool next;
    } cases[] = {
        {"empty", "", "", false},
        {"0 would divide by zero", "0", "0", false},
        {"251 is too long", "251", "251", false},
        {"letters are dropped", "7a0", "70", true},
        {"four digits do not fit", "1601", "160", true},
        {"250", "250", "250", true},
        {"1", "1", "1", true},
    };
    for (const auto& c : cases) {
        // The size field accepts 1 to 250 and holds at most three digits; "1601" stops at "160",
        // while "0" and "251" are shown but keep Next disabled.
        Type(*wizard, "txtsmschar", c.size);
        EXPECT_EQ(Text(*wizard, "txtsmschar"), c.shown) << c.name;
        EXPECT_EQ(next->isEnabled(), c.next) << c.name;
    }
    Type(*wizard, "txtcountrycode", QString());
    // Clearing the country code disables Next again, even with a valid size.
    EXPECT_FALSE(next->isEnabled());

    // With or without a typed plus, the summary shows exactly one "+" in front of the code.
    for (const char* code : {"91", "+91"}) {
        Type(*wizard, "txtcountrycode", QString::fromLatin1(code));
        Click(*wizard, NavButton::kNext);
        EXPECT_EQ(Text(*wizard, "lbl_stepfin_ccode"), "+91") << code;
        Click(*wizard, NavButton::kBack);
    }
}

TEST_F(FrmWizardTest, PortSettingsCloseRestoresAndApplyKeeps) {
    std::unique_ptr<frmWizard> wizard = Open();
    ToPortStep(*wizard);
    ClickLink(*wizard, "lblAdvanced");
    EXPECT_EQ(Find<QComboBox>(*wizard, "cmbstopbits")->count(), 2);  // 1 and 2: no 1.5
    Choose(*wizard, "cmbparity1", QStringLiteral("Even"));
    // On the advanced step Back is relabelled and discards the changes: parity returns to None.
    Click(*wizard, NavButton::kBack);  // "&Close"
    EXPECT_EQ(Text(*wizard, "cmbparity1"), "None");
    // Back's own label comes back once the port step is shown again.
    EXPECT_EQ(wizard->NavButtonWidget(NavButton::kBack)->text().toStdString(), "<&Back");

    ClickLink(*wizard, "lblAdvanced");
    Choose(*wizard, "cmbparity1", QStringLiteral("Even"));
    Choose(*wizard, "cmbflcontrol", QStringLiteral("Software"));
    Click(*wizard, NavButton::kNext);  // "&Apply"
    EXPECT_EQ(Text(*wizard, "cmbparity1"), "Even");

    ClickLink(*wizard, "lblAdvanced");
    // Restore returns every setting to its default (None, Hardware, 9600), even values that were
    // already applied.
    ClickButton(*wizard, "cmdrestore");
    EXPECT_EQ(Text(*wizard, "cmbparity1"), "None");
    EXPECT_EQ(Text(*wizard, "cmbflcontrol"), "Hardware");
    EXPECT_EQ(Text(*wizard, "cmbbits1"), "9600");
}

TEST_F(FrmWizardTest, ThePortStepShowsItsTextsWordForWord) {
    std::unique_ptr<frmWizard> wizard = Open();
    ToPortStep(*wizard);
    std::vector<std::string> shown;
    // All labels of the window are collected, hidden steps included, so the check is that each
    // text exists exactly as written somewhere in the window.
    for (const QLabel* label : wizard->findChildren<QLabel*>()) {
        shown.push_back(label->text().toStdString());
    }
    const char* const texts[] = {
        "Select the COM port on which Modem is connected.  Click Test button to make sure that the device is "
        "connected properly.",
        "Advance setting identifies port setting parameters.  Default setting is given by system for port, "
        "but one can change it.",
        "In Advanced setting you can specify Bits per second, Data bits, Parity, Stop bits and Flow "
        "control.  Default setting is already provided for defining parameter.",
    };
    for (const char* text : texts) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text;
    }
}

TEST_F(FrmWizardTest, RemovingADomainClearsOnlyTheDomainBox) {
    std::unique_ptr<frmWizard> wizard = Open();
    ToPortStep(*wizard);
    Choose(*wizard, "cmbcom0", QStringLiteral("COM1"));
    Click(*wizard, NavButton::kNext);
    QListWidget* list = Find<QListWidget>(*wizard, "lstmail");

    // Remove on an empty list only reports "ListBox is empty".
    ClickButton(*wizard, "cmdremove");
    // A domain of blanks only is refused with a prompt and not added.
    Type(*wizard, "txtmail", QStringLiteral("   "));
    ClickButton(*wizard, "cmdadd");
    Type(*wizard, "txtsmtp", QStringLiteral("mail.example.org"));
    Type(*wizard, "txtmail", QStringLiteral("example.org"));
    ClickButton(*wizard, "cmdadd");
    // The second add of the same name gives a second entry, so the list holds 2.
    ClickButton(*wizard, "cmdadd");  // duplicates are allowed
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(Text(*wizard, "txtmail"), "example.org");  // the box keeps its text
    list->clearSelection();
    list->setCurrentItem(nullptr);
    // With no current item, Remove asks the operator to select a domain.
    ClickButton(*wizard, "cmdremove");
    m_Prompts.m_bAnswerYes = false;
    list->setCurrentRow(1);
    // The confirmation names the selected domain; answering no leaves both entries.
    ClickButton(*wizard, "cmdremove");
    EXPECT_EQ(list->count(), 2);
    m_Prompts.m_bAnswerYes = true;
    // A confirmed removal deletes the entry and clears only the domain box; the server field keeps
    // its text.
    ClickButton(*wizard, "cmdremove");
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(Text(*wizard, "txtmail"), "");
    EXPECT_EQ(Text(*wizard, "txtsmtp"), "mail.example.org");

    const std::string title = "Vantrell Configuration Wizard|";
    EXPECT_EQ(m_Prompts.m_Shown,
              (std::vector<std::string>{title + "ListBox is empty", title + "Please Enter the Domain name",
                                        title + "Please select the Domain Name to delete",
                                        title + "Are You Sure to Remove \"example.org\"?",
                                        title + "Are You Sure to Remove \"example.org\"?"}));
}

TEST_F(FrmWizardTest, UnwritableRegistryIsReportedAndNotCountedAsDone) {
    // Writes under the System key fail, so storing the configuration cannot complete.
    RegistryStore::DenyAccessForTest(kRoot + "\\System");
    std::unique_ptr<frmWizard> wizard = Open();
    ToPortStep(*wizard);
    Choose(*wizard, "cmbcom0", QStringLiteral("ttyUSB0"));
    for (int step = 0; step < 3; ++step) {
        Click(*wizard, NavButton::kNext);
    }
    Click(*wizard, NavButton::kFinish);
    EXPECT_FALSE(wizard->isVisible());
    // The window still closes, but the exit code says nothing was applied and the failure prompt
    // is the only message.
    EXPECT_EQ(wizard->ExitCode(), frmWizard::kExitNotApplied);
    EXPECT_EQ(m_Prompts.m_Shown,
              std::vector<std::string>{"Vantrell Configuration Failed.|You may not have access to system "
                                       "registry.\nContact System administrator"});
}

TEST_F(FrmWizardTest, TextsTravelAsTheSystemsSingleByteCharacters) {
    // The city name in the file is written in a single-byte encoding, not UTF-8.
    m_Env.SmscIniPath = m_Home.Write("smsc.ini", "[Anbieter]\nM\xfcnchen=+4917\n");
    std::unique_ptr<frmWizard> wizard = Open();
    Click(*wizard, NavButton::kNext);
    Type(*wizard, "txtcountrycode", QStringLiteral("49"));
    ClickLink(*wizard, "lblFindSMSC");
    Choose(*wizard, "cmbmsp0", QStringLiteral("Anbieter"));
    // Choose asserts the combo holds this Unicode text, so the single-byte name from the file must
    // have been converted when it was read.
    Choose(*wizard, "cmbcity0", QString::fromUtf8("M\u00fcnchen"));
    ClickButton(*wizard, "cmdsearch");
    EXPECT_EQ(Text(*wizard, "txtsmsc"), "+4917");
    // Close returns from the search to step 1; the next Next goes to the port step.
    Click(*wizard, NavButton::kNext);
    Click(*wizard, NavButton::kNext);
    Choose(*wizard, "cmbcom0", QStringLiteral("COM1"));
    Click(*wizard, NavButton::kNext);
    Find<QLineEdit>(*wizard, "txtsmtp")
        ->setText(QString::fromUtf8("m\u00e4il.example.org"));  // no key for it
    Click(*wizard, NavButton::kNext);
    Click(*wizard, NavButton::kNext);
    Click(*wizard, NavButton::kFinish);
    EXPECT_EQ(wizard->ExitCode(), frmWizard::kExitApplied);
    // The server name with its non-ASCII letter is stored in the system's single-byte form.
    EXPECT_EQ(Value("System", "SmtpServer"), "m\xe4il.example.org");
}

TEST_F(FrmWizardTest, PortListShowsEveryPortTheMachineOffers) {
    m_Env.ListPorts = [] { return std::vector<std::string>{"COM1", "COM2", "LPT1"}; };
    std::unique_ptr<frmWizard> wizard = Open();
    QComboBox* ports = Find<QComboBox>(*wizard, "cmbcom0");
    // Every port the environment offers is listed, including one that is not a COM port.
    ASSERT_EQ(ports->count(), 3);
    EXPECT_EQ(ports->itemText(2).toStdString(), "LPT1");
    EXPECT_EQ(ports->currentIndex(), -1);  // the operator chooses
}

TEST_F(FrmWizardTest, StepsAndControlsCarryAccessibleNames) {
    std::unique_ptr<frmWizard> wizard = Open();
    EXPECT_EQ(wizard->accessibleName(), kTitle);
    const QStringList steps = {QStringLiteral("Welcome to Vantrell Configuration Wizard"),
                               QStringLiteral("Set SMSC and country with Vantrell"),
                               QStringLiteral("Search Short Message Service Center (SMSC) Number"),
                               QStringLiteral("Requirement for SMSC with Vantrell"),
                               QStringLiteral("Set COM Port configuration with Vantrell"),
                               QStringLiteral("Advance Setting"),
                               QStringLiteral("SMTP Server"),
                               QStringLiteral("Auto Testing by Vantrell"),
                               QStringLiteral("Vantrell Configuration Summary")};
    for (int step = 0; step < steps.size(); ++step) {
        // The step frames are named fraStep0 to fraStep8, and each carries its step's title as its
        // accessible name.
        QFrame* frame = wizard->findChild<QFrame*>(QStringLiteral("fraStep%1").arg(step));
        ASSERT_NE(frame, nullptr) << step;
        EXPECT_EQ(frame->accessibleName(), steps[step]) << step;
    }
    for (QWidget* widget : wizard->findChildren<QWidget*>()) {
        // Combo boxes without an object name are left out of the check; every other listed kind of
        // control needs an accessible name.
        const bool control = qobject_cast<QLineEdit*>(widget) || qobject_cast<QPushButton*>(widget) ||
                             qobject_cast<QListWidget*>(widget) || qobject_cast<QGroupBox*>(widget) ||
                             (qobject_cast<QComboBox*>(widget) && !widget->objectName().isEmpty());
        if (control) {
            EXPECT_FALSE(widget->accessibleName().isEmpty())
                << widget->metaObject()->className() << " " << widget->objectName().toStdString();
        }
    }
    QPushButton* next = wizard->NavButtonWidget(NavButton::kNext);
    Click(*wizard, NavButton::kNext);
    ClickLink(*wizard, "lblFindSMSC");
    EXPECT_EQ(next->accessibleName().toStdString(), "Close");  // renamed buttons are renamed for readers too
}

// fontconfig keeps blocks from the first font lookup for the life of the process; no test of ours can
// mend that. Its frames have no frame pointers, so the sanitizer build unwinds the slow way to see them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

TEST_F(FrmWizardTest, AMachineWithoutAPortFinishesWithoutAModem) {
    // The machine offers no ports at all.
    m_Env.ListPorts = [] { return std::vector<std::string>{}; };
    std::unique_ptr<frmWizard> wizard = Open();
    ToPortStep(*wizard);
    EXPECT_EQ(Find<QComboBox>(*wizard, "cmbcom0")->count(), 0);
    // With an empty port list the port step's Next must still be enabled, or the helper's Click
    // fails.
    FinishFromPortStep(*wizard);
    EXPECT_EQ(wizard->ExitCode(), frmWizard::kExitApplied);
    // No modem port value is written, while the other settings are still stored.
    EXPECT_EQ(Value("Feeders\\GSMMODEM", "Port"), "<missing>");
    EXPECT_EQ(Value("System", "CountryCode"), "+91");
}

TEST_F(FrmWizardTest, AUsbModemIsStoredUnderTheComNumberItsLinkGets) {
    const std::string dev = m_Home.Path() + "/dev";
    const std::string sys = m_Home.Path() + "/sys";
    // A ttyUSB0 folder under the fake sys tree is what makes ListSerialPorts offer that port.
    std::filesystem::create_directories(sys + "/ttyUSB0");
    // The lambdas capture the paths by copy, so each function keeps its own strings.
    m_Env.ListPorts = [=] { return ListSerialPorts(dev, sys); };
    m_Env.MapPort = [=](const std::string& label) { return MapPortToCom(label, dev, sys); };
    std::unique_ptr<frmWizard> wizard = Open();
    ToPortStep(*wizard);
    Choose(*wizard, "cmbcom0", QStringLiteral("ttyUSB0"));
    FinishFromPortStep(*wizard);
    EXPECT_EQ(wizard->ExitCode(), frmWizard::kExitApplied);
    // The USB port is stored under the COM number that MapPortToCom assigned, here 1, for both
    // modem keys.
    EXPECT_EQ(Value("Feeders\\GSMMODEM", "Port"), "1");
    EXPECT_EQ(Value("Receivers\\GSMMODEM", "Port"), "1");
    EXPECT_EQ(std::filesystem::read_symlink(dev + "/COM1"), "/dev/ttyUSB0");
}
