// told_reasons.h: which reasons for one failure the operator has already read.
//
// A channel or receiver that keeps failing says why once; when the reason changes (another refusal, a
// missing file that became a malformed one) the new reason is said once more, and a reason said before
// in the same episode is not said again, however often the two alternate. Reasons that differ only in
// a figure that counts or times (a time, a port, a counter, an offset, a byte count) are the same
// reason; a figure that names what went wrong (a status, an error code, an SQLSTATE, a system error
// number) is part of the reason, so a centre that refused with one status and now refuses with
// another is told again.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The key two reasons are compared by: `reason` with each run of the digits 0 to 9 replaced by one
// "#" ("timed out after 60 s" and "timed out after 61 s" give the same key), except in a code, which
// is kept as written: a hex word ("0x00000058"), a figure alone in brackets ("(111)", "[08001]"), or
// one that follows the word "status", "error", "code", "errno", "sqlstate" or "answered" with only
// blanks or ":=#([-" between ("HTTP status 503", "+CMS ERROR: 500"). A run of letters and digits is
// one token: "COM8" is "COM#", "0x0000000E" is kept whole.
std::string ReasonKey(std::string_view reason);

// Owned by whoever keeps one failure episode, and guarded as that owner's state; not thread-safe itself.
class ToldReasons {
public:
    // The most reasons one episode keeps: a peer that words each refusal anew cannot fill the log
    // windows; once this many were told, further new reasons only reach the caller's debug log.
    static constexpr std::size_t kMostReasons = 16;

    // True, and remembered, when no reason with the same key was told since the last Clear.
    bool Tell(std::string_view reason);
    // The episode is over: every reason may be told again.
    void Clear() { m_Keys.clear(); }

private:
    std::vector<std::string> m_Keys;
};
