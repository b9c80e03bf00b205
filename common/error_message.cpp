/*
 * Writes and reads the notification files that the error processor consumes. A writer calls
 * CreateMessageFile, the setters, and then WriteContent, which serialises the header through
 * ArchiveWriter and appends the ExtraInfo bytes raw after it. A reader calls ReadMessageFile, the
 * getters, and then RemoveMessageFile. m_bOpen gates both sides: create and read refuse while a
 * file is open, and write and remove require one. m_bWritten makes WriteContent succeed only once
 * per created file. Every setter and getter also reports its value through the borrowed debug log.
 */
#include "common/error_message.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>

#include "common/archive.h"
#include "common/debug_log.h"
#include "common/peer_quote.h"
#include "common/vantrell_settings.h"
#include "platform/file_mode.h"
#include "platform/format.h"
#include "platform/instance_home.h"
#include "platform/system_error.h"

namespace {

// As setup makes every spool folder: only the owner writes in it.
constexpr mode_t kErrorSpoolFolderMode = 0755;

// Indexed by ReportCode, so the order must follow the enum values 0..17. Because the array is
// sized by kReportCodeCount, a longer list fails to compile and a shorter one leaves the trailing
// entries null.
const char* const kReportTemplates[CErrorMessage::kReportCodeCount] = {
    "Success.rep",         "Queued.rep",          "InvalidMobile.rep",       "NoSMS.rep",
    "InactiveMobile.rep",  "HeaderError.rep",     "ToFieldError.rep",        "TextError.rep",
    "MailAccessError.rep", "MailLoginError.rep",  "MailDeactivateError.rep", "MailSuccess.rep",
    "SMSCError.rep",       "SMSCAccessError.rep", "SMSCLoginError.rep",      "MailFiltered.rep",
    "SendFailed.rep",      "HTTPSendFailed.rep",
};

}  // namespace

const char* CErrorMessage::ReportTemplateName(int code) {
    // For example, 17 gives "HTTPSendFailed.rep", while 18 or -1 gives nullptr.
    return code >= 0 && code < kReportCodeCount ? kReportTemplates[code] : nullptr;
}

std::string CErrorMessage::ErrorSpoolFolder() {
    const std::string& configured = AppSettings().m_strErrorSpoolDir;
    // A non-empty configured folder always wins over the instance default.
    return configured.empty() ? InstancePath("spool/error") : configured;
}

CErrorMessage::CErrorMessage(CDebugLog* log) : m_pLog(log) {}

CErrorMessage::~CErrorMessage() {
    m_File.Close();
}

void CErrorMessage::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

// ---- write side

bool CErrorMessage::CreateMessageFile(const std::string& folder) {
    // One file per object: a second create while a file is open fails and leaves the first file
    // untouched.
    if (m_bOpen) {
        return false;
    }
    std::string target = folder;
    if (target.empty()) {
        target = ErrorSpoolFolder();
        // Made with its mode set, not left to the umask: another program takes its files.
        MakeFoldersWithMode(target, kErrorSpoolFolderMode);  // a failure shows in the create below
    }
    // On failure m_bOpen stays false, so the setters run harmlessly and WriteContent refuses.
    if (m_File.CreateTemp(target, "ERR") != SpoolFileResult::kDone) {
        Log("\n Error while creating Error Message File " + target + ": " +
            SystemErrorText(m_File.LastError()));
        return false;
    }
    Log("\n Temporary File Created = " + m_File.Path());
    m_bOpen = true;
    // m_bWritten is reset so the new file can be written once.
    m_bWritten = false;
    return true;
}

void CErrorMessage::SetNotifyType(int type) {
    Log(Format("Setting Notfify Type = %d", type));
    m_nNotifyType = type;
}

void CErrorMessage::SetErrorCode(int code) {
    Log(Format("\n Setting Error Code = %d", code));
    m_nErrorCode = code;
}

void CErrorMessage::SetErrorSeverity(int severity) {
    Log(Format("\n Setting Error Severity = %d", severity));
    m_nErrorSeverity = severity;
}

void CErrorMessage::SetTime(const OleDateTime& time) {
    Log("\n Setting Error Message Time = " + time.DefaultText());
    m_ErrorMessageTime = time;
}

void CErrorMessage::SetNotifyAddress(const std::string& address) {
    Log("\n Setting Notify Address = " + address);
    m_strNotifyAddress = address;
}

void CErrorMessage::SetExtraInfo(const std::string& text) {
    // The text itself is logged once, when it is written.
    Log("\n Setting Extra Info = " + std::to_string(text.size()) + " bytes");
    m_ExtraInfo = text;
}

// A failed removal is only logged. The object is closed either way, so a later create is possible.
void CErrorMessage::DiscardPartialFile() {
    if (!m_File.Remove()) {
        Log("\n Error while Removing Error Message File " + m_File.Path() + ": " +
            SystemErrorText(m_File.LastError()));
    }
    m_File.Close();
    m_bOpen = false;
}

bool CErrorMessage::WriteContent() {
    if (!m_bOpen || m_bWritten) {
        return false;
    }
    // A missing ExtraInfo and an empty one both write a length of 0. The reader then leaves
    // m_ExtraInfo empty, so SetExtraInfo("") reads back as HasExtraInfo() == false.
    std::size_t extra_length = m_ExtraInfo ? m_ExtraInfo->size() : 0;
    ArchiveWriter archive(m_File.Fd());
    archive.WriteInt32(m_nNotifyType);
    archive.WriteInt32(m_nErrorCode);
    archive.WriteDateTime(m_ErrorMessageTime);
    archive.WriteInt32(m_nErrorSeverity);
    archive.WriteString(m_strNotifyAddress);
    archive.WriteInt32(static_cast<std::int32_t>(extra_length));
    // Text longer than INT32_MAX bytes fails here. The header must be flushed by archive.Close
    // before the raw ExtraInfo bytes are written, so that they follow it in the file.
    bool written = extra_length <= static_cast<std::size_t>(INT32_MAX) && archive.Close();
    if (written && extra_length > 0) {
        written = m_File.WriteAll(*m_ExtraInfo);
        if (written) {
            Log("\n Written to File = " + QuotePeer(*m_ExtraInfo));
        }
    }
    if (!written) {
        Log("\n Catching Error While Writing Error message to File");
        // The partial file is deleted and the object closed, so m_bOpen is false after this
        // failure.
        DiscardPartialFile();
        return false;
    }
    m_bWritten = true;
    return true;
}

// ---- read side

bool CErrorMessage::ReadMessageFile(const std::string& path) {
    if (m_bOpen) {
        return false;
    }
    // The file is opened read-write because RemoveMessageFile later truncates and deletes it
    // through this same handle.
    if (m_File.Open(path, O_RDWR) != SpoolFileResult::kDone) {
        Log("\n Error while opening Error Message File " + path + ": " + SystemErrorText(m_File.LastError()));
        return false;
    }
    m_bOpen = true;
    // Any earlier ExtraInfo is dropped, so a file whose extra length is 0 or negative reads back
    // with none.
    m_ExtraInfo.reset();
    ArchiveReader archive(m_File.Fd());
    std::int32_t extra_length = 0;
    bool header = archive.ReadInt32(m_nNotifyType) && archive.ReadInt32(m_nErrorCode) &&
                  archive.ReadDateTime(m_ErrorMessageTime) && archive.ReadInt32(m_nErrorSeverity) &&
                  archive.ReadString(m_strNotifyAddress) && archive.ReadInt32(extra_length);
    // A length larger than the bytes left is rejected before anything is allocated. The object
    // stays open on this and the later failures, so RemoveMessageFile can still delete an
    // unreadable file.
    if (!header || !archive.Close() || (extra_length > 0 && extra_length > archive.Remaining())) {
        Log("\n Error occured while reading Error Message File");
        return false;
    }
    if (extra_length > 0) {
        std::string extra(static_cast<std::size_t>(extra_length), '\0');
        std::size_t done = 0;
        // read may return fewer bytes than asked, so the loop continues until the buffer is full.
        // A return of 0 (end of file) or an error fails the read.
        while (done < extra.size()) {
            ssize_t got = m_File.Read(extra.data() + done, extra.size() - done);
            if (got <= 0) {
                Log("\n Error occured while reading Error Message File");
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        m_ExtraInfo = std::move(extra);
    }
    return true;
}

int CErrorMessage::GetNotifyType() const {
    Log(Format("\n Getting Notify Type = %d", m_nNotifyType));
    return m_nNotifyType;
}

int CErrorMessage::GetErrorCode() const {
    Log(Format("\n Getting Error Code = %d", m_nErrorCode));
    return m_nErrorCode;
}

int CErrorMessage::GetErrorSeverity() const {
    Log(Format("\n Getting Error Severity = %d", m_nErrorSeverity));
    return m_nErrorSeverity;
}

OleDateTime CErrorMessage::GetTime() const {
    Log("\n Getting Error Message Time = " + m_ErrorMessageTime.DefaultText());
    return m_ErrorMessageTime;
}

std::string CErrorMessage::GetNotifyAddress() const {
    Log("\n Getting Notify Address = " + m_strNotifyAddress);
    return m_strNotifyAddress;
}

std::string CErrorMessage::GetExtraInfo() const {
    // An absent ExtraInfo shows as "".
    Log("\n Getting Extra Info = " + QuotePeer(m_ExtraInfo.value_or("")));
    return m_ExtraInfo.value_or("");
}

bool CErrorMessage::RemoveMessageFile() {
    if (!m_bOpen) {
        return false;
    }
    bool removed = true;
    // Both the truncate and the remove are attempted even if the first fails. Either failure makes
    // the result false, and the file is closed in every case.
    if (!m_File.Truncate(0)) {
        Log("\n Error while Setting File Length to 0");
        removed = false;
    }
    if (!m_File.Remove()) {
        Log("\n Error while Removing Error Message File");
        removed = false;
    }
    m_File.Close();
    m_bOpen = false;
    return removed;
}
