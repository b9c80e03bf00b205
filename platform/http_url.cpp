// The URL checks of the HTTP client: whether a URL can carry a request, and how to name its address
// to an operator.
#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/curl_once.h"
#include "platform/http_client.h"

namespace {

// Bytes a query may hold as they stand: letters, digits and the marks of RFC 3986 outside the
// delimiters that would end or split it.
bool IsPlainQueryByte(char c) {
    // Letters and digits pass at once; any other byte must be one of the marks below. '?', '#',
    // spaces, quotes and control bytes are not among them, so a query holding one sends
    // CheckRequestUrl to the full parse.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    switch (c) {
        case '%':
        case '&':
        case '=':
        case '-':
        case '.':
        case '_':
        case '~':
        case '+':
        case ',':
        case ';':
        case ':':
        case '@':
        case '/':
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
            return true;
        default:
            return false;
    }
}
}  // namespace

// Parses with curl's URL API and returns its CURLUcode as an int, 0 when the URL is usable. Each
// step runs only while the result is still 0, so the first failure is what comes back.
int HttpClient::CheckUrl(const std::string& url) {
    InitialiseCurlOnce();
    CURLU* parts = curl_url();
    if (parts == nullptr) {
        return CURLUE_OUT_OF_MEMORY;
    }
    int result = curl_url_set(parts, CURLUPART_URL, url.c_str(), 0);
    char* scheme = nullptr;
    char* host = nullptr;
    if (result == CURLUE_OK) {
        result = curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0);
    }
    if (result == CURLUE_OK) {
        result = curl_url_get(parts, CURLUPART_HOST, &host, 0);
    }
    if (result == CURLUE_OK && ::strcasecmp(scheme, "http") != 0 && ::strcasecmp(scheme, "https") != 0) {
        result = CURLUE_UNSUPPORTED_SCHEME;
    }
    if (result == CURLUE_OK && (host == nullptr || host[0] == '\0')) {
        result = CURLUE_NO_HOST;
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parts);
    return result;
}

int HttpClient::CheckRequestUrl(const std::string& url) {
    const std::size_t query = url.find('?');
    if (query != std::string::npos && !m_strCheckedPrefix.empty() &&
        std::string_view(url).substr(0, query + 1) == m_strCheckedPrefix &&
        std::all_of(url.begin() + static_cast<std::ptrdiff_t>(query) + 1, url.end(), IsPlainQueryByte)) {
        return 0;
    }
    const int result = CheckUrl(url);
    if (result == 0 && query != std::string::npos) {
        m_strCheckedPrefix.assign(url, 0, query + 1);
    }
    return result;
}

std::string HttpClient::Endpoint(const std::string& url) {
    InitialiseCurlOnce();
    CURLU* parts = curl_url();
    if (parts == nullptr) {
        return "";
    }
    std::string endpoint;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr && host[0] != '\0' &&
        curl_url_get(parts, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port != nullptr) {
        endpoint = std::string(host) + ":" + port;
    }
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(parts);
    return endpoint;
}
std::string HttpClient::UrlProblem(int url_error) {
    switch (url_error) {
        case CURLUE_OK:
            return "";
        case CURLUE_UNSUPPORTED_SCHEME:
        case CURLUE_BAD_SCHEME:
        case CURLUE_NO_SCHEME:
            return "it does not begin with \"http://\" or \"https://\"";
        case CURLUE_NO_HOST:
            return "it names no host";
        case CURLUE_BAD_PORT_NUMBER:
            return "its port is not a number from 1 to 65535";
        default:
            return std::string("it is not a URL (") + curl_url_strerror(static_cast<CURLUcode>(url_error)) +
                   ")";
    }
}

std::string HttpClient::AddressAsWritten(const std::string& url) {
    // The query and what follows may carry passwords; the path is the page, not the address.
    std::string_view text(url);
    text = text.substr(0, std::min(text.find('?'), text.find('#')));
    std::size_t start = text.find("://");
    // A "://" after the first '/' belongs to the path, so in that case the authority starts at the
    // beginning of the text.
    start = start == std::string_view::npos || start > text.find('/') ? 0 : start + 3;
    const std::size_t end = text.find('/', start);
    std::string_view authority = text.substr(start, end == std::string_view::npos ? end : end - start);
    std::string address(text.substr(0, start));
    // A name and a password written before the host are not shown.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        address += "****";
        authority.remove_prefix(at);
    }
    address += authority;
    return address;
}
