// The SMPP receiver against the tests' message centre (the npm package "smpp" in server mode), which
// decodes every answer we send.
#include "pollserver/pollers/smpp_message_poller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "common/smpp_pdu.h"
#include "platform/timing_profile.h"
#include "pollserver/polling_flag.h"
#include "pollserver/receiver_settings.h"
#include "testing/smpp_centre/smpp_centre.h"
#include "testing/support/temp_home.h"

namespace {

using namespace std::chrono_literals;

// A deliver_sm as the centre would send it, for the raw writes.
std::string DeliverSm(std::uint32_t sequence, const std::string& source, const std::string& text) {
    // Writes the deliver_sm body in SMPP 3.4 field order: service_type, the source's TON and NPI,
    // source_addr, the destination's TON and NPI, destination_addr, the three flag octets, the two
    // empty time strings, four more octets, and last sm_length and the text.
    smpp::PduWriter writer(smpp::kDeliverSm, 0, sequence);
    writer.CString("");
    writer.Byte(1);
    writer.Byte(1);
    writer.CString(source);
    writer.Byte(0);
    writer.Byte(0);
    writer.CString("1234");
    for (int i = 0; i < 3; ++i) {
        writer.Byte(0);  // esm_class, protocol_id, priority_flag
    }
    writer.CString("");
    writer.CString("");
    for (int i = 0; i < 4; ++i) {
        writer.Byte(0);
    }
    // sm_length is a single octet, so the cast keeps only texts of up to 255 bytes whole.
    writer.Byte(static_cast<std::uint8_t>(text.size()));
    writer.Bytes(text);
    return writer.Finish();
}

class SMPPMessagePollerTest : public ::testing::Test {
protected:
    struct Fetched {
        bool ok = false;
        std::string number;
        std::string text;
    };

    // Clearing g_bPolling first lets a fetch still waiting give up within one wait step before the
    // connection is closed.
    void TearDown() override {
        g_bPolling.store(false);
        if (m_pPoller) {
            m_pPoller->Disconnect();
        }
    }
    void Start(const std::string& script) {
        ASSERT_TRUE(m_Centre.Start(script)) << m_Centre.Output();
        // The poller reads the shared receiver settings when it connects, so each test resets them
        // whole before filling in the centre's port and the login. The poller is made last because
        // it reads its parameters file when it is made.
        ChannelSettings& settings = ActiveReceiverSettings();
        settings = ChannelSettings();
        settings.Protocol = "SMPP";
        settings.IpAddress = "127.0.0.1";
        settings.Port = static_cast<std::uint32_t>(m_Centre.Port());
        settings.UserId = "rx";
        settings.Password = "pw";
        g_bPolling.store(true);
        m_pPoller = std::make_unique<CSMPPMessagePoller>(nullptr);
    }
    bool ConnectAndLogin() { return m_pPoller->Connect() && m_pPoller->Login(); }
    Fetched Fetch() {
        // The fetch runs on its own thread, so a receiver that never returns fails the test after
        // 10 s instead of hanging it. Clearing g_bPolling then makes the fetch give up, so get()
        // can return.
        auto fetching = std::async(std::launch::async, [this] {
            Fetched result;
            std::string reserved;
            result.ok = m_pPoller->FetchMessage(result.number, result.text, reserved, 0);
            return result;
        });
        if (fetching.wait_for(10s) != std::future_status::ready) {
            ADD_FAILURE() << "the fetch still waits";
            g_bPolling.store(false);
        }
        return fetching.get();
    }
    std::string Field(const std::string& command, const std::string& field, int index = 0) {
        return SmppCentre::Field(m_Centre.Pdu(command, index), field);
    }

    TempHome m_Home;
    SmppCentre m_Centre;
    std::unique_ptr<CSMPPMessagePoller> m_pPoller;
};

TEST_F(SMPPMessagePollerTest, BindsAndTakesDeliveriesJoinedInOneSegmentAcknowledgingEachOnceStored) {
    // The 160-byte text arrives in the same segment as the second deliver_sm. This checks that the
    // first PDU is cut off by its command_length and that the second is taken from what remains.
    const std::string long_text(160, 'y');
    Start(R"({"deliver_together":true,"deliver":[{"source_addr":"4915112345","text":")" + long_text +
          R"("},{"source_addr":"+4930","text":"second"}]})");
    ASSERT_TRUE(ConnectAndLogin());
    ASSERT_TRUE(m_Centre.AwaitPdu("bind_receiver"));
    EXPECT_EQ(Field("bind_receiver", "system_id"), "rx");
    EXPECT_EQ(Field("bind_receiver", "password"), "pw");
    EXPECT_EQ(Field("bind_receiver", "system_type"), "MSP");
    EXPECT_EQ(Field("bind_receiver", "interface_version"), "51");
    EXPECT_EQ(Field("bind_receiver", "sequence_number"), "1");

    const Fetched first = Fetch();
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.number, "4915112345");
    EXPECT_EQ(first.text, long_text);
    // Nothing is acknowledged between handing the message out and ConfirmMessage.
    EXPECT_EQ(m_Centre.Pdu("deliver_sm_resp"), "");  // not before it is stored
    m_pPoller->ConfirmMessage(true);
    ASSERT_TRUE(m_Centre.AwaitPdu("deliver_sm_resp"));
    // 17 is the 16-byte header plus the one null octet of the empty message_id. The answer carries
    // the sequence number of the centre's deliver_sm.
    EXPECT_EQ(Field("deliver_sm_resp", "command_length"), "17");
    EXPECT_EQ(Field("deliver_sm_resp", "command_status"), "0");
    EXPECT_EQ(Field("deliver_sm_resp", "sequence_number"), "256");
    EXPECT_EQ(Field("deliver_sm_resp", "message_id"), "");

    const Fetched second = Fetch();
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.number, "+4930");
    EXPECT_EQ(second.text, "second");
    m_pPoller->ConfirmMessage(true);
    ASSERT_TRUE(m_Centre.AwaitPdu("deliver_sm_resp", 2));
    EXPECT_EQ(Field("deliver_sm_resp", "sequence_number", 1), "257");

    EXPECT_TRUE(m_pPoller->Logout());
    EXPECT_TRUE(m_Centre.AwaitPdu("unbind"));
    // The bind took sequence number 1, so unbind, the receiver's next request, carries 2.
    EXPECT_EQ(Field("unbind", "sequence_number"), "2");
}

TEST_F(SMPPMessagePollerTest, MessageNotStoredIsAnsweredWithATemporaryErrorSoTheCentreRetries) {
    Start(R"({"deliver":[{"source_addr":"4915112345","text":"hello"}]})");
    ASSERT_TRUE(ConnectAndLogin());
    ASSERT_TRUE(Fetch().ok);
    // Passing false answers with the temporary error instead of the plain deliver_sm_resp.
    m_pPoller->ConfirmMessage(false);
    ASSERT_TRUE(m_Centre.AwaitPdu("deliver_sm_resp"));
    EXPECT_EQ(Field("deliver_sm_resp", "command_status"), std::to_string(smpp::kStatusTemporaryFailure));
}

// A sender longer than its field comes out as it is, for the poll thread to refuse with its notice;
// the message let go is answered as taken, so the centre does not offer it again.
TEST_F(SMPPMessagePollerTest, AnOverLongSenderIsHandedOutAndItsLettingGoAnswered) {
    // Twenty-five digits exceed the source_addr field. The message is still handed out
    // unshortened, and no generic_nack is sent.
    const std::string sender(25, '4');
    Start(R"({"deliver":[{"source_addr":")" + sender +
          R"(","text":"too long a sender"},)"
          R"({"source_addr":"4915112345","text":"next"}]})");
    ASSERT_TRUE(ConnectAndLogin());
    Fetched fetched = Fetch();
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.number, sender);
    EXPECT_EQ(fetched.text, "too long a sender");
    m_pPoller->ConfirmMessage(true);
    ASSERT_TRUE(m_Centre.AwaitPdu("deliver_sm_resp"));
    EXPECT_EQ(Field("deliver_sm_resp", "command_status"), "0");
    EXPECT_EQ(Field("deliver_sm_resp", "sequence_number"), "256");
    EXPECT_EQ(m_Centre.Count("generic_nack"), 0);
    fetched = Fetch();
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.number, "4915112345");
}

TEST_F(SMPPMessagePollerTest, NoTextBitIsAcknowledgedAndSkippedWhileAReceiptComesAsText) {
    // esm_class 16 has bit 0x10 set, so the first deliver_sm is answered at once and never handed
    // out. esm_class 4 lacks that bit, so its receipt text comes out as a message.
    Start(R"({"deliver":[{"source_addr":"1","text":"skip me","esm_class":16},)"
          R"({"source_addr":"2","text":"id:1 stat:DELIVRD","esm_class":4}]})");
    ASSERT_TRUE(ConnectAndLogin());
    const Fetched fetched = Fetch();
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.number, "2");
    EXPECT_EQ(fetched.text, "id:1 stat:DELIVRD");
    // No ConfirmMessage comes before this wait, so the deliver_sm_resp found is the one sent at
    // once for the skipped message.
    ASSERT_TRUE(m_Centre.AwaitPdu("deliver_sm_resp"));
    EXPECT_EQ(Field("deliver_sm_resp", "sequence_number"), "256");
}

TEST_F(SMPPMessagePollerTest, RefusedBindFailsTheLogin) {
    // A non-zero bind status refuses the bind, so Login fails even though the connection stands.
    Start(R"({"bind_status":13})");
    ASSERT_TRUE(m_pPoller->Connect());
    EXPECT_FALSE(m_pPoller->Login());
}

TEST_F(SMPPMessagePollerTest, EnquireLinkBeforeTheBindAnswerIsAnswered) {
    // The centre sends enquire_link before its bind_receiver_resp. Login's exchange must answer it
    // while it waits, and the enquire_link_resp seen before any fetch shows that it did.
    Start(R"({"enquire_before_resp":true,"coalesce":true,"deliver":[{"source_addr":"7","text":"x"}]})");
    ASSERT_TRUE(ConnectAndLogin());
    ASSERT_TRUE(m_Centre.AwaitPdu("enquire_link_resp"));
    EXPECT_EQ(Field("enquire_link_resp", "sequence_number"), "28673");
    EXPECT_TRUE(Fetch().ok);
}

TEST_F(SMPPMessagePollerTest, OtherRequestsAndBrokenDeliveriesGetGenericNackAndTheNextMessageComes) {
    // "cut" is three bytes, so sm_length sits four bytes from the end. Setting it to 200 claims
    // far more text than the PDU holds.
    std::string broken = DeliverSm(0x301, "5", "cut");
    broken[broken.size() - 4] = static_cast<char>(200);  // sm_length reaching past the PDU
    const std::string query_sm = smpp::HeaderOnly(0x00000003, 0, 0x300);
    const std::string enquire = smpp::HeaderOnly(smpp::kEnquireLink, 0, 0x302);
    // query_sm, the broken deliver_sm and enquire_link go out in one write and the good deliver_sm
    // in a second. The receiver must answer the first three in turn before the message it hands
    // out.
    Start(R"({"raw_after_bind":[")" + SmppCentre::Hex(query_sm) + SmppCentre::Hex(broken) +
          SmppCentre::Hex(enquire) + R"(",")" + SmppCentre::Hex(DeliverSm(0x303, "4915112345", "after")) +
          R"("]})");
    ASSERT_TRUE(ConnectAndLogin());
    const Fetched fetched = Fetch();
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.text, "after");
    ASSERT_TRUE(m_Centre.AwaitPdu("generic_nack", 2));
    EXPECT_EQ(Field("generic_nack", "sequence_number", 0), std::to_string(0x300));
    // Status 3 (ESME_RINVCMDID) refuses the query_sm as an unsupported request. Status 2
    // (ESME_RINVCMDLEN) refuses the deliver_sm whose sm_length breaks its bounds.
    EXPECT_EQ(Field("generic_nack", "command_status", 0), "3");
    EXPECT_EQ(Field("generic_nack", "sequence_number", 1), std::to_string(0x301));
    EXPECT_EQ(Field("generic_nack", "command_status", 1), "2");
    ASSERT_TRUE(m_Centre.AwaitPdu("enquire_link_resp"));
    EXPECT_EQ(Field("enquire_link_resp", "sequence_number"), std::to_string(0x302));
}

TEST_F(SMPPMessagePollerTest, UnframableCommandLengthGetsGenericNackAndEndsTheConnection) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"below the header",
         std::string("\x00\x00\x00\x08\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x04\x01", 16)},
        {"beyond any PDU",
         std::string("\x00\x10\x00\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x04\x01", 16)},
    };
    for (const auto& c : cases) {
        // Each case starts a fresh centre and, through Start, a fresh poller. The Disconnect at
        // the end of the loop closes the previous connection first.
        m_Centre = SmppCentre();
        Start(R"({"raw_after_bind":[")" + SmppCentre::Hex(c.bytes) + R"("]})");
        ASSERT_TRUE(ConnectAndLogin()) << c.name;
        // A PDU that cannot be framed ends the connection, so the fetch fails once the
        // generic_nack is sent.
        EXPECT_FALSE(Fetch().ok) << c.name;
        ASSERT_TRUE(m_Centre.AwaitPdu("generic_nack")) << c.name;
        EXPECT_EQ(Field("generic_nack", "command_status"), "2") << c.name;
        EXPECT_EQ(Field("generic_nack", "sequence_number"), std::to_string(0x401)) << c.name;
        m_pPoller->Disconnect();
    }
}

TEST_F(SMPPMessagePollerTest, DeliveriesReceivedBeforeTheClosingAreHeldAndHandedOutAfterAStop) {
    Start(
        R"({"deliver_together":true,"deliver":[{"source_addr":"1","text":"a"},{"source_addr":"2","text":"b"}]})");
    ASSERT_TRUE(ConnectAndLogin());
    const Fetched first = Fetch();
    ASSERT_TRUE(first.ok);
    m_pPoller->ConfirmMessage(false);  // not stored: the centre is told to retry
    g_bPolling.store(false);
    // Disconnect keeps the whole PDUs already received. The second deliver_sm, which came in the
    // same segment, therefore survives the closed connection.
    m_pPoller->Disconnect();
    std::string number;
    std::string text;
    // A held message is handed out without any answer to the centre, whose connection is gone.
    // Once it is confirmed, nothing is left to hand out.
    ASSERT_TRUE(m_pPoller->FetchHeldMessage(number, text));
    EXPECT_EQ(number, "2");
    EXPECT_EQ(text, "b");
    m_pPoller->ConfirmMessage(true);
    EXPECT_FALSE(m_pPoller->FetchHeldMessage(number, text));
}

TEST_F(SMPPMessagePollerTest, StopEndsTheWaitForMessages) {
    Start("{}");
    ScopedTimingScale fast(0.01);  // the 5 s wait steps become 50 ms
    ASSERT_TRUE(ConnectAndLogin());
    auto fetching = std::async(std::launch::async, [this] {
        std::string number, text, reserved;
        return m_pPoller->FetchMessage(number, text, reserved, 0);
    });
    // With 50 ms steps, the fetch is still waiting after 100 ms. It waits on with nothing to read
    // instead of failing at the first step.
    EXPECT_EQ(fetching.wait_for(100ms), std::future_status::timeout);
    g_bPolling.store(false);
    ASSERT_EQ(fetching.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(fetching.get());
}

TEST_F(SMPPMessagePollerTest, ParametersFileFillsTheBind) {
    // The file must exist before Start, since the poller reads it when it is made.
    m_Home.Write("SMPP_Params.cfg",
                 "Interface Version:=52\nAddr TON:=2\nAddress Range:=^49\nSystem Type:=XYZ\n");
    Start("{}");
    ASSERT_TRUE(ConnectAndLogin());
    ASSERT_TRUE(m_Centre.AwaitPdu("bind_receiver"));
    EXPECT_EQ(Field("bind_receiver", "interface_version"), "52");
    EXPECT_EQ(Field("bind_receiver", "addr_ton"), "2");
    EXPECT_EQ(Field("bind_receiver", "address_range"), "^49");
    EXPECT_EQ(Field("bind_receiver", "system_type"), "MSP");  // the receiver always binds as MSP
}

}  // namespace
