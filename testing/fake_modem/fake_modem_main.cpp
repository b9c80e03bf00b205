// vantrell-fake-modem: the scripted modem as a program, for end-to-end tests and by hand.
// Prints "ready <device>" on standard output once the modem answers; logs every byte on standard error.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/instance_home.h"
#include "testing/fake_modem/fake_modem.h"

namespace {

// Usage() replaces the marker line "%RULES%" with the indented default rules, so that marker must
// stay here on a line of its own, followed by its line break.
constexpr const char* kUsage = R"(Usage: vantrell-fake-modem [options]

A scripted GSM/CDMA modem on a pseudo-terminal pair. Prints "ready <device>" as the first line of
standard output once it answers, logs what it receives ("<< ") and sends (">> ") on standard error,
and runs until SIGTERM or SIGINT.

Options:
  --com N            link $VANTRELL_HOME/dev/COM<N> of the instance to the modem (the folder is made
                     when missing), so the gateway's COM port N reaches it; the link is removed on exit
  --link PATH        link PATH to the modem instead
  --script FILE      rules, one per line (below); read before any --answer
  --answer RULE      one more rule; may be repeated
  --incoming N:TEXT  hold a received text message from number N (before the first ":"), as the
                     modem's storage does, until a receiving channel reads and deletes it; may be
                     repeated
  --echo             echo every received byte, as a modem does after ATE1
  --at-prompt TEXT   start at the send prompt holding TEXT, as a sender that died after "AT+CMGS"
                     leaves a modem: every byte is message text (commands too, unanswered) until ESC
                     cancels it ("OK") or Ctrl-Z sends it all as a message
  --silent-cancel    answer nothing to ESC at the send prompt, as some modems do
  --record FILE      append every received byte to FILE as it arrives
  --unsolicited SPOT:LINES
                     send LINES (split at " | ", each as "\r\n<line>\r\n") unsolicited every time
                     the modem comes to SPOT: before-echo, inside-echo, after-echo (of what it
                     receives) or before-answer (before the final result code or prompt of an
                     answer); given again for one SPOT, the texts take turns.
                     Example: --unsolicited 'before-echo:+CMTI: "SM",1'
  --help             this text

Rules (the first that matches a command line, ended by CR, answers it; "#" starts a comment):
  ATZ => OK                  an exact command
  AT+CMGS=* => >             a command starting with "AT+CMGS="; ">" sends the prompt "\r\n> " and
                             takes what follows, up to Ctrl-Z, as a PDU (ESC cancels it)
  PDU => +CMGS: {ref} | OK   the answer to each PDU; lines split at " | "; {ref} counts the PDUs
  AT [2] =>                  no answer to the first two "AT"; later ones go to the next rule
  else AT* => OK             tried only after the held messages' commands (below)
  * => ERROR                 anything else (also what an unmatched command gets)
A CDMA send, "AT$HSMSSD=<number>,<length>,0,1" CR and <length> bytes of text, is answered (as
written) after its text. Commands no rule answers are answered from the held messages: AT+CPMS,
AT+CMGF, AT+CSDH, AT+CMGL (PDU or text mode), AT+CMGR, AT+CMGD, and the CDMA modem's AT$HSMSML,
AT$HSMSRD and "AT+CMGD= <i> ". A text-mode listing (AT+CMGL="ALL") gives each text as held, line
breaks and all; after AT+CSDH=1 (until ATZ) each header ends in the text's length. Without --script
and --answer the modem answers as a GSM or a CDMA modem does:
%RULES%
A modem that refuses every message:
  --answer 'AT+CMGS=* => >' --answer 'PDU => +CMS ERROR: 500' --answer 'AT* => OK'
A modem that lists only in text mode and gives no lengths, holding a text with a line "OK":
  --answer 'AT+CMGF=0 => ERROR' --answer 'AT+CSDH=* => ERROR' --incoming $'4711:Meet at\nOK'
Example: link COM3 of the instance, hold one incoming message and watch the bytes
  VANTRELL_HOME=/var/lib/vantrell vantrell-fake-modem --com 3 --incoming "+15550100001:HELLO"
)";

// The usage text with the default rules written out, each indented.
std::string Usage() {
    std::string rules;
    // The default rules are split at line breaks and each line gets two spaces of indent and its
    // own line break, so "ATZ => OK" becomes "  ATZ => OK\n" under the usage text's other indented
    // rules.
    std::istringstream lines(kFakeModemDefaultRules);
    for (std::string line; std::getline(lines, line);) {
        rules += "  " + line + "\n";
    }
    std::string text = kUsage;
    // 8 is the length of "%RULES%\n", so the marker and its line break go together and no blank
    // line is left where the rules are inserted.
    text.replace(text.find("%RULES%\n"), 8, rules);
    return text;
}

// The parsed command line. link stays empty when neither --com nor --link is given; main then
// makes no link and removes none on exit.
struct Options {
    std::string link;
    bool link_in_instance = false;  // --com: the link goes into the instance's "dev" folder
    std::vector<std::string> scripts;
    std::vector<std::string> answers;
    bool echo = false;
    std::optional<std::string> at_prompt;  // --at-prompt
    bool silent_cancel = false;
    std::string record;
    std::vector<std::pair<std::string, std::string>> incoming;  // number, text
    // The index is the position of the spot's name in ParseUnsolicited's kSpots, which main casts
    // to FakeModemSpot.
    std::vector<std::string> unsolicited[4];                    // the bursts of each FakeModemSpot
};

// "SPOT:LINES" of --unsolicited into its spot and the burst it sends; false for an unknown spot.
bool ParseUnsolicited(const std::string& value, Options& options) {
    // The position of each name is the index into Options::unsolicited and the value main casts to
    // FakeModemSpot, so this order must follow that enumeration.
    static const char* const kSpots[] = {"before-echo", "inside-echo", "after-echo", "before-answer"};
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    for (std::size_t spot = 0; spot < 4; ++spot) {
        // Comparing exactly the text before the first colon means "before" or "before-echo2"
        // matches no spot and the whole option is refused.
        if (value.compare(0, colon, kSpots[spot]) != 0) {
            continue;
        }
        std::string burst;
        const std::string lines = value.substr(colon + 1);
        // The "<=" runs the loop once even for an empty LINES, giving "\r\n\r\n". Example: "A | B"
        // finds the bar at 1, adds "\r\nA\r\n" and moves to 4; the next search fails, so "B" is
        // taken up to the end, giving "\r\nA\r\nB\r\n". Only the first line gets a leading "\r\n".
        for (std::size_t at = 0; at <= lines.size();) {
            std::size_t bar = lines.find(" | ", at);
            bar = bar == std::string::npos ? lines.size() : bar;
            burst += (burst.empty() ? "\r\n" : "") + lines.substr(at, bar - at) + "\r\n";
            at = bar + 3;
        }
        // Each repeat for one spot adds another burst to that spot's list rather than replacing
        // the earlier one.
        options.unsolicited[spot].push_back(burst);
        return true;
    }
    return false;
}

// 0: parsed; 1: bad usage (reason in `error`); 2: help shown.
int ParseArguments(int argc, char** argv, Options& options, std::string& error) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        // Help wins wherever it appears, even after a bad option that would have been reported
        // later.
        if (name == "--help" || name == "-h") {
            return 2;
        }
        if (name == "--echo") {
            options.echo = true;
            continue;
        }
        if (name == "--silent-cancel") {
            options.silent_cancel = true;
            continue;
        }
        // Every remaining option takes a value. An unknown name given as the last argument is
        // reported here as a missing value rather than as unknown.
        if (i + 1 >= args.size()) {
            error = "unknown option or missing value: " + name;
            return 1;
        }
        // Advancing i here keeps the value from being read as the next option's name. A later
        // --com or --link overwrites link, so the last one given wins.
        const std::string& value = args[++i];
        if (name == "--com") {
            char* end = nullptr;
            // Base 10, an end pointer at the string's end and the range check refuse "", "3x", "0"
            // and "10000". "03" passes and gives "COM3", since the number is rewritten by
            // to_string.
            const long port = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port < 1 || port > 9999) {
                error = "not a COM port number: " + value;
                return 1;
            }
            options.link = InstancePath("dev") + "/COM" + std::to_string(port);
            options.link_in_instance = true;
        } else if (name == "--link") {
            options.link = value;
            options.link_in_instance = false;
        } else if (name == "--script") {
            options.scripts.push_back(value);
        } else if (name == "--answer") {
            options.answers.push_back(value);
        } else if (name == "--at-prompt") {
            options.at_prompt = value;
        } else if (name == "--record") {
            options.record = value;
        } else if (name == "--incoming") {
            const std::size_t colon = value.find(':');
            // Only the first colon splits, so "4711:a:b" holds "a:b" from "4711". A leading colon
            // (an empty number) is refused; an empty text is allowed.
            if (colon == std::string::npos || colon == 0) {
                error = "not NUMBER:TEXT: " + value;
                return 1;
            }
            options.incoming.emplace_back(value.substr(0, colon), value.substr(colon + 1));
        } else if (name == "--unsolicited") {
            if (!ParseUnsolicited(value, options)) {
                error =
                    "not SPOT:LINES with a SPOT of before-echo, inside-echo, after-echo, before-answer: " +
                    value;
                return 1;
            }
        } else {
            error = "unknown option: " + name;
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    // Exit codes: 0 after help, 2 for bad usage, an unreadable script or rules the modem refuses,
    // and 1 for failures while setting up or running.
    const int parsed = ParseArguments(argc, argv, options, error);
    if (parsed == 2) {
        std::cout << Usage();
        return 0;
    }
    if (parsed == 1) {
        std::cerr << "vantrell-fake-modem: " << error << "\n\n" << Usage();
        return 2;
    }

    if (options.link_in_instance) {
        // Into an instance's own "dev" folder only: never into a folder nobody set up.
        if (!CheckInstanceFolder("vantrell-fake-modem", InstanceHome())) {
            return 1;
        }
        const std::string folder = InstancePath("dev");
        ::mkdir(folder.c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
    }

    FakeModem modem;
    std::string rules;
    // Scripts go into the rule text before answers, and the first matching rule answers, so a
    // script's rule wins over an --answer rule for the same command. The added line break keeps a
    // script's last line from running into the next rule.
    for (const std::string& script : options.scripts) {
        std::ifstream in(script);
        if (!in) {
            std::cerr << "vantrell-fake-modem: cannot read " << script << std::endl;
            return 2;
        }
        std::stringstream text;
        text << in.rdbuf();
        rules += text.str() + "\n";
    }
    for (const std::string& answer : options.answers) {
        rules += answer + "\n";
    }
    // The default rules apply only when neither option was given; an empty script still counts as
    // given and leaves no rules.
    if (options.scripts.empty() && options.answers.empty()) {
        rules = kFakeModemDefaultRules;
    }
    if (!modem.AddRules(rules, &error)) {
        std::cerr << "vantrell-fake-modem: " << error << std::endl;
        return 2;
    }
    modem.SetEcho(options.echo);
    modem.SetCancelAnswer(!options.silent_cancel);
    for (const auto& [number, text] : options.incoming) {
        modem.StoreMessage(number, text);
    }
    // Every spot is set, including spots that got no --unsolicited, which receive an empty list.
    for (std::size_t spot = 0; spot < 4; ++spot) {
        modem.InjectUnsolicited(static_cast<FakeModemSpot>(spot), options.unsolicited[spot]);
    }

    // The log callback runs on the modem's thread; this lock keeps its standard-error lines and
    // record writes from interleaving.
    std::mutex output_lock;
    std::ofstream record;
    if (!options.record.empty()) {
        record.open(options.record, std::ios::binary | std::ios::app);
        if (!record) {
            std::cerr << "vantrell-fake-modem: cannot open " << options.record << std::endl;
            return 1;
        }
    }
    // recorded counts the bytes of modem.Received() already written. Each "<< " line appends only
    // the tail past it; with 10 bytes received and 6 recorded, 4 are written and recorded becomes
    // 10.
    std::size_t recorded = 0;
    modem.SetLog([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(output_lock);
        std::cerr << line << std::endl;
        if (record.is_open() && line.rfind("<< ", 0) == 0) {
            const std::string received = modem.Received();
            record.write(received.data() + recorded,
                         static_cast<std::streamsize>(received.size() - recorded));
            record.flush();
            recorded = received.size();
        }
    });

    // Signals are taken by the main thread only: block them before the modem's thread starts.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Without this mask, SIGTERM or SIGINT would end the process by default and skip Stop and the
    // unlink of the link below.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    if (options.at_prompt) {
        // Called before Start, LeaveAtPrompt finds no running thread and sets the prompt state
        // directly, so the modem begins at the prompt.
        modem.LeaveAtPrompt(*options.at_prompt);
    }
    if (!modem.Start(&error)) {
        std::cerr << "vantrell-fake-modem: " << error << std::endl;
        return 1;
    }
    // LinkAs points the link at m_strDevice, the slave name OpenPair records.
    if (!options.link.empty() && !modem.LinkAs(options.link, &error)) {
        std::cerr << "vantrell-fake-modem: " << error << std::endl;
        return 1;
    }
    // Printed only after the modem has started and any link is in place, so a test that reads this
    // line can open either at once; endl flushes it through a pipe.
    std::cout << "ready " << modem.DevicePath() << std::endl;

    int signal_number = 0;
    // sigwait takes the blocked signal off the pending set, so the process keeps running until the
    // modem is stopped and the link removed.
    sigwait(&stop_signals, &signal_number);
    std::cerr << "stopping on signal " << signal_number << std::endl;
    modem.Stop();
    if (!options.link.empty()) {
        ::unlink(options.link.c_str());
    }
    return 0;
}
