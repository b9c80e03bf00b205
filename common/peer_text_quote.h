// peer_text_quote.h: a peer's text (a mail's sender, a name it gave) as one line of a notice or a log.
// The text is the system's single-byte character set, where the bytes 0x80-0x9F are unrelated signs
// (a florin sign, a dagger, a per-mille sign ...) and control bytes break lines or move the cursor; random
// bytes must read as what they are, and a long text must not make a long line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of a mail's sender quoted in a notice: longer than any address (254 characters), and
// at most four times that once escaped.
inline constexpr std::size_t kSenderQuoteBytes = 256;

// The first `limit` bytes of `bytes`, each byte below 0x20, 0x7F and each byte 0x80-0x9F written as
// "\xNN", followed, when more came, by how many bytes were left out. Safe from any thread.
std::string QuotePeerText(std::string_view bytes, std::size_t limit);
