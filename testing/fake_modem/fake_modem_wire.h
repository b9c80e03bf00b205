// fake_modem_wire.h: the fake modem's text handling: its rules, the bytes it reads out of commands
// and PDUs, and the PDUs it builds for stored messages. Pure functions, no state.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace fake_modem_wire {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
constexpr const char* kPrompt = "\r\n> ";

std::string Trim(const std::string& text);
// Control bytes shown as \r, \n, \xNN, so a person can read the log.
std::string Visible(const std::string& bytes);
bool StartsWith(const std::string& text, const std::string& start);
// Whether a rule's command pattern (exact text, a prefix ending in "*", "*" or "PDU") takes the
// command (or, with `pdu`, a PDU).
bool Matches(const std::string& pattern, const std::string& command, bool pdu);
// "{ref}" in an answer line becomes the count of PDUs taken.
std::string Substitute(std::string line, std::size_t pdus);
// The destination of an SMS-SUBMIT PDU in hex ("+" in front of an international one); "" when the
// PDU is too short or not hex.
std::string SubmitDestination(const std::string& hex);
// The number and text length of a CDMA send "AT$HSMSSD=<number>,<length>,..."; false when it is not
// one or the length is out of range.
bool ParseCdmaSend(const std::string& command, std::string& number, std::size_t& length);
// An SMS-DELIVER PDU in hex from `number` with `text`: the default alphabet where every character has
// a code there, else 8-bit data (each byte one octet). No message-centre address.
std::string DeliverPdu(const std::string& number, const std::string& text);
// The index number after position `at` of a command ("AT+CMGR=3", "AT+CMGD= 3 ").
int IndexAfter(const std::string& command, std::size_t at);
// Whether the answer lines accept a message: one holds "OK" and none "ERROR".
bool HoldsAcceptance(const std::vector<std::string>& answers);

}  // namespace fake_modem_wire
