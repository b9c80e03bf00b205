// plugin_registration.h: the programs of the console's plug-in menu (registry list Plugins, entries
// "#1".."#N" with Name and Path): the manager's model and the model of its entry dialog.
#pragma once
#include <string>

#include "host/console/manager_dialog_model.h"

// "Plugin Manager". Borrows the prompt.
class CPluginManagerModel final : public CManagerDialogModel {
public:
    explicit CPluginManagerModel(IConsolePrompt& prompt);
    void PopulateList() override;

private:
    bool DeleteRecord(int row) override;
};

// "Plugin Create/Modify": create mode registers a new entry, modify mode changes the path of the
// first entry with the name.
class CPluginEntryModel {
public:
    static constexpr int kCreate = 1;
    static constexpr int kModify = 2;
    static constexpr std::size_t kMaxNameChars = 20;

    CPluginEntryModel(IConsolePrompt& prompt, int mode, std::string name = {});

    void Load();  // modify mode: the path of the first entry with the name
    bool Done();  // true when the dialog closes with OK
    // Whether a chosen file may be registered: an existing regular file the user may run.
    static bool IsProgramFile(const std::string& path);

    int Mode() const { return m_nMode; }
    std::string m_strName;
    std::string m_strPath;

    IConsolePrompt& Prompt() { return m_Prompt; }

private:
    bool ValidateData();

    IConsolePrompt& m_Prompt;
    int m_nMode;
};
