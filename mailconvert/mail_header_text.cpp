#include "mailconvert/mail_header_text.h"

#include <algorithm>
#include <cctype>

#include "common/channel/hex_digits.h"
#include "platform/charset_conversion.h"
#include "platform/cp1252.h"
#include "platform/text_case.h"

namespace {

// One encoded word "=?charset?Q?text?=" found at a position of the value.
struct EncodedWord {
    std::string charset;  // without a language ("UTF-8*de")
    std::string bytes;    // the decoded bytes, still in the charset
    std::size_t end = 0;  // just after the closing "?="
};

std::string DecodeQ(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int high = text[i] == '=' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
        if (low >= 0) {
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += text[i] == '_' ? ' ' : text[i];
        }
    }
    return bytes;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// False when `text` holds a byte outside the alphabet before its padding.
bool DecodeB(std::string_view text, std::string& bytes) {
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') {
            break;
        }
        const int value = Base64Value(c);
        if (value < 0) {
            return false;
        }
        bits = (bits << 6) | static_cast<unsigned>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return true;
}

bool IsCharsetByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':' ||
           c == '*';
}

// The encoded word at `start` ("=?" there), or false when none begins there.
bool ReadEncodedWord(std::string_view value, std::size_t start, EncodedWord& word) {
    std::size_t at = start + 2;
    const std::size_t charset_end = value.find('?', at);
    if (charset_end == std::string_view::npos || charset_end == at) {
        return false;
    }
    for (std::size_t i = at; i < charset_end; ++i) {
        if (!IsCharsetByte(value[i])) {
            return false;
        }
    }
    word.charset = std::string(value.substr(at, charset_end - at));
    word.charset.erase(std::min(word.charset.find('*'), word.charset.size()));
    at = charset_end + 1;
    if (at + 1 >= value.size() || value[at + 1] != '?') {
        return false;
    }
    const char encoding = static_cast<char>(std::toupper(static_cast<unsigned char>(value[at])));
    at += 2;
    // The text holds no blank and no "?": the first of them must begin the closing "?=". Looking no
    // further keeps a value full of unclosed words from being searched to its end once per word.
    const std::size_t close = value.find_first_of(" \t?", at);
    if (close == std::string_view::npos || value[close] != '?' || close + 1 >= value.size() ||
        value[close + 1] != '=' || word.charset.empty()) {
        return false;
    }
    const std::string_view text = value.substr(at, close - at);
    word.bytes.clear();
    if (encoding == 'Q') {
        word.bytes = DecodeQ(text);
    } else if (encoding != 'B' || !DecodeB(text, word.bytes)) {
        return false;
    }
    word.end = close + 2;
    return true;
}

bool IsBlankRun(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A header field is one line: what a word decodes to must not start another.
void BlankLineBreaks(std::string& text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\0') {
            c = ' ';
        }
    }
}

}  // namespace

namespace mail_text {

std::string DecodeHeaderText(std::string_view value) {
    const bool raw_utf8 = IsWellFormedUtf8(value);
    std::string text;
    DeclaredTextDecoder decoder;
    std::string run_charset;  // the charset of the words joined so far; "" between runs
    bool after_word = false;
    std::size_t pos = 0;
    auto end_run = [&] {
        if (!run_charset.empty()) {
            std::string rest = decoder.Finish();
            BlankLineBreaks(rest);
            text += rest;
            run_charset.clear();
        }
    };
    auto add_raw = [&](std::string_view raw) {
        end_run();
        text += raw_utf8 ? Utf8ToCp1252(raw) : std::string(raw);
    };
    while (pos < value.size()) {
        const std::size_t start = value.find("=?", pos);
        EncodedWord word;
        if (start == std::string_view::npos) {
            add_raw(value.substr(pos));
            break;
        }
        if (!ReadEncodedWord(value, start, word)) {
            add_raw(value.substr(pos, start + 2 - pos));
            pos = start + 2;
            after_word = false;
            continue;
        }
        const std::string_view between = value.substr(pos, start - pos);
        if (!(after_word && IsBlankRun(between))) {
            add_raw(between);
        }
        if (!run_charset.empty() && !EqualNoCase(run_charset, word.charset)) {
            end_run();
        }
        if (run_charset.empty()) {
            if (!decoder.Reset(word.charset)) {
                // A charset nobody here can read: the word as it was written.
                text += std::string(value.substr(start, word.end - start));
                pos = word.end;
                after_word = false;
                continue;
            }
            run_charset = word.charset;
        }
        std::string decoded = decoder.Convert(word.bytes);
        BlankLineBreaks(decoded);
        text += decoded;
        pos = word.end;
        after_word = true;
    }
    end_run();
    return text;
}

}  // namespace mail_text
