#include "textsender/test_support/fake_channel.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "platform/spool_file_ops.h"

bool FakeChannel::Connect() {
    std::lock_guard<std::mutex> guard(m_pScript->lock);
    ++m_pScript->connects;
    return m_pScript->connect_ok;
}

bool FakeChannel::SendMessage(const std::string& number, const std::string& text, int, int& carry,
                              std::string*) {
    int delay = 0;
    {
        std::lock_guard<std::mutex> guard(m_pScript->lock);
        delay = m_pScript->send_delay_ms;
    }
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));  // a slow peer, in real time
    }
    bool check_lock = false;
    {
        std::lock_guard<std::mutex> guard(m_pScript->lock);
        check_lock = m_pScript->check_modem_lock;
    }
    if (check_lock) {
        // Asked from another thread: the sending thread itself may hold the lock.
        const bool locked = std::async(std::launch::async, [] {
                                std::unique_lock<std::mutex> probe(ModemSendLock(), std::try_to_lock);
                                return !probe.owns_lock();
                            }).get();
        std::lock_guard<std::mutex> guard(m_pScript->lock);
        m_pScript->modem_locked.push_back(locked);
    }
    std::lock_guard<std::mutex> guard(m_pScript->lock);
    const int call = static_cast<int>(m_pScript->sends.size());
    m_pScript->sends.push_back(number + "|" + text);
    if (call == 0 && m_pScript->carry_first > 0) {
        carry = m_pScript->carry_first;
    }
    if (call == m_pScript->fail_call) {
        m_nErrorCode = m_pScript->fail_call_code;
        return false;
    }
    const auto found = m_pScript->fail_number.find(number);
    if (found != m_pScript->fail_number.end()) {
        m_nErrorCode = found->second;
        return false;
    }
    return true;
}

bool FakeChannel::SendGroupMessage(const std::vector<std::string>& numbers, const std::string&, int, int&,
                                   std::vector<std::string>*, std::vector<GroupOutcome>& outcomes) {
    std::lock_guard<std::mutex> guard(m_pScript->lock);
    m_pScript->groups.push_back(numbers.size());
    outcomes.assign(numbers.size(), GroupOutcome::kServed);
    if (m_pScript->group_fail_code >= 0) {
        // The first group_served numbers go out, the next one is refused, the rest is not tried.
        for (std::size_t i = m_pScript->group_served; i < numbers.size(); ++i) {
            outcomes[i] = i == m_pScript->group_served ? GroupOutcome::kRefused : GroupOutcome::kNotTried;
        }
        m_nErrorCode = m_pScript->group_fail_code;
        return false;
    }
    return true;
}

std::string WriteMessageFile(const std::string& folder, const std::vector<std::string>& numbers,
                             const std::string& text, int send_mode) {
    CMessage message;
    if (!message.CreateMessage(folder)) {
        return "";
    }
    message.SetMessageKind(1);
    message.SetMessageID("4711");
    message.SetSendMode(send_mode);
    for (const std::string& number : numbers) {
        message.AddDestinationPhone(number);
    }
    message.WriteMessageContentChunk(text);
    return message.GetFilePath();
}

std::vector<std::string> NumbersIn(const std::string& path) {
    CMessage message;
    std::vector<std::string> numbers;
    if (!message.ReadMessage(path)) {
        return {"<unreadable>"};
    }
    for (int i = 0; i < message.GetTotalDestinationPhones(); ++i) {
        numbers.push_back(message.GetDestinationPhone(i));
    }
    return numbers;
}

std::vector<std::string> TmpFiles(const std::string& folder) {
    std::vector<std::string> names;
    ListTmpFiles(folder, names);
    for (std::string& name : names) {
        name = folder + "/" + name;
    }
    return names;
}

std::size_t SpoolFilesLeft(const std::string& spool) {
    // A running spooler moves files between these folders by rename, both ways (a sending thread
    // without a channel puts a taken file back into the spool root). A file that moves from a folder
    // not listed yet into one listed already would be missed, and a test would see an empty spool
    // while its message is still on its way. So the folders are watched while they are listed, and a
    // listing during which any of them changed is taken again.
    std::vector<std::string> folders{spool, spool + "/InProccess"};
    for (int priority = 0; priority <= 5; ++priority) {
        folders.push_back(spool + "/" + std::to_string(priority));
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& folder : folders) {
        if (watch >= 0) {
            ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
        }
    }
    constexpr int kAttempts = 50;
    std::size_t count = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        alignas(inotify_event) char events[4096];
        while (watch >= 0 && ::read(watch, events, sizeof events) > 0) {
            // changes before this listing: it sees what they left
        }
        count = 0;
        for (const std::string& folder : folders) {
            count += TmpFiles(folder).size();
        }
        if (watch < 0 || ::read(watch, events, sizeof events) <= 0) {
            // Nothing moved while listing (or no watch to be had: the listing as it came).
            if (watch >= 0) {
                ::close(watch);
            }
            return count;
        }
    }
    ::close(watch);
    // Changes kept coming for every listing: the spooler is still at work on something.
    return std::max<std::size_t>(count, 1);
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::shared_ptr<SpoolerContext> HandedOverContext(std::shared_ptr<FakeChannelScript> script) {
    auto context = std::make_shared<SpoolerContext>();
    context->CountMutex = std::make_shared<std::timed_mutex>();
    context->AllDone = std::make_shared<Event>(Event::kAutoReset, false);
    context->Semaphore = std::make_shared<CountingSemaphore>(0, 1);
    context->InFlight = 1;
    context->SMSLimit = 5;
    if (script) {
        context->MakeFeeder = [script] { return std::make_unique<FakeChannel>(script); };
    }
    return context;
}
