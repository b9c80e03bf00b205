/*
 * Parses an INI file into named sections of trimmed key and value lines, rereading the whole file
 * on every call so that each result reflects the file as it is now. Section names are compared
 * without regard to case; EnumerateAllSections keeps the first spelling of each name, and
 * SectionLines returns the lines of the first matching section only.
 */
#include "wizard/ini_file.h"

#include <strings.h>

#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// One parsed section; a section line "[name]" opens it, comment lines (";") and blank lines are left out.
struct ParsedSection {
    std::string Name;
    std::vector<IniLine> Lines;
};

std::vector<ParsedSection> Parse(const std::string& path) {
    std::vector<ParsedSection> sections;
    // Binary mode keeps a trailing "\r" in each line, which Trim then removes, so files with
    // either line ending parse the same.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return sections;
    }
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        const std::string text = Trim(line);
        if (text.empty() || text[0] == ';') {
            continue;
        }
        // A header without "]" takes the rest of the line as its name. An empty name, as in "[ ]",
        // turns inSection off, so following keys are dropped until the next named section.
        if (text[0] == '[') {
            const size_t close = text.find(']');
            const std::string name =
                Trim(text.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            inSection = !name.empty();
            if (inSection) {
                sections.push_back({name, {}});
            }
            continue;
        }
        // Keys that come before the first named section are ignored.
        if (!inSection) {
            continue;
        }
        // Only the first "=" splits the line, so "a=b=c" gives key "a" and value "b=c"; a line
        // without "=" becomes a key with an empty value.
        const size_t equals = text.find('=');
        IniLine entry;
        entry.Key = Trim(text.substr(0, equals));
        entry.Value = equals == std::string::npos ? "" : Trim(text.substr(equals + 1));
        // A line such as "=5" has an empty key and is dropped.
        if (!entry.Key.empty()) {
            sections.back().Lines.push_back(std::move(entry));
        }
    }
    return sections;
}

bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::vector<std::string> CINIFILE::EnumerateAllSections() const {
    std::vector<std::string> names;
    for (const ParsedSection& section : Parse(Path)) {
        bool seen = false;
        for (const std::string& name : names) {
            // Case-insensitive comparison: "ProviderA" and "providera" count as one section,
            // listed under its first spelling.
            seen = seen || SameName(name, section.Name);
        }
        if (!seen) {
            names.push_back(section.Name);
        }
    }
    return names;
}

std::vector<std::string> CINIFILE::EnumerateCurrentSection() const {
    std::vector<std::string> keys;
    for (const IniLine& line : SectionLines(Section)) {
        keys.push_back(line.Key);
    }
    return keys;
}

std::vector<IniLine> CINIFILE::SectionLines(const std::string& section) const {
    // Only the first section of a matching name is returned; later sections of the same name add
    // no lines.
    for (ParsedSection& parsed : Parse(Path)) {
        if (SameName(parsed.Name, section)) {
            return std::move(parsed.Lines);
        }
    }
    return {};
}
