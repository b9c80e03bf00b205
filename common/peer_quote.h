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
