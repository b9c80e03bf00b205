// error_message.h: the notification file, which tells the error processor whom to send which report.
//
// File layout (archive encoding, see archive.h): NotifyType (int32), ErrorCode (int32),
// ErrorMessageTime (date-time), ErrorSeverity (int32), NotifyAddress (string), extra length (int32),
// then exactly that many raw bytes of ExtraInfo, which end the file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/locked_file.h"
#include "platform/ole_date_time.h"

class CDebugLog;

// Writers create, fill and write one object, then destroy it: the file is complete (and unlocked for
// the error processor) once the object is gone. Owned by one thread (a mail worker, a sending thread,
// a feeder); owns the open file and its exclusive lock. Borrows the module's debug log (may be null).
// Not copyable.
class CErrorMessage {
public:
    // ErrorCode values: which report template the error processor sends.
    enum ReportCode : std::int32_t {
        kSuccess = 0,
        kQueued = 1,
        kInvalidMobile = 2,
        kNoSMS = 3,
        kInactiveMobile = 4,
        kHeaderError = 5,
        kToFieldError = 6,
        kTextError = 7,
        kMailAccessError = 8,
        kMailLoginError = 9,
        kMailDeactivateError = 10,
        kMailSuccess = 11,
        kSMSCError = 12,
        kSMSCAccessError = 13,
        kSMSCLoginError = 14,
        kMailFiltered = 15,
        kSendFailed = 16,
        kHTTPSendFailed = 17,
    };
    static constexpr int kReportCodeCount = 18;
    // "Success.rep" ... "HTTPSendFailed.rep"; nullptr for a code outside the table.
    static const char* ReportTemplateName(int code);
    // Where notification files go: AppSettings().m_strErrorSpoolDir, or "<instance>/spool/error" when
    // that setting is empty.
    static std::string ErrorSpoolFolder();

    explicit CErrorMessage(CDebugLog* log = nullptr);
    virtual ~CErrorMessage();  // closes an open file; the file stays
    CErrorMessage(const CErrorMessage&) = delete;
    CErrorMessage& operator=(const CErrorMessage&) = delete;

    // ---- write side, in this order
    // Reserves a new "ERR<hex>.tmp" in `folder` (an empty folder means ErrorSpoolFolder(), made when
    // missing) and holds it open, locked.
    bool CreateMessageFile(const std::string& folder);
    void SetNotifyType(int type);
    void SetErrorCode(int code);
    void SetErrorSeverity(int severity);
    void SetTime(const OleDateTime& time);
    void SetNotifyAddress(const std::string& address);
    void SetExtraInfo(const std::string& text);  // keeps its own copy, replacing an earlier one
    // Writes the whole file, once. On a failed write the partial file is deleted (the error processor
    // must never see half a notification), the object is closed and the result is false.
    bool WriteContent();

    // ---- read side (the error processor's view of the file)
    // Opens the file for reading and writing under its lock and reads the header and ExtraInfo.
    bool ReadMessageFile(const std::string& path);
    int GetNotifyType() const;
    int GetErrorCode() const;
    int GetErrorSeverity() const;
    OleDateTime GetTime() const;
    std::string GetNotifyAddress() const;
    std::string GetExtraInfo() const;  // "" when there is none
    bool HasExtraInfo() const { return m_ExtraInfo.has_value(); }
    // Empties and deletes the open file under its lock, then closes it.
    bool RemoveMessageFile();

    bool IsOpen() const { return m_bOpen; }
    const std::string& GetFilePath() const { return m_File.Path(); }

private:
    void Log(const std::string& text) const;
    void DiscardPartialFile();

    CDebugLog* m_pLog;  // borrowed
    std::int32_t m_nNotifyType = 0;
    std::string m_strNotifyAddress;
    std::int32_t m_nErrorCode = 0;
    std::int32_t m_nErrorSeverity = 0;
    OleDateTime m_ErrorMessageTime;
    std::optional<std::string> m_ExtraInfo;
    bool m_bOpen = false;
    bool m_bWritten = false;
    LockedFile m_File;
};
