// odbc_diagnostics.cpp: diagnostic records to text.
#include "common/db/odbc_diagnostics.h"

#include <algorithm>

#include <sql.h>
#include <sqlext.h>

#include "common/db/odbc_return.h"

std::string HideSecret(std::string text, const std::string& secret) {
    if (secret.empty()) {
        return text;
    }
    // The search resumes past the "****" just written, so a secret found inside "****" cannot loop
    // forever. For "abab" with secret "ab", the first pass gives "****ab" and the second gives
    // "********".
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4)) {
        text.replace(at, secret.size(), "****");
    }
    return text;
}

std::string OneLineDriverText(const std::string& text) {
    std::string line;
    bool space = false;
    for (const char c : text) {
        // The pending blank is set only once the line has text, and it is written only before the
        // next character. So "  a \n b " becomes "a b".
        if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
            space = !line.empty();
            continue;
        }
        if (space) {
            line += ' ';
            space = false;
        }
        line += c;
    }
    return line;
}

std::string OdbcDiagnostics(short handle_type, void* handle, const std::string& secret, std::string* state) {
    std::string text;
    if (handle == nullptr) {
        return text;
    }
    // Reads at most 15 records and stops at the first call that fails, which after the last record
    // is the normal way out.
    for (SQLSMALLINT record = 1; record < 16; ++record) {
        SQLCHAR sql_state[6] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Ask for the length first: driver messages have no fixed bound.
        SQLRETURN ret = SQLGetDiagRec(handle_type, handle, record, sql_state, &native, nullptr, 0, &length);
        if (!OdbcSucceeded(ret)) {
            break;
        }
        // The +1 leaves room for the terminating zero the driver writes; the reported length does
        // not count it.
        std::string message(static_cast<std::size_t>(length) + 1, '\0');
        ret = SQLGetDiagRec(handle_type, handle, record, sql_state, &native,
                            reinterpret_cast<SQLCHAR*>(message.data()),
                            static_cast<SQLSMALLINT>(message.size()), &length);
        if (!OdbcSucceeded(ret)) {
            break;
        }
        // If the second call reports more than fits, the message is cut to the buffer less its
        // terminator.
        message.resize(std::min<std::size_t>(static_cast<std::size_t>(length), message.size() - 1));
        // The secret goes before blanks are joined, which could change how it is written.
        message = OneLineDriverText(HideSecret(message, secret));
        const std::string record_state(reinterpret_cast<const char*>(sql_state));
        if (state != nullptr && record == 1) {
            *state = record_state;
        }
        if (!text.empty()) {
            text += "; ";
        }
        text += "[" + record_state + "] " + message;
    }
    // Hiding again catches an occurrence that appears only in the joined text, such as one spread
    // over a line break that OneLineDriverText closed up.
    return HideSecret(text, secret);
}
