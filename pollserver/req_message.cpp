/*
 * Writes and reads spool request files, each holding the requesting mobile number as an archive
 * string followed by the message text. Writing creates a locked ".part" file and adds chunks. It
 * then syncs the file, renames it to ".tmp" and syncs the folder, removing the file on any
 * failure. Reading opens a file, takes the number and content length, reads chunks and finally
 * removes the file. One object holds one file at a time, tracked by m_bOpen; ClearPartialRequests
 * clears what an earlier run left unfinished.
 */
#include "pollserver/req_message.h"

#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "common/archive.h"
#include "common/debug_log.h"
#include "platform/file_system.h"
#include "platform/spool_file_ops.h"
#include "platform/system_error.h"

namespace {

// Every request file name starts with this; ClearPartialRequests skips any other name.
constexpr const char* kPrefix = "REQ";
constexpr const char* kWorkingSuffix = ".part";
// RenameIn swaps the working suffix for this one, so a name REQx.part becomes REQx.tmp.
constexpr const char* kRequestSuffix = ".tmp";
// Fresh names tried when a request's own name is taken in the folder.
constexpr int kFreshNames = 16;

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

CReqMessage::CReqMessage(CDebugLog* log) : m_pLog(log) {
    Log("CReqMessage Constructor\n");
}

// A write still open at destruction is finished through CompleteRequestMessage, renamed in or
// discarded, rather than left as a ".part"; a read-side file is only closed.
CReqMessage::~CReqMessage() {
    if (m_bOpen && m_bWriting) {
        CompleteRequestMessage();
    }
    m_File.Close();
}

void CReqMessage::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

// ---- write side

bool CReqMessage::CreateRequestMessage(const std::string& folder) {
    Log("\n Creating Request Message at " + folder);
    // A second create while a file is open fails and leaves that file untouched.
    if (m_bOpen) {
        return false;
    }
    // The name is made with O_EXCL and locked at once; readers take only "*.tmp", so none sees it
    // before it is renamed in.
    if (m_File.CreateTemp(folder, kPrefix, kWorkingSuffix) != SpoolFileResult::kDone) {
        Log("\n Unsuccessful in Creating Request Message : " + SystemErrorText(m_File.LastError()));
        return false;
    }
    Log("\n Temorary File has been created = " + m_File.Path());
    m_bOpen = true;
    m_bNumberWritten = false;
    m_bWriting = true;
    m_bWriteFailed = false;
    m_strFolder = folder;
    return true;
}

// A null number stores an empty one; the number only reaches the file with the first content
// chunk.
void CReqMessage::SetRequestingMobileNumber(const char* number) {
    m_strMobileNumber.clear();
    if (number != nullptr) {
        Log(std::string("\n Setting Requesting MobileNumber in Request Message = ") + number);
        m_strMobileNumber = number;
    }
}

bool CReqMessage::WriteMessageContentChunk(const char* data, int length) {
    // A null pointer with length 0 becomes an empty chunk, which still writes the number.
    if (length < 0 || (data == nullptr && length > 0)) {
        return false;
    }
    return WriteMessageContentChunk(
        std::string_view(data == nullptr ? "" : data, static_cast<std::size_t>(length)));
}

bool CReqMessage::WriteMessageContentChunk(std::string_view data) {
    Log("\n Writing MessageContentChunk of Request Message");
    if (!m_bOpen || !m_bWriting) {
        return false;
    }
    // The number goes ahead of the text once, on the first chunk; a number set after that is not
    // written.
    if (!m_bNumberWritten) {
        ArchiveWriter archive(m_File.Fd());
        archive.WriteString(m_strMobileNumber);
        if (!archive.Close()) {
            Log("\n Error occured While cheking attributes of file = " + m_File.Path() + ": " +
                SystemErrorText(archive.LastError()));
            // Marking the failure makes CompleteRequestMessage discard the whole request instead
            // of renaming in a partial one.
            m_bWriteFailed = true;
            return false;
        }
        m_bNumberWritten = true;
    }
    if (!m_File.WriteAll(data)) {
        Log("\n Error occured Writing To File = " + m_File.Path() + ": " +
            SystemErrorText(m_File.LastError()));
        m_bWriteFailed = true;
        return false;
    }
    return true;
}

bool CReqMessage::CompleteRequestMessage() {
    if (!m_bOpen || !m_bWriting) {
        return false;
    }
    // A request never given a chunk has no number on disk, so it is removed just like one with a
    // failed write.
    if (!m_bNumberWritten || m_bWriteFailed) {
        Discard();
        return false;
    }
    // On disk before it is in: once the request is there, the source lets go of the message.
    if (!ActiveFileSystem().Sync(m_File.Fd())) {
        Log("\n Error while writing out " + m_File.Path() + ": " + SystemErrorText(errno));
        Discard();
        return false;
    }
    if (!RenameIn()) {
        Discard();
        return false;
    }
    // The new name on disk too before the source lets go: a power cut that undid the rename would
    // leave only the ".part", which the next start clears as unfinished. Still locked, so no reader has
    // taken it yet and it may go again.
    if (!ActiveFileSystem().SyncFolder(m_strFolder)) {
        Log("\n Error while writing out the folder " + m_strFolder + ": " + SystemErrorText(errno));
        Discard();
        return false;
    }
    Log("\n Request Message complete = " + m_File.Path());
    m_File.Close();
    m_bOpen = false;
    m_bWriting = false;
    return true;
}

// Tries the working name with ".tmp"; on EEXIST it reserves a fresh name through CreateTemp and
// tries that, up to kFreshNames times, so at most 17 moves are attempted. Any other error, or a
// failed reservation, stops at once.
bool CReqMessage::RenameIn() {
    const std::string working = m_File.Path();
    std::string target =
        working.substr(0, working.size() - std::string(kWorkingSuffix).size()) + kRequestSuffix;
    for (int fresh = 0;; ++fresh) {
        if (m_File.MoveTo(target)) {
            return true;
        }
        if (m_File.LastError() != EEXIST || fresh == kFreshNames) {
            break;
        }
        // Taken: reserve a fresh name, free it again and move to it; the move never replaces.
        LockedFile reserved;
        if (reserved.CreateTemp(m_strFolder, kPrefix) != SpoolFileResult::kDone) {
            break;
        }
        // The reserved path is kept as the target, then the reservation is freed so the move can
        // land there.
        target = reserved.Path();
        reserved.Remove();
        reserved.Close();
    }
    Log("\n Error while renaming " + working + " to " + target + ": " + SystemErrorText(m_File.LastError()));
    return false;
}

// Does nothing when no file is open; a failed removal is only logged, and the object is closed and
// reset either way.
void CReqMessage::Discard() {
    if (!m_bOpen) {
        return;
    }
    Log("\n Removing incomplete Request Message = " + m_File.Path());
    if (!m_File.Remove()) {
        Log("\n Error while removing " + m_File.Path() + ": " + SystemErrorText(m_File.LastError()));
    }
    m_File.Close();
    m_bOpen = false;
    m_bWriting = false;
}

// ---- read side

bool CReqMessage::ReadRequestMessage(const std::string& path) {
    Log("\n Reading Message From File = " + path);
    if (m_bOpen) {
        return false;
    }
    // Opened read-write so RemoveRequestMessage can truncate it later.
    if (m_File.Open(path, O_RDWR) != SpoolFileResult::kDone) {
        Log("\n Error while Reading Message From File = " + path);
        return false;
    }
    Log("\n File has been opened = " + path);
    ArchiveReader archive(m_File.Fd());
    std::string number;
    if (!archive.ReadString(number) || !archive.Close()) {
        Log("\n Error while Reading Message From File = " + path);
        m_File.Close();
        return false;
    }
    // Content length is the bytes after the number: with the position at 20 and the file 120 long,
    // it is 100; more than UINT32_MAX leaves the object unopened.
    const std::int64_t length = m_File.Length();
    const std::int64_t position = m_File.Position();
    if (length < 0 || position < 0 || length - position > UINT32_MAX) {
        m_File.Close();
        return false;
    }
    m_strMobileNumber = number;
    m_nContentLength = static_cast<std::uint32_t>(length - position);
    m_bOpen = true;
    return true;
}

int CReqMessage::GetMessageContentChunk(char* buffer, int count) {
    Log("Getting MessageContentChunk of Request Message\n");
    if (!m_bOpen || buffer == nullptr || count < 0) {
        return -1;
    }
    // Reading continues from the file position, which starts just after the number.
    const ssize_t got = m_File.Read(buffer, static_cast<std::size_t>(count));
    if (got < 0) {
        Log("Error occured while Getting MessageContentChunk of Request Message\n");
        return -1;
    }
    return static_cast<int>(got);
}

std::uint32_t CReqMessage::GetMessageLength() const {
    Log("\n Getting MessageLength ");
    return m_nContentLength;
}

void CReqMessage::RemoveRequestMessage() {
    Log("\n Removing Request Message");
    if (!m_bOpen) {
        return;
    }
    Log("Initialized = true\n");
    Log("File to be removed = " + m_File.Path() + "\n");
    Log("\n Setting Request Message length to zero");
    // Emptied first: if removal then fails, the empty ".tmp" left behind is one that
    // ClearPartialRequests deletes at the next start.
    if (!m_File.Truncate(0)) {
        Log("\n Error occured while Setting Request Message length to zero");
    }
    Log("Removing CFile");
    // Deleted while still locked: no reader can take the emptied file in between.
    if (!m_File.Remove()) {
        Log("\n Error in getting status of File = " + m_File.Path());
    }
    m_File.Close();
    m_bOpen = false;
    Log("File Removed");
}

// Returns how many files it removed, 0 when the folder cannot be listed. Of REQ-prefixed ".part"
// and IsTmpFileName files it can open, every ".part" goes, and a ".tmp" goes when it is empty or
// its leading number cannot be read whole.
int ClearPartialRequests(const std::string& folder, CDebugLog* log) {
    std::vector<std::string> names;
    if (!ListRegularFiles(folder, names)) {
        return 0;
    }
    int removed = 0;
    for (const std::string& name : names) {
        if (name.rfind(kPrefix, 0) != 0) {
            continue;
        }
        const bool working = EndsWith(name, kWorkingSuffix);
        if (!working && !IsTmpFileName(name)) {
            continue;
        }
        const std::string path = folder + "/" + name;
        LockedFile file;
        if (file.Open(path, O_RDONLY) != SpoolFileResult::kDone) {
            continue;  // busy with another process, or gone
        }
        const std::int64_t length = file.Length();
        if (length < 0) {
            continue;
        }
        if (!working && length > 0) {
            ArchiveReader archive(file.Fd());
            std::string number;
            if (archive.ReadString(number)) {
                continue;  // the number is whole; what follows is the text
            }
        }
        // A file that cannot be removed is neither counted nor logged.
        if (file.Remove()) {
            ++removed;
            if (log != nullptr) {
                log->Write("\n Removed an unfinished request file left by an earlier run: " + path + " (" +
                           std::to_string(length) + " bytes)");
            }
        }
    }
    return removed;
}
