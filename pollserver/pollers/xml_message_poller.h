// xml_message_poller.h: the receiver that takes incoming messages from an XML file that another
// application writes (protocol "XML"). The element children of the document's root are the
// messages, each with the attributes "MobileNo" (the sender) and "Message" (the text); the registry
// value NodeIndex (key Receivers\XML) counts the entries already taken. Comments, processing
// instructions and whitespace between the entries are not entries.
//
// NodeIndex is the only record of what was taken: while the key cannot be opened, or the index of a
// stored entry cannot be written, no entry is handed out, so none is stored twice.
//
// The file is read in the encoding it declares, and without a declaration as UTF-8 when it is that,
// otherwise as Windows-1252 (xml_file_text.h); values reach the request as the system's single-byte
// text.
//
// The file is parsed without document type declarations and without entities beyond XML's own, so
// nothing in it reaches another file or the network. An entry without a non-empty number and text is
// logged and passed over, so it never holds back the entries after it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "pollserver/pollers/message_poller.h"

class CDebugLog;

namespace pugi {
class xml_document;
}

// Owned by the poll thread like every receiver. The file is loaded by Connect and read for the rest
// of the cycle; NodeIndex moves past an entry only once the poll thread has stored it.
class CXMLMessagePoller final : public CMessagePoller {
public:
    explicit CXMLMessagePoller(CDebugLog* log);
    ~CXMLMessagePoller() override;

    // Loads the file; false when it is missing or not well-formed, with the reason kept
    // (TakeFailureReason).
    bool Connect() override;
    void Disconnect() override {}
    bool Login() override { return true; }
    bool Logout() override { return true; }
    bool DecodeGSM7(std::string_view /*codes*/, std::string& /*text*/) override { return true; }
    bool FetchDeliveryStatus(PollerDeliveryStatus& /*status*/) override { return false; }
    // The entry at NodeIndex (passing over malformed ones); false when there is none left or the
    // index cannot be read or kept.
    bool FetchMessage(std::string& mobile, std::string& message, std::string& reserved,
                      int reserved_number) override;
    // Stored: NodeIndex moves past the entry (written again by the next fetch when the write
    // failed). Not stored: it is offered again.
    void ConfirmMessage(bool stored) override;
    // The message file as XMLFilePath names it; "" when it names none.
    std::string DescribeEndpoint() const override { return m_strFilePath; }

private:
    void Log(const std::string& text) const;
    bool WriteNodeIndex(std::uint32_t index);

    CDebugLog* m_pLog;  // borrowed; may be null
    std::string m_strFilePath;
    std::unique_ptr<pugi::xml_document> m_pDocument;
    bool m_bLoaded = false;
    bool m_bAwaiting = false;   // an entry handed out, not yet confirmed
    std::uint32_t m_nNext = 0;  // NodeIndex after the entry handed out
    // A stored entry whose NodeIndex could not be written: no entry is handed out until it is.
    bool m_bUnrecorded = false;
    std::uint32_t m_nUnrecorded = 0;
};
