// user_manager.h: the accounts the console keeps: multicast users (MulticastUsers) and further console
// users (Administrators rows with IsAdmin 0). Passwords are stored scrambled with the user's name.
#pragma once
#include <cstdint>
#include <string>

#include "host/console/manager_dialog_model.h"

class DbConnection;

inline constexpr int kConsoleUsers = 1;
inline constexpr int kMulticastUsers = 2;

// "Manage Multicast Users" / "Manage Administrator Users for Vantrell". Borrows connection and prompt.
class CUserManagerModel final : public CManagerDialogModel {
public:
    CUserManagerModel(DbConnection* database, IConsolePrompt& prompt, int user_type);
    void PopulateList() override;
    int UserType() const { return m_nUserType; }

private:
    bool DeleteRecord(int row) override;

    DbConnection* m_pDatabase;
    int m_nUserType;
};

// What "Done" did.
enum class UserDoneResult {
    kClose,     // stored: the dialog closes with OK
    kStayName,  // refused or failed: the dialog stays, the user name field takes the focus
    kStayPassword,
    kStay,
};

// "Multicast User Create/Modify" / "Create/Modify Vantrell Administrator Users".
class CUserEntryModel {
public:
    static constexpr int kCreate = 1;
    static constexpr int kModify = 2;
    static constexpr std::size_t kMaxNameChars = 30;
    static constexpr std::size_t kMaxPasswordChars = 15;

    CUserEntryModel(DbConnection* database, IConsolePrompt& prompt, int user_type, int mode,
                    std::string name = {});

    // Mode 2: the stored values of the user (password unscrambled).
    void Load();
    UserDoneResult Done();
    // The largest UserId of MulticastUsers plus 1 (1 for an empty table); -1 when the read fails.
    int NextValue();

    std::string Title() const;
    int UserType() const { return m_nUserType; }
    int Mode() const { return m_nMode; }

    std::string m_strName;
    std::string m_strPassword;
    std::int32_t m_nMailLimit = 0;  // 0..100
    std::int32_t m_nMaxMessages = 0;
    bool m_bUnlimited = false;

    IConsolePrompt& Prompt() { return m_Prompt; }

private:
    bool ValidateData();
    UserDoneResult Modify();
    UserDoneResult Create();

    DbConnection* m_pDatabase;
    IConsolePrompt& m_Prompt;
    int m_nUserType;
    int m_nMode;
};
