// stored_message_parser.h: turns one entry of a modem's "AT+CMGL" listing into a received-message
// record, in PDU mode (an SMS-DELIVER of GSM 03.40 as hex) or text mode (the fields of GSM 07.05),
// and reads the storage names from the answer to "AT+CPMS=?".
//
// Every byte comes from the modem and is treated as untrusted: a truncated or garbled entry gives no
// record (with a log line), never a read past its end.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDebugLog;
class CMessagePoller;

// One listed entry.
struct CReceivedSMS {
    // Field bounds (characters kept).
    static constexpr std::size_t kMaxNumber = 29;
    static constexpr std::size_t kMaxText = 499;
    static constexpr std::size_t kMaxStorage = 4;

    int Index = 0;         // the entry's index in its storage
    std::string Number;    // digits, "+" and digits, or an alphanumeric sender name
    std::string Text;      // bytes of the single-byte character set
    std::string Storage;   // the storage it was listed from (set by the receiver)
    bool Received = true;  // false for a stored outgoing message, which is only deleted
};

// The longest storage table kept.
inline constexpr std::size_t kMaxStorages = 10;

// `entry`: the listing header line, a CR, then the entry's following line(s) (PDU-mode: the hex;
// text mode: the text, which may hold line ends of its own, and a CR that ends it). `status` receives the
// header's status (PDU mode: the digit; text mode: the quoted field as written, at most 19 characters).
// `decoder` turns GSM default-alphabet codes into text. Null when the entry cannot be read.
std::unique_ptr<CReceivedSMS> ParseResponce(std::string_view entry, bool pdu_mode, std::string& status,
                                            CMessagePoller& decoder, CDebugLog* log);

// Reads the names of the first parenthesised list of an "+CPMS:" answer into `storages` (cleared
// first; at most kMaxStorages names of at most kMaxStorage characters). False when there is none.
bool ParseCPMSResponse(std::string_view line, std::vector<std::string>& storages);
