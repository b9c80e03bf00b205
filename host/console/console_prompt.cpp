// console_prompt.cpp: message boxes for the console's models.
#include "host/console/console_prompt.h"

#include <QMessageBox>
#include <QString>

namespace {

QString TitleOrProgram(const std::string& title) {
    return QString::fromStdString(title.empty() ? std::string(kConsoleProgramName) : title);
}

}  // namespace

bool CMessageBoxPrompt::AskYesNo(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, TitleOrProgram(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, m_pParent);
    box.setAccessibleName(TitleOrProgram(title));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CMessageBoxPrompt::Tell(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Information, TitleOrProgram(title), QString::fromStdString(text),
                    QMessageBox::Ok, m_pParent);
    box.setAccessibleName(TitleOrProgram(title));
    box.exec();
}
