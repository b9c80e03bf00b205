// web_message_feeder.h: the base of the two channels that drive a web site through a web session
// (CWebSession) instead of a gateway request: GLOBALSMS and BSNLWEB.
//
// What they share: a new session for every message (Connect replaces it, Disconnect drops it), no
// flash, Unicode, multipart sends or delivery reports, and the rule that every value placed in a
// query or a form is percent-encoded, so nothing a message carries can add a field of its own.
#pragma once
#include <memory>
#include <string>

#include "textsender/feeders/message_feeder.h"
#include "textsender/feeders/web_session.h"

class CDebugLog;

// Owned by one sending thread; owns the session of the message in hand (none before Connect and
// after Disconnect).
class CWebMessageFeeder : public CMessageFeeder {
public:
    explicit CWebMessageFeeder(CDebugLog* log);
    ~CWebMessageFeeder() override;

    // Replaces the session with a new one (dropping its cookies); true once it exists.
    bool Connect() override;
    void Disconnect() override;

    // Percent-encodes `text` byte by byte: letters and digits stay, every other byte (the space and
    // bytes above 127 included) becomes "%" and two upper-case hexadecimal digits.
    static std::string HTMLEncode(const std::string& text);

    // Nothing calls it; the sites carry no incoming messages.
    virtual bool FetchMessage() = 0;

    // The site the last failure was about ("host:port", or an unusable address as written); the
    // IpAddress setting before any.
    std::string DescribeEndpoint() const override;

protected:
    // Keeps, for the sending thread's report, the site of `url` and why `result` (a session result
    // other than kAnswered, `reply` as the session left it) is a failure; ForgetFailure drops it.
    void NoteFailure(const std::string& url, int result, const std::string& reply);
    void ForgetFailure();
    // False (ERROR_TEXTREFUSED) for a number that holds more than digits and one leading "+"; the
    // sending thread never hands such a number on, so this is only a second line of defence.
    bool CheckNumber(const std::string& number);
    void Log(const std::string& text) const;

    std::unique_ptr<CWebSession> m_pSession;
    CDebugLog* m_pLog;  // borrowed; may be null

private:
    std::string m_strEndpoint;  // of the last failure kept by NoteFailure
};
