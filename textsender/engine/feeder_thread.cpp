/*
 * Runs one sending thread's channel. InitInstance announces the thread and calls CountDown before
 * opening the channel. CreateFeeder builds the feeder, connects and logs in, and reports each kind
 * of open failure through the context's FailureEpisode objects. The context's stop signal is
 * checked around each opening step, so a shutdown is logged rather than reported. OnThreadMessage
 * dispatches send and delivery-check messages. Static helpers move files, check numbers and read
 * the spool root and priority from paths. FinishHandOver releases a semaphore unit and calls
 * CountDown at the end of each hand-over.
 */
#include "textsender/engine/feeder_thread.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "common/channel/protocol_table.h"
#include "common/db/db_statement.h"
#include "common/debug_log.h"
#include "common/error_message.h"
#include "common/event_notice.h"
#include "common/main_window_port.h"
#include "common/vantrell_settings.h"
#include "platform/format.h"
#include "platform/locked_file.h"
#include "platform/spool_file_ops.h"
#include "platform/system_error.h"
#include "textsender/engine/channel_failure_report.h"
#include "textsender/feeders/feeder_factory.h"

namespace {

// Inserted rows start undelivered, with Delivered 0 and a null DeliveredTime; kSelectUndelivered
// reads back exactly such rows for the delivery check.
constexpr const char* kInsertSent =
    "INSERT INTO tblSMSSent (MobileNumber, Message, MessageRef, SentTime, Delivered, DeliveredTime) "
    "VALUES (?, ?, ?, ?, ?, ?)";
constexpr const char* kSelectUndelivered =
    "SELECT MobileNumber, Message, MessageRef, SentTime FROM tblSMSSent WHERE Delivered = 0";

}  // namespace

CFeederThread::CFeederThread(std::shared_ptr<SpoolerContext> context)
    : m_pContext(std::move(context)), m_Settings(AppSettingsSnapshot()) {}

CFeederThread::~CFeederThread() = default;

bool CFeederThread::InitInstance() {
    // Counted as started before the channel opens: a peer that is slow or silent must not hold up the
    // spooler's start (the files wait in this thread's queue meanwhile).
    PostEventNotice(kActionSpoolProcessorStarted,
                    Format("Feeder Thread:%ld", static_cast<long>(Handle().ThreadId())), LOG_SMS);
    m_pContext->CountDown();
    CreateFeeder();
    return true;  // without a channel the thread still runs and tries again with the first message
}

int CFeederThread::ExitInstance() {
    // The channel is logged out and closed before the base class finishes the thread.
    DropFeeder();
    return WorkerThread::ExitInstance();
}

void CFeederThread::OnThreadMessage(ThreadMessage& message) {
    if (message.message == WM_FEEDER_SEND) {
        std::string path;
        // A send message without a string payload still reaches OnSendMessage, with an empty path.
        if (auto* payload = dynamic_cast<ValuePayload<std::string>*>(message.pPayload.get())) {
            path = payload->m_Value;
        }
        OnSendMessage(path);
    } else if (message.message == WM_FEEDER_CHECKDELIVERY) {
        OnDeliveryReportRequest();
    }
}

void CFeederThread::DropFeeder() {
    if (m_pFeeder) {
        // An exception from Logout or Disconnect is logged and swallowed, and the feeder is
        // destroyed either way.
        try {
            m_pFeeder->Logout();
            m_pFeeder->Disconnect();
        } catch (...) {
            Log("\n Error while closing the channel");
        }
        m_pFeeder.reset();
    }
}

bool CFeederThread::CreateFeeder() {
    try {
        // Any previous channel is closed first, so every failed attempt leaves m_pFeeder empty.
        DropFeeder();
        const std::string& protocol = m_Settings.m_strFeederProtocol;
        std::unique_ptr<CMessageFeeder> feeder =
            m_pContext->MakeFeeder ? m_pContext->MakeFeeder() : MakeMessageFeeder(protocol, m_pContext->Log);
        if (!feeder) {
            // Nothing can ever be sent: said once, plainly, and the files wait in the spool.
            ReportChannelFailure(
                {kActionConnectingToSMSC, LOG_ERROR, CErrorMessage::kSMSCAccessError, WhyNoFeeder(protocol)},
                m_Settings, m_pContext->MissingChannel);
            return false;
        }
        feeder->SetStopSignal(m_pContext->Stopping.get());
        const ChannelSettings& settings = ActiveFeederSettings();
        const bool website = ChannelProtocols::UsesWebsiteWording(protocol);
        // Checked after the feeder is made and before Connect, so a stop that came meanwhile ends
        // here with nothing reported.
        if (m_pContext->Stopping->IsSet()) {
            return false;
        }
        if (!feeder->Connect()) {
            // A Connect that failed while stopping is only logged, so a shutdown does not open a
            // failure episode.
            if (m_pContext->Stopping->IsSet()) {
                Log("\n Channel not opened: the spooler is stopping");
                return false;
            }
            ReportOpenFailure(*feeder, false);
            return false;
        }
        if (!feeder->Login()) {
            if (m_pContext->Stopping->IsSet()) {
                Log("\n Channel not opened: the spooler is stopping");
                // Connect had succeeded, so every Login-failure path disconnects before the feeder
                // is discarded.
                feeder->Disconnect();
                return false;
            }
            // Web portals report through ReportOpenFailure, which can count a log-on that reached
            // no server as a connect failure; other protocols always report a log-on refusal.
            if (website) {
                ReportOpenFailure(*feeder, true);
            } else {
                ReportChannelFailure({kActionLoggingOnToSMSC, LOG_SMS, CErrorMessage::kSMSCLoginError,
                                      LogOnFailureText("SMSC", settings.UserId, feeder->DescribeEndpoint(),
                                                       feeder->GetFailureReason())},
                                     m_Settings, m_pContext->ChannelFailures);
            }
            feeder->Disconnect();
            return false;
        }
        // The channel works: whatever fails later is a new episode.
        m_pContext->MissingChannel.Succeeded();
        m_pContext->ChannelFailures.Succeeded();
        m_pFeeder = std::move(feeder);
        return true;
    } catch (...) {
        m_pFeeder.reset();
        return false;
    }
}

void CFeederThread::ReportOpenFailure(const CMessageFeeder& feeder, bool login) {
    if (!ChannelProtocols::UsesWebsiteWording(m_Settings.m_strFeederProtocol)) {
        ReportChannelFailure({kActionConnectingToSMSC, LOG_SMS, CErrorMessage::kSMSCAccessError,
                              ConnectFailureText(feeder.DescribeEndpoint(), feeder.GetFailureReason())},
                             m_Settings, m_pContext->ChannelFailures);
        return;
    }
    // The portal's log-on is its connection: one that reached no server is told as a connect failure,
    // so that a refusal after it is a new episode.
    const bool refused = login && feeder.GetErrorCode() != CMessageFeeder::ERROR_CONNECTIONLOST;
    const std::string text =
        WebsiteLogOnText(ActiveFeederSettings().UserId, feeder.DescribeEndpoint(), feeder.GetFailureReason());
    ReportChannelFailure(
        refused ? ChannelFailure{kActionLoggingOnToSMSC, LOG_SMS, CErrorMessage::kSMSCLoginError, text}
                : ChannelFailure{kActionConnectingToSMSC, LOG_SMS, CErrorMessage::kSMSCAccessError, text},
        m_Settings, m_pContext->ChannelFailures);
}

bool CFeederThread::MoveFileFromTo(std::string& path, const std::string& folder) {
    // Only the name after the last '/' goes into the new folder; a path without '/' is used whole.
    const auto slash = path.rfind('/');
    const std::string moved =
        MoveUnderFreeName(folder, slash == std::string::npos ? path : path.substr(slash + 1),
                          [&path](const std::string& target) {
                              int error = 0;
                              const SpoolFileResult result = MoveLocked(path, target, &error);
                              // A failed move never returns 0, even when MoveLocked left error at
                              // 0.
                              return result == SpoolFileResult::kDone ? 0 : (error != 0 ? error : -1);
                          });
    if (moved.empty()) {
        return false;
    }
    path = moved;
    return true;
}

bool CFeederThread::IsValidMobileNumber(const std::string& number) {
    // At least 10 characters: "0123456789" passes and "+49170" fails; a '+' anywhere but index 0
    // fails.
    if (number.size() <= 9) {
        return false;
    }
    for (std::size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (!(c >= '0' && c <= '9') && !(i == 0 && c == '+')) {
            return false;
        }
    }
    return true;
}

std::string CFeederThread::SpoolRootOf(const std::string& path) {
    const auto at = path.find(kSpoolFolderName);
    // For example, "/h/spool/Kestlebury/2/a" gives "/h/spool/Kestlebury"; the first occurrence
    // wins, even inside a longer folder name.
    return at == std::string::npos ? std::string() : path.substr(0, at + std::strlen(kSpoolFolderName));
}

int CFeederThread::PriorityOf(const std::string& path) {
    const std::string marker = std::string(kSpoolFolderName) + "/";
    const auto at = path.find(marker);
    if (at == std::string::npos) {
        return 0;
    }
    int priority = 0;
    // Reads the digits right after "Kestlebury/": ".../Kestlebury/12/f" gives 12 and
    // ".../Kestlebury/InProccess/f" gives 0. The loop stops once the value passes 1000000, so a
    // long run of digits yields at most 10000009.
    for (std::size_t i = at + marker.size(); i < path.size() && path[i] >= '0' && path[i] <= '9'; ++i) {
        priority = priority * 10 + (path[i] - '0');
        if (priority > 1000000) {
            break;
        }
    }
    return priority;
}

CFeederThread::SentRow CFeederThread::MakeSentRow(const std::string& number, const std::string& text,
                                                  const std::string* reference) {
    SentRow row;
    row.number = number;
    // substr keeps the text whole when it is shorter than kMaxStoredText.
    row.text = text.substr(0, kMaxStoredText);
    if (reference != nullptr) {
        row.reference = *reference;
    }
    // The time is taken when the row is made, not when an insert finally succeeds.
    row.time = NowLocalTimestamp();
    return row;
}

bool CFeederThread::InsertSentMessage(const SentRow& row, int tries) {
    if (row.number.empty() || row.text.empty()) {
        return false;
    }
    // With tries at 0 or less, nothing is attempted and the result is false.
    for (int attempt = 0; attempt < tries; ++attempt) {
        // The connection is fetched on every attempt. A missing connection or an exception ends
        // the attempts at once, while a failure reported by ExecutePrepared is logged and tried
        // again.
        DbConnection* db = m_pContext->Db();
        if (db == nullptr) {
            return false;
        }
        try {
            std::string error;
            if (db->ExecutePrepared(kInsertSent,
                                    {row.number, row.text,
                                     row.reference ? DbValue(*row.reference) : DbValue::Null(DbType::kText),
                                     row.time, 0, DbValue::Null(DbType::kTimestamp)},
                                    &error)) {
                return true;
            }
            Log("\n Insert into tblSMSSent failed: " + error);
        } catch (...) {
            return false;
        }
    }
    return false;
}

void CFeederThread::OnDeliveryReportRequest() {
    try {
        // Without a channel, this request only tries to open one and checks nothing until the next
        // request.
        if (!m_pFeeder) {
            CreateFeeder();
            return;
        }
        std::vector<DbRow> rows;
        DbConnection* db = m_pContext->Db();
        // Up to kDatabaseTries queries, stopping at the first that succeeds; with no database the
        // loop does not run.
        for (int attempt = 0; db != nullptr && attempt < kDatabaseTries; ++attempt) {
            DbStatement statement(*db);
            if (statement.IsAllocated() &&
                statement.Query(
                    kSelectUndelivered, {},
                    {{DbType::kText, 24}, {DbType::kText, 1023}, {DbType::kText, 255}, {DbType::kText, 24}},
                    rows)) {
                break;
            }
        }
        // With no rows read, one row of empty texts is still passed to FetchDeliveryStatus.
        if (rows.empty()) {
            rows.push_back(DbRow{DbValue(""), DbValue(""), DbValue(""), DbValue("")});
        }
        // Columns are read by position: 0 is the number, 2 the reference and 3 the sent time; the
        // message in column 1 is not used.
        for (const DbRow& row : rows) {
            DeliveryStatus status;
            status.Number = row[0].Text();
            status.Reference = row[2].Text();
            status.SentTime = row[3].Text();
            // Only rows reported as delivered are logged and posted; tblSMSSent is not updated
            // here.
            if (m_pFeeder && m_pFeeder->FetchDeliveryStatus(status)) {
                const std::string info = Format(
                    "Message Delivered to %s,msgref=%s sent at %s & delivered at %s", status.Number.c_str(),
                    status.Reference.c_str(), status.SentTime.c_str(), status.DeliveredTime.c_str());
                Log("\n Log Information = " + info);
                PostEventNotice(kActionSMSMessageSent, info, LOG_SMS);
            }
        }
    } catch (...) {
        Log("*** Crash OnFetchDeliveryReport");
    }
}

void CFeederThread::FinishHandOver() {
    Log("Enter cleanup");
    // Without a semaphore in the context, only CountDown runs.
    if (m_pContext->Semaphore) {
        int error = 0;
        if (!m_pContext->Semaphore->Release(1, nullptr, &error)) {
            Log(Format("ReleaseSemaphore() Fail with return code =%d", error));
        }
    }
    // CountDown runs whether or not the release succeeded.
    m_pContext->CountDown();
    Log("Exit OnSendMessage");
}
