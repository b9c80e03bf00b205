// peer_quote.h: how much of a peer's bytes may be repeated in a log line, an event or a notification.
// A peer decides how much it sends; what the system writes about it must not grow with that.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of a peer's answer quoted anywhere.
inline constexpr std::size_t kPeerQuoteBytes = 1024;

// The first `limit` bytes of `bytes`, followed, when more came, by how many bytes were left out.
// The cut never splits a UTF-8 character: it moves back to the character's start (Utf8CutPosition).
// Safe from any thread.
std::string QuotePeer(std::string_view bytes, std::size_t limit = kPeerQuoteBytes);

// `bytes` with each control byte (below 0x20) and 0x7F written as "\xNN", so outside text (a number,
// a registry value, a peer's or the system's words) stays one readable line. Safe from any thread.
std::string EscapeControlBytes(std::string_view bytes);
