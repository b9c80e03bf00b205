// vantrell-simulator-peer: the simulator peer as a program, for the demo and end-to-end tests.
// Prints the port it listens on as the first line of standard output; logs activity on standard error.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "testing/simulator_peer/simulator_peer.h"

namespace {

namespace fs = std::filesystem;
using simulator_peer::kPeerCommandMessage;
using simulator_peer::kPeerCommandMobile;
using simulator_peer::kPeerCommandPass;
using simulator_peer::kPeerCommandTextEnd;
using simulator_peer::kPeerCommandUser;
using simulator_peer::PeerMessage;
using simulator_peer::SimulatorPeer;
using simulator_peer::SimulatorPeerOptions;

// Printed to standard output for --help, and to standard error after the reason when the arguments
// are refused. The names it gives for --fail and --silent are the ones CommandName accepts.
constexpr const char* kUsage = R"(Usage: vantrell-simulator-peer [options]

The loopback peer of the simulator channel. Listens on 127.0.0.1 only, prints the port it listens on
as the first line of standard output, logs activity on standard error, and runs until SIGTERM or
SIGINT.

Protocol (every line ends with CR LF; each command is answered with one status line):
  USER <name>           +OK send PASS        (name and password are checked together)
  PASS <password>       +OK logged in        or -ERR login refused, -ERR send USER first
  MOBILE <number>       +OK                  or -ERR not logged in
  MESSAGE               +OK send the text and end it with a line holding a single full stop
                                             or -ERR not logged in, -ERR send MOBILE first
  <text> CR LF . CR LF  +OK message accepted
  QUIT                  +OK bye, then the peer closes
  anything else         -ERR unknown command
After a login with the delivering account (the only account unless --delivery-user is given), the
peer sends each queued line to that connection as "number:text" CR LF; the connection logged in
first gets them all. Lines a connection was sent but did not read (it closed with them unread, which
resets the connection) are queued again for the next one.

Options:
  --port N               port to listen on (default 0: any free port)
  --user U               account name (default "simulator")
  --password P           account password (default "simulator")
  --delivery-user U      a second account; when given, only connections logged in with it are sent
  --delivery-password P  the queued lines (so one peer can serve a sender and a receiver at once);
                         without it, the first logged-in connection is sent them
  --record FILE          append each accepted message to FILE as one line "number:text"; in the
                         text a backslash is written "\\", a carriage return "\r", a line feed "\n"
  --deliver LINE         queue LINE ("number:text") for delivery; may be repeated
  --inbox DIR            watch DIR (every 200 ms): each file found there is queued and deleted, all
                         its non-empty lines together in one segment; names starting with "." are
                         left alone, so write a file under such a name and rename it into place
  --fail CMD             answer every CMD (USER, PASS, MOBILE, MESSAGE, "." for the end of a text,
                         or ALL) with the error line instead; may be repeated
  --error-line TEXT      the error line for --fail (default "-ERR refused")
  --silent CMD           never answer CMD (same names as --fail); may be repeated
  --refuse-number N      answer "MOBILE N" with "-ERR number refused"; may be repeated
  --help                 this text
A command named by both --fail and --silent fails.

Example: a peer for the sending channel that records to sent.txt, and one line for the receiving one:
  vantrell-simulator-peer --record sent.txt --inbox /tmp/inbox
  printf '+4915112345:hello\n' > /tmp/inbox/.m && mv /tmp/inbox/.m /tmp/inbox/m1
)";

// Everything the command line sets. `peer` goes to the SimulatorPeer constructor as it stands. The
// other fields are applied by main after construction (scripts, refused numbers, queued lines) or
// are used around the peer (record file, inbox scan). An empty `record` or `inbox` turns that
// feature off.
struct ProgramOptions {
    SimulatorPeerOptions peer;
    std::string record;
    std::string inbox;
    std::vector<std::string> deliveries;
    std::vector<std::string> fail_commands;
    std::vector<std::string> silent_commands;
    std::vector<std::string> refused_numbers;
    // One error line serves every --fail command. main reads it only after all arguments are
    // parsed, so the last --error-line wins wherever it stands relative to the --fail options.
    std::string error_line = "-ERR refused";
};

// Fits a message text onto one record line. Each backslash is doubled, and each CR and LF becomes
// a backslash and a letter, so the only real line feed in the record is the one ending the entry.
// Example: a, CR, LF, b, backslash becomes the eight characters a\r\nb\\. Because real backslashes
// are doubled, a text holding a backslash followed by r is written \\r and stays apart from an
// escaped CR.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Accepts only a whole decimal number from 0 to 65535; 0 later means any free port. strtol skips
// leading white space and takes a sign, so " 80" and "+80" pass. "80x" fails on `end`, "70000"
// fails on the range, and "-1" fails on the sign check.
bool ParsePort(const std::string& text, std::uint16_t* port) {
    char* end = nullptr;
    // strtol sets errno only on overflow, so an older value is cleared first. An empty text needs
    // its own check because strtol reports no error for it and leaves `end` on the terminating
    // zero.
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 0 || value > 65535) {
        return false;
    }
    *port = static_cast<std::uint16_t>(value);
    return true;
}

// The command word scripts match; ALL matches every command.
bool CommandName(std::string name, std::string* word) {
    // Upper-casing lets "--fail message" name MESSAGE; the full stop for the end of a text passes
    // unchanged.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    const char* known[] = {kPeerCommandUser, kPeerCommandPass, kPeerCommandMobile, kPeerCommandMessage,
                           kPeerCommandTextEnd};
    // ALL is stored as the empty word. Any name not listed returns false and leaves `word` as it
    // was.
    if (name == "ALL") {
        *word = "";
        return true;
    }
    for (const char* candidate : known) {
        if (name == candidate) {
            *word = name;
            return true;
        }
    }
    return false;
}

// 0: parsed; 1: bad usage (reason in `error`); 2: help shown.
int ParseArguments(int argc, char** argv, ProgramOptions* options, std::string* error) {
    // argv[0] is the program name and is skipped. Every option except --help takes the next
    // argument as its value, so --help is seen only where an option name is expected: in "--user
    // --help" it becomes the user name.
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            return 2;
        }
        // An option with no following argument is refused here, before its name is checked. A lone
        // unknown option and a known option missing its value therefore get the same message.
        if (i + 1 >= args.size()) {
            *error = name == "" ? "empty option" : "unknown option or missing value: " + name;
            return 1;
        }
        // The index moves past the value here, so the loop's own increment lands on the next
        // option name.
        const std::string& value = args[++i];
        std::string word;
        if (name == "--port") {
            if (!ParsePort(value, &options->peer.port)) {
                *error = "not a port: " + value;
                return 1;
            }
        } else if (name == "--user") {
            options->peer.user = value;
        } else if (name == "--password") {
            options->peer.password = value;
        } else if (name == "--delivery-user") {
            options->peer.delivery_user = value;
        } else if (name == "--delivery-password") {
            options->peer.delivery_password = value;
        } else if (name == "--record") {
            options->record = value;
        } else if (name == "--deliver") {
            options->deliveries.push_back(value);
        } else if (name == "--inbox") {
            options->inbox = value;
        } else if (name == "--fail" || name == "--silent") {
            // An unknown name such as HELO refuses the whole command line. A known one is stored
            // as the upper-case word from CommandName.
            if (!CommandName(value, &word)) {
                *error = "not a command name: " + value;
                return 1;
            }
            (name == "--fail" ? options->fail_commands : options->silent_commands).push_back(word);
        } else if (name == "--error-line") {
            options->error_line = value;
        } else if (name == "--refuse-number") {
            options->refused_numbers.push_back(value);
        } else {
            *error = "unknown option: " + name;
            return 1;
        }
    }
    return 0;
}

// Queues every file that has appeared in the inbox, in name order, and deletes it. A file that cannot
// be deleted is queued never, not on every scan; `stuck` remembers such names.
void ScanInbox(const std::string& inbox, SimulatorPeer& peer, std::set<std::string>& stuck) {
    std::error_code failure;
    std::vector<fs::path> files;
    // With the error_code overload, a folder that cannot be read gives an empty scan instead of
    // throwing, and the next scan tries again.
    for (const auto& entry : fs::directory_iterator(inbox, failure)) {
        std::string name = entry.path().filename().string();
        // Dot names are skipped so that a file still being written under a temporary name is not
        // taken half written. Names in `stuck` are skipped so that an undeletable file is not
        // queued on every scan. Directories and other entries that are not regular files are left
        // alone.
        if (!name.empty() && name[0] != '.' && stuck.count(name) == 0 && entry.is_regular_file(failure)) {
            files.push_back(entry.path());
        }
    }
    // Paths in one folder differ only in their last part, so sorting them sorts by file name as
    // strings: m1 comes before m2, and m10 before m2.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) {
            // Removing the CR makes a file with CR LF line ends give the same lines as one with
            // LF; empty lines are then dropped.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (!line.empty()) {
                lines.push_back(line);
            }
        }
        // The file is closed, then removed, and only then queued. Its lines are never delivered
        // while the file can still be found by a later scan.
        in.close();
        if (!fs::remove(file, failure)) {
            std::cerr << "inbox: cannot delete " << file.filename().string() << ", left alone" << std::endl;
            stuck.insert(file.filename().string());
            continue;
        }
        // A file with no non-empty lines is still deleted but queues nothing. DeliverTogether
        // keeps all of a file's lines in one delivery, which the peer sends as one segment.
        if (!lines.empty()) {
            peer.DeliverTogether(lines);
            std::cerr << "inbox: queued " << lines.size() << " line(s) from " << file.filename().string()
                      << std::endl;
        }
    }
}

}  // namespace

// Exit status: 0 after --help or a stop signal. 2 for refused arguments or an inbox that is not a
// folder. 1 when the record file cannot be opened or the peer cannot listen.
int main(int argc, char** argv) {
    ProgramOptions options;
    std::string error;
    int parsed = ParseArguments(argc, argv, &options, &error);
    if (parsed == 2) {
        std::cout << kUsage;
        return 0;
    }
    if (parsed == 1) {
        std::cerr << "vantrell-simulator-peer: " << error << "\n\n" << kUsage;
        return 2;
    }
    // The inbox is checked once here. If the folder goes away later, scans simply find nothing.
    if (!options.inbox.empty() && !fs::is_directory(options.inbox)) {
        std::cerr << "vantrell-simulator-peer: not a folder: " << options.inbox << std::endl;
        return 2;
    }

    // on_log and on_message share this lock, so a log line and a record entry, or two calls of
    // either, are never written at the same time. Both objects are captured by reference, so they
    // are declared before `peer` and outlive it.
    std::mutex output_lock;
    std::ofstream record;
    if (!options.record.empty()) {
        // Append mode keeps entries from earlier runs; binary mode keeps each written '\n' a
        // single byte.
        record.open(options.record, std::ios::binary | std::ios::app);
        if (!record) {
            std::cerr << "vantrell-simulator-peer: cannot open " << options.record << std::endl;
            return 1;
        }
    }
    options.peer.on_log = [&output_lock](const std::string& line) {
        std::lock_guard<std::mutex> lock(output_lock);
        std::cerr << line << std::endl;
    };
    // Only accepted messages are recorded. A text answered with a --fail error for "." is reported
    // here too, but it is skipped. The flush makes each entry visible in the file at once, which
    // the program test relies on while the peer still runs.
    options.peer.on_message = [&output_lock, &record](const PeerMessage& message) {
        std::lock_guard<std::mutex> lock(output_lock);
        if (record.is_open() && message.accepted) {
            record << message.number << ':' << Escape(message.text) << '\n' << std::flush;
        }
    };

    // Signals are taken by the main loop only: block them before any thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Threads created after this call inherit the blocked mask. SIGTERM and SIGINT therefore stay
    // pending for sigtimedwait below instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // The callbacks reach the peer through options.peer, so they must be set before this
    // construction.
    SimulatorPeer peer(options.peer);
    for (const std::string& command : options.fail_commands) {
        // A count of -1 applies the script to every matching command, not to a number of them.
        peer.AnswerWithError(options.error_line, -1, command);
    }
    for (const std::string& command : options.silent_commands) {
        peer.StaySilent(-1, command);
    }
    for (const std::string& number : options.refused_numbers) {
        peer.RefuseNumber(number);
    }
    // Lines given with --deliver are queued before Start, so they wait for the first delivering
    // login.
    for (const std::string& line : options.deliveries) {
        peer.Deliver(line);
    }
    if (!peer.Start(&error)) {
        std::cerr << "vantrell-simulator-peer: cannot listen: " << error << std::endl;
        return 1;
    }
    // The port is written only after Start succeeds, and std::endl flushes it. A parent reading
    // the first output line therefore gets a port that is already listening.
    std::cout << peer.Port() << std::endl;

    // 200 ms, the inbox scan interval the usage text states.
    const timespec scan_interval{0, 200 * 1000 * 1000};
    std::set<std::string> stuck;
    for (;;) {
        // Returns the signal number when SIGTERM or SIGINT arrives, which ends the wait at once.
        // It returns -1 when the interval passes, so the inbox is scanned between checks; any
        // result that is not positive falls through to a scan.
        int signal_number = sigtimedwait(&stop_signals, nullptr, &scan_interval);
        if (signal_number > 0) {
            std::cerr << "stopping on signal " << signal_number << std::endl;
            break;
        }
        if (!options.inbox.empty()) {
            ScanInbox(options.inbox, peer, stuck);
        }
    }
    // Stop closes the listener and the open connections before main returns with 0, the status the
    // program test expects after SIGTERM and SIGINT.
    peer.Stop();
    return 0;
}
