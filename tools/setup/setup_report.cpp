/*
 * Builds the text printed at the end of a setup run from the report's lists and counters. The
 * order is fixed: a header with the instance folder, then created, kept, the registry counts,
 * warnings and failures. A list with no items is left out entirely, while the registry line is
 * always printed.
 */
#include "tools/setup/setup_report.h"

namespace {

// Appends "title:" and then one line per item, each indented by two blanks; an empty list adds
// nothing, not even its title. Example: "created" with the single item "folder spool/mail" gives
// "created:\n  folder spool/mail\n".
void AppendList(std::string& text, const char* title, const std::vector<std::string>& items) {
    if (items.empty()) {
        return;
    }
    text += title;
    text += ":\n";
    for (const std::string& item : items) {
        text += "  " + item + "\n";
    }
}

}  // namespace

std::string SetupReport::Summary(const std::string& home) const {
    std::string text = "Vantrell instance " + home + "\n";
    AppendList(text, "created", m_Created);
    AppendList(text, "kept", m_Kept);
    // The registry line appears even when both counts are zero; a second run over a complete
    // instance prints "registry: 0 values written, ...", which the tool test looks for.
    text += "registry: " + std::to_string(m_nValuesWritten) + " values written, " +
            std::to_string(m_nValuesKept) + " kept\n";
    AppendList(text, "warnings", m_Warnings);
    // Failures come last, under the title "FAILED" that the program's closing error message points
    // to.
    AppendList(text, "FAILED", m_Failures);
    return text;
}
