// email_logger.cpp: request-log rows and request ids.
#include "common/email_logger.h"

#include <mutex>
#include <random>

#include "common/db/db_statement.h"
#include "common/debug_log.h"

namespace {

// 999 * 32767 + 1 = 32734234, so the number appended to a request id is always in 0..32734233.
constexpr std::uint32_t kIdNumberLimit = 999u * 32767u + 1u;

constexpr const char* kInsertRequest =
    "INSERT INTO RequestLog (RequestType, RequestId, RequestTime, Source, MessageLength) VALUES (?, ?, ?, ?, "
    "?)";
constexpr const char* kInsertMobile =
    "INSERT INTO RequestMobile (RequestType, RequestId, RequestTime, DestMobile, Status, MessageCount) "
    "VALUES (?, ?, ?, ?, ?, 1)";
constexpr const char* kUpdateMobile =
    "UPDATE RequestMobile SET Status = ?, MessageCount = ? WHERE RequestType = ? AND RequestId = ? AND "
    "DestMobile = ?";

}  // namespace

// Both pointers are borrowed and may be null. Log and every database method check them before use.
CEmailLogger::CEmailLogger(DbConnection* connection, CDebugLog* log)
    : m_pConnection(connection), m_pLog(log) {}

void CEmailLogger::Log(const std::string& text) {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

std::string CEmailLogger::MakeRequestId(WallTimePoint now) {
    // The mutex and counter are function statics, so one counter is shared by every logger and
    // thread in the process.
    static std::mutex lock;
    // Seeded once, on the first call, by thread-safe static initialisation. Separate processes
    // start at independent random points in the range.
    static std::uint32_t next = [] {
        std::random_device seed;
        return static_cast<std::uint32_t>(seed() % kIdNumberLimit);
    }();
    std::uint32_t number;
    {
        std::lock_guard<std::mutex> guard(lock);
        number = next;
        // The counter wraps at the limit: after 32734233 the next number is 0.
        next = (next + 1) % kIdNumberLimit;
    }
    // The time is truncated to whole seconds and joined to the number with no separator or
    // padding. For example, 1797262200 s and number 123 give "1797262200123".
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return std::to_string(seconds) + std::to_string(number);
}

bool CEmailLogger::GenerateLog() {
    Log("\n Generating Log in Email Logger");
    // The time is taken once, so every retry stores the same RequestTime and only the id changes.
    const WallTimePoint now = ActiveClock().WallNow();
    const DbTimestamp stamp = LocalTimestamp(now);
    if (m_pConnection == nullptr) {
        m_strRequestId.clear();
        Log("\n Request log: no database connection");
        return false;
    }
    DbStatement statement(*m_pConnection);
    if (!statement.IsAllocated()) {
        m_strRequestId.clear();
        Log("\n Request log: no statement: " + statement.ErrorText());
        return false;
    }
    // A failed insert, such as a clash on the unique RequestId, retries with the counter's next
    // id. Each failure logs one line.
    for (int attempt = 0; attempt < kLogTries; ++attempt) {
        m_strRequestId = MakeRequestId(now);
        Log("\n " + std::string(kInsertRequest) + " [RequestId " + m_strRequestId + "]");
        if (statement.Execute(kInsertRequest,
                              {m_nRequestType, m_strRequestId, stamp, m_strSource, m_nMessageLength})) {
            return true;
        }
        Log("\n Request log insert failed: " + statement.ErrorText());
    }
    // The id is cleared so that no caller can use the id of a row that was never written.
    m_strRequestId.clear();
    Log("\n Request log: no row written after every try");
    return false;
}

bool CEmailLogger::GenerateMobileLog(const std::string& number, int status) {
    Log("\n Generating Mobile log in Email logger");
    const DbTimestamp stamp = NowLocalTimestamp();
    if (m_pConnection == nullptr) {
        return false;
    }
    // Unlike GenerateLog, each try builds a new statement. An unallocated statement counts as a
    // failed try and still logs one line.
    for (int attempt = 0; attempt < kMobileLogTries; ++attempt) {
        DbStatement statement(*m_pConnection);
        if (statement.IsAllocated() &&
            statement.Execute(kInsertMobile, {m_nRequestType, m_strRequestId, stamp, number, status})) {
            return true;
        }
        Log("\n Mobile log insert failed: " + statement.ErrorText());
    }
    return false;
}

bool CEmailLogger::UpdateError(int type, const OleDateTime& /*time*/, const std::string& request_id,
                               const std::string& number, int status, int count) {
    Log("\n Updating Error In Email logger");
    if (m_pConnection == nullptr) {
        return false;
    }
    // Once per message: parsed once per connection.
    std::string error;
    // This runs once with no retry. The values bind in kUpdateMobile's placeholder order: Status,
    // MessageCount, then the three WHERE keys.
    if (!m_pConnection->ExecutePrepared(kUpdateMobile, {status, count, type, request_id, number}, &error)) {
        Log("\n Request log update failed: " + error);
        return false;
    }
    return true;
}
