// smpp_centre.h: the tests' SMPP message centre (smpp_centre.js, on the npm package "smpp"), started
// as a child process on 127.0.0.1 with a script, and the PDUs it decoded.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/tcp_client.h"
#include "testing/support/child_process.h"

// Owned by one test; the centre ends with the object. Movable, not copyable.
class SmppCentre {
public:
    SmppCentre() = default;
    SmppCentre(const SmppCentre&) = delete;
    SmppCentre& operator=(const SmppCentre&) = delete;
    SmppCentre(SmppCentre&&) = default;
    SmppCentre& operator=(SmppCentre&&) = default;  // the centre assigned over ends

    // Starts the centre with `script` (JSON, see smpp_centre.js) and waits until it listens.
    bool Start(const std::string& script = "{}");
    int Port() const { return m_nPort; }
    // Waits until the centre has decoded `count` PDUs of `command` (e.g. "submit_sm").
    bool AwaitPdu(const std::string& command, int count = 1,
                  std::chrono::seconds limit = std::chrono::seconds(10));
    bool AwaitEvent(const std::string& event, int count = 1,
                    std::chrono::seconds limit = std::chrono::seconds(10));
    // The `index`-th (from 0) PDU of `command` as its JSON line, "" when there is none.
    std::string Pdu(const std::string& command, int index = 0) const;
    // The value of `field` in a JSON line: the text of a string (escapes as JSON has them), or the
    // number as written.
    static std::string Field(const std::string& json, const std::string& field);
    // Bytes in lower-case hex, two digits each: how the centre shows them ("short_message_hex") and
    // takes them ("raw_after_bind").
    static std::string Hex(const std::string& bytes);
    std::string Output() const { return m_pProcess ? m_pProcess->Output() : std::string(); }
    // Sends one control command (a JSON object without its closing brace's "n", see smpp_centre.js,
    // e.g. R"("next":"refuse")") and waits for its acknowledgement; everything the centre printed
    // before it has then been read. An empty command only synchronises.
    bool Control(const std::string& fields = "");
    // Offers deliver_sm for these (number, text as bytes) in one segment to the receiver bound last,
    // and waits until the centre has written them.
    bool Offer(const std::vector<std::pair<std::string, std::string>>& messages);
    // Lines of the output holding `part`.
    int Count(const std::string& part) const;

private:
    std::unique_ptr<ChildProcess> m_pProcess;
    int m_nPort = 0;
    int m_nControlPort = 0;
    int m_nCommands = 0;
    std::unique_ptr<TcpClient> m_pControl;
};
