/*
 * Runs the SMPP test centre as a Node.js child process and reads everything back from its output,
 * which holds one JSON object per line. Start waits for the listening event and takes both ports
 * from the output. Control opens a TCP connection to the control port on first use, sends numbered
 * JSON commands and waits for the matching ack in the output. Offer builds on Control, and Field
 * and Hex help pick values out of lines and match byte fields.
 */
#include "testing/smpp_centre/smpp_centre.h"

#include <cstdio>
#include <vector>

namespace {

// Only lines ended by '\n' are returned: "a\nb\nc" gives "a" and "b".
std::vector<std::string> Lines(const std::string& output) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) {
            break;  // a line still being written
        }
        lines.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// `bytes` as a JSON string whose characters are the bytes (the centre reads them back as latin1).
std::string JsonString(const std::string& bytes) {
    std::string json = "\"";
    for (const unsigned char c : bytes) {
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            json += escaped;
        } else {
            json.push_back(static_cast<char>(c));
        }
    }
    return json + "\"";
}

}  // namespace

bool SmppCentre::Start(const std::string& script) {
    m_pProcess = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/node", SMPP_CENTRE_SCRIPT, script}, std::vector<std::string>{});
    // Fails when node did not start or no listening event appeared within 20 seconds.
    if (!m_pProcess->Started() ||
        !m_pProcess->AwaitOutput("\"event\":\"listening\"", std::chrono::seconds(20))) {
        return false;
    }
    // Every line is checked for both events; if several lines match, the last one's port wins.
    for (const std::string& line : Lines(m_pProcess->Output())) {
        if (line.find("\"event\":\"control\"") != std::string::npos) {
            m_nControlPort = std::stoi(Field(line, "port"));
        }
        if (line.find("\"listening\"") != std::string::npos) {
            m_nPort = std::stoi(Field(line, "port"));
        }
    }
    return m_nPort > 0 && m_nControlPort > 0;
}

bool SmppCentre::Control(const std::string& fields) {
    if (!m_pProcess) {
        return false;
    }
    // Connects on first use and keeps the connection; after a failed connect it is dropped, so the
    // next call tries again.
    if (!m_pControl) {
        m_pControl = std::make_unique<TcpClient>();
        if (!m_pControl->Connect("127.0.0.1", static_cast<std::uint16_t>(m_nControlPort),
                                 Milliseconds(5000))) {
            m_pControl.reset();
            return false;
        }
    }
    // Numbered from 1. For fields "next":"refuse", the first line sent is {"n":1,"next":"refuse"},
    // and the call waits for {"event":"ack","n":1}.
    const int n = ++m_nCommands;
    const std::string line =
        "{\"n\":" + std::to_string(n) + (fields.empty() ? std::string() : "," + fields) + "}\n";
    return m_pControl->SendAll(line, Milliseconds(5000)) &&
           m_pProcess->AwaitOutput("{\"event\":\"ack\",\"n\":" + std::to_string(n) + "}",
                                   std::chrono::seconds(10));
}

bool SmppCentre::Offer(const std::vector<std::pair<std::string, std::string>>& messages) {
    std::string list;
    // The pair ("123", "hi") gives "offer":[{"source_addr":"123","text":"hi"}].
    for (const auto& [number, text] : messages) {
        list += (list.empty() ? "{" : ",{") + std::string("\"source_addr\":") + JsonString(number) +
                ",\"text\":" + JsonString(text) + "}";
    }
    return Control("\"offer\":[" + list + "]");
}

int SmppCentre::Count(const std::string& part) const {
    return m_pProcess ? m_pProcess->Occurrences(part) : 0;
}

bool SmppCentre::AwaitPdu(const std::string& command, int count, std::chrono::seconds limit) {
    return m_pProcess && m_pProcess->AwaitOutput("\"command\":\"" + command + "\"", count, limit);
}

bool SmppCentre::AwaitEvent(const std::string& event, int count, std::chrono::seconds limit) {
    return m_pProcess && m_pProcess->AwaitOutput("\"event\":\"" + event + "\"", count, limit);
}

std::string SmppCentre::Pdu(const std::string& command, int index) const {
    int seen = 0;
    for (const std::string& line : Lines(Output())) {
        // The post-increment compares before counting, so index 0 returns the first matching line.
        if (line.find("\"command\":\"" + command + "\"") != std::string::npos && seen++ == index) {
            return line;
        }
    }
    return "";
}

std::string SmppCentre::Field(const std::string& json, const std::string& field) {
    const std::string key = "\"" + field + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) {
        return "";
    }
    std::size_t start = at + key.size();
    // A quoted value runs to the next unescaped quote; a backslash and the character after it are
    // both kept.
    if (start < json.size() && json[start] == '"') {
        std::string value;
        for (std::size_t i = start + 1; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] == '\\' && i + 1 < json.size()) {
                value.push_back(json[i]);
                ++i;
            }
            value.push_back(json[i]);
        }
        return value;
    }
    // An unquoted value runs up to the next comma or closing brace: {"port":2775} gives "2775".
    std::size_t end = json.find_first_of(",}", start);
    return json.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string SmppCentre::Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // High nibble first: byte 0x4a gives "4a".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}
