// framing_rule.h: the one rule every channel, sending or receiving, keeps on its wire.
//
// Nothing a message carries acts as a command, and nothing a peer sends is read as more than the
// framing of its protocol says.
// - Outbound: numbers, texts and login values are data. A channel refuses (or escapes, where its
//   protocol has an escape) every value that would end a frame early or start a new one: a line
//   holding a single "." in a dot-ended text, CR or LF in a command argument, Ctrl-Z or ESC in a modem
//   text send, NUL in an SMPP C-string. A refusal names the reason; nothing is sent half.
// - Inbound: an answer or message ends where the protocol's framing says and nowhere else; bytes
//   inside it ("11EE", 0x03, ":" after the first) are text unless that protocol frames with them.
//   A frame longer than the channel's exchange is skipped alone; what was received but not yet
//   handed on is never dropped.
// - Out of step: an answer that does not fit the command just sent (surplus lines, bytes waiting
//   before a command, late or missing) is never read on; the connection is closed, so a late answer
//   can never be taken for the answer to the next command.
//
// The sending side's contract is in textsender/feeders/message_feeder.h, the receiving side's in
// pollserver/pollers/message_poller.h; both refer here.
#pragma once
