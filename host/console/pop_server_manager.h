// pop_server_manager.h: the POP server mappings of MapPOPServer (short name -> server address): the
// manager's model and the model of its create/modify dialog.
#pragma once
#include <string>

#include "host/console/manager_dialog_model.h"

class DbConnection;

// "Manage POP Server Mappings". Borrows connection and prompt.
class CPopServerMappingManagerModel final : public CManagerDialogModel {
public:
    CPopServerMappingManagerModel(DbConnection* database, IConsolePrompt& prompt);
    void PopulateList() override;

private:
    bool DeleteRecord(int row) override;

    DbConnection* m_pDatabase;
};

// "POP Server Mapping Create/Modify".
class CPopServerMappingModel {
public:
    static constexpr int kCreate = 1;
    static constexpr int kModify = 2;
    static constexpr std::size_t kMaxShortNameChars = 15;
    static constexpr std::size_t kMaxAddressChars = 55;

    CPopServerMappingModel(DbConnection* database, IConsolePrompt& prompt, int mode,
                           std::string short_name = {});

    // Modify mode: the stored address; false when the read failed (reported; the short name stays
    // editable then).
    bool Load();
    // "Done": true when stored (the dialog closes with OK).
    bool Done();

    int Mode() const { return m_nMode; }
    std::string m_strShortName;
    std::string m_strAddress;

    IConsolePrompt& Prompt() { return m_Prompt; }

private:
    DbConnection* m_pDatabase;
    IConsolePrompt& m_Prompt;
    int m_nMode;
};
