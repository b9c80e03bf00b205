// csf_parser.h: reads the operator's parameter files of "name:=value" lines into a map.
//
// A line holding ":=" sets the entry named by everything before the first ":=" to everything after
// it; nothing is trimmed, names count case. A line without ":=" is appended, with no separator, to
// the entry set last (lines before the first entry go to the empty name). A later entry of the same
// name replaces the earlier one. A file that cannot be read leaves the map as it stands.
#pragma once
#include <map>
#include <string>

class CDebugLog;

// Owned by whoever reads a file; holds nothing between calls. Any thread.
class CCSFParser {
public:
    explicit CCSFParser(CDebugLog* log = nullptr) : m_pLog(log) {}

    void Parse(const std::string& path, std::map<std::string, std::string>& values) const;
    // Replaces each mark "<#name#>" in `text` by the value of `name` (a name not in the map: the
    // mark goes). An opening "<#" with no "#>" after it ends the work, leaving the rest as it is.
    void Substitute(std::string& text, const std::map<std::string, std::string>& values) const;

private:
    void Log(const std::string& text) const;

    CDebugLog* m_pLog;  // borrowed; may be null
};
