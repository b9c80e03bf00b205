// The request records of the HTTP peer: decoding of queries and forms, header and cookie look-ups,
// and the usual replies.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>

#include "testing/http_peer/http_peer.h"
#include "testing/http_peer/http_peer_text.h"

namespace http_peer_text {

// Bytes go through unsigned char because std::tolower is undefined for negative values, which a
// plain char holds above 0x7F on many platforms.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips only spaces and tabs: "  a b \t" gives "a b". An all-blank or empty text gives "".
std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace http_peer_text

namespace {

using http_peer_text::EqualNoCase;
using http_peer_text::Trim;

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a non-hex character; HttpPeerDecode then keeps the "%" literally.
    return -1;
}

// Exact, case-sensitive match on the decoded name; the first of duplicate names wins.
const std::string* FindParameter(const HttpParameters& parameters, std::string_view name) {
    for (const auto& [key, value] : parameters) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

std::string HttpPeerDecode(std::string_view raw, bool* ok) {
    if (ok != nullptr) {
        *ok = true;
    }
    std::string decoded;
    decoded.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Both digits must exist before the end: "%4" at the end fails this test. "%e9" gives
        // 14*16+9 = 233; "%20" gives 32.
        if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 && HexValue(raw[i + 2]) >= 0) {
            decoded += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
            i += 2;
        } else {
            // A kept "%" clears *ok but still goes into the result, so "100%" decodes to "100%".
            if (raw[i] == '%' && ok != nullptr) {
                *ok = false;
            }
            decoded += raw[i];
        }
    }
    return decoded;
}

HttpParameters HttpPeerDecodeParameters(std::string_view raw) {
    HttpParameters parameters;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('&', start);
        if (end == std::string_view::npos) {
            end = raw.size();
        }
        const std::string_view part = raw.substr(start, end - start);
        // Empty parts, from "&&" or a trailing "&", are skipped. "a=&b" gives ("a","") and
        // ("b","").
        if (!part.empty()) {
            // The split is at the first "=", so "x=a=b" gives ("x","a=b").
            const std::size_t equals = part.find('=');
            if (equals == std::string_view::npos) {
                parameters.emplace_back(HttpPeerDecode(part), "");
            } else {
                parameters.emplace_back(HttpPeerDecode(part.substr(0, equals)),
                                        HttpPeerDecode(part.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    return parameters;
}

std::string HttpPeerRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualNoCase(key, name)) {
            return value;
        }
    }
    return {};
}

bool HttpPeerRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return EqualNoCase(h.first, name); });
}

std::string HttpPeerRequest::Query(std::string_view name) const {
    // The whole query is decoded again on every call; only the first of repeated names is found.
    const HttpParameters parameters = HttpPeerDecodeParameters(raw_query);
    const std::string* value = FindParameter(parameters, name);
    return value != nullptr ? *value : std::string();
}

bool HttpPeerRequest::HasQuery(std::string_view name) const {
    return FindParameter(HttpPeerDecodeParameters(raw_query), name) != nullptr;
}

std::string HttpPeerRequest::Form(std::string_view name) const {
    // The body is parsed as a form whatever its Content-Type.
    const HttpParameters parameters = HttpPeerDecodeParameters(body);
    const std::string* value = FindParameter(parameters, name);
    return value != nullptr ? *value : std::string();
}

bool HttpPeerRequest::HasForm(std::string_view name) const {
    return FindParameter(HttpPeerDecodeParameters(body), name) != nullptr;
}

// Every Cookie header is searched, each split at ";" with blanks trimmed. Names are compared
// case-sensitively and values returned undecoded: "SID=s3cr3t; lang=en" gives "en" for "lang".
std::string HttpPeerRequest::Cookie(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (!EqualNoCase(key, "Cookie")) {
            continue;
        }
        std::size_t start = 0;
        // "<=" lets an empty last segment be examined. start then becomes size+1 and the loop
        // ends.
        while (start <= value.size()) {
            std::size_t end = value.find(';', start);
            if (end == std::string::npos) {
                end = value.size();
            }
            const std::string pair = Trim(std::string_view(value).substr(start, end - start));
            const std::size_t equals = pair.find('=');
            // A pair without "=" is skipped, so a bare "SID" never matches.
            if (equals != std::string::npos && pair.substr(0, equals) == name) {
                return pair.substr(equals + 1);
            }
            start = end + 1;
        }
    }
    return {};
}

// Status 200; the empty reason gives the usual phrase.
HttpPeerReply HttpPeerReply::Ok(std::string body) {
    return WithStatus(200, std::move(body));
}

HttpPeerReply HttpPeerReply::WithStatus(int status, std::string body) {
    HttpPeerReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// reset stays false, so the connection is closed plainly rather than reset.
HttpPeerReply HttpPeerReply::Close() {
    HttpPeerReply reply;
    reply.kind = kClose;
    return reply;
}

HttpPeerReply HttpPeerReply::Stall() {
    HttpPeerReply reply;
    reply.kind = kStall;
    return reply;
}
