#include "common/csf_parser.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/debug_log.h"
#include "common/peer_quote.h"

namespace {

// The operator's file is small; anything past this is not a parameter file.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Bytes of one line, name or value shown in the debug log.
constexpr std::size_t kLoggedLineBytes = 256;
// Lines without ":=" logged one by one; the rest are only counted.
constexpr std::size_t kLoggedContinuations = 50;

}  // namespace

void CCSFParser::Log(const std::string& text) const {
    if (m_pLog != nullptr) {
        m_pLog->Write(text);
    }
}

void CCSFParser::Parse(const std::string& path, std::map<std::string, std::string>& values) const {
    Log("\n Parsing File = " + path);
    // Never through a link: the file is the operator's, in the instance folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    Log("\n Opening File = " + path);
    Log("\n getting parameter values from CSF file");
    std::string content;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got <= 0) {
            break;
        }
        content.append(chunk, static_cast<std::size_t>(got));
        if (content.size() > kMaxFileBytes) {
            Log("\n Parameter file longer than " + std::to_string(kMaxFileBytes) +
                " bytes: the rest is not read");
            content.resize(kMaxFileBytes);
            break;
        }
    }
    ::close(fd);

    std::string last_name;
    std::size_t continuations = 0;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            end = content.size();
        }
        std::string line = content.substr(start, end - start);
        start = end + 1;
        // A file written with CR LF line ends reads as it would in text mode.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::size_t mark = line.find(":=");
        if (mark != std::string::npos) {
            Log("\n File has been read = " + QuotePeer(line, kLoggedLineBytes));
            last_name = line.substr(0, mark);
            values[last_name] = line.substr(mark + 2);
            Log("\n Param = " + QuotePeer(last_name, kLoggedLineBytes));
            Log("\n Value = " + QuotePeer(values[last_name], kLoggedLineBytes));
            continue;
        }
        // A line without ":=" is logged alone, never with the value it grows: a damaged file of many
        // such lines would otherwise log its whole length once per line.
        std::string& value = values[last_name];
        value += line;
        if (++continuations <= kLoggedContinuations) {
            Log("\n File has been read = " + QuotePeer(line, kLoggedLineBytes));
            Log("\n Param = " + QuotePeer(last_name, kLoggedLineBytes));
            Log("\n Value = (" + std::to_string(value.size()) + " bytes)");
        }
    }
    if (continuations > kLoggedContinuations) {
        Log("\n " + std::to_string(continuations - kLoggedContinuations) +
            " more lines without \":=\" were read and not logged");
    }
}

void CCSFParser::Substitute(std::string& text, const std::map<std::string, std::string>& values) const {
    Log("\n Parsing String = " + text);
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = text.find("<#", from);
        if (open == std::string::npos) {
            return;
        }
        const std::size_t close = text.find("#>", open + 2);
        if (close == std::string::npos) {
            return;
        }
        const std::string name = text.substr(open + 2, close - open - 2);
        const auto found = values.find(name);
        const std::string value = found == values.end() ? std::string() : found->second;
        text.replace(open, close + 2 - open, value);
        // Go on after the value put in: a value holding a mark is not read again.
        from = open + value.size();
    }
}
