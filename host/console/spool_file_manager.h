// spool_file_manager.h: the model of the "SMS" dialog that looks into the text-message spool's folders
// (priority folders, "InProccess", "Failed", the root) and deletes or moves waiting ".tmp" files.
//
// The sending threads move and delete the same files at the same time: every file is taken under its
// spool lock first (platform/locked_file.h), a file whose lock is held is skipped, and only regular
// files directly inside the folder shown are ever touched.
#pragma once
#include <string>
#include <vector>

#include "host/console/console_prompt.h"

struct SpoolFileRow {
    std::string Name;
    std::string Size;      // "%ld bytes"
    std::string Modified;  // "MM/DD/YYYY  HH:MM:SS", UTC
    bool Checked = false;
};

// Owned by the dialog for one opening; the user-interface thread only. Borrows the prompt.
class CSpoolFileModel {
public:
    explicit CSpoolFileModel(IConsolePrompt& prompt);

    // Reads the spool root and the priority range (Servers\MessageServer) and offers the folders.
    void Load();
    const std::vector<std::string>& Entries() const { return m_Entries; }
    // The folder an entry stands for; "" for an entry that names none.
    std::string FolderOf(const std::string& entry) const;

    // A source choice sets the source folder and lists its files; a destination choice sets that folder.
    void ChooseSource(const std::string& entry);
    void ChooseDestination(const std::string& entry);
    void FillFiles();
    void CheckAll(bool checked);

    // DELETE and MOVE on the ticked files; false when refused with a message.
    bool Delete();
    bool Move();
    // Files skipped by the last DELETE or MOVE because a sending thread held them.
    int Busy() const { return m_nBusy; }

    const std::string& SpoolRoot() const { return m_strRoot; }
    const std::string& Source() const { return m_strSource; }
    const std::string& Destination() const { return m_strDestination; }
    std::vector<SpoolFileRow> m_Files;

private:
    enum class FileAction { kDelete, kMove };

    bool AnyChecked() const;
    // DELETE and MOVE: the checks in the dialog's order (a source, for MOVE a destination other than
    // the source, files, a ticked one), then each ticked file taken under its spool lock and removed or
    // moved; a file a sending thread holds is counted in Busy and left. False when refused with a
    // message.
    bool TakeChecked(FileAction action);

    IConsolePrompt& m_Prompt;
    std::string m_strRoot;
    std::vector<std::string> m_Entries;
    std::string m_strSource;
    std::string m_strDestination;
    int m_nBusy = 0;
};

inline constexpr const char* kSpoolFolderName = "Kestlebury";
