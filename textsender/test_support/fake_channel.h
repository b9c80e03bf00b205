// fake_channel.h: a scripted channel and a spool folder for the sending thread's tests.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/message.h"
#include "textsender/engine/spooler_context.h"
#include "textsender/feeders/message_feeder.h"

// What the scripted channel does and what it saw; shared between the test and the channel.
struct FakeChannelScript {
    std::mutex lock;
    std::map<std::string, int> fail_number;  // number -> error code of a refused send
    int fail_call = -1;                      // index of the send call that fails (0 = first)
    int fail_call_code = 0;
    int group_fail_code = -1;      // when >= 0 every group send fails with it
    std::size_t group_served = 0;  // numbers a failing group send serves first
    int carry_first = 0;           // carry reported by the first send
    bool connect_ok = true;
    int send_delay_ms = 0;          // real time each send takes
    bool check_modem_lock = false;  // record whether the modem send lock is held during each send
    std::vector<bool> modem_locked;
    std::vector<std::string> sends;  // "number|text"
    std::vector<std::size_t> groups;
    int connects = 0;
};

class FakeChannel : public CMessageFeeder {
public:
    explicit FakeChannel(std::shared_ptr<FakeChannelScript> script) : m_pScript(std::move(script)) {}
    bool Connect() override;
    void Disconnect() override {}
    bool Login() override { return true; }
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    bool SendGroupMessage(const std::vector<std::string>& numbers, const std::string& text, int report,
                          int& carry, std::vector<std::string>* references,
                          std::vector<GroupOutcome>& outcomes) override;

private:
    std::shared_ptr<FakeChannelScript> m_pScript;
};

// Writes a complete text-message file into `folder` and returns its path.
std::string WriteMessageFile(const std::string& folder, const std::vector<std::string>& numbers,
                             const std::string& text, int send_mode = 0);
// The numbers a message file holds ("" entries none when the file cannot be read).
std::vector<std::string> NumbersIn(const std::string& path);
// The "*.tmp" files of a folder, as full paths.
std::vector<std::string> TmpFiles(const std::string& folder);
// The text-message files still to be sent in a spool: waiting, in priority folders 0 to 5 or in
// progress (not those in "Failed").
std::size_t SpoolFilesLeft(const std::string& spool);
// Polls `done` until it holds (true) or `limit` has passed (false); for waits on another process.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
// A context with one semaphore unit already taken (as a hand-over leaves it) and one message in flight.
std::shared_ptr<SpoolerContext> HandedOverContext(std::shared_ptr<FakeChannelScript> script);
