// The small windows: login dialog, splash window and the hover-focus button.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "host/core/host_test_support.h"
#include "host/gui/gui_test_support.h"
#include "host/gui/login_dialog.h"
#include "host/gui/splash_window.h"
#include "host/gui/user_button.h"
#include "platform/timing_profile.h"
#include "testing/support/recording_main_window_sink.h"

namespace {

// Every test first makes sure the one shared application object exists; it is created once and
// never destroyed between tests.
class GuiWidgetsTest : public ::testing::Test {
protected:
    GuiWidgetsTest() { GuiApplication(); }
};

// Sends a synthetic mouse move at (5, 5) straight to the widget, bypassing the window system.
// mapToGlobal supplies the matching screen position.
void MoveMouseOver(QWidget* widget) {
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

TEST_F(GuiWidgetsTest, LoginDialogPostsOneResultPerLoginOrCancel) {
    RecordingMainWindowSink sink;
    ScopedMainWindowSink installed(sink);
    RecordingHostMessages messages;
    std::vector<std::pair<std::string, std::string>> checked;
    // The checker returns 2 for chief/s3cret, 1 for clerk/pw and 0 otherwise, and records every
    // call. Two login clicks are made, so `checked` ends with two entries.
    CLoginDlg dialog(nullptr, [&](const std::string& id, const std::string& password) {
        checked.emplace_back(id, password);
        return id == "chief" && password == "s3cret" ? 2 : (id == "clerk" && password == "pw" ? 1 : 0);
    });
    EXPECT_EQ(dialog.windowTitle(), "Administrator Login");
    EXPECT_EQ(dialog.LoginIdEdit()->maxLength(), 30);
    EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 15);
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.LoginIdEdit()->accessibleName(), "Login Id");
    EXPECT_EQ(dialog.LoginButton()->accessibleName(), "Login");
    dialog.show();

    QTest::keyClicks(dialog.LoginIdEdit(), "chief");
    QTest::keyClicks(dialog.PasswordEdit(), "wrong");
    QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
    // A wrong password only shows the invalid-login text through the host messages; nothing
    // reaches the main window sink.
    EXPECT_EQ(messages.m_Texts, (std::vector<std::string>{CLoginDlg::kInvalidText}));
    EXPECT_EQ(sink.Count(), 0u) << "a failed try posts nothing";
    EXPECT_TRUE(dialog.isVisible()) << "and keeps the dialog open";

    // Only the password changes; the id "chief" typed earlier stays, so the result posted is 2
    // with the text "chief".
    dialog.PasswordEdit()->setText("s3cret");
    QTest::mouseClick(dialog.LoginButton(), Qt::LeftButton);
    auto posted = sink.Take();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].Id, WM_LOGIN_RESULT);
    EXPECT_EQ(posted[0].Number, 2);
    EXPECT_EQ(posted[0].Text, std::optional<std::string>("chief"));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(checked.size(), 2u);

    CLoginDlg cancelled(nullptr, [](const std::string&, const std::string&) { return 0; });
    cancelled.show();
    // Esc rejects the dialog, which must still post one result: number 0 with an empty text.
    QTest::keyClick(&cancelled, Qt::Key_Escape);
    posted = sink.Take();
    ASSERT_EQ(posted.size(), 1u) << "Esc cancels with exactly one result";
    EXPECT_EQ(posted[0].Number, 0);
    EXPECT_EQ(posted[0].Text, std::optional<std::string>(""));
}

TEST_F(GuiWidgetsTest, LoginDialogScreenshot) {
    CLoginDlg dialog(nullptr, [](const std::string&, const std::string&) { return 0; });
    dialog.show();
    QTest::keyClicks(dialog.LoginIdEdit(), "operator");
    QTest::keyClicks(dialog.PasswordEdit(), "secret");
    // Waits until the dialog is shown before grabbing, so the screenshot has content.
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog.isVisible(); }));
    const std::string path = SaveScreenshot(dialog, "login_dialog");
    EXPECT_FALSE(path.empty());
    // Closes the dialog so no window is left open for the next test.
    dialog.done(QDialog::Rejected);
}

// Counts the key presses that reach it.
class KeyCounter : public QWidget {
public:
    // Public so the test can read how many presses arrived.
    int m_nKeys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        ++m_nKeys;
        // Passes the event on so the widget's default key handling still runs.
        QWidget::keyPressEvent(event);
    }
};

TEST_F(GuiWidgetsTest, SplashGoesOnTheFirstKeyWhichIsNotDelivered) {
    KeyCounter main;
    main.resize(300, 200);
    main.show();
    CSplashWindow::EnableSplashScreen(true);
    CSplashWindow::ShowSplashScreen(&main);
    ASSERT_NE(CSplashWindow::Current(), nullptr);
    CSplashWindow::ShowSplashScreen(&main);  // at most one
    EXPECT_TRUE(SaveScreenshot(*CSplashWindow::Current(), "splash").size() > 0);
    // The first key hides the splash and is used up, so the counter stays 0; the second key
    // arrives normally.
    QTest::keyClick(&main, Qt::Key_A);
    EXPECT_EQ(CSplashWindow::Current(), nullptr);
    EXPECT_EQ(main.m_nKeys, 0) << "the key that hid the splash is used up";
    QTest::keyClick(&main, Qt::Key_B);
    EXPECT_EQ(main.m_nKeys, 1);

    CSplashWindow::EnableSplashScreen(false);
    CSplashWindow::ShowSplashScreen(&main);
    EXPECT_EQ(CSplashWindow::Current(), nullptr) << "switched off by the command line";
    // The enabled setting outlives this test, so it is switched back on for the tests that follow.
    CSplashWindow::EnableSplashScreen(true);
}

TEST_F(GuiWidgetsTest, SplashGoesByItselfAfterItsTime) {
    // Shrinks the timing for this scope, so the splash's own timeout passes well within
    // ProcessEventsUntil's three-second limit.
    ScopedTimingScale fast(0.001);
    QWidget main;
    CSplashWindow::EnableSplashScreen(true);
    CSplashWindow::ShowSplashScreen(&main);
    ASSERT_NE(CSplashWindow::Current(), nullptr);
    EXPECT_TRUE(ProcessEventsUntil([] { return CSplashWindow::Current() == nullptr; }));
}

TEST_F(GuiWidgetsTest, UserButtonGivesTheFocusBackWhenTheMouseLeavesForTheDialog) {
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* add = new CUserButton("ADD", &dialog);
    auto* remove = new CUserButton("DELETE", &dialog);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(edit);
    layout->addWidget(add);
    layout->addWidget(remove);
    dialog.show();
    // On the offscreen platform, focus only moves inside an active window, so the dialog is made
    // active and awaited first.
    QApplication::setActiveWindow(&dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    edit->setFocus();
    ASSERT_TRUE(ProcessEventsUntil([&] { return edit->hasFocus(); }));

    // Hovering a button gives it the focus and remembers the widget that had it. A second hover
    // keeps that first remembered widget, and RestoreFocus hands focus back and clears it.
    MoveMouseOver(add);
    EXPECT_TRUE(add->hasFocus());
    EXPECT_EQ(CUserButton::RememberedFocus(), edit);
    MoveMouseOver(remove);
    EXPECT_TRUE(remove->hasFocus());
    EXPECT_EQ(CUserButton::RememberedFocus(), edit) << "a second button keeps the first remembered window";
    CUserButton::RestoreFocus();  // the mouse back on the dialog
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(CUserButton::RememberedFocus(), nullptr);
}

}  // namespace

// Leaks of outside libraries that no test of ours can mend: fontconfig keeps blocks from the first
// font lookup for the life of the process, and the SQLite ODBC driver leaks what it reads from
// odbc.ini at each connect by data-source name. Their frames have no frame pointers, so the sanitizer
// build unwinds the slow way to see them.
extern "C" const char* __lsan_default_suppressions() {
    // One suppression per line, separated by "\n", as the leak sanitizer reads them.
    return "leak:libfontconfig.so\nleak:libsqlite3odbc.so\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
