/*
 * Builds the modal login dialog, with a login id field, a password field and Login and Cancel
 * buttons, and reports the outcome to the main window. Login converts both fields to cp1252 and
 * checks them, either with the injected verifier or against the shared database connection. A
 * passing check posts one login result carrying the role and the login id, then accepts the
 * dialog. Cancel, Esc and the close button all go through OnCancel, which posts a role-0 result
 * with empty text. The m_bResultPosted flag stops any later cancel from posting a second result.
 */
#include "host/gui/login_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "common/main_window_port.h"
#include "host/core/database_connection.h"
#include "host/core/host_log.h"
#include "host/core/login_verify.h"
#include "platform/cp1252.h"

namespace {

// Qt holds the text as UTF-8 through toStdString, so it is turned back into cp1252 bytes, the form
// both the verifier and the posted login text use.
std::string ToSystemText(const QString& text) {
    return Utf8ToCp1252(text.toStdString());
}

// The object name and the accessible name are both set to the caption, so tests and assistive
// tools find the field by the same string; max_chars caps how many characters can be typed.
QLineEdit* Field(const QString& name, int max_chars, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setMaxLength(max_chars);
    edit->setAccessibleName(name);
    edit->setObjectName(name);
    edit->setMinimumWidth(220);
    return edit;
}

}  // namespace

CLoginDlg::CLoginDlg(QWidget* parent, Verifier verify)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_Verify(std::move(verify)) {
    setWindowTitle(QStringLiteral("Administrator Login"));
    setAccessibleName(windowTitle());
    setObjectName(windowTitle());
    setModal(true);
    // With mouse tracking on, mouseMoveEvent arrives on a plain hover without a button held, so
    // CUserButton::RestoreFocus runs whenever the pointer moves over the dialog.
    setMouseTracking(true);

    auto* heading = new QLabel(QStringLiteral("Log in to the Vantrell console"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    auto* hint = new QLabel(QStringLiteral("Enter the login id and password of a console user."), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #5a6270;"));

    m_pLoginId = Field(QStringLiteral("Login Id"), kLoginIdChars, this);
    m_pPassword = Field(QStringLiteral("Password"), kPasswordChars, this);
    m_pPassword->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(8);
    auto* login_label = new QLabel(QStringLiteral("&Login Id:"), this);
    login_label->setBuddy(m_pLoginId);
    auto* password_label = new QLabel(QStringLiteral("&Password:"), this);
    password_label->setBuddy(m_pPassword);
    form->addRow(login_label, m_pLoginId);
    form->addRow(password_label, m_pPassword);

    m_pLogin = new CUserButton(QStringLiteral("Login"), this);
    m_pCancel = new CUserButton(QStringLiteral("Cancel"), this);
    // Login is the default button, so Enter in either field presses it; Cancel is not
    // auto-default, so focusing it never makes Enter cancel.
    m_pLogin->setDefault(true);
    m_pLogin->setAutoDefault(true);
    m_pCancel->setAutoDefault(false);
    for (CUserButton* button : {m_pLogin, m_pCancel}) {
        button->setMinimumWidth(88);
    }
    QObject::connect(m_pLogin, &QPushButton::clicked, [this] { OnOK(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, [this] { OnCancel(); });
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(m_pLogin);
    buttons->addWidget(m_pCancel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 16);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(hint);
    layout->addSpacing(4);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // The height comes from the layout's size hint and the width is at least 380; the size is then
    // fixed, so the dialog cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(380, 0)));
    m_pLoginId->setFocus();
}

// The injected verifier takes precedence whenever it is set; only an empty std::function falls
// back to ::Verify on the shared connection.
std::int32_t CLoginDlg::Verify() {
    const std::string id = ToSystemText(m_pLoginId->text());
    const std::string password = ToSystemText(m_pPassword->text());
    if (m_Verify) {
        return m_Verify(id, password);
    }
    return ::Verify(SharedDatabaseConnection(), id, password);
}

void CLoginDlg::OnOK() {
    // The id is read before the check because it travels in the posted result and is moved into
    // the message.
    std::string result_text = ToSystemText(m_pLoginId->text());
    const std::int32_t role = Verify();
    // Any other value, 0 included, counts as a failed try.
    if (role == kVerifyUser || role == kVerifyAdministrator) {
        // The flag is set before posting, so any later OnCancel or reject on this dialog does not
        // post a second result.
        m_bResultPosted = true;
        PostMainWindowMessage(MainWindowMessage::LoginResult(role, std::move(result_text)));
        accept();
        return;
    }
    // The password is selected, so the next keystrokes replace it; the dialog stays open and
    // nothing is posted.
    HostMessageBox(kInvalidText);
    m_pPassword->selectAll();
    m_pPassword->setFocus();
}

void CLoginDlg::OnCancel() {
    if (!m_bResultPosted) {
        m_bResultPosted = true;
        PostMainWindowMessage(MainWindowMessage::LoginResult(0, std::string()));
    }
    // The base reject is called here, not the override; the override calls OnCancel, which would
    // recurse.
    QDialog::reject();
}

// Esc and the window's close button reach this, so they post the same role-0 result that the
// Cancel button does.
void CLoginDlg::reject() {
    OnCancel();
}

void CLoginDlg::mouseMoveEvent(QMouseEvent* event) {
    CUserButton::RestoreFocus();
    QDialog::mouseMoveEvent(event);
}
