/*
 * Reads and writes one text-message spool file through CMessage, holding the file's lock for as
 * long as the object has it open. Writing goes CreateMessage, then the setters, then
 * WriteMessageContentChunk (whose first call writes the header), then SyncMessage. Reading opens
 * with ReadMessage, or with TakeMessage followed by ReadTakenMessage, and then LoadHeader parses
 * the fields. A small file is read whole into m_Bytes and its text served from memory, while a
 * larger one is parsed and read straight from the file. The flags m_bOpen, m_bReadSide and
 * m_bHeaderWritten keep the two sides apart and enforce the call order.
 */
#include "common/message.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

#include "common/archive.h"
#include "common/debug_log.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/format.h"
#include "platform/spool_file_ops.h"
#include "platform/system_error.h"
#include "platform/timing_profile.h"

namespace {

constexpr int kFlagsFromKind = 10;  // kinds above 9 carry the four flags
// The status every destination gets when a header is loaded; statuses are never stored in the
// file.
constexpr std::uint32_t kInitialStatus = 1;
// Pause that ends the removal of a read file.
constexpr Milliseconds kRemovePause{500};
// A file up to this size is read with one read and parsed from memory; a message file is far smaller.
constexpr std::int64_t kReadWholeUpTo = 64 * 1024;
// Moves the locked `file` into `folder` under its own name, or under a fresh "SMS" name when that is
// taken there. False when it cannot; the file then stays where it was.
bool MoveIntoFolder(LockedFile& file, const std::string& folder) {
    // Only the base name is carried over: "/spool/in/SMS1A.tmp" gives "SMS1A.tmp", and a path
    // without a slash is used whole.
    const std::string& path = file.Path();
    const auto slash = path.rfind('/');
    return !MoveUnderFreeName(
                folder, slash == std::string::npos ? path : path.substr(slash + 1),
                [&file](const std::string& target) {
                    // Reports 0 on success, otherwise the file's errno, or -1 when the move failed
                    // without one; an empty name back from MoveUnderFreeName means no name worked.
                    return file.MoveTo(target) ? 0 : (file.LastError() != 0 ? file.LastError() : -1);
                })
                .empty();
}

}  // namespace

CMessage::CMessage(CDebugLog* log) : m_pLog(log) {}

// Closing releases the lock but leaves the file on disk, written or not.
CMessage::~CMessage() {
    m_File.Close();
}

void CMessage::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

// ---- write side

bool CMessage::CreateMessage(const std::string& folder) {
    // One file per object: a second create, or a create after a read, is refused.
    if (m_bOpen) {
        return false;
    }
    if (m_File.CreateTemp(folder, "SMS") != SpoolFileResult::kDone) {
        Log("\n Error while creating temporary file in " + folder + ": " +
            SystemErrorText(m_File.LastError()));
        return false;
    }
    Log("\n temporary File has been created named = " + m_File.Path() + "\n In Directory = " + folder);
    // Resets the write state for the new file; the folder is kept because SyncMessage must flush
    // that folder's entry too.
    m_bOpen = true;
    m_bReadSide = false;
    m_bHeaderWritten = false;
    m_strFolder = folder;
    return true;
}

void CMessage::SetMessageKind(int kind) {
    Log("\n Setting Message Kind in CMessage");
    m_nMessageKind = kind;
}

void CMessage::SetMessageID(const std::string& id) {
    Log("\n Setting Message ID in CMessage");
    m_strMessageID = id;
}

void CMessage::SetMessageTime(const OleDateTime& time) {
    Log("\n Setting Message Time in CMessage");
    m_MessageTime = time;
}

void CMessage::SetUnicodeFlag(int flag) {
    Log("\n Setting Unicode Flag in CMessage");
    m_nUnicodeFlag = flag;
}

void CMessage::SetFlashFlag(int flag) {
    Log("\n Setting Flash Flag in CMessage");
    m_nFlashFlag = flag;
}

void CMessage::SetMultipartFlag(int flag) {
    Log("\n Setting Multipart Flag in CMessage");
    m_nMultipartFlag = flag;
}

void CMessage::SetDeliveryReportFlag(int flag) {
    Log("\n Setting Delivery Report Flag in CMessage");
    m_nDeliveryReportFlag = flag;
}

void CMessage::SetSendMode(int mode) {
    Log("\n Setting Send Mode in CMessage");
    m_nSendMode = mode;
}

int CMessage::AddDestinationPhone(const std::string& number) {
    Log("\n Adding Destination Phone in CMessage");
    m_Destinations.push_back(number);
    // The index is the new last position, so the third number added returns 2.
    return static_cast<int>(m_Destinations.size()) - 1;
}

// Writes the fields in the order LoadFields reads them back, through an archive over the open
// descriptor; only Close tells whether the writes reached the file.
bool CMessage::WriteHeader() {
    ArchiveWriter archive(m_File.Fd());
    archive.WriteInt32(m_nMessageKind);
    if (m_nMessageKind >= kFlagsFromKind) {
        archive.WriteInt32(m_nUnicodeFlag);
        archive.WriteInt32(m_nFlashFlag);
        archive.WriteInt32(m_nMultipartFlag);
        archive.WriteInt32(m_nDeliveryReportFlag);
    }
    archive.WriteString(m_strMessageID);
    archive.WriteDateTime(m_MessageTime);
    archive.WriteInt32(m_nSendMode);
    // The count is stored as an int32, so a longer list cannot be written.
    if (m_Destinations.size() > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    archive.WriteInt32(static_cast<std::int32_t>(m_Destinations.size()));
    for (const std::string& number : m_Destinations) {
        archive.WriteString(number);
    }
    if (archive.Close()) {
        return true;
    }
    // Take back what part of the header reached the file, so a later try starts on an empty file.
    m_File.Truncate(0);
    // Rewinding as well as truncating makes the next header write start at offset 0 rather than
    // past the cleared bytes.
    m_File.Seek(0);
    return false;
}

bool CMessage::WriteMessageContentChunk(const char* bytes, int count) {
    Log("\n Writing Message Content Chunk in CMessage");
    // A read-side object never writes; a null buffer is accepted only with a count of 0.
    if (!m_bOpen || m_bReadSide || count < 0 || (bytes == nullptr && count > 0)) {
        return false;
    }
    // The header is written lazily, so every setter called before the first chunk is included; a
    // failed header leaves m_bHeaderWritten false and the next call tries again.
    if (!m_bHeaderWritten) {
        if (!WriteHeader()) {
            Log("\n Error occured while writing MessageContentChunk");
            return false;
        }
        m_bHeaderWritten = true;
    }
    if (count > 0 && !m_File.WriteAll(std::string_view(bytes, static_cast<std::size_t>(count)))) {
        Log("\n Error occured while writing MessageContentChunk");
        return false;
    }
    return true;
}

bool CMessage::WriteMessageContentChunk(std::string_view bytes) {
    // A view longer than INT_MAX is refused rather than cut short by the int conversion.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return WriteMessageContentChunk(bytes.data(), static_cast<int>(bytes.size()));
}

bool CMessage::SyncMessage() {
    // Nothing to flush until the header is on disk, and a read-side file is never synced here.
    if (!m_bOpen || m_bReadSide || !m_bHeaderWritten) {
        return false;
    }
    // The file was made in place, so its name is new in the folder: both go to disk.
    if (!ActiveFileSystem().Sync(m_File.Fd())) {
        Log("\n Error while writing out " + m_File.Path() + ": " + SystemErrorText(errno));
        return false;
    }
    if (!ActiveFileSystem().SyncFolder(m_strFolder)) {
        Log("\n Error while writing out the folder " + m_strFolder + ": " + SystemErrorText(errno));
        return false;
    }
    return true;
}

// ---- read side

bool CMessage::ReadMessage(const std::string& path) {
    Log(Format("Reading file: %s", path.c_str()));
    if (m_bOpen) {
        return false;
    }
    // Opened read-write under its lock, so a writer still holding the file makes this fail.
    if (m_File.Open(path, O_RDWR) != SpoolFileResult::kDone) {
        Log("*** Error in ReadMessage " + SystemErrorText(m_File.LastError()));
        return false;
    }
    m_bOpen = true;
    m_bReadSide = true;
    // m_bOpen is already set, so a damaged header leaves the file open and locked until
    // RemoveMessage or destruction.
    return LoadHeader();
}

bool CMessage::TakeMessage(const std::string& path, const std::string& folder) {
    Log(Format("Taking file: %s", path.c_str()));
    if (m_bOpen) {
        return false;
    }
    SpoolFileResult opened = m_File.Open(path, O_RDWR);
    // Only a permission refusal gets the read-only retry; any other failure, such as a file held
    // by its writer, fails at once.
    if (opened == SpoolFileResult::kFailed && (m_File.LastError() == EACCES || m_File.LastError() == EPERM)) {
        // A file of another owner that this user may read but not write is taken all the same: taking
        // reads it and moves it, and deleting it needs only the folder's permission.
        Log("\n Taking a file that may only be read: " + path);
        opened = m_File.Open(path, O_RDONLY);
    }
    m_nOpenError = opened == SpoolFileResult::kDone ? 0 : m_File.LastError();
    if (opened != SpoolFileResult::kDone) {
        Log("*** Error in TakeMessage " + SystemErrorText(m_File.LastError()));
        return false;
    }
    // The move happens while the lock is still held; when it fails, the file is closed so no file
    // stays open.
    if (!MoveIntoFolder(m_File, folder)) {
        Log("*** Error in TakeMessage " + SystemErrorText(m_File.LastError()));
        m_File.Close();
        return false;
    }
    m_bOpen = true;
    m_bReadSide = true;
    // The header stays unread here; the whole-file buffer is cleared so ReadTakenMessage starts
    // fresh.
    m_bWholeFile = false;
    m_Bytes.clear();
    return true;
}

bool CMessage::ReadTakenMessage() {
    Log(Format("Reading file: %s", m_File.Path().c_str()));
    if (!m_bOpen || !m_bReadSide) {
        return false;
    }
    return LoadHeader();
}

bool CMessage::MoveMessage(const std::string& folder) {
    Log("\n Moving Message File to " + folder);
    return m_bOpen && MoveIntoFolder(m_File, folder);
}

// Clears what an earlier load left, so the same object can load again.
bool CMessage::LoadHeader() {
    m_Destinations.clear();
    m_Statuses.clear();
    m_nMessageLength = 0;
    m_bWholeFile = false;
    m_Bytes.clear();
    m_nBytesPos = 0;
    // A small file comes in with one read. Asking for a byte more than its size at the open tells
    // whether that was all of it: a regular file's read comes back short only at its end.
    const std::int64_t hint = m_File.SizeAtOpen();
    // Example: a size of 300 at open gives a 301-byte buffer. A read of 300 is short, so the file
    // was whole and is parsed from memory; a read of 301 means it grew, so the code rewinds and
    // streams. A negative size, or one of 64 KiB or more, streams at once.
    if (hint >= 0 && hint < kReadWholeUpTo) {
        m_Bytes.resize(static_cast<std::size_t>(hint) + 1);
        const ssize_t got = m_File.Read(m_Bytes.data(), m_Bytes.size());
        if (got < 0) {
            m_Bytes.clear();
            Log("\n Error occured while reading file");
            return false;
        }
        if (static_cast<std::size_t>(got) < m_Bytes.size()) {
            m_Bytes.resize(static_cast<std::size_t>(got));
            m_bWholeFile = true;
        } else if (!m_File.Seek(0)) {  // grown since the open: read the long way
            Log("\n Error occured while reading file");
            return false;
        }
    }
    if (m_bWholeFile) {
        ArchiveReader archive{std::string_view(m_Bytes)};
        if (!LoadFields(archive)) {
            return false;
        }
        // m_nBytesPos marks the first text byte: a 300-byte file with a 120-byte header gives a
        // text length of 180.
        m_nBytesPos = static_cast<std::size_t>(archive.Consumed());
        m_nMessageLength = static_cast<std::int32_t>(m_Bytes.size() - m_nBytesPos);
    } else {
        m_Bytes.clear();
        ArchiveReader archive(m_File.Fd());
        if (!LoadFields(archive)) {
            return false;
        }
        // The length is taken after the fields are read, so text added since the open is counted;
        // the result is capped to fit the int32.
        const std::int64_t length = m_File.Length();
        if (!archive.Close() || length < 0) {
            Log("\n Error occured while reading file");
            return false;
        }
        const std::int64_t text = length - archive.Consumed();
        m_nMessageLength = static_cast<std::int32_t>(std::min<std::int64_t>(text, INT32_MAX));
    }
    Log("readmessage returns true");
    return true;
}

// Reads the fields in the order WriteHeader writes them; the four flags are present only for kinds
// of 10 and up, so a smaller kind leaves them at their earlier values.
bool CMessage::LoadFields(ArchiveReader& archive) {
    std::int32_t count = 0;
    bool header = archive.ReadInt32(m_nMessageKind);
    if (header && m_nMessageKind >= kFlagsFromKind) {
        header = archive.ReadInt32(m_nUnicodeFlag) && archive.ReadInt32(m_nFlashFlag) &&
                 archive.ReadInt32(m_nMultipartFlag) && archive.ReadInt32(m_nDeliveryReportFlag);
    }
    header = header && archive.ReadString(m_strMessageID) && archive.ReadDateTime(m_MessageTime) &&
             archive.ReadInt32(m_nSendMode) && archive.ReadInt32(count);
    // Every number takes at least its length byte: a count beyond the bytes left is damage, and is
    // refused before anything is reserved for it.
    if (!header || count < 0 || count > archive.Remaining()) {
        Log("\n Error occured while reading file");
        return false;
    }
    // Numbers and statuses are pushed together, so index i names the same destination in both
    // lists.
    for (std::int32_t i = 0; i < count; ++i) {
        std::string number;
        if (!archive.ReadString(number)) {
            Log("Exception in serializing ar >> Phone");
            return false;
        }
        // A failed allocation ends the load with false instead of leaving through the exception.
        try {
            m_Destinations.push_back(std::move(number));
            m_Statuses.push_back(kInitialStatus);
        } catch (const std::bad_alloc&) {
            Log("Exception in adding phone number to destination list");
            return false;
        }
    }
    return true;
}

int CMessage::GetMessageContentChunk(char* buffer, int count) {
    Log("\n Getting Message Content Chunk");
    if (!m_bOpen || count < 0 || (buffer == nullptr && count > 0)) {
        return -1;
    }
    if (count == 0) {
        return 0;
    }
    // Served from memory: with 180 bytes left, two calls asking for 100 get 100 and then 80, and
    // the next call gets 0.
    if (m_bWholeFile) {
        const std::size_t left = m_Bytes.size() - m_nBytesPos;
        const std::size_t take = std::min(left, static_cast<std::size_t>(count));
        std::memcpy(buffer, m_Bytes.data() + m_nBytesPos, take);
        m_nBytesPos += take;
        return static_cast<int>(take);
    }
    // Streaming reads continue from the file's current position, which follows the last header
    // read or the last chunk.
    ssize_t got = m_File.Read(buffer, static_cast<std::size_t>(count));
    return got < 0 ? -1 : static_cast<int>(got);
}

int CMessage::GetMessageLength() const {
    Log("\n Getting message length");
    return m_nMessageLength;
}

int CMessage::GetMessageKind() const {
    Log("\n Getting message kind");
    return m_nMessageKind;
}

std::string CMessage::GetMessageID() const {
    Log("\n Getting message ID");
    return m_strMessageID;
}

OleDateTime CMessage::GetMessageTime() const {
    Log("\n Getting message time");
    return m_MessageTime;
}

int CMessage::GetSendMode() const {
    Log("\n Getting send mode");
    return m_nSendMode;
}

int CMessage::GetUnicodeFlag() const {
    Log("\n Getting unicode flag");
    return m_nUnicodeFlag;
}

int CMessage::GetFlashFlag() const {
    Log("\n Getting flash flag");
    return m_nFlashFlag;
}

int CMessage::GetMultipartFlag() const {
    Log("\n Getting multipart flag");
    return m_nMultipartFlag;
}

int CMessage::GetDeliveryReportFlag() const {
    Log("\n Getting delivery report flag");
    return m_nDeliveryReportFlag;
}

int CMessage::GetTotalDestinationPhones() const {
    Log("\n Getting total destination phones");
    return m_bOpen ? static_cast<int>(m_Destinations.size()) : 0;
}

std::string CMessage::GetDestinationPhone(int index) const {
    Log("\n Getting destination phone");
    if (!m_bOpen || index < 0 || static_cast<std::size_t>(index) >= m_Destinations.size()) {
        return "";
    }
    return m_Destinations[static_cast<std::size_t>(index)];
}

std::uint32_t CMessage::GetPhoneDeliveryStatus(int index) const {
    Log("\n Getting phone delivery status");
    if (!m_bOpen || index < 0 || static_cast<std::size_t>(index) >= m_Statuses.size()) {
        return 0;
    }
    return m_Statuses[static_cast<std::size_t>(index)];
}

void CMessage::SetPhoneDeliveryStatus(int index, std::uint32_t status) {
    Log("\n Setting phone delivery status");
    if (index >= 0 && static_cast<std::size_t>(index) < m_Statuses.size()) {
        m_Statuses[static_cast<std::size_t>(index)] = status;
    }
}

// Both lists are erased at the same index, so numbers after it and their statuses shift down by
// one together.
void CMessage::RemoveDestinationPhone(int index) {
    Log("\n Removing destination phone");
    if (index < 0 || static_cast<std::size_t>(index) >= m_Destinations.size()) {
        return;
    }
    m_Destinations.erase(m_Destinations.begin() + index);
    if (static_cast<std::size_t>(index) < m_Statuses.size()) {
        m_Statuses.erase(m_Statuses.begin() + index);
    }
}

void CMessage::RemoveMessage() {
    Log("Removing Message File\n");
    if (!m_bOpen) {
        return;
    }
    const std::string path = m_File.Path();
    // Deleted at once, while the lock is still held: nobody can take the file in between, and a stop
    // or crash during the pause below finds no message left to send again.
    Log("\n Deleting File = " + path);
    // The file is removed while still open and locked, so no other reader can take it between the
    // check and the delete.
    if (!m_File.Remove()) {
        Log("Error occured in RemoveMessage");
        // Emptied instead: an empty file is never taken for a message.
        if (!m_File.Truncate(0)) {
            Log("\n Error occuered while closing file = " + path);
        }
    }
    // Clearing the state after closing leaves the object fresh, so it can create or read another
    // file.
    m_File.Close();
    m_bOpen = false;
    m_bWholeFile = false;
    m_Bytes.clear();
    // The pause comes after the close, so the lock is not held while it runs.
    ActiveClock().Sleep(Timing(kRemovePause));
}
