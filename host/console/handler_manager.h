// handler_manager.h: the service request handlers of the registry lists Handlers (libraries, type 1)
// and DbHandler (scripts, type 2): the manager's model and the model of its add/modify dialog. Adding
// enters the keyword into ServiceList; removing the last entry of a keyword removes it from ServiceList
// and from the subscribers' grants.
#pragma once
#include <functional>
#include <string>

#include "host/console/manager_dialog_model.h"

class DbConnection;

inline constexpr int kRequestHandlers = 1;
inline constexpr int kScriptHandlers = 2;
inline constexpr const char* kServiceRequestProcessor = "Vantrell Service Request Processor";

// "Manage Service Request Handlers". Borrows connection and prompt.
class CServiceHandlerManagerModel final : public CManagerDialogModel {
public:
    CServiceHandlerManagerModel(DbConnection* database, IConsolePrompt& prompt, int handler_type);
    void PopulateList() override;
    int HandlerType() const { return m_nType; }
    // APPLY: restarts the service request spooler through `restart_spooler`.
    void Apply(const std::function<void(const std::string&)>& restart_spooler);

private:
    bool DeleteRecord(int row) override;

    DbConnection* m_pDatabase;
    int m_nType;
};

// "Service Handler Add/Modify".
class CServiceHandlerEntryModel {
public:
    static constexpr int kAdd = 1;
    static constexpr int kModify = 2;
    static constexpr std::size_t kMaxKeywordChars = 25;

    CServiceHandlerEntryModel(DbConnection* database, IConsolePrompt& prompt, int handler_type, int mode,
                              std::string keyword = {});

    void Load();  // modify mode: the file (and enabled state) of the first entry with the keyword
    bool Done();  // true when the dialog closes with OK
    int HandlerType() const { return m_nType; }
    int Mode() const { return m_nMode; }
    // "Enabled" / "Disabled" for the list's status column.
    static std::string StatusText(bool enabled) { return enabled ? "Enabled" : "Disabled"; }

    std::string m_strKeyword;
    std::string m_strFile;
    bool m_bEnabled = false;

    IConsolePrompt& Prompt() { return m_Prompt; }

private:
    DbConnection* m_pDatabase;
    IConsolePrompt& m_Prompt;
    int m_nType;
    int m_nMode;
};
