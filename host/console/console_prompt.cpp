// console_prompt.cpp: message boxes for the console's models.
#include "host/console/console_prompt.h"

#include <QMessageBox>
#include <QString>

#include "platform/cp1252.h"

QString ConsoleText(const std::string& stored) {
    return QString::fromStdString(Cp1252ToUtf8(stored));
}

std::string StoredText(const QString& shown) {
    return Utf8ToCp1252(shown.toStdString());
}

namespace {

QString TitleOrProgram(const std::string& title) {
    return ConsoleText(title.empty() ? std::string(kConsoleProgramName) : title);
}

}  // namespace

bool CMessageBoxPrompt::AskYesNo(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, TitleOrProgram(title), ConsoleText(text),
                    QMessageBox::Yes | QMessageBox::No, m_pParent);
    box.setAccessibleName(TitleOrProgram(title));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CMessageBoxPrompt::Tell(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Information, TitleOrProgram(title), ConsoleText(text), QMessageBox::Ok,
                    m_pParent);
    box.setAccessibleName(TitleOrProgram(title));
    box.exec();
}
