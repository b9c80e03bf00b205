#include "pollserver/poll_thread.h"

#include <exception>

#include "common/debug_log.h"
#include "common/error_message.h"
#include "common/event_notice.h"
#include "common/html_text.h"
#include "common/main_window_port.h"
#include "common/peer_quote.h"
#include "common/vantrell_settings.h"
#include "platform/format.h"
#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_reachability.h"
#include "pollserver/receiver_settings.h"
#include "pollserver/req_message.h"
#include "pollserver/tolvarn_log.h"

namespace {

// Debug-log lines about a message are cut to this many bytes.
constexpr std::size_t kLogLineBytes = 511;

std::string Cut(std::string text) {
    if (text.size() > kLogLineBytes) {
        text.resize(kLogLineBytes);
    }
    return text;
}

// Says in the debug log and in the error log window why something could not be done.
void ReportProblem(std::int32_t action, const std::string& text) {
    TolvarnDebugLog().Write("\n " + text);
    PostEventNotice(action, text, LOG_ERROR);
}

// Writes one notification for the administrator into the error spool folder: something the
// operator must mend before anything can be received.
void NotifyAdministrator(int code, const std::string& text) {
    const CVantrellSettings settings = AppSettingsSnapshot();
    CErrorMessage notice(&TolvarnDebugLog());
    if (!notice.CreateMessageFile(settings.m_strErrorSpoolDir)) {
        return;
    }
    const OleDateTime now = OleDateTime::Now();
    notice.SetNotifyType(0);
    notice.SetErrorCode(code);
    notice.SetErrorSeverity(0);
    notice.SetNotifyAddress(settings.m_strAdministrator);
    notice.SetTime(now);
    notice.SetExtraInfo(now.DefaultText() + "<br>Reason: " + HtmlEscape(text, HtmlApostrophe::kKept));
    notice.WriteContent();
}

// Pauses for one of the poll thread's fixed waits; a stop ends the pause at once.
void Pause(PollThreadContext& context, Milliseconds fixed) {
    ActiveClock().WaitFor(Timing(fixed), context.StopRequested);
}

// Writes one request file whole, or none at all. True once the file is complete and closed.
bool StoreRequest(const std::string& folder, const std::string& mobile, const std::string& message) {
    CDebugLog& log = TolvarnDebugLog();
    CReqMessage request(&log);
    if (!request.CreateRequestMessage(folder)) {
        return false;
    }
    log.Write("\n Request file created: " + request.GetFilePath());
    log.Write(Cut("Requested Mobile NO: " + mobile));
    log.Write(Cut("Requested Message: " + message));
    request.SetRequestingMobileNumber(mobile);
    if (!request.WriteMessageContentChunk(message)) {
        request.Discard();
        return false;
    }
    return request.CompleteRequestMessage();
}

// The state of one thread run that outlasts a cycle.
struct PollRun {
    explicit PollRun(std::string protocol) : Reachability(std::move(protocol)) {}

    bool bSaidNoFolder = false;
    bool bSaidStoreFailed = false;
    std::string strClearedFolder;  // the request folder already cleared of unfinished files
    ReceiverReachability Reachability;
};

// The sender number as the notice shows it: control bytes (a zero byte among them) as "\xNN".
std::string ShownNumber(const std::string& mobile) {
    return EscapeControlBytes(mobile.substr(0, 2 * kMaxMobileNumberChars));
}

// A number longer than any kept, or one the receiver finds fault with, is refused, and said so: the
// message cannot be stored as it stands. True when refused; the receiver is then told to let the
// message go.
bool RefuseSender(CMessagePoller& poller, const std::string& mobile, const std::string& message) {
    std::string reason;
    if (mobile.size() > kMaxMobileNumberChars) {
        reason = "has " + std::to_string(mobile.size()) + " characters (at most " +
                 std::to_string(kMaxMobileNumberChars) + " are kept)";
    } else {
        reason = poller.RefusedSenderReason(mobile);
        if (reason.empty()) {
            return false;
        }
    }
    TolvarnDebugLog().Write(Cut("\n Message skipped: the sender number " + reason + ": " +
                                ShownNumber(mobile) + "; text: " + message));
    PostEventNotice(kActionSMSServiceRequestReceived,
                    Cut("Request skipped: the sender number " + reason + ": " + ShownNumber(mobile)),
                    LOG_ERROR);
    poller.ConfirmMessage(true);
    return true;
}

// One cycle: connect, log in, fetch until the source has nothing more, log out, disconnect.
void RunCycle(PollThreadContext& context, CMessagePoller& poller, const std::string& folder, PollRun& run) {
    poller.TakeFailureReason();  // what an earlier cycle left behind explains nothing here
    const bool connected = poller.Connect();
    const bool logged_on = connected && poller.Login();
    // A step cut short by the stop is no failure of the source.
    if (g_bPolling.load() && !context.StopRequested.IsSet()) {
        if (!connected) {
            run.Reachability.Failed(ReceiverReachability::Step::kConnect, poller);
        } else if (!logged_on) {
            run.Reachability.Failed(ReceiverReachability::Step::kLogin, poller);
        } else {
            run.Reachability.Worked(poller);
        }
    }
    if (logged_on) {
        while (g_bPolling.load()) {
            std::string mobile;
            std::string message;
            std::string reserved;
            if (!poller.FetchMessage(mobile, message, reserved, 0)) {
                break;
            }
            if (RefuseSender(poller, mobile, message)) {
                continue;
            }
            // Stored first; only then may the source let go of it and the host hear of it.
            if (!StoreRequest(folder, mobile, message)) {
                poller.ConfirmMessage(false);
                const std::string text = "Request from " + mobile + " not stored in " + folder +
                                         "; it stays with the receiver and is tried again";
                if (!run.bSaidStoreFailed) {
                    ReportProblem(kActionSevereErrorCondition, text);
                    run.bSaidStoreFailed = true;
                } else {
                    TolvarnDebugLog().Write("\n " + text);
                }
                break;  // try again after the pause
            }
            run.bSaidStoreFailed = false;
            poller.ConfirmMessage(true);
            PostEventNotice(kActionSMSServiceRequestReceived, Format("From %s", mobile.c_str()), LOG_SMS);
            Pause(context, kMessagePause);
        }
        if (g_bPolling.load()) {
            poller.Logout();
        }
    }
    poller.Disconnect();
}

// After a stop the receiver goes away with the thread: what it has already read (a burst read
// ahead, a message not yet stored) is stored now, without waiting on its source.
void StoreWhatTheReceiverHolds(CMessagePoller& poller) {
    const std::string folder = AppSettingsSnapshot().m_strRequestSpoolDir;
    std::string mobile;
    std::string message;
    while (poller.FetchHeldMessage(mobile, message)) {
        if (!RefuseSender(poller, mobile, message)) {
            if (!folder.empty() && StoreRequest(folder, mobile, message)) {
                PostEventNotice(kActionSMSServiceRequestReceived, Format("From %s", mobile.c_str()), LOG_SMS);
            } else {
                // The last place it can go: the debug log and the error log window.
                TolvarnDebugLog().Write(Cut("\n Request lost at the stop: from " + mobile + ": " + message));
                ReportProblem(kActionSevereErrorCondition, "Request from " + mobile + " not stored in \"" +
                                                               folder + "\" before the stop; it is lost");
            }
            poller.ConfirmMessage(true);  // nothing more can be done for it
        }
        mobile.clear();
        message.clear();
    }
}

}  // namespace

int PollThreadProc(PollThreadContext& context, std::int64_t thread_id) {
    CDebugLog& log = TolvarnDebugLog();
    PostEventNotice(kActionSMSPollingServerStarted, Format("%ld", static_cast<long>(thread_id)), LOG_SMS);
    std::unique_ptr<CMessagePoller> poller;
    try {
        ReadReceiverSettings();
        std::string why_none;
        const std::string protocol = ActiveReceiverSettings().Protocol;
        poller = context.Factory ? context.Factory(protocol, why_none) : nullptr;
        if (!poller) {
            ReportProblem(kActionSMSPollingServerStopped, "Not polling: " + why_none);
            // An empty name switches receiving off; any other name that gives no receiver is a
            // mistake to mend, and said once for this start.
            if (!protocol.empty()) {
                NotifyAdministrator(CErrorMessage::kSMSCAccessError, "Not polling: " + why_none);
            }
        } else {
            // A stop must end the receiver's waits on its peer too, not only the thread's pauses.
            poller->SetStopSignal(&context.StopRequested);
        }
    } catch (const std::exception& error) {
        log.Write(std::string("\n Poll thread start failed: ") + error.what());
    }

    PollRun run(ActiveReceiverSettings().Protocol);
    while (g_bPolling.load()) {
        if (poller) {
            // Read for every cycle, through a copy taken under the settings lock: the host's settings
            // may name the folder later, and the console may be changing them.
            const std::string folder = AppSettingsSnapshot().m_strRequestSpoolDir;
            if (folder.empty()) {
                if (!run.bSaidNoFolder) {
                    ReportProblem(
                        kActionSMSPollingServerStopped,
                        "Not polling: no request spool folder is configured (System\\RequestSpoolDir)");
                    run.bSaidNoFolder = true;
                }
            } else {
                run.bSaidNoFolder = false;
                try {
                    if (run.strClearedFolder != folder) {
                        // What a run that ended abruptly left unfinished is no request.
                        ClearPartialRequests(folder, &log);
                        run.strClearedFolder = folder;
                    }
                    RunCycle(context, *poller, folder, run);
                } catch (const std::exception& error) {
                    log.Write(std::string("\n Poll cycle ended by an exception: ") + error.what());
                    poller->Disconnect();
                } catch (...) {
                    log.Write("\n Poll cycle ended by an unknown exception");
                    poller->Disconnect();
                }
            }
        }
        if (!g_bPolling.load()) {
            break;
        }
        Pause(context, kPollPause);
    }
    if (poller) {
        try {
            StoreWhatTheReceiverHolds(*poller);
        } catch (const std::exception& error) {
            log.Write(std::string("\n Storing the receiver's last messages failed: ") + error.what());
        }
    }
    poller.reset();
    context.StopEvent->Set();
    return 0;
}

void OnFetchDeliveryReport(CMessagePoller& poller) {
    try {
        PollerDeliveryStatus status;
        if (!poller.FetchDeliveryStatus(status)) {
            return;
        }
        TolvarnDebugLog().Write("\n Log Information = " + status.Text);
        PostEventNotice(kActionSMSMessageSent,
                        Format("Message Delivered to %s,msgref=%s sent at %s & delivered at %s",
                               status.MobileNumber.c_str(), status.Reference.c_str(), status.SentTime.c_str(),
                               status.DeliveredTime.c_str()),
                        LOG_SMS);
    } catch (const std::exception&) {
        TolvarnDebugLog().Write("*** Crash OnFetchDeliveryReport");
    }
}

int CPollThread::Run() {
    return PollThreadProc(*m_pContext, Handle().ThreadId());
}
