// console_prompt.h: how the console's models ask the operator something or tell them something. The
// models never open a window themselves; the dialogs hand them a prompt that shows message boxes, the
// tests one that records what was asked and answers as told.
#pragma once
#include <string>

class QString;
class QWidget;

// The system keeps text as Windows-1252 bytes; the windows show and take Unicode.
QString ConsoleText(const std::string& stored);
std::string StoredText(const QString& shown);

class IConsolePrompt;

// Checks every text field below `root` before its text is taken: a character the single-byte set
// cannot hold would be stored as "?" without a word. Tells the operator the field and the characters
// of the first such text and returns false; true when every text can be stored.
bool CheckStorableText(QWidget* root, IConsolePrompt& prompt);

// Borrowed by the models for one dialog's life; the user-interface thread only.
class IConsolePrompt {
public:
    virtual ~IConsolePrompt() = default;
    // A question with the buttons Yes and No; true only for Yes.
    virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
    // A message with an OK button. An empty title means the program's name.
    virtual void Tell(const std::string& title, const std::string& text) = 0;
};

// Message boxes over a parent window (nullptr: over the active window). Not copyable.
class CMessageBoxPrompt final : public IConsolePrompt {
public:
    explicit CMessageBoxPrompt(QWidget* parent) : m_pParent(parent) {}
    CMessageBoxPrompt(const CMessageBoxPrompt&) = delete;
    CMessageBoxPrompt& operator=(const CMessageBoxPrompt&) = delete;

    bool AskYesNo(const std::string& title, const std::string& text) override;
    void Tell(const std::string& title, const std::string& text) override;

private:
    QWidget* m_pParent;
};

// The title of a message box that names no title of its own.
inline constexpr const char* kConsoleProgramName = "Vantrell";
