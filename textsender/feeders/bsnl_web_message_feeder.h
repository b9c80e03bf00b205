// bsnl_web_message_feeder.h: the channel "BSNLWEB": logs in to the operator's web mail portal (the
// site in IpAddress, with or without "http://") and fills in its compose form for each message, in a
// web session of its own whose cookies carry the login to the compose form. Every message makes a new
// session and a new login. A group goes out as one form, its numbers joined by "%2C". No references,
// no flash, Unicode or multipart sends.
//
// The user id, the password, the numbers and the text are percent-encoded in the forms. What a
// failure leaves for the sending thread: a portal that cannot be reached or does not answer in time
// leaves ERROR_CONNECTIONLOST (the thread logs in again and the file waits for the portal); a login
// the portal refuses ("Login failed", "id does not exists", another status), at the login or in
// answer to the compose form, leaves ERROR_HTTPSENDGETREQFAILED from a send (the file waits in the
// spool); any other refusal by the portal leaves 0. After a failed login DescribeEndpoint names the
// portal ("host:port") and GetFailureReason says why ("Connection refused (111)", "BSNL login
// failed"), for the thread to tell once per episode.
#pragma once
#include <vector>

#include "textsender/feeders/web_message_feeder.h"

// Owned by one sending thread; owns the session of the message in hand (through the base).
class CBSNLWebMessageFeeder final : public CWebMessageFeeder {
public:
    static constexpr const char* kLoginObject = "/eml/Login";
    static constexpr const char* kComposeObject = "eml/ComposeSMS";
    // Between two numbers of a group in the form's recipient field.
    static constexpr const char* kNumberSeparator = "%2C";

    explicit CBSNLWebMessageFeeder(CDebugLog* log);

    // Sends the login form on the session made by Connect; false without a session.
    bool Login() override;
    // One form for the whole group: every number is served, or (refused or not reached) none is.
    bool SendGroupMessage(const std::vector<std::string>& numbers, const std::string& text, int report,
                          int& carry, std::vector<std::string>* references,
                          std::vector<GroupOutcome>& outcomes) override;
    bool SendMessage(const std::string& number, const std::string& text, int report, int& carry,
                     std::string* reference) override;
    bool FetchMessage() override;

    // The compose form for `encoded_numbers` (already encoded and joined) and `text`.
    static std::string ComposeForm(const std::string& encoded_numbers, const std::string& text);

private:
    // Connect, Login and the compose form; `log_form` writes the filled-in form to the debug log.
    bool Compose(const std::string& encoded_numbers, const std::string& text, bool log_form);
    // Leaves the error code for a session result other than kAnswered.
    void FailWith(int result);
    // The portal's answers that refuse the login itself.
    static bool IsLoginRefusal(int result);
};
