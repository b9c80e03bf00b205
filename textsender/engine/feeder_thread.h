// feeder_thread.h: one sending thread of the text-message spooler. It owns one channel and sends the
// message files the spooler hands it, one after another.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/db/db_value.h"
#include "common/vantrell_settings.h"
#include "platform/thread_message.h"
#include "platform/worker_thread.h"
#include "textsender/engine/spooler_context.h"
#include "textsender/feeders/message_feeder.h"

class CMessage;

// Made with `new` by the spooler's Initialize, which keeps only its ThreadHandle; once started the
// object belongs to its own thread and deletes itself when the thread ends. Owns its channel
// (m_pFeeder) and shares the spooler's context. Every member function runs on its own thread, except
// construction (spooler thread) and, in tests, the send path called on an object that was not started.
class CFeederThread : public WorkerThread {
public:
    static constexpr std::uint32_t WM_FEEDER_SEND = kWmUser + 1001;           // payload: the file's path
    static constexpr std::uint32_t WM_FEEDER_CHECKDELIVERY = kWmUser + 1002;  // no parameters
    static constexpr const char* kTakingFolder = "InProccess";
    static constexpr const char* kFailedFolder = "Failed";
    static constexpr const char* kSpoolFolderName = "Kestlebury";
    static constexpr std::size_t kMaxStoredText = 250;
    static constexpr int kDatabaseTries = 5;
    static constexpr int kMaxPartSize = 1023;
    static constexpr int kMultipartPartSize = 1000;

    explicit CFeederThread(std::shared_ptr<SpoolerContext> context);
    ~CFeederThread() override;

    // (Re)creates and opens the channel; false when there is none for the protocol or it cannot be
    // opened (then reported with events 19/20 and notification files 13/14).
    bool CreateFeeder();
    // Handles one message file handed over by the spooler; always gives back the semaphore unit and
    // the in-flight count.
    void OnSendMessage(const std::string& posted_path);
    // The delivery check over the unsent rows of tblSMSSent.
    void OnDeliveryReportRequest();
    // A row of tblSMSSent as it will be written: the text cut to kMaxStoredText, the time of the send.
    struct SentRow {
        std::string number;
        std::string text;
        std::optional<std::string> reference;
        DbTimestamp time;
    };
    static SentRow MakeSentRow(const std::string& number, const std::string& text,
                               const std::string* reference);
    // Writes `row` into tblSMSSent, trying at most `tries` times; false when no attempt succeeded (or
    // the number or the text is empty).
    bool InsertSentMessage(const SentRow& row, int tries);

    // Moves the file into `folder` under its name, or under a fresh "SMS" name when that is taken;
    // `path` then names the new place. False (path unchanged) when the move fails.
    static bool MoveFileFromTo(std::string& path, const std::string& folder);
    // Digits only (a "+" may lead) and more than 9 characters.
    static bool IsValidMobileNumber(const std::string& number);
    // The spool folder of a path: up to the end of the first "Kestlebury"; "" when there is none.
    static std::string SpoolRootOf(const std::string& path);
    // The priority folder number in a path ("…/Kestlebury/<n>/file"); 0 when there is none.
    static int PriorityOf(const std::string& path);

    CMessageFeeder* Feeder() const { return m_pFeeder.get(); }

protected:
    bool InitInstance() override;
    int ExitInstance() override;
    void OnThreadMessage(ThreadMessage& message) override;

private:
    class SendJob;
    void DropFeeder();  // Logout, Disconnect, destroy
    void Log(const std::string& text) const { m_pContext->Write(text); }
    void FinishHandOver();  // the cleanup every handed-over message ends with
    // After a file went back because the peer could not be reached: the spooler's pause between files.
    void WaitBeforeTheNextTry();
    // Tells, once per episode, that `feeder` could not reach its peer, or (`login`) that the peer
    // refused the log-on; a web portal that could not be reached at its log-on counts as the first.
    void ReportOpenFailure(const CMessageFeeder& feeder, bool login);

    std::unique_ptr<CMessageFeeder> m_pFeeder;
    std::shared_ptr<SpoolerContext> m_pContext;
    // The application's settings as they stood when the spooler made this thread: the console may
    // change them meanwhile, and the thread keeps what it started with until it is restarted.
    const CVantrellSettings m_Settings;
};
