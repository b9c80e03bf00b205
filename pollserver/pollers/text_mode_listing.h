// text_mode_listing.h: reads a modem's listing of its stored messages in text mode
// ("AT+CMGL=\"ALL\"") into entries, each its header line and its whole text.
//
// A stored text may hold anything: line breaks, a line "OK" or "ERROR", a line that looks like an
// unsolicited result code. After "AT+CSDH=1" the modem ends each header with the text's length, and
// the text is then taken as exactly that many bytes, line ends and all, when the header's line end
// follows them. Without a length (or with one that does not fit what came) the text is read by
// lines up to the next header or the final result code, its line breaks kept as LF. That reading
// cannot tell every text from the modem's own lines, so it settles for what a modem does: it sends
// its listing in one go and then falls silent. A line "OK" or "ERROR" inside an entry is the final
// result code only when nothing but unsolicited lines follows it for kSettle; a line that is an
// unsolicited result code is taken for one, never for text; a line beginning "+CMGL:" begins the next
// entry; and empty lines and the blanks that begin a line are lost.
//
// Unsolicited lines between entries and before the final result code are logged and skipped.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/clock.h"

class ModemPort;
class UnsolicitedLines;

// Made by the receiver for one listing, on the poll thread, with the port lock held. Borrows the
// port and the receiver's unsolicited-line tracker.
class TextModeListing {
public:
    // How long a modem that lists in one go may pause inside its listing.
    static constexpr Milliseconds kSettle{1000};
    // The shortest settle a shortened timing profile leaves: a loaded machine must not take a pause
    // between two writes of the modem for the end of its listing.
    static constexpr Milliseconds kShortestSettle{200};

    struct Entry {
        std::string header;      // the "+CMGL:" line
        std::string text;        // the whole text as it came
        bool over_long = false;  // the entry ran past the receiver's bound: its text is cut, skip it
    };
    enum class End {
        kOK,      // the listing's final "OK"
        kError,   // the modem refused or broke off the listing ("ERROR", "+CMS ERROR: <n>")
        kBroken,  // no final result code: silence, a stop or a failed port
    };

    // `max_entry`: the longest entry (header, CR, text) the receiver takes. `lengths`: the modem took
    // "AT+CSDH=1", so the headers' last field is the text's length.
    TextModeListing(ModemPort& port, UnsolicitedLines& unsolicited, std::size_t max_entry, bool lengths);

    // Reads up to the final result code after "AT+CMGL" went out; `finished` is called with each
    // entry once it is complete, in the listing's order.
    End Read(const std::function<void(const Entry&)>& finished);

    // The text length at the end of a header written after "AT+CSDH=1"
    // (+CMGL: <index>,<stat>,<oa>,[<alpha>],[<scts>],<tooa>,<length>), none when it carries none.
    static std::optional<std::size_t> TextLength(const std::string& header);

private:
    enum class Counted {
        kRead,     // the text came whole, counted
        kByLines,  // the length does not fit: the text is read by its lines
        kBroken,   // nothing more came, or a stop or a failed port
    };
    // Right after a header line carrying `length`: takes the text as counted bytes into `entry`.
    Counted ReadCounted(Entry& entry, std::size_t length);
    // Adds one line of the text (read by lines) to `entry`.
    void AddLine(Entry& entry, const std::string& line) const;

    ModemPort& m_Port;
    UnsolicitedLines& m_Unsolicited;
    std::size_t m_nMaxEntry;
    bool m_bLengths;
};
