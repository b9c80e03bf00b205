/*
 * Receives messages from a CIMD message centre over the socket receiver, in two dialects. The base
 * reads the centre's greeting in Connect and takes answers from read-ahead bytes before it reads
 * the socket. On a stored confirmation it calls Consumed, which the second dialect uses to
 * acknowledge the packet. The first dialect fetches each message with a command and parses it from
 * the Ack answer. The second answers the centre's numbered packets as they come and holds the one
 * with text until it is stored. Both offer m_Held's message again before reading anything new.
 */
#include "pollserver/pollers/cimd_message_poller.h"

#include <algorithm>
#include <cstdio>

#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"

namespace {

constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';
constexpr char kAck = '\x06';

// The test is case-sensitive: "Nack" holds no "Ack", so an answer worded that way is not taken as
// an acknowledgement.
bool HoldsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// Empty items are kept: "a\t\tb" gives "a", "", "b", a trailing tab adds a final empty item, and
// empty text gives one empty item.
std::vector<std::string_view> SplitTabs(std::string_view text) {
    std::vector<std::string_view> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        items.push_back(
            text.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) {
            return items;
        }
        start = tab + 1;
    }
}

// Only CR and LF are cut, as many as trail; an answer made of line ends alone becomes empty.
std::string_view WithoutLineEnd(std::string_view answer) {
    while (!answer.empty() && (answer.back() == '\r' || answer.back() == '\n')) {
        answer.remove_suffix(1);
    }
    return answer;
}

}  // namespace

CCIMDPollerBase::CCIMDPollerBase(CDebugLog* log) : CSocketMessagePoller(log, AnswerEnd::kLineEndEtxOr11EE) {}

bool CCIMDPollerBase::IsSafeField(std::string_view value) {
    return value.find_first_of(std::string_view("\x02\x03\t\r\n", 5)) == std::string_view::npos;
}

bool CCIMDPollerBase::Connect() {
    if (!CSocketMessagePoller::Connect()) {
        return false;
    }
    // Reading the greeting here keeps it from being taken as the answer to the first command; a
    // failed read counts the same as a greeting without "CIMD".
    if (!GetResponse() || m_strResponse.find("CIMD") == std::string::npos) {
        Log("\n The message centre's greeting does not name CIMD");
        return false;
    }
    return true;
}

bool CCIMDPollerBase::NextAnswer() {
    return TakeReadAhead(m_strResponse) || GetResponse();
}

bool CCIMDPollerBase::FetchHeldMessage(std::string& mobile, std::string& message) {
    return m_Held.OfferAgain(mobile, message);
}

void CCIMDPollerBase::ConfirmMessage(bool stored) {
    // With no message awaiting confirmation this returns at once, so Consumed does not run for it.
    if (!m_Held.AwaitingConfirmation()) {
        return;
    }
    m_Held.Confirm(stored);
    // Only a stored message is acknowledged to the centre; for one not stored the centre hears
    // nothing.
    if (stored) {
        Consumed();
    }
}

// --- first dialect ---

CCIMDMessagePoller::CCIMDMessagePoller(CDebugLog* log) : CCIMDPollerBase(log) {}

bool CCIMDMessagePoller::Exchange(const std::string& command) {
    if (!SendCommand(command)) {
        return false;
    }
    // A line end left over from the previous packet is not its answer.
    do {
        if (!NextAnswer()) {
            return false;
        }
    } while (WithoutLineEnd(m_strResponse).empty());
    // Success needs "Ack" or the 0x06 byte somewhere in the answer; any other non-empty answer is
    // a failure.
    return HoldsAny(m_strResponse, {"Ack", std::string_view(&kAck, 1)});
}

bool CCIMDMessagePoller::Login() {
    const ChannelSettings& settings = ActiveReceiverSettings();
    if (!IsSafeField(settings.UserId) || !IsSafeField(settings.Password)) {
        Log("\n Login refused: the user id or password holds a character that would break the packet");
        return false;
    }
    return Exchange(std::string(1, kStx) + "01\t" + settings.UserId + "\t" + settings.Password + "\t11" +
                    kEtx + "\r");
}

bool CCIMDMessagePoller::Logout() {
    return Exchange(std::string(1, kStx) + "02\t11" + kEtx + "\r");
}

bool CCIMDMessagePoller::ParseFetchAnswer(std::string_view answer, std::string& number, std::string& text) {
    // Line ends are cut first, so the last field compares equal to "11" plus ETX whether or not a
    // CR or LF followed.
    answer = WithoutLineEnd(answer);
    for (const std::string_view prefix : {std::string_view("\x02"
                                                           "Ack\tC:05\t"),
                                          std::string_view("\x02\x06\tC:05\t")}) {
        if (answer.substr(0, prefix.size()) != prefix) {
            continue;
        }
        // After the prefix, "1\t4412345\thello there\t0\t11" plus ETX gives five fields: number
        // "4412345" and text "hello there". A tab inside the text makes six fields, and the answer
        // is refused.
        const std::vector<std::string_view> fields = SplitTabs(answer.substr(prefix.size()));
        // An empty text is accepted; an empty number or one longer than kMaxNumberChars (20) is
        // not.
        if (fields.size() != 5 || fields[4] != std::string_view("11\x03") || fields[1].empty() ||
            fields[1].size() > kMaxNumberChars) {
            return false;
        }
        number = fields[1];
        text = fields[2];
        return true;
    }
    return false;
}

bool CCIMDMessagePoller::FetchMessage(std::string& mobile, std::string& message, std::string& /*reserved*/,
                                      int /*reserved_number*/) {
    if (m_Held.OfferAgain(mobile, message)) {
        return true;
    }
    if (!g_bPolling.load() || !Exchange(std::string(1, kStx) + "05\t11" + kEtx + "\r")) {
        return false;
    }
    std::string number;
    std::string text;
    if (!ParseFetchAnswer(m_strResponse, number, text)) {
        Log("\n Fetch answer without a message of the expected form: " +
            std::to_string(m_strResponse.size()) + " bytes");
        return false;
    }
    mobile = number;
    message = text;
    m_Held.Hold(mobile, message);
    return true;
}

// --- second dialect ---

CCIMD2MessagePoller::CCIMD2MessagePoller(CDebugLog* log) : CCIMDPollerBase(log) {}

bool CCIMD2MessagePoller::Login() {
    const ChannelSettings& settings = ActiveReceiverSettings();
    if (!IsSafeField(settings.UserId) || !IsSafeField(settings.Password)) {
        Log("\n Login refused: the user id or password holds a character that would break the packet");
        return false;
    }
    // attempt runs from 0 to kMaxLoginRetries, so at most four login packets go out.
    for (int attempt = 0; attempt <= kMaxLoginRetries; ++attempt) {
        char number[8];
        // Three digits from the packet number: 7 is sent as "007".
        std::snprintf(number, sizeof number, "%03d", m_nPacketNumber % 1000);
        if (!SendCommand(std::string(1, kStx) + "01:" + number + "\t010:" + settings.UserId +
                         "\t011:" + settings.Password + "\t" + kEtx + "\r") ||
            !NextAnswer()) {
            return false;
        }
        const std::size_t retry = m_strResponse.find("99:");
        if (retry == std::string::npos) {
            // Without "99:" the number moves on by two, wrapping at 1000 (999 becomes 1). The
            // login succeeds unless the answer holds "98:", "900:" or "901:".
            m_nPacketNumber = (m_nPacketNumber + 2) % 1000;
            return !HoldsAny(m_strResponse, {"98:", "900:", "901:"});
        }
        int given = 0;
        // Up to three digits after "99:" give the number to use next: "99:045" gives 45, sent as
        // "045"; "99:1234" gives 123. No digits, or zero, restart from 1.
        for (std::size_t at = retry + 3; at < m_strResponse.size() && at < retry + 6 &&
                                         m_strResponse[at] >= '0' && m_strResponse[at] <= '9';
             ++at) {
            given = given * 10 + (m_strResponse[at] - '0');
        }
        m_nPacketNumber = given == 0 ? 1 : given;
    }
    Log("\n Login: the centre asked for another packet number too often");
    return false;
}

bool CCIMD2MessagePoller::Logout() {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", m_nPacketNumber % 1000);
    if (!SendCommand(std::string(1, kStx) + "02:" + number + "\t" + kEtx + "\r") || !NextAnswer()) {
        return false;
    }
    return !HoldsAny(m_strResponse, {"98:", "900:", "901:"});
}

bool CCIMD2MessagePoller::ParsePacket(std::string_view packet, Packet& out) {
    // Fields of an earlier packet are cleared; a packet with no "23" or "40" item is answered
    // "70".
    out = Packet();
    out.Answer = "70";
    packet = WithoutLineEnd(packet);
    if (packet.empty() || packet[0] != kStx) {
        return false;
    }
    if (packet.back() == kEtx) {
        packet.remove_suffix(1);
    }
    for (const std::string_view item : SplitTabs(packet.substr(1))) {
        const std::size_t colon = item.find(':');
        if (colon == std::string_view::npos) {
            // An item without a colon, such as the empty one after the last tab, ends the reading,
            // and later items are ignored.
            break;
        }
        const std::string_view code = item.substr(0, colon);
        const std::string_view value = item.substr(colon + 1);
        if (code == "20") {
            // The number goes back into the answer packet, so only one to three digits pass.
            if (value.empty() || value.size() > 3 ||
                value.find_first_not_of("0123456789") != std::string_view::npos) {
                return false;
            }
            out.Number = value;
        } else if (code == "023") {
            out.Sender = value.substr(0, kMaxNumberChars + 1);
        } else if (code == "033") {
            // The text ends the reading, so it may hold colons; items after it are not read.
            out.Text = value;
            out.HasText = true;
            break;
        } else if (code == "23") {
            out.Answer = "73";
            break;
        } else if (code == "40") {
            out.Answer = "90";
            break;
        }
    }
    if (out.Number.empty()) {
        out.Number = "000";
    }
    return true;
}

bool CCIMD2MessagePoller::SendAnswer(const std::string& operation, const std::string& number) {
    return SendCommand(std::string(1, kStx) + operation + ":" + number + "\t" + kEtx + "\r");
}

void CCIMD2MessagePoller::Consumed() {
    SendAnswer("70", m_strHeldPacketNumber);
}

bool CCIMD2MessagePoller::FetchMessage(std::string& mobile, std::string& message, std::string& /*reserved*/,
                                       int /*reserved_number*/) {
    if (m_Held.OfferAgain(mobile, message)) {
        return true;
    }
    while (g_bPolling.load()) {
        if (!NextAnswer()) {
            return false;
        }
        if (WithoutLineEnd(m_strResponse).empty()) {
            continue;  // the line end after a packet's ETX
        }
        Packet packet;
        if (!ParsePacket(m_strResponse, packet)) {
            Log("\n Packet of the centre skipped: not of the expected form, " +
                std::to_string(m_strResponse.size()) + " bytes");
            continue;
        }
        if (packet.HasText) {
            // The centre is told only once the message is stored (ConfirmMessage).
            mobile = packet.Sender;
            message = packet.Text;
            // Kept so that Consumed answers "70" with this packet's number once the text is
            // stored.
            m_strHeldPacketNumber = packet.Number;
            m_Held.Hold(mobile, message);
            return true;
        }
        // A packet without text is answered at once with its Answer code; a failed send ends the
        // fetch.
        if (!SendAnswer(packet.Answer, packet.Number)) {
            return false;
        }
    }
    return false;
}
