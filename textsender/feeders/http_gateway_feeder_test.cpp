// The HTTP gateway channels against the recording HTTP peer: the requests they make, the replies they
// take as success, what they leave behind when a gateway does not take a message.
#include "textsender/feeders/http_gateway_feeder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/peer_quote.h"
#include "textsender/feeders/http_gateway_test_fixture.h"

using namespace http_gateway_test;

namespace {

// Every byte of a raw query is a letter, a digit, "%" of an escape, "_" of a name, or one of the "=" and "&"
// the format itself puts there.
bool OnlyEncodedBytes(const std::string& raw) {
    // Any other byte, such as a space, "+" or "#", means a value went into the query unencoded. A
    // stray "&" or "=" inside a value is caught instead by the decoded comparison of parameters.
    for (const char c : raw) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!plain && c != '%' && c != '=' && c != '&' && c != '_') {
            return false;
        }
    }
    return true;
}

// One request the peer should record: its path and its query decoded into name and value pairs.
struct ExpectedRequest {
    std::string path;
    HttpParameters query;
};

}  // namespace

TEST_F(HttpGatewayTest, EachGatewayBuildsItsUrlWithItsNumberRuleAndEveryValueEncoded) {
    // The values hold a space, "&", "=", "#" and "+", each of which would change the query's
    // meaning if it were not encoded.
    const std::string user = "user one";
    const std::string password = "p&ss=1#";
    const std::string sender = "VANT+R";
    const struct {
        const char* name;
        const char* protocol;
        std::string number;
        std::string text;
        std::string refused_path;  // answered 500, so the alternative follows
        std::vector<ExpectedRequest> requests;
    } cases[] = {
        {"Clickatell: 10 digits get 91 in front, text trimmed",
         "Clickatell_HTTP",
         "9876543210",
         "  Hi there!  ",
         "",
         {{"/http/sendmsg",
           {{"user", user},
            {"password", password},
            {"api_id", sender},
            {"to", "919876543210"},
            {"text", "Hi there!"}}}}},
        {"Clickatell: 12 digits unchanged",
         "Clickatell_HTTP",
         "449876543210",
         "x",
         "",
         {{"/http/sendmsg",
           {{"user", user},
            {"password", password},
            {"api_id", sender},
            {"to", "449876543210"},
            {"text", "x"}}}}},
        {"HTTP3: 14 digits cut to the last 10, text not trimmed",
         "HTTP3",
         "00449876543210",
         " OK ",
         "",
         {{"/sendurl.asp",
           {{"user", user}, {"pwd", password}, {"mobileno", "9876543210"}, {"msgtext", " OK "}}}}},
        {"HTTP3: 5 digits unchanged, byte above 127",
         "HTTP3",
         "12345",
         "caf\xE9",
         "",
         {{"/sendurl.asp",
           {{"user", user}, {"pwd", password}, {"mobileno", "12345"}, {"msgtext", "caf\xE9"}}}}},
        {"HTTP3: empty text is an empty parameter",
         "HTTP3",
         "12345",
         "",
         "",
         {{"/sendurl.asp", {{"user", user}, {"pwd", password}, {"mobileno", "12345"}, {"msgtext", ""}}}}},
        {"HTTP4: text trimmed, a leading plus kept and encoded",
         "HTTP4",
         "+4917012",
         " OK ",
         "",
         {{"/vantrell1/sendsms.php",
           {{"userid", user},
            {"password", password},
            {"sender", sender},
            {"mobileno", "+4917012"},
            {"msg", "OK"}}}}},
        {"HTTP6 primary",
         "HTTP6",
         "00449876543210",
         " a&b=c ",
         "",
         {{"/h6/send6.asp",
           {{"UserName", user},
            {"Password", password},
            {"SenderId", sender},
            {"Mobileno", "9876543210"},
            {"Msg", "a&b=c"}}}}},
        {"HTTP6 alternative after a refusal",
         "HTTP6",
         "9876543210",
         "hi",
         "/h6/send6.asp",
         {{"/h6/send6.asp",
           {{"UserName", user},
            {"Password", password},
            {"SenderId", sender},
            {"Mobileno", "9876543210"},
            {"Msg", "hi"}}},
          {"/alt6/send6.asp",
           {{"UserName", user},
            {"Password", password},
            {"SenderId", sender},
            {"Mobileno", "9876543210"},
            {"Msg", "hi"}}}}},
        {"HTTP7 primary, and its alternative after a refusal",
         "HTTP7",
         "00449876543210",
         " hi ",
         "/h7/go.asp",
         {{"/h7/go.asp",
           {{"UserName", user},
            {"Password", password},
            {"SenderId", sender},
            {"Mobileno", "9876543210"},
            {"Msg", "hi"}}},
          {"/alt7/page7.asp", {{"usr", user}, {"pwd", password}, {"ph", "9876543210"}, {"text", "hi"}}}}},
        {"HTTP9: number unchanged in the primary, last 10 in the alternative",
         "HTTP9",
         "00449876543210",
         " hi ",
         "/h9/push.php",
         {{"/h9/push.php",
           {{"login", user},
            {"password", password},
            {"clientid", sender},
            {"message_type", "text plain"},
            {"sender", "Info&Co"},
            {"receiver", "00449876543210"},
            {"message", "hi"}}},
          {"/alt9/push.php", {{"usr", user}, {"pwd", password}, {"ph", "9876543210"}, {"text", "hi"}}}}},
        {"HTTP primary: text not trimmed",
         "HTTP",
         "00449876543210",
         " hi ",
         "",
         {{"/smsserver/sms10.asp",
           {{"UserID", user},
            {"UserPassWord", password},
            {"PhoneNumber", "9876543210"},
            {"Text", " hi "},
            {"GSM", sender}}}}},
        {"HTTP: the counter page, then the alternative with the text trimmed",
         "HTTP",
         "9876543210",
         " hi ",
         "/smsserver/sms10.asp",
         {{"/smsserver/sms10.asp",
           {{"UserID", user},
            {"UserPassWord", password},
            {"PhoneNumber", "9876543210"},
            {"Text", " hi "},
            {"GSM", sender}}},
          {"/SMSServer/SMSCnt.asp", {{"ID", user}, {"pw", password}}},
          {"/althttp/page.asp",
           {{"UserID", user},
            {"UserPassWord", password},
            {"PhoneNumber", "9876543210"},
            {"Text", "hi"},
            {"GSM", sender}}}}},
    };
    // The peer's record grows over the loop, so each case reads only the requests after `before`.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_Peer.RequestCount();
        // The previous case's scripts are dropped, so one protocol's refused path cannot affect
        // the next protocol.
        m_Peer.ClearScripts();
        if (!c.refused_path.empty()) {
            m_Peer.Script(c.refused_path, HttpPeerReply::WithStatus(500, "refused"));
        }
        std::unique_ptr<CMessageFeeder> feeder = Make(c.protocol);
        ASSERT_NE(feeder, nullptr);
        // On failure the message shows the error code and how many requests this case made.
        EXPECT_TRUE(Send(*feeder, c.number, c.text))
            << feeder->GetErrorCode() << " " << m_Peer.RequestCount() - before;
        const std::vector<HttpPeerRequest> requests = m_Peer.Requests();
        // The count must match before the indexed loop below reads the requests.
        ASSERT_EQ(requests.size() - before, c.requests.size());
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            const HttpPeerRequest& request = requests[before + i];
            EXPECT_EQ(request.method, "GET");
            EXPECT_EQ(request.path, c.requests[i].path);
            // The decoded comparison checks the values and OnlyEncodedBytes checks the raw form.
            // An unencoded "a&b=c" would decode into an extra parameter "b" and fail here.
            EXPECT_EQ(HttpPeerDecodeParameters(request.raw_query), c.requests[i].query) << request.raw_query;
            EXPECT_TRUE(OnlyEncodedBytes(request.raw_query)) << request.raw_query;
            // Checked for every request, the counter page and alternative requests included.
            EXPECT_EQ(request.Header("User-Agent"), "WinHTTP Example/1.0");
        }
    }
}

TEST_F(HttpGatewayTest, TheTextIsPercentEncodedByteByByte) {
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP3");
    ASSERT_TRUE(Send(*feeder, "12345", "Hi there!\xE9"));
    const std::string raw = m_Peer.Requests().back().raw_query;
    // A space, "!" and byte 0xE9 each become "%XX" with upper-case hex.
    EXPECT_NE(raw.find("&msgtext=Hi%20there%21%E9"), std::string::npos) << raw;
    // "user one" and "p&ss=1#" become "user%20one" and "p%26ss%3D1%23", so "&", "=" and "#" cannot
    // split the query.
    EXPECT_NE(raw.find("user=user%20one&pwd=p%26ss%3D1%23&"), std::string::npos) << raw;
}

// A base address with a port reaches that port with every gateway, also those three that once always
// used port 80.
TEST_F(HttpGatewayTest, AHostAndPortInEveryBaseAddressIsHonoured) {
    // One request and code 0 for each protocol show that the primary address with the peer's port
    // was reached directly.
    for (const char* protocol : {"Clickatell_HTTP", "HTTP3", "HTTP4", "HTTP6", "HTTP7", "HTTP9", "HTTP"}) {
        const std::size_t before = m_Peer.RequestCount();
        std::unique_ptr<CMessageFeeder> feeder = Make(protocol);
        EXPECT_TRUE(Send(*feeder, "9876543210", "hi")) << protocol;
        EXPECT_EQ(m_Peer.RequestCount(), before + 1) << protocol;
        EXPECT_EQ(feeder->GetErrorCode(), 0) << protocol;
    }
    // A success on every primary request writes no notification.
    EXPECT_TRUE(Notices().empty());
}

TEST_F(HttpGatewayTest, ASuccessNeedsTheSuccessWordCaseSensitiveAnywhereInA2xxReply) {
    const struct {
        const char* protocol;
        const char* path;
        HttpPeerReply reply;
        bool sent;
    } cases[] = {
        {"HTTP4", "/vantrell1/sendsms.php", HttpPeerReply::Ok("xxSUCCESSxx"), true},
        {"HTTP4", "/vantrell1/sendsms.php", HttpPeerReply::Ok("success"), false},
        {"HTTP4", "/vantrell1/sendsms.php", HttpPeerReply::WithStatus(404, "SUCCESS"), false},
        {"Clickatell_HTTP", "/http/sendmsg", HttpPeerReply::Ok("ID: 1 SUCCESS"), true},
        {"HTTP3", "/sendurl.asp", HttpPeerReply::Ok("Send Successful. Message queued"), true},
        {"HTTP3", "/sendurl.asp", HttpPeerReply::Ok("send successful"), false},
        {"HTTP6", "/h6/send6.asp", HttpPeerReply::Ok("+OK 17"), true},
        {"HTTP6", "/h6/send6.asp", HttpPeerReply::Ok("+ok"), false},
        {"HTTP7", "/h7/go.asp", HttpPeerReply::Ok("<b>Send Successful</b>"), true},
        {"HTTP9", "/h9/push.php", HttpPeerReply::Ok(""), true},
        {"HTTP9", "/h9/push.php", HttpPeerReply::WithStatus(503, "busy"), false},
        {"HTTP", "/smsserver/sms10.asp", HttpPeerReply::Ok("DebitOk"), true},
        {"HTTP", "/smsserver/sms10.asp", HttpPeerReply::Ok("debitok"), false},
    };
    // Whatever follows a refusal (counter page, alternative request) is refused as well.
    m_Peer.SetDefaultReply(HttpPeerReply::WithStatus(500, "refused"));
    // Only the primary path is scripted, and everything else gets the 500 default, so the expected
    // result comes from the primary's answer alone.
    for (const auto& c : cases) {
        m_Peer.ClearScripts();
        m_Peer.Script(c.path, c.reply);
        std::unique_ptr<CMessageFeeder> feeder = Make(c.protocol);
        EXPECT_EQ(Send(*feeder, "9876543210", "hi"), c.sent) << c.protocol << " " << c.reply.body;
    }
}

TEST_F(HttpGatewayTest, ARefusalGivesCode14AndANotificationWithTheReplyOrRequestFailed) {
    const struct {
        const char* name;
        HttpPeerReply reply;
        std::string reason;
    } cases[] = {
        {"empty reply", HttpPeerReply::Ok(""), "<br>Reason: HTTP Request Failed"},
        {"invalid login", HttpPeerReply::Ok("Invalid login"), "<br>Reason: Invalid login"},
        {"markup is escaped", HttpPeerReply::Ok("<b>No & credit</b>"),
         "<br>Reason: &lt;b&gt;No &amp; credit&lt;/b&gt;"},
        {"not-found page", HttpPeerReply::Ok("<html><TITLE>Cannot find server</TITLE></html>"),
         "<br>Reason: &lt;html&gt;&lt;TITLE&gt;Cannot find server&lt;/TITLE&gt;&lt;/html&gt;"},
        {"a huge reply is quoted, not copied", HttpPeerReply::Ok(std::string(2u << 20, 'z')),
         "<br>Reason: " + std::string(kPeerQuoteBytes, 'z') + " ... (" +
             std::to_string((2u << 20) - kPeerQuoteBytes) + " more bytes left out)"},
    };
    // HTTP3 has a single request and no alternative, so each case makes one request and exactly
    // one notification.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = Notices().size();
        m_Peer.Script("/sendurl.asp", c.reply);
        std::unique_ptr<CMessageFeeder> feeder = Make("HTTP3");
        // The number goes in as "00449876543210", yet the notification shows "9876543210", the cut
        // destination.
        EXPECT_FALSE(Send(*feeder, "00449876543210", "hi"));
        EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_HTTPCONNECTFAILED);
        const std::vector<Notice> notices = Notices();
        ASSERT_EQ(notices.size(), before + 1);
        bool found = false;
        // Notices from earlier cases remain, so the case passes when any notice carries this
        // reason.
        for (const Notice& notice : notices) {
            EXPECT_EQ(notice.code, CErrorMessage::kHTTPSendFailed);
            EXPECT_EQ(notice.extra.rfind("Time: ", 0), 0u) << notice.extra;
            found = found || ReasonAndPhone(notice) == c.reason + "<br>Destination Phone: 9876543210";
        }
        EXPECT_TRUE(found);
    }
}

// An alternative request used to count as a success as soon as it was sent, error page or not.
TEST_F(HttpGatewayTest, AnAlternativeRequestAnsweredWithAnErrorPageIsAFailure) {
    const struct {
        const char* protocol;
        const char* primary;
        const char* alternative;
    } cases[] = {
        {"HTTP6", "/h6/send6.asp", "/alt6/send6.asp"},
        {"HTTP7", "/h7/go.asp", "/alt7/page7.asp"},
        {"HTTP9", "/h9/push.php", "/alt9/push.php"},
    };
    // The primary's 500 makes PrimaryRequest fall back. The alternative's 404 then fails the 2xx
    // test, though it needs no success word.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        const std::size_t notices = Notices().size();
        m_Peer.ClearScripts();
        m_Peer.Script(c.primary, HttpPeerReply::WithStatus(500, "primary down"));
        m_Peer.Script(c.alternative, HttpPeerReply::WithStatus(404, "<title>Not Found</title>"));
        std::unique_ptr<CMessageFeeder> feeder = Make(c.protocol);
        EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
        EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_HTTPCONNECTFAILED);
        // Exactly one notification: the primary's refusal writes none, and the alternative's
        // refusal writes one.
        EXPECT_EQ(Notices().size(), notices + 1);
        EXPECT_EQ(m_Peer.Requests().back().path, c.alternative);
    }
}

// With neither address set nothing can be sent: the message waits, and the outage says why.
TEST_F(HttpGatewayTest, AnEmptyGatewayUrlGoesStraightToTheAlternativeAndWithNeitherTheMessageWaits) {
    // The empty primary address is noted as "(no address)" without a request and owes no notice.
    // The alternative answers, so EndMessage returns true and writes nothing.
    SetValue("HTTP6", "ID_URL_HTTP6", "");
    {
        std::unique_ptr<CMessageFeeder> feeder = Make("HTTP6");
        EXPECT_TRUE(Send(*feeder, "9876543210", "hi"));
        ASSERT_EQ(m_Peer.RequestCount(), 1u);
        EXPECT_EQ(m_Peer.Requests()[0].path, "/alt6/send6.asp");
    }
    // With both addresses empty, no request is made at all. NoteUnreached lists "(no address)"
    // once, so DescribeEndpoint has no " nor at " part.
    SetValue("HTTP6", "AlternativeURL", "");
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP6");
    EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
    EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_HTTPSENDGETREQFAILED);
    EXPECT_EQ(feeder->DescribeEndpoint(), "(no address)");
    EXPECT_EQ(feeder->GetFailureReason(), "no address is set");
    EXPECT_EQ(m_Peer.RequestCount(), 1u);
    EXPECT_TRUE(Notices().empty());
}

// The counter page counts the account's messages; it used to turn a refused message into a sent one.
TEST_F(HttpGatewayTest, APositiveCounterPageDoesNotMakeARefusedMessageSent) {
    const struct {
        const char* name;
        std::string counter;
        HttpPeerReply alternative;
        bool sent;
    } cases[] = {
        {"count 3, alternative takes it", " 3 ", HttpPeerReply::Ok("OK"), true},
        {"count 3, alternative refuses", "3", HttpPeerReply::Ok("refused"), false},
        {"count 0, alternative takes it", "0", HttpPeerReply::Ok("OK"), true},
        {"text, alternative takes it", "none", HttpPeerReply::Ok("OK"), true},
    };
    // In each case the primary refuses with "no debit", the counter page gets the scripted count,
    // and the result then follows the alternative's answer whatever the count says.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_Peer.RequestCount();
        m_Peer.ClearScripts();
        m_Peer.Script("/smsserver/sms10.asp", HttpPeerReply::Ok("no debit"));
        m_Peer.Script("/SMSServer/SMSCnt.asp", HttpPeerReply::Ok(c.counter));
        m_Peer.Script("/althttp/page.asp", c.alternative);
        std::unique_ptr<CMessageFeeder> feeder = Make("HTTP");
        EXPECT_EQ(Send(*feeder, "9876543210", "hi"), c.sent);
        const std::vector<HttpPeerRequest> requests = m_Peer.Requests();
        // Three requests each time: primary, counter page, alternative.
        ASSERT_EQ(requests.size(), before + 3);
        EXPECT_EQ(requests.back().path, "/althttp/page.asp");
    }
    // Per these expectations the whole string must be a number above zero: "3 messages" and ""
    // fail.
    EXPECT_TRUE(CHTTPMessageFeeder::IsPositiveCount("3"));
    EXPECT_TRUE(CHTTPMessageFeeder::IsPositiveCount("+12"));
    EXPECT_FALSE(CHTTPMessageFeeder::IsPositiveCount("0"));
    EXPECT_FALSE(CHTTPMessageFeeder::IsPositiveCount("-3"));
    EXPECT_FALSE(CHTTPMessageFeeder::IsPositiveCount("3 messages"));
    EXPECT_FALSE(CHTTPMessageFeeder::IsPositiveCount(""));
}

TEST_F(HttpGatewayTest, IdNotFoundFromTheAlternativeGatewayIsAnInvalidLogin) {
    m_Peer.Script("/smsserver/sms10.asp", HttpPeerReply::Ok("no debit"));
    m_Peer.Script("/SMSServer/SMSCnt.asp", HttpPeerReply::Ok("0"));
    m_Peer.Script("/althttp/page.asp", HttpPeerReply::Ok("Error: id NOT found for user"));
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP");
    EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
    EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_INVALIDLOGIN);
    const std::vector<Notice> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    // The reply has no markup, so it reaches the notification as sent.
    EXPECT_EQ(ReasonAndPhone(notices[0]),
              "<br>Reason: Error: id NOT found for user<br>Destination Phone: 9876543210");
}

TEST_F(HttpGatewayTest, AHugeRefusalFromTheAlternativeGatewayIsQuotedNotCopied) {
    m_Peer.Script("/smsserver/sms10.asp", HttpPeerReply::Ok("no debit"));
    m_Peer.Script("/SMSServer/SMSCnt.asp", HttpPeerReply::Ok("0"));
    m_Peer.Script("/althttp/page.asp", HttpPeerReply::Ok(std::string(2u << 20, 'z')));
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP");
    EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
    const std::vector<Notice> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    // For a 2 MiB body (2u << 20 = 2097152 bytes), kPeerQuoteBytes bytes are kept and the rest is
    // counted as 2097152 minus kPeerQuoteBytes.
    EXPECT_EQ(ReasonAndPhone(notices[0]), "<br>Reason: " + std::string(kPeerQuoteBytes, 'z') + " ... (" +
                                              std::to_string((2u << 20) - kPeerQuoteBytes) +
                                              " more bytes left out)<br>Destination Phone: 9876543210");
}

TEST_F(HttpGatewayTest, Http9ShowsItsRequestAsAnErrorNoticeWithThePasswordMasked) {
    RecordingMainWindowSink sink;
    ScopedMainWindowSink installed(sink);
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP9");
    ASSERT_TRUE(Send(*feeder, "9876543210", "hi"));
    const std::vector<std::string> lines = sink.NoticeLines();
    ASSERT_EQ(lines.size(), 1u);
    // The sink records "action|text|level". Only the password is "****"; "text plain" and
    // "Info&Co" from the registry appear encoded as "text%20plain" and "Info%26Co".
    EXPECT_EQ(lines[0], std::to_string(kActionProcessingMessage) + "|" + m_Peer.BaseUrl() +
                            "/h9/push.php?login=user%20one&password=****&clientid=VANT%2BR&message_type=text%"
                            "20plain&sender=Info%26Co&receiver=9876543210&message=hi|" +
                            std::to_string(LOG_ERROR));
}

TEST_F(HttpGatewayTest, ANumberHoldingMoreThanDigitsIsRefusedWithoutARequest) {
    for (const char* protocol : {"Clickatell_HTTP", "HTTP3", "HTTP4", "HTTP6", "HTTP7", "HTTP9", "HTTP"}) {
        std::unique_ptr<CMessageFeeder> feeder = Make(protocol);
        // Unencoded, "123&to=999" would add a "to" parameter. CheckNumber refuses it on every
        // channel before any request, so the peer's count stays 0.
        EXPECT_FALSE(Send(*feeder, "123&to=999", "hi")) << protocol;
        EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_TEXTREFUSED) << protocol;
    }
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

TEST_F(HttpGatewayTest, AStalledGatewayTimesOutWithRequestFailed) {
    ScopedTimingScale fast(0.005);  // the 30 s low-speed limit becomes the client's 2 s floor
    m_Peer.Script("/sendurl.asp", HttpPeerReply::Stall());
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP3");
    const auto start = std::chrono::steady_clock::now();
    // The peer stalls after the request is sent, so MakeRequest gives an empty answer, which is
    // refused as "HTTP Request Failed" with code 14.
    EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
    // Five seconds leaves room above the client's 2 s floor but rules out the unscaled 30 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_HTTPCONNECTFAILED);
    const std::vector<Notice> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(ReasonAndPhone(notices[0]), "<br>Reason: HTTP Request Failed<br>Destination Phone: 9876543210");
}

TEST_F(HttpGatewayTest, StopCutsTheWaitAndNoAlternativeFollows) {
    // The reply limit is 3 s; the grace the sent request gets after the stop, 200 ms.
    ScopedTimingScale tenth(0.1);
    m_Peer.Script("/h6/send6.asp", HttpPeerReply::Stall());
    WakeEvent stop;
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP6");
    feeder->SetStopSignal(&stop);
    std::thread stopper([&] {
        // Waiting for the peer to see the request makes the stop land while the reply is awaited,
        // not before the send.
        m_Peer.WaitForRequests(1, 5s);
        stop.Set();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Send(*feeder, "9876543210", "hi"));
    stopper.join();
    // Under 2 s shows that the stop, not the 3 s reply limit, ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(feeder->GetErrorCode(), CMessageFeeder::ERROR_STOPPED);
    // A stop sets no fall-back, so only the primary request was made.
    EXPECT_EQ(m_Peer.RequestCount(), 1u);
    EXPECT_TRUE(Notices().empty());
}

TEST_F(HttpGatewayTest, AGroupStopsAtTheFirstRefusedNumber) {
    m_Peer.SetHandler("/sendurl.asp", [](const HttpPeerRequest& request) {
        return HttpPeerReply::Ok(request.Query("mobileno") == "2222222222" ? "refused" : "Send Successful");
    });
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP3");
    int carry = 0;
    std::vector<CMessageFeeder::GroupOutcome> outcomes;
    // The second number is refused, so the group ends there. The third is not tried, and only two
    // requests are made.
    EXPECT_FALSE(feeder->SendGroupMessage({"1111111111", "2222222222", "3333333333"}, "hi", 0, carry, nullptr,
                                          outcomes));
    EXPECT_EQ(outcomes, (std::vector<CMessageFeeder::GroupOutcome>{CMessageFeeder::GroupOutcome::kServed,
                                                                   CMessageFeeder::GroupOutcome::kRefused,
                                                                   CMessageFeeder::GroupOutcome::kNotTried}));
    EXPECT_EQ(m_Peer.RequestCount(), 2u);
}

TEST_F(HttpGatewayTest, MessagesThroughOneChannelShareOneConnection) {
    for (const char* protocol : {"Clickatell_HTTP", "HTTP3", "HTTP4", "HTTP6", "HTTP7", "HTTP9", "HTTP"}) {
        SCOPED_TRACE(protocol);
        const int connections = m_Peer.ConnectionCount();
        const std::size_t requests = m_Peer.RequestCount();
        std::unique_ptr<CMessageFeeder> feeder = Make(protocol);
        for (const char* number : {"9876543210", "9876543211", "9876543212"}) {
            EXPECT_TRUE(Send(*feeder, number, "hi"));
        }
        EXPECT_EQ(m_Peer.RequestCount(), requests + 3);
        // Three messages on one new connection: the client keeps the connection open between
        // sends.
        EXPECT_EQ(m_Peer.ConnectionCount(), connections + 1);
    }
}

TEST_F(HttpGatewayTest, AGatewayClosingTheConnectionBetweenMessagesGetsEachMessageOnce) {
    HttpPeerReply closing = HttpPeerReply::Ok(kAllWords);
    // The peer closes each connection after its reply. WaitForOpenConnections(0) makes sure the
    // close is seen before the next send.
    closing.close_after = true;
    m_Peer.SetDefaultReply(closing);
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP3");
    const std::vector<std::string> numbers = {"9876543210", "9876543211", "9876543212"};
    for (const std::string& number : numbers) {
        EXPECT_TRUE(Send(*feeder, number, "hi"));
        ASSERT_TRUE(m_Peer.WaitForOpenConnections(0, 5s));
    }
    const std::vector<HttpPeerRequest> requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(requests[i].Query("mobileno"), numbers[i]);
        // Connections numbered 1, 2, 3 show that each message opened a fresh connection and none
        // was sent twice.
        EXPECT_EQ(requests[i].connection, static_cast<int>(i) + 1);
    }
    EXPECT_TRUE(Notices().empty());
}

TEST_F(HttpGatewayTest, TheOtherOperationsNeedNoPeer) {
    for (const char* protocol : {"Clickatell_HTTP", "HTTP3", "HTTP4", "HTTP6", "HTTP7", "HTTP9", "HTTP"}) {
        std::unique_ptr<CMessageFeeder> feeder = Make(protocol);
        EXPECT_TRUE(feeder->Connect());
        EXPECT_TRUE(feeder->Login());
        std::string reference;
        // The channels offer no flash sends and no delivery reports, so both calls fail without a
        // request.
        EXPECT_FALSE(feeder->SendFlashMessage("9876543210", "hi", 0, &reference));
        DeliveryStatus status;
        EXPECT_FALSE(feeder->FetchDeliveryStatus(status));
        EXPECT_FALSE(static_cast<HttpGatewayFeeder&>(*feeder).FetchMessage());
        EXPECT_TRUE(feeder->Logout());
        feeder->Disconnect();
    }
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

TEST_F(HttpGatewayTest, FetchingIsNotOfferedAndTheLogSaysSoInItsOwnWords) {
    CDebugLog log;
    ASSERT_TRUE(OpenDebugLogFile(log, "Kestlebury", m_Home.Path() + "/fetch.log"));
    const char* protocols[] = {"Clickatell_HTTP", "HTTP3", "HTTP4", "HTTP6", "HTTP7", "HTTP9", "HTTP"};
    for (const char* protocol : protocols) {
        std::unique_ptr<CMessageFeeder> feeder = MakeMessageFeeder(protocol, &log);
        ASSERT_NE(feeder, nullptr) << protocol;
        EXPECT_FALSE(static_cast<HttpGatewayFeeder&>(*feeder).FetchMessage()) << protocol;
    }
    log.Close();
    const std::string text = TempHome::Read(m_Home.Path() + "/fetch.log");
    std::size_t lines = 0;
    // The "]" before the text and the newline after it count only log lines whose text is exactly
    // this.
    for (std::size_t at = text.find("] can't fetch message from specified web\n"); at != std::string::npos;
         at = text.find("] can't fetch message from specified web\n", at + 1)) {
        ++lines;
    }
    // Each of the seven channels writes the line once.
    EXPECT_EQ(lines, std::size(protocols)) << text;
    EXPECT_EQ(m_Peer.RequestCount(), 0u);
}

TEST(HttpGatewayRulesTest, NumberRulesTrimmingAndMasking) {
    using Rule = HttpGatewayFeeder::NumberRule;
    const struct {
        Rule rule;
        std::string in;
        std::string out;
    } numbers[] = {
        {Rule::kA, "9876543210", "919876543210"},       {Rule::kA, "449876543210", "449876543210"},
        {Rule::kA, "987654321", "987654321"},           {Rule::kB, "12345", "12345"},
        {Rule::kB, "00449876543210", "9876543210"},     {Rule::kB, "9876543210", "9876543210"},
        {Rule::kC, "00449876543210", "00449876543210"},
    };
    for (const auto& c : numbers) {
        EXPECT_EQ(HttpGatewayFeeder::ApplyNumberRule(c.rule, c.in), c.out) << c.in;
    }
    EXPECT_EQ(HttpGatewayFeeder::TrimText(" \t OK \r\n"), "OK");
    EXPECT_EQ(HttpGatewayFeeder::TrimText("   "), "");
    EXPECT_EQ(HttpGatewayFeeder::MaskParameter("http://h/p?user=a&password=secret&x=1", "password"),
              "http://h/p?user=a&password=****&x=1");
    EXPECT_EQ(HttpGatewayFeeder::MaskParameter("http://h/p?pw=secret", "pw"), "http://h/p?pw=****");
    // "xpw=1" is left alone because the whole key must equal the name.
    EXPECT_EQ(HttpGatewayFeeder::MaskParameter("http://h/p?xpw=1&pw=2", "pw"), "http://h/p?xpw=1&pw=****");
}

// A gateway that moved answers with a redirect to its new address; the message goes there.
TEST_F(HttpGatewayTest, AGatewayThatMovedIsFollowedToItsNewAddress) {
    HttpPeerReply moved = HttpPeerReply::WithStatus(301, "Moved Permanently");
    // The Location carries its own query.
    moved.headers = {{"Location", m_Peer.BaseUrl() + "/new/sendsms.php?moved=1"}};
    m_Peer.Script("/vantrell1/sendsms.php", moved);
    m_Peer.Script("/new/sendsms.php", HttpPeerReply::Ok("SUCCESS"));
    std::unique_ptr<CMessageFeeder> feeder = Make("HTTP4");
    EXPECT_TRUE(Send(*feeder, "9876543210", "hi"));
    EXPECT_EQ(feeder->GetErrorCode(), 0);
    const std::vector<HttpPeerRequest> requests = m_Peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The client requests the Location as given, "?moved=1" included, with a second request and no
    // notification.
    EXPECT_EQ(requests[1].target, "/new/sendsms.php?moved=1");
    EXPECT_TRUE(Notices().empty());
}
