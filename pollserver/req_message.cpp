#include "pollserver/req_message.h"

#include <fcntl.h>

#include <climits>

#include "common/archive.h"
#include "common/debug_log.h"
#include "platform/system_error.h"

CReqMessage::CReqMessage(CDebugLog* log) : m_pLog(log) {
    Log("CReqMessage Constructor\n");
}

CReqMessage::~CReqMessage() {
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
    if (m_bOpen) {
        return false;
    }
    // The name is made with O_EXCL and locked at once, so no reader can hold the new file first.
    if (m_File.CreateTemp(folder, "REQ") != SpoolFileResult::kDone) {
        Log("\n Unsuccessful in Creating Request Message : " + SystemErrorText(m_File.LastError()));
        return false;
    }
    Log("\n Temorary File has been created = " + m_File.Path());
    m_bOpen = true;
    m_bNumberWritten = false;
    return true;
}

void CReqMessage::SetRequestingMobileNumber(const char* number) {
    m_strMobileNumber.clear();
    if (number != nullptr) {
        Log(std::string("\n Setting Requesting MobileNumber in Request Message = ") + number);
        m_strMobileNumber = number;
    }
}

bool CReqMessage::WriteMessageContentChunk(const char* data, int length) {
    if (length < 0 || (data == nullptr && length > 0)) {
        return false;
    }
    return WriteMessageContentChunk(
        std::string_view(data == nullptr ? "" : data, static_cast<std::size_t>(length)));
}

bool CReqMessage::WriteMessageContentChunk(std::string_view data) {
    Log("\n Writing MessageContentChunk of Request Message");
    if (!m_bOpen) {
        return false;
    }
    if (!m_bNumberWritten) {
        ArchiveWriter archive(m_File.Fd());
        archive.WriteString(m_strMobileNumber);
        if (!archive.Close()) {
            Log("\n Error occured While cheking attributes of file = " + m_File.Path() + ": " +
                SystemErrorText(archive.LastError()));
            return false;
        }
        m_bNumberWritten = true;
    }
    if (!m_File.WriteAll(data)) {
        Log("\n Error occured Writing To File = " + m_File.Path() + ": " +
            SystemErrorText(m_File.LastError()));
        return false;
    }
    return true;
}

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
}

// ---- read side

bool CReqMessage::ReadRequestMessage(const std::string& path) {
    Log("\n Reading Message From File = " + path);
    if (m_bOpen) {
        return false;
    }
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
