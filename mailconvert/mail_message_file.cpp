/*
 * Reads and writes mail spool files: an archive-encoded header of sender, recipient limit and
 * extra text, followed by the raw mail. The read path opens and locks a file, reads the header,
 * sizes the remaining body and streams it in chunks. The file is then removed or moved aside,
 * either of which closes it. The write path reserves a temp file, writes the header together with
 * the first chunk and closes. m_bOpen gates every call, and m_bWriting additionally gates the
 * writes.
 */
#include "mailconvert/mail_message_file.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include "common/archive.h"
#include "common/debug_log.h"
#include "platform/system_error.h"
#include "platform/timing_profile.h"

CMailMessageFile::CMailMessageFile(CDebugLog* log) : m_pLog(log) {}

CMailMessageFile::~CMailMessageFile() {
    m_File.Close();
}

void CMailMessageFile::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

// A second open on an object that already holds a file is refused before anything is touched.
bool CMailMessageFile::OpenMailFile(const std::string& path) {
    if (m_bOpen) {
        return false;
    }
    if (m_File.Open(path, O_RDWR) != SpoolFileResult::kDone) {
        Log("\n Cannot open the mail file " + path);
        return false;
    }
    // Set before the header is read, so on a damaged header the file stays open and locked until
    // CloseMailFile or the destructor.
    m_bOpen = true;
    m_bWriting = false;
    // The position after the archive closes is taken as the first byte of raw mail, both for the
    // length below and for later chunk reads.
    ArchiveReader archive(m_File.Fd());
    std::int32_t max_recipients = 0;
    if (!archive.ReadString(m_strSenderAddress) || !archive.ReadInt32(max_recipients) ||
        !archive.ReadString(m_strExtraText) || !archive.Close()) {
        Log("\n Damaged header in the mail file " + path);
        return false;
    }
    // Assigned only after the whole header was read, so a damaged header leaves the previous value
    // in place.
    m_nMaxRecipients = max_recipients;
    const std::int64_t length = m_File.Length();
    const std::int64_t position = m_File.Position();
    // Keeps the body length within int32: a negative value means a failed query, and a body over
    // INT32_MAX bytes is refused rather than truncated.
    if (length < 0 || position < 0 || length - position > INT32_MAX) {
        Log("\n Cannot size the mail in the mail file " + path);
        return false;
    }
    m_nBodyLength = static_cast<std::int32_t>(length - position);
    return true;
}

int CMailMessageFile::ReadMailContentChunk(char* buffer, int count) {
    // A negative count is refused before the cast to size_t, which would turn it into a huge size.
    if (!m_bOpen || count < 0) {
        return -1;
    }
    const ssize_t read = m_File.Read(buffer, static_cast<std::size_t>(count));
    if (read < 0) {
        Log("\n Error reading the mail file " + m_File.Path() + ": " + SystemErrorText(m_File.LastError()));
        return -1;
    }
    return static_cast<int>(read);
}

bool CMailMessageFile::RemoveMailFile() {
    if (!m_bOpen) {
        return false;
    }
    const std::string path = m_File.Path();
    bool removed = false;
    // Makes up to kRemoveTries tries, with kRemovePause, scaled through Timing, before each retry.
    // A try that empties the file but fails to remove it truncates again next time.
    for (int attempt = 0; attempt < kRemoveTries && !removed; ++attempt) {
        if (attempt > 0) {
            ActiveClock().Sleep(Timing(kRemovePause));
        }
        // Emptied first: should the delete keep failing, the spooler drops an empty file at its next
        // start instead of converting the mail again.
        removed = m_File.Truncate(0) && m_File.Remove();
    }
    if (!removed) {
        Log("\n Cannot delete the mail file " + path + ": " + SystemErrorText(m_File.LastError()));
    }
    // Closed and marked not open even when deletion failed, so this object cannot retry later.
    m_File.Close();
    m_bOpen = false;
    return removed;
}

bool CMailMessageFile::MoveMailFile(const std::string& folder) {
    if (!m_bOpen) {
        return false;
    }
    std::error_code error;
    // create_directory is true only when it made the folder. False with an existing directory is
    // fine; anything else is reported from `error`.
    if (std::filesystem::create_directory(folder, error)) {
        // Set explicitly: the folder's mode must not depend on the umask.
        std::filesystem::permissions(folder, std::filesystem::perms(0755), error);
    } else if (!std::filesystem::is_directory(folder)) {
        Log("\n Cannot make the folder " + folder + ": " + error.message());
        return false;
    }
    const std::string from = m_File.Path();
    // Keeps the file's own name, the part after the last '/'. With no '/', rfind gives npos, and
    // npos + 1 wraps to 0, which takes the whole path.
    std::string target = folder + "/" + from.substr(from.rfind('/') + 1);
    for (int fresh_names = 0;; ++fresh_names) {
        if (m_File.MoveTo(target)) {
            Log("\n Mail file " + from + " moved to " + target);
            m_File.Close();
            m_bOpen = false;
            return true;
        }
        // Only a taken name (EEXIST) leads to a fresh name, at most kMoveFreshNames times, so
        // there are up to kMoveFreshNames + 1 moves in all. Any other error ends the tries at
        // once.
        if (m_File.LastError() != EEXIST || fresh_names == kMoveFreshNames) {
            break;
        }
        // Taken: reserve a fresh name there, free it again and move to it.
        LockedFile fresh;
        if (fresh.CreateTemp(folder, "MLF") != SpoolFileResult::kDone) {
            break;
        }
        // The temp file's name is unique in the folder when it is made. If the name is taken again
        // before the move, the next round picks another.
        target = fresh.Path();
        fresh.Remove();
        fresh.Close();
    }
    Log("\n Cannot move the mail file " + from + " to " + folder + ": " +
        SystemErrorText(m_File.LastError()));
    return false;
}

bool CMailMessageFile::CreateMailFile(const std::string& folder) {
    if (m_bOpen) {
        return false;
    }
    if (m_File.CreateTemp(folder, "MLF") != SpoolFileResult::kDone) {
        Log("\n Cannot create a mail file in " + folder + ": " + SystemErrorText(m_File.LastError()));
        return false;
    }
    m_bOpen = true;
    m_bWriting = true;
    // Cleared so that the next chunk writes the three header values first.
    m_bHeaderWritten = false;
    return true;
}

bool CMailMessageFile::WriteMailContentChunk(const char* bytes, int count) {
    if (!m_bOpen || !m_bWriting || count < 0) {
        return false;
    }
    // The header takes the sender, limit and extra text as they stand at the first write; setters
    // called after it do not change the file.
    if (!m_bHeaderWritten) {
        ArchiveWriter archive(m_File.Fd());
        archive.WriteString(m_strSenderAddress);
        archive.WriteInt32(m_nMaxRecipients);
        archive.WriteString(m_strExtraText);
        if (!archive.Close()) {
            Log("\n Cannot write the header of the mail file " + m_File.Path());
            return false;
        }
        m_bHeaderWritten = true;
    }
    // A zero count still writes the header, which is how a file holding only the three values is
    // made.
    return count == 0 || m_File.WriteAll(std::string_view(bytes, static_cast<std::size_t>(count)));
}

// Unlike RemoveMailFile and MoveMailFile, this leaves the file where it is; afterwards the object
// can open or create another.
void CMailMessageFile::CloseMailFile() {
    m_File.Close();
    m_bOpen = false;
    m_bWriting = false;
}
