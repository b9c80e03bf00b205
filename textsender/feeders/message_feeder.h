// message_feeder.h: the contract every outbound channel keeps, the channel settings and the
// conversion to the GSM 03.38 default alphabet.
//
// The channel contract, as the sending thread relies on it:
// - A channel is made for one protocol by CreateFeeder, owned and driven by one sending thread only,
//   in this order: Connect, Login, any number of sends, Logout, Disconnect, destruction. After a
//   connection-level failure the thread calls Disconnect, Connect and Login again.
// - Connect and Login return false when the channel cannot be used; channels without a login answer
//   true. Disconnect is safe on a closed channel.
// - A send returns true only when the peer accepted the text for that number (for a group: for every
//   number). On false the reason is in GetErrorCode(): one of the codes below, or 0 when the channel
//   keeps no reason. A failed send never changes the error code of an earlier success to "success".
// - `carry` is set to 0 by the caller before each part; a channel that could not send the whole text
//   sets it to the number of characters left at its end. A channel that always sends the whole text
//   leaves it alone.
// - A reference, when asked for and the peer gives one, is at most kMaxReferenceChars characters.
// - A channel never blocks without a time limit, never shows anything to a person, never posts
//   events (the sending thread reports), never throws out of a call, and logs secrets nowhere.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Process-wide channel settings (registry Feeders\<Protocol>). Written by LoadFeederSettings before
// any sending thread runs; read-only afterwards.
struct FeederSettings {
    std::string Protocol;
    std::string IpAddress;
    std::uint32_t Port = 0;
    std::string UserId;
    std::string Password;  // in clear; never logged
    std::string Params;
    std::uint32_t MsgSize = 0;
    std::uint32_t GroupSMS = 0;
    std::uint32_t DelayPeriod = 0;  // seconds
    std::string SenderID;
    std::uint32_t SenderIDSupported = 0;
};

// The settings last loaded (empty and 0 before the first load).
FeederSettings& ActiveFeederSettings();
// Reads Feeders\Protocol and the values of Feeders\<Protocol>. When that key cannot be opened the
// values of the previous load stay. A stored GroupSMS of 0 reads as 1.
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

    static constexpr std::size_t kMaxReferenceChars = 9;
    static constexpr std::size_t kMaxGroupNumberChars = 19;

    CMessageFeeder() = default;
    virtual ~CMessageFeeder() = default;
    CMessageFeeder(const CMessageFeeder&) = delete;
    CMessageFeeder& operator=(const CMessageFeeder&) = delete;

    virtual bool Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool Login() = 0;
    // Sends to each number in turn with SendMessage; stops at the first failure. All share `carry`.
    // `references`, when given, receives one entry per number tried.
    virtual bool SendGroupMessage(const std::vector<std::string>& numbers, const std::string& text,
                                  int report, int& carry, std::vector<std::string>* references);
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

    // Converts the start of `text` to unpacked GSM 03.38 codes, at most `limit` codes (the MsgSize
    // setting unless given). `left` receives the count of input bytes that did not fit. Always true.
    static bool ConvertToGSM(const std::string& text, std::string& out, int& left);
    static bool ConvertToGSM(const std::string& text, std::string& out, int& left, std::size_t limit);

    int GetErrorCode() const { return m_nErrorCode; }
    void SetPriority(int priority) { m_nPriority = priority; }
    int GetPriority() const { return m_nPriority; }

protected:
    int m_nErrorCode = ERROR_NONE;
    int m_nPriority = 0;
};
