// message_feeder.h: the contract every outbound channel keeps, the channel settings and the
// conversion to the GSM 03.38 default alphabet.
//
// The channel contract, as the sending thread relies on it:
// - A channel is made for one protocol by CreateFeeder, owned and driven by one sending thread only,
//   in this order: Connect, Login, any number of sends, Logout, Disconnect, destruction. After a
//   connection-level failure (IsConnectionLevel) the thread calls Disconnect, Connect and Login again.
// - Connect and Login return false when the channel cannot be used; channels without a login answer
//   true. Disconnect is safe on a closed channel. After a false, GetFailureReason says why when the
//   channel knows, and DescribeEndpoint names what it tried to reach; the sending thread reports both.
//   A send whose request provably never left (no connection to any peer, or a log-on refused before
//   it) fails with ERROR_HTTPSENDGETREQFAILED and the same two: the file goes back into the spool and
//   the thread reports the outage as a failed Connect (or a refused Login), once per episode.
// - A send returns true only when the peer accepted the text for that number. On false the reason is
//   in GetErrorCode(): one of the codes below, or 0 when the channel keeps no reason. A failed send
//   never changes the error code of an earlier success to "success".
// - A group send fills `outcomes` with one entry per number: served, refused or not tried. It returns
//   true only when every number was served; a number it did not try is never reported as refused.
// - `carry` is set to 0 by the caller before each part; a channel that could not send the whole text
//   sets it to the number of characters left at its end. A channel that always sends the whole text
//   leaves it alone.
// - A reference, when asked for and the peer gives one, is at most kMaxReferenceChars characters.
// - Nothing a message carries acts as a command on the wire: the framing rule of every channel,
//   common/channel/framing_rule.h. The sending thread refuses numbers that hold anything but digits
//   (one leading "+" allowed) before a channel sees them; a channel refuses (ERROR_TEXTREFUSED, with
//   the reason in GetErrorText()) or escapes by its protocol's rules whatever else would break its
//   framing.
// - Every answer must fit the command just sent. An answer out of step (surplus lines, an answer
//   waiting before a command is sent, an answer that is late or never comes, a closed connection) is
//   never read on: the channel closes the connection and fails with ERROR_CONNECTIONLOST, so the
//   sending thread reconnects and tries the file again.
// - Every wait on the peer has a time limit and ends within a second or two once the stop signal
//   (SetStopSignal) is set; the send then fails with ERROR_STOPPED. Once the stop is set no send puts
//   anything new on the wire. The one wait a stop does not cut at once is that for the answer to the
//   request that hands a message over (a submit_sm, the simulator's text end, a gateway's request, a
//   message written to a modem) when it already went out: it goes on for StopAnswerGraceTiming()
//   (platform/timing_profile.h) after the stop, so that an answer coming in time is taken and the
//   message recorded, not sent again after the next start. On a modem the message is out once it is
//   written (a PDU or text with its Ctrl-Z after the prompt, a CDMA send command with its text).
// - A channel never shows anything to a person, never posts events (the sending thread reports; the
//   one exception is an error notice where the operator is to see something at once, such as a web
//   portal's "Login failed" or a gateway's request address with its password masked), never throws
//   out of a call, and logs secrets nowhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/channel/channel_settings.h"

class WakeEvent;

// Process-wide channel settings (registry Feeders\<Protocol>, common/channel/channel_settings.h).
// Written by LoadFeederSettings before any sending thread runs; read-only afterwards.
// The settings last loaded (empty and 0 before the first load).
ChannelSettings& ActiveFeederSettings();
// ReadChannelSettings for the sending side: Feeders\Protocol and the values of Feeders\<Protocol>.
// When that key cannot be opened the values of the previous load stay. A stored GroupSMS of 0 reads
// as 1.
void LoadFeederSettings();

// One delivery report (FetchDeliveryStatus).
struct DeliveryStatus {
    std::string Reference;
    std::string Number;
    std::string SentTime;
    std::string DeliveredTime;
    int Status = 0;
    std::string Text;
};

// Base of every channel. Owned by one sending thread (see the contract above).
class CMessageFeeder {
public:
    // Error codes (m_nErrorCode).
    static constexpr int ERROR_NONE = 0;
    static constexpr int ERROR_MODEMERROR = 2;
    static constexpr int ERROR_PORTOPENFAILED = 4;
    static constexpr int ERROR_PORTSETTINGSFAILED = 5;
    static constexpr int ERROR_SIMFAILED = 6;
    static constexpr int ERROR_NETWORKFAILED = 7;
    static constexpr int ERROR_NOFORMATANSWER = 8;
    static constexpr int ERROR_PORTWRITEFAILED = 9;
    static constexpr int ERROR_NOPROMPT = 10;
    static constexpr int ERROR_SIMNOTINITIALISED = 11;
    static constexpr int ERROR_HTTPCONNECTFAILED = 14;
    static constexpr int ERROR_HTTPSENDGETREQFAILED = 15;
    static constexpr int ERROR_INVALIDLOGIN = 16;
    // The text would break the channel's framing and was not sent; GetErrorText() says why.
    static constexpr int ERROR_TEXTREFUSED = 17;
    // The connection broke or its answers fell out of step; the channel has closed it.
    static constexpr int ERROR_CONNECTIONLOST = 18;
    // A wait on the peer was cut short by the stop signal.
    static constexpr int ERROR_STOPPED = 19;
    // A peer that was reached refused the message for that number; GetErrorText() gives its words.
    static constexpr int ERROR_REFUSED = 20;

    // What a group send did for one number.
    enum class GroupOutcome { kNotTried, kServed, kRefused };

    // Codes after which the sending thread reconnects the channel at the end of the message.
    static bool IsConnectionLevel(int code);
    // True when `number` holds only digits, with at most one "+" in front, and is not empty: the
    // only numbers any channel is handed.
    static bool HasOnlyNumberCharacters(const std::string& number);

    static constexpr std::size_t kMaxReferenceChars = 9;
    static constexpr std::size_t kMaxGroupNumberChars = 19;

    CMessageFeeder() = default;
    virtual ~CMessageFeeder() = default;
    CMessageFeeder(const CMessageFeeder&) = delete;
    CMessageFeeder& operator=(const CMessageFeeder&) = delete;

    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool Login() = 0;
    // Sends to each number in turn with SendMessage; stops at the first failure, leaving the numbers
    // after it not tried. All share `carry`. `references`, when given, receives one entry per number
    // tried; `outcomes` one entry per number.
    virtual bool SendGroupMessage(const std::vector<std::string>& numbers, const std::string& text,
                                  int report, int& carry, std::vector<std::string>* references,
                                  std::vector<GroupOutcome>& outcomes);
    virtual bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                             std::string* reference) = 0;
    // Channels without flash messages answer false.
    virtual bool SendFlashMessage(const std::string& number, const std::string& text, int report,
                                  std::string* reference);
    // Channels without delivery reports answer false.
    virtual bool FetchDeliveryStatus(DeliveryStatus& status);
    virtual bool SendMultipartMessage(const std::string& number, const std::string& text, int report,
                                      int& carry, std::string* reference);
    // `text`: UTF-16 code units.
    virtual bool SendUnicodeMessage(const std::string& number, const std::u16string& text, int report,
                                    std::string* reference);
    // Channels without a login answer true.
    virtual bool Logout();
    virtual bool Reserved1() { return false; }
    virtual bool Reserved2() { return false; }

    // Converts the start of `text` to unpacked GSM 03.38 codes (Gsm7::Encode), at most `limit` codes
    // (the MsgSize setting unless given). `left` receives the count of input bytes that did not fit.
    // Always true.
    static bool ConvertToGSM(const std::string& text, std::string& out, int& left);
    static bool ConvertToGSM(const std::string& text, std::string& out, int& left, std::size_t limit);

    int GetErrorCode() const { return m_nErrorCode; }
    // Words for the last ERROR_TEXTREFUSED or ERROR_REFUSED (empty otherwise).
    const std::string& GetErrorText() const { return m_strErrorText; }
    // What the channel connects to, as the operator configured it: "127.0.0.1:2775", "COM8". The
    // default is the IpAddress setting.
    virtual std::string DescribeEndpoint() const;
    // Why the last Connect or Login failed, in words ("Connection refused (111)"); "" when the
    // channel does not know. After a send that failed with ERROR_HTTPSENDGETREQFAILED: why the peer
    // (named by DescribeEndpoint) could not be reached or refused the log-on; "" when the channel has
    // nothing to tell (a passing refusal), and the sending thread then says nothing.
    virtual std::string GetFailureReason() const { return m_strFailureReason; }
    // The signal that cuts every wait on the peer short (borrowed; set before Connect and outliving
    // the channel); null for none.
    virtual void SetStopSignal(const WakeEvent* stop) { m_pStop = stop; }
    void SetPriority(int priority) { m_nPriority = priority; }
    int GetPriority() const { return m_nPriority; }

protected:
    // Sets the error code (and, for a refused text, its reason).
    void SetError(int code, const std::string& text = "") {
        m_nErrorCode = code;
        m_strErrorText = text;
    }

    // Records why Connect or Login failed (GetFailureReason).
    void SetFailureReason(const std::string& reason) { m_strFailureReason = reason; }

    int m_nErrorCode = ERROR_NONE;
    int m_nPriority = 0;
    std::string m_strErrorText;
    std::string m_strFailureReason;
    const WakeEvent* m_pStop = nullptr;  // borrowed
};
