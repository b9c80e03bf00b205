// told_reasons.h: which reasons for one failure the operator has already read.
//
// A channel or receiver that keeps failing says why once; when the reason changes (another refusal, a
// missing file that became a malformed one) the new reason is said once more, and a reason said before
// in the same episode is not said again, however often the two alternate. Reasons that differ only in
// a figure (a time, a port, a counter, an offset) are the same reason: every run of digits counts as
// one figure, whatever its value.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// `reason` with every run of the digits 0 to 9 replaced by one "#": "timed out after 60 s" and
// "timed out after 61 s" give the same key.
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
