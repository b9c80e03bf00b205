// subscriber_manager.h: the subscriber mobile numbers of SubscriberMaster: the manager's model (list,
// delete) and the entry dialog's model (add a number, switch its text messages on or off).
#pragma once
#include <string>
#include <vector>

#include "host/console/manager_dialog_model.h"

class DbConnection;

// "Manage User Mobile Numbers". Borrows the connection (may be nullptr) and the prompt.
class CMobileUserManagerModel final : public CManagerDialogModel {
public:
    CMobileUserManagerModel(DbConnection* database, IConsolePrompt& prompt);
    void PopulateList() override;

private:
    bool DeleteRecord(int row) override;

    DbConnection* m_pDatabase;
};

// "Subscriber Database Maintenance": mode 1 adds numbers one after the other, mode 2 edits the flag of
// one given number. The dialog stays open after each button; Status() says how the last one went.
class CSubscriberEntryModel {
public:
    static constexpr int kAdd = 1;
    static constexpr int kModify = 2;
    static constexpr std::size_t kMaxNumberChars = 15;

    CSubscriberEntryModel(DbConnection* database, IConsolePrompt& prompt, int mode, std::string number = {});

    // Mode 2: the flag of the given number (cleared when there is no row or the read fails).
    void Load();
    // 1 when a row exists with the flag set, -1 with the flag cleared, 0 without a row or on failure.
    int LookupSubscriber(const std::string& number);
    // The "&Add" and "&Edit" buttons; true when a row was written.
    bool Add();
    bool Edit();

    int Mode() const { return m_nMode; }
    std::string m_strNumber;
    bool m_bEnabled = false;
    const std::string& Status() const { return m_strStatus; }
    // The numbers "&Add" stored while the dialog was open, in order: what the manager lists.
    const std::vector<std::string>& Added() const { return m_Added; }
    // Whether `number` is a subscriber number: digits, with at most one "+" in front.
    static bool IsMobileNumber(const std::string& number);

private:
    bool ValidateData();

    DbConnection* m_pDatabase;
    IConsolePrompt& m_Prompt;
    int m_nMode;
    std::string m_strStatus;
    std::vector<std::string> m_Added;
};

std::string TrimBlanks(const std::string& text);  // leading and trailing blanks removed
