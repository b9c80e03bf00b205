/*
 * Parses odbc.ini text into lines classed as section headers, key=value entries or neither. It
 * finds a section by name regardless of case and reads keys within it up to the next header.
 * LookUpDataSource tries the user file (ODBCINI, else $HOME/.odbc.ini) and then the system file
 * (ODBCSYSINI or /etc, plus /odbc.ini). It reads at most kOdbcIniReadLimit bytes of each and uses
 * the first file that has the data source's section. Section indices come from FindOdbcIniSection
 * and must be valid indices into the same vector passed to OdbcIniSectionEnd and OdbcIniValue.
 */
#include "common/db/odbc_ini.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/text_case.h"

namespace {

// Carriage returns are trimmed with blanks and tabs, so files with CRLF line ends parse alike.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

OdbcIniLine ParseLine(std::string_view raw) {
    OdbcIniLine line;
    const std::string_view text = Trim(raw);
    // Blank and comment lines return the line as constructed, neither section nor entry.
    if (text.empty() || text.front() == '#' || text.front() == ';') {
        return line;
    }
    // A '[' without ']' leaves the line unclassified, and text after ']' is ignored. "[ Queue ] x"
    // gives the name "Queue".
    if (text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close != std::string_view::npos) {
            line.kind = OdbcIniLine::Kind::kSection;
            line.name = std::string(Trim(text.substr(1, close - 1)));
        }
        return line;
    }
    // The split is at the first '=', so a value may contain '=': "PWD = a=b" gives name "PWD" and
    // value "a=b". A line without '=' stays unclassified.
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        line.kind = OdbcIniLine::Kind::kEntry;
        line.name = std::string(Trim(text.substr(0, equals)));
        line.value = std::string(Trim(text.substr(equals + 1)));
    }
    return line;
}

// The file's first kOdbcIniReadLimit bytes; "" with `problem` set when it is missing, unreadable
// or empty.
std::string ReadBounded(const std::string& path, std::string& problem) {
    std::error_code error;
    // A missing file is told apart from an unreadable one. The error_code keeps filesystem errors
    // from throwing, and exists then answers false.
    if (!std::filesystem::exists(path, error)) {
        problem = "no such file";
        return "";
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "not readable";
        return "";
    }
    // A longer file is cut at the limit, so a section past it is never found.
    std::string text(kOdbcIniReadLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.empty()) {
        problem = "empty file";  // what the driver manager leaves where it found none
    }
    return text;
}

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::vector<OdbcIniLine> SplitOdbcIni(std::string_view text) {
    std::vector<OdbcIniLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(ParseLine(text.substr(0, end)));
        // A final line without '\n' is still parsed, and a trailing '\n' adds no empty line
        // because the loop ends once the text is empty.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

int FindOdbcIniSection(const std::vector<OdbcIniLine>& lines, std::string_view name) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first matching header wins; -1 means none.
        if (lines[i].kind == OdbcIniLine::Kind::kSection && EqualNoCase(lines[i].name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int OdbcIniSectionEnd(const std::vector<OdbcIniLine>& lines, int header) {
    std::size_t i = static_cast<std::size_t>(header) + 1;
    // Returns lines.size() when the section is the last one.
    while (i < lines.size() && lines[i].kind != OdbcIniLine::Kind::kSection) {
        ++i;
    }
    return static_cast<int>(i);
}

bool OdbcIniValue(const std::vector<OdbcIniLine>& lines, int header, std::string_view key,
                  std::string& value) {
    const int end = OdbcIniSectionEnd(lines, header);
    for (int i = header + 1; i < end; ++i) {
        const OdbcIniLine& line = lines[static_cast<std::size_t>(i)];
        // The first matching key in the section wins. On false, `value` is left as it was.
        if (line.kind == OdbcIniLine::Kind::kEntry && EqualNoCase(line.name, key)) {
            value = line.value;
            return true;
        }
    }
    return false;
}

bool IsSqliteDriver(std::string_view driver) {
    constexpr std::string_view kSqlite = "sqlite";
    // Looks for the substring regardless of case, so a driver named "libSQLite3odbc.so" matches.
    for (std::size_t at = 0; at + kSqlite.size() <= driver.size(); ++at) {
        if (EqualNoCase(driver.substr(at, kSqlite.size()), kSqlite)) {
            return true;
        }
    }
    return false;
}

bool IsOdbcIniTrue(std::string_view value) {
    // Only the first character counts: "Yes", "true" and "10" are true, while "0", "No" and "" are
    // false.
    return !value.empty() && std::string_view("Yy123456789Tt").find(value.front()) != std::string_view::npos;
}

DataSourceEntry LookUpDataSource(const std::string& dsn) {
    std::string user = Environment("ODBCINI");
    if (user.empty()) {
        user = Environment("HOME") + "/.odbc.ini";
    }
    const std::string system_folder = Environment("ODBCSYSINI");
    const std::string system = (system_folder.empty() ? std::string("/etc") : system_folder) + "/odbc.ini";

    std::vector<std::string> files = {user};
    // When both names are the same path, the file is read once.
    if (system != user) {  // the instance's own file often serves as both
        files.push_back(system);
    }

    DataSourceEntry entry;
    for (const std::string& file : files) {
        std::string problem;
        const std::vector<OdbcIniLine> lines = SplitOdbcIni(ReadBounded(file, problem));
        const int header = FindOdbcIniSection(lines, dsn);
        if (header >= 0) {
            entry.found = true;
            entry.iniFile = file;
            // A key missing from the section leaves driver or database empty.
            OdbcIniValue(lines, header, "Driver", entry.driver);
            OdbcIniValue(lines, header, "Database", entry.database);
            return entry;
        }
        // Without a match, iniFile lists every file tried, each with its problem if it had one.
        // For example: "a.ini (no such file), /etc/odbc.ini".
        entry.iniFile +=
            (entry.iniFile.empty() ? "" : ", ") + file + (problem.empty() ? "" : " (" + problem + ")");
    }
    return entry;
}
