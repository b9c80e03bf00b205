// email_logger.h: the request log: one RequestLog row per request and one RequestMobile row per
// destination number, with the request id that travels on as the text message's MessageID.
#pragma once
#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/ole_date_time.h"

class CDebugLog;
class DbConnection;

// Base of the request loggers.
class CRequestLogBase {
public:
    virtual ~CRequestLogBase() = default;
};

// Fates of a number stored in RequestMobile.Status by the mail spooler.
inline constexpr int kRequestStatusQueued = 1;
inline constexpr int kRequestStatusUnreadableMail = 5;
inline constexpr int kRequestStatusNoRecipient = 6;
inline constexpr int kRequestStatusNoText = 7;
// The block or repeat filter dropped the number's mail after its row was written as queued.
inline constexpr int kRequestStatusFiltered = 15;

// Made and owned by one worker thread for one request; borrows the shared connection and the
// module's debug log (either may be null: without a connection every operation fails). Several
// workers' loggers run at once on one connection; its statement mutex serialises their statements.
class CEmailLogger : public CRequestLogBase {
public:
    static constexpr int kLogTries = 501;
    static constexpr int kMobileLogTries = 500;

    CEmailLogger(DbConnection* connection, CDebugLog* log);

    void SetRequestType(int type) { m_nRequestType = type; }
    void SetSource(const std::string& source) { m_strSource = source; }
    void SetMessageLength(int length) { m_nMessageLength = length; }
    std::string GetRequestId() const { return m_strRequestId; }

    // Makes a fresh request id and inserts the RequestLog row, trying new ids until the insert works,
    // at most kLogTries times. False when no row could be written; RequestId is then "" (never a
    // shared fallback id), so the caller must not go on with this request's id.
    bool GenerateLog();
    // Inserts the RequestMobile row of one destination for the current type and id (at most
    // kMobileLogTries tries). False when it was not written.
    bool GenerateMobileLog(const std::string& number, int status);
    // Sets Status and MessageCount of the RequestMobile row of (type, id, number), once. `time` is
    // not used. False when the statement failed.
    bool UpdateError(int type, const OleDateTime& time, const std::string& request_id,
                     const std::string& number, int status, int count);

    // A request id for `now`: the whole seconds since 1970 (UTC) followed directly by a number below
    // 32734234 (the range of the old millisecond-times-random part). Ids made in one process never
    // repeat within a second; the number starts at a random point in each process, and the unique
    // RequestId column turns a clash with another process into a retry. Any thread.
    static std::string MakeRequestId(WallTimePoint now);

private:
    void Log(const std::string& text);

    DbConnection* m_pConnection;
    CDebugLog* m_pLog;
    std::int32_t m_nRequestType = 0;
    std::string m_strRequestId;
    std::int32_t m_nMessageLength = 0;
    std::string m_strSource;
};
