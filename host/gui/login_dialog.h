// login_dialog.h: the operator login: a login id and a password, checked against the table
// Administrators; the role goes to the main window as a login result.
#pragma once
#include <QDialog>
#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <string>

#include "host/gui/user_button.h"

// Made on the stack by whoever asks for a login and run modally; the user-interface thread. Every
// Login that passes and every Cancel posts exactly one WM_LOGIN_RESULT to the main window; a failed
// try posts nothing and keeps the dialog open.
class CLoginDlg : public QDialog {
public:
    static constexpr int kLoginIdChars = 30;
    static constexpr int kPasswordChars = 15;
    static constexpr const char* kInvalidText = "Invalid UserName/Password. Please Enter again carefully.";

    // The check a Login runs: (login id, password) -> 0 invalid, 1 user, 2 administrator.
    using Verifier = std::function<std::int32_t(const std::string&, const std::string&)>;

    // Without a verifier the dialog checks against the host's shared database connection.
    explicit CLoginDlg(QWidget* parent = nullptr, Verifier verify = {});

    QLineEdit* LoginIdEdit() { return m_pLoginId; }
    QLineEdit* PasswordEdit() { return m_pPassword; }
    CUserButton* LoginButton() { return m_pLogin; }
    CUserButton* CancelButton() { return m_pCancel; }

    void OnOK();
    void OnCancel();
    // 0 invalid, 1 user, 2 administrator for the values the controls hold.
    std::int32_t Verify();

protected:
    void reject() override;  // Esc and the window's close button cancel too
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Verifier m_Verify;
    QLineEdit* m_pLoginId;
    QLineEdit* m_pPassword;
    CUserButton* m_pLogin;
    CUserButton* m_pCancel;
    bool m_bResultPosted = false;
};
