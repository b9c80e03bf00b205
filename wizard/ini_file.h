// ini_file.h: read-only access to a private-profile (INI) file, sections and keys in file order.
//
// Used for the wizard's message-centre list "smsc.ini": sections are mobile service providers, keys
// are cities, values are message-centre numbers. The file is read whole at every call, without a
// length limit, so a long section is never cut short.
#pragma once
#include <string>
#include <vector>

// One line of a section: the key (text before the first "=", blanks trimmed) and the value (the text
// after it, blanks trimmed). A line without "=" has an empty value.
struct IniLine {
    std::string Key;
    std::string Value;
};

// A plain value object, owned by the wizard window; not shared between threads.
class CINIFILE {
public:
    std::string Path;     // the file
    std::string Section;  // the section INISection reads

    // Section names in file order ("" entries never occur). Empty when the file cannot be read.
    std::vector<std::string> EnumerateAllSections() const;
    // Key names of `Section` in file order; a second section of the same name (compared without
    // regard to case, as the platform's profile functions do) adds nothing.
    std::vector<std::string> EnumerateCurrentSection() const;
    // Every line of section `section` in file order; empty when the file or the section is missing.
    std::vector<IniLine> SectionLines(const std::string& section) const;
};
