/*
 * Sends text messages through an operator web portal. Each send connects, posts the login form and
 * then posts the compose form on the same session, turning the session's results into the error
 * codes the sending thread reads. SendMessage and SendGroupMessage both go through Compose; the
 * group path encodes the checked numbers and joins them into one recipient field, so one form
 * serves or fails them all. Login failures are recorded with NoteFailure for the thread's
 * once-per-episode report, and a successful login clears that record with ForgetFailure.
 */
#include "textsender/feeders/bsnl_web_message_feeder.h"

#include <exception>

CBSNLWebMessageFeeder::CBSNLWebMessageFeeder(CDebugLog* log) : CWebMessageFeeder(log) {}

bool CBSNLWebMessageFeeder::FetchMessage() {
    Log("can't fetch message from sancharnet web");
    return false;
}

void CBSNLWebMessageFeeder::FailWith(int result) {
    // Stop and transport failures get codes of their own so the file waits; any other result
    // leaves ERROR_NONE.
    if (result == CWebSession::kStopped) {
        SetError(ERROR_STOPPED);
    } else if (CWebSession::IsTransportFailure(result)) {
        SetError(ERROR_CONNECTIONLOST);
    } else {
        SetError(ERROR_NONE);  // the portal answered, and said no
    }
}

bool CBSNLWebMessageFeeder::Login() {
    if (!m_pSession) {
        return false;
    }
    const ChannelSettings& settings = ActiveFeederSettings();
    const std::string url = settings.IpAddress + "/" + kLoginObject;
    // Encoding keeps characters such as '&' and '=' inside their fields; for example, "web
    // user&x=1" is sent as "web%20user%26x%3D1".
    const std::string form =
        "userName=" + HTMLEncode(settings.UserId) + "&password=" + HTMLEncode(settings.Password) + "&submit=";
    std::string reply;
    const int result = m_pSession->HttpFormRequest(url, form, reply);
    if (result == CWebSession::kAnswered) {
        Log("Suceessfully Processed the Post request");
        // Clearing the record makes GetFailureReason empty again after the next successful login.
        ForgetFailure();
        return true;
    }
    Log("Unable to Process the Post request");
    // The URL, result and reply are recorded before the error code is set, so the endpoint and
    // reason are there for the sending thread to report.
    NoteFailure(url, result, reply);
    FailWith(result);
    return false;
}

bool CBSNLWebMessageFeeder::IsLoginRefusal(int result) {
    return result == CWebSession::kLoginFailed || result == CWebSession::kUnknownUser;
}

std::string CBSNLWebMessageFeeder::ComposeForm(const std::string& encoded_numbers, const std::string& text) {
    const std::string body = HTMLEncode(text);
    // bodycnt counts the encoded body, not the raw text: "Hi there" encodes to "Hi%20there", so
    // bodycnt=10.
    return "mess=-1&cmd=refresh&subject=&body=" + body + "&bodycnt=" + std::to_string(body.size()) +
           "&to=" + encoded_numbers + "&cmdSubmit=Send";
}

bool CBSNLWebMessageFeeder::Compose(const std::string& encoded_numbers, const std::string& text,
                                    bool log_form) {
    try {
        // Text that encodes to nothing fails before Connect, so no request reaches the portal.
        if (HTMLEncode(text).empty()) {
            SetError(ERROR_NONE);
            return false;
        }
        if (!Connect()) {
            return false;
        }
        if (!Login()) {
            // Only an answered refusal leaves ERROR_NONE here; stop and transport codes from Login
            // are kept as they are.
            if (GetErrorCode() == ERROR_NONE) {
                // The portal refused the login: the form never went out, and the file waits in the
                // spool while the thread tells the refusal once.
                SetError(ERROR_HTTPSENDGETREQFAILED);
            }
            return false;  // Login has left the reason
        }
        const std::string form = ComposeForm(encoded_numbers, text);
        if (log_form) {
            Log("\n " + form);
        }
        std::string reply;
        const int result =
            m_pSession->HttpFormRequest(ActiveFeederSettings().IpAddress + "/" + kComposeObject, form, reply);
        if (result == CWebSession::kAnswered) {
            Log("Suceessfully Processed the Post request of SendMessage()");
            return true;
        }
        Log("Unable to Process the Post request of SendMessage()");
        // A compose answer that refuses the login is recorded against the login URL, so the
        // endpoint and reason match those of a refused login.
        if (IsLoginRefusal(result)) {
            // The portal no longer takes the login: as a refused login, the form did not go out.
            NoteFailure(ActiveFeederSettings().IpAddress + "/" + kLoginObject, result, reply);
            SetError(ERROR_HTTPSENDGETREQFAILED);
            return false;
        }
        FailWith(result);
        return false;
    } catch (const std::exception&) {
        Log("Exception in SendMessage()");
        SetError(ERROR_NONE);
        return false;
    }
}

bool CBSNLWebMessageFeeder::SendMessage(const std::string& number, const std::string& text, int, int&,
                                        std::string*) {
    // A number that fails the check ends the send before any connection or request.
    if (!CheckNumber(number)) {
        return false;
    }
    return Compose(HTMLEncode(number), text, false);
}

bool CBSNLWebMessageFeeder::SendGroupMessage(const std::vector<std::string>& numbers, const std::string& text,
                                             int, int&, std::vector<std::string>* references,
                                             std::vector<GroupOutcome>& outcomes) {
    // Every outcome starts as kNotTried, so numbers that were never reached stay marked that way
    // if another number is refused.
    outcomes.assign(numbers.size(), GroupOutcome::kNotTried);
    std::string joined;
    bool refused = false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (!CheckNumber(numbers[i])) {
            outcomes[i] = GroupOutcome::kRefused;
            refused = true;
            continue;
        }
        if (!joined.empty()) {
            joined += kNumberSeparator;
        }
        joined += HTMLEncode(numbers[i]);
    }
    // One bad number stops the whole group and sends nothing: refused entries say why, and the
    // rest stay kNotTried. An empty group sends nothing and returns true.
    if (refused || numbers.empty()) {
        return numbers.empty();
    }
    const bool sent = Compose(joined, text, true);
    // The single form's result applies to every number; references are empty strings because the
    // portal returns none.
    outcomes.assign(numbers.size(), sent ? GroupOutcome::kServed : GroupOutcome::kRefused);
    if (references != nullptr) {
        references->assign(numbers.size(), std::string());
    }
    return sent;
}
