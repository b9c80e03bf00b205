// console_prompt.cpp: message boxes for the console's models.
#include "host/console/console_prompt.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QString>

#include "platform/cp1252.h"

QString ConsoleText(const std::string& stored) {
    return QString::fromStdString(Cp1252ToUtf8(stored));
}

std::string StoredText(const QString& shown) {
    return Utf8ToCp1252(shown.toStdString());
}

// The fields are visited in findChildren order, and the loop stops at the first field with refused
// characters, so one call shows at most one message.
bool CheckStorableText(QWidget* root, IConsolePrompt& prompt) {
    for (QLineEdit* field : root->findChildren<QLineEdit*>()) {
        const std::string refused = CharactersOutsideCp1252(field->text().toStdString());
        if (refused.empty()) {
            continue;
        }
        // A field with no accessible name of its own borrows its parent's. When both are empty,
        // the message names no field.
        QString name = field->accessibleName();
        if (name.isEmpty() && field->parentWidget() != nullptr) {
            name = field->parentWidget()->accessibleName();  // the line of an editable list box
        }
        // The message is single-byte text itself, so the characters are named by their numbers.
        std::string numbers;
        // The refused text is split with toUcs4, so a character outside the Basic Multilingual
        // Plane counts once. The width 4 is only a minimum: 0x2192 gives "U+2192" and 0x1F600
        // gives "U+1F600". toUpper also raises the hex digits.
        for (const char32_t code : QString::fromStdString(refused).toUcs4()) {
            numbers +=
                (numbers.empty() ? "" : ", ") + QStringLiteral("U+%1")
                                                    .arg(static_cast<uint>(code), 4, 16, QLatin1Char('0'))
                                                    .toUpper()
                                                    .toStdString();
        }
        // The name goes back into single-byte text because Tell takes stored text and converts it
        // again for display.
        const std::string where =
            name.isEmpty() ? std::string() : " in \"" + Utf8ToCp1252(name.toStdString()) + "\"";
        prompt.Tell("Vantrell Message", "The text" + where + " cannot be stored: it holds the characters " +
                                            numbers +
                                            ", which the Windows-1252 character set that Vantrell keeps text "
                                            "in does not have.");
        // Focus moves to the rejected field so the operator lands where the text must change.
        field->setFocus();
        return false;
    }
    return true;
}

namespace {

// Shared by both prompts, so an empty title shows the program's name.
QString TitleOrProgram(const std::string& title) {
    return ConsoleText(title.empty() ? std::string(kConsoleProgramName) : title);
}

}  // namespace

bool CMessageBoxPrompt::AskYesNo(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, TitleOrProgram(title), ConsoleText(text),
                    QMessageBox::Yes | QMessageBox::No, m_pParent);
    box.setAccessibleName(TitleOrProgram(title));
    // No is the default button, so pressing Enter never confirms by accident.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void CMessageBoxPrompt::Tell(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Information, TitleOrProgram(title), ConsoleText(text), QMessageBox::Ok,
                    m_pParent);
    box.setAccessibleName(TitleOrProgram(title));
    box.exec();
}
