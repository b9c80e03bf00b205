// modem_unsolicited.h: the unsolicited result codes a modem sends whenever it has something to say
// ("+CMTI:", "RING", a status report, an incoming message, a network change, a vendor's "^" line),
// told apart from the echo and the answers of a dialogue. An incoming message ("+CMT:", "+CBM:") and
// a status report in PDU mode ("+CDS:" with a length and no comma) bring one more line, the message
// or the report itself, which belongs to the unsolicited line and may hold anything, "OK" included.
//
// Only a line where a dialogue's answer or echo is due may be judged so: a message text read from
// the modem's store may look like anything too.
#pragma once
#include <string>

namespace ModemUnsolicited {

// True when the whole line `line` (without its line end) is an unsolicited result code.
bool IsUnsolicited(const std::string& line);
// True when the unsolicited line `line` brings a line of its own after it.
bool HasDataLine(const std::string& line);
// True when `part`, the start of a line whose end has not come yet, may still turn out to be an
// unsolicited line.
bool MayBecomeUnsolicited(const std::string& part);

}  // namespace ModemUnsolicited

// Follows the lines a reader takes where an answer or an echo is due, so that the line an unsolicited
// line brings is known for what it is. Owned by one modem channel, used by its thread.
class UnsolicitedLines {
public:
    enum class Line {
        kOther,        // neither: an answer, an echo, anything else
        kUnsolicited,  // an unsolicited line (BringsLine() tells whether its own line follows)
        kBrought,      // the line an unsolicited line brought (BroughtBy() is that line)
    };
    Line Take(const std::string& line);
    // An unsolicited line was taken whose own line has not come yet.
    bool BringsLine() const { return m_bLineDue; }
    // The unsolicited line the last kBrought line came with.
    const std::string& BroughtBy() const { return m_strHeader; }
    // Forgets a line still due (the port was closed).
    void Forget() { m_bLineDue = false; }

private:
    bool m_bLineDue = false;
    std::string m_strHeader;
};
