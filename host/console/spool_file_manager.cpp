// spool_file_manager.cpp: looking into the text-message spool and clearing or moving its files.
#include "host/console/spool_file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include "common/registry_key.h"
#include "common/registry_layout.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "platform/text_case.h"

namespace {

// These names must match the folder names under the spool root exactly, spelling included, because
// FolderOf joins them to the root as they are.
constexpr const char* kTakingFolder = "InProccess";
constexpr const char* kFailedFolder = "Failed";

// stat follows links, so a link that points to a folder also counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

CSpoolFileModel::CSpoolFileModel(IConsolePrompt& prompt) : m_Prompt(prompt) {}

// Load starts from an empty list, so calling it again does not repeat entries.
void CSpoolFileModel::Load() {
    namespace L = RegistryLayout;
    m_Entries.clear();
    CRegistryKey key(HKEY_LOCAL_MACHINE);
    if (key.OpenKey(L::kServersKeyPath) && key.OpenSubKey(L::Servers::kMessageServer)) {
        m_strRoot = key.QueryStringValue(L::Servers::kMessageFolder);
        // A trailing slash is removed so that joined paths have no double slash; for example,
        // "/data/spool/" becomes "/data/spool". A lone "/" is kept.
        while (m_strRoot.size() > 1 && m_strRoot.back() == '/') {
            m_strRoot.pop_back();
        }
        const auto low = static_cast<std::int32_t>(key.QueryDWORDValue(L::Servers::kMinPriority));
        const auto high = static_cast<std::int32_t>(key.QueryDWORDValue(L::Servers::kMaxPriority));
        // Each priority in the range whose folder exists becomes an entry. With folders 1 and 2
        // and a range of 1 to 3, the entries are Kestlebury\1 and Kestlebury\2. An empty root
        // offers no priority entries.
        for (std::int32_t p = low; p <= high && !m_strRoot.empty(); ++p) {
            if (IsFolder(Format("%s/%d", m_strRoot.c_str(), p))) {
                m_Entries.push_back(Format("%s\\%d", kSpoolFolderName, p));
            }
        }
    }
    // The three fixed entries are always offered, even when the registry key is missing. FolderOf
    // then maps them to "" because the root is empty.
    m_Entries.push_back(kTakingFolder);
    m_Entries.push_back(kFailedFolder);
    m_Entries.push_back(kSpoolFolderName);
    std::sort(m_Entries.begin(), m_Entries.end());
}

// InProccess and Failed match in any case, so "failed" works too. Every other entry must be on the
// offered list exactly, so "Kestlebury\3" (no such folder) and "Kestlebury\..\.." both give "".
std::string CSpoolFileModel::FolderOf(const std::string& entry) const {
    if (m_strRoot.empty()) {
        return std::string();
    }
    if (EqualNoCase(entry, kTakingFolder)) {
        return m_strRoot + "/" + kTakingFolder;
    }
    if (EqualNoCase(entry, kFailedFolder)) {
        return m_strRoot + "/" + kFailedFolder;
    }
    // Only entries that were offered name a folder: the root and its priority folders.
    if (std::find(m_Entries.begin(), m_Entries.end(), entry) == m_Entries.end()) {
        return std::string();
    }
    if (entry == kSpoolFolderName) {
        return m_strRoot;
    }
    const std::string prefix = std::string(kSpoolFolderName) + "\\";
    // rfind at position 0 tests whether the entry starts with the prefix. The backslash in the
    // entry becomes a slash in the path.
    if (entry.rfind(prefix, 0) == 0) {
        return m_strRoot + "/" + entry.substr(prefix.size());
    }
    return std::string();
}

// Choosing a source rereads the folder at once, so earlier ticks are dropped.
void CSpoolFileModel::ChooseSource(const std::string& entry) {
    m_strSource = FolderOf(entry);
    FillFiles();
}

void CSpoolFileModel::ChooseDestination(const std::string& entry) {
    m_strDestination = FolderOf(entry);
}

// Each refill rebuilds the rows from disk, and every row starts unticked. A folder that is missing
// or unreadable leaves the list empty.
void CSpoolFileModel::FillFiles() {
    m_Files.clear();
    if (m_strSource.empty()) {
        return;
    }
    DIR* folder = ::opendir(m_strSource.c_str());
    if (folder == nullptr) {
        return;
    }
    while (const dirent* found = ::readdir(folder)) {
        const std::string name = found->d_name;
        // A name must be longer than ".tmp" and end in it, so a file named ".tmp" itself is
        // skipped.
        if (name.size() <= 4 || !EndsWith(name, ".tmp")) {
            continue;
        }
        struct stat info {};
        // Links and anything else that is not a plain file are neither listed nor touched.
        if (::lstat((m_strSource + "/" + name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        std::tm utc{};
        const std::time_t written = info.st_mtime;
        ::gmtime_r(&written, &utc);
        // The size is shown as a count of bytes, for example "5 bytes" for a file holding "12345".
        // The time is the modification time in UTC, with the month first.
        m_Files.push_back({name,
                           Format("%ld bytes", static_cast<long>(static_cast<std::uint32_t>(info.st_size))),
                           Format("%02d/%02d/%d  %02d:%02d:%02d", utc.tm_mon + 1, utc.tm_mday,
                                  utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec),
                           false});
    }
    ::closedir(folder);
    // readdir returns names in no set order, so the rows are sorted by name.
    std::sort(m_Files.begin(), m_Files.end(),
              [](const SpoolFileRow& a, const SpoolFileRow& b) { return a.Name < b.Name; });
}

void CSpoolFileModel::CheckAll(bool checked) {
    for (SpoolFileRow& row : m_Files) {
        row.Checked = checked;
    }
}

bool CSpoolFileModel::AnyChecked() const {
    return std::any_of(m_Files.begin(), m_Files.end(), [](const SpoolFileRow& row) { return row.Checked; });
}

bool CSpoolFileModel::Delete() {
    return TakeChecked(FileAction::kDelete);
}

bool CSpoolFileModel::Move() {
    return TakeChecked(FileAction::kMove);
}

bool CSpoolFileModel::TakeChecked(FileAction action) {
    const bool move = action == FileAction::kMove;
    // Busy is cleared first, so after a refusal it reads 0 and never carries over from an earlier
    // call.
    m_nBusy = 0;
    if (m_strSource.empty()) {
        m_Prompt.Tell("Error", "Select the source directory.");
        return false;
    }
    if (move && m_strDestination.empty()) {
        m_Prompt.Tell(kConsoleProgramName, "Destination directory not selected");
        return false;
    }
    if (move && m_strSource == m_strDestination) {
        m_Prompt.Tell("Error", "Source and destination are same.");
        return false;
    }
    if (m_Files.empty()) {
        // This message goes out with an empty title.
        m_Prompt.Tell("", move ? "No file found to move" : "No file found to delete");
        return false;
    }
    if (!AnyChecked()) {
        m_Prompt.Tell("Error", move ? "Select the file(s) to move" : "Select the file(s) to delete");
        return false;
    }
    for (const SpoolFileRow& row : m_Files) {
        if (!row.Checked) {
            continue;
        }
        // Each ticked file gets its own LockedFile. A file whose lock another holder has is
        // counted and left alone, and results other than kDone or kBusy take no action.
        LockedFile file;
        const SpoolFileResult taken = file.Open(m_strSource + "/" + row.Name, O_RDONLY);
        if (taken == SpoolFileResult::kBusy) {
            ++m_nBusy;
        } else if (taken == SpoolFileResult::kDone && move) {
            // A file that already exists at the destination is not replaced. The source file then
            // stays in place and is not counted as busy.
            file.MoveTo(m_strDestination + "/" + row.Name);  // never replaces a file of that name
        } else if (taken == SpoolFileResult::kDone) {
            file.Remove();
        }
    }
    // The folder is reread, so files that were moved or removed disappear and the rest come back
    // unticked. True only means the request was not refused.
    FillFiles();
    return true;
}
