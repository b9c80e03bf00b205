// manager_list.cpp: rows, selection and the prefix search of a manager dialog's list.
#include "host/console/manager_list.h"

#include "common/debug_log.h"
#include "host/core/host_log.h"

#include <algorithm>
#include <cctype>

namespace {

// Each byte is passed to tolower as unsigned char, because a negative char value there is
// undefined. The first differing letter decides the order, and a key that is a prefix of the other
// sorts first. For example, "919" against "9198" gives -1, and "Alice" against "bob" gives -1.
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Only spaces are removed, not tabs. An empty or all-blank text gives "", because find_last_not_of
// returns npos.
std::string TrimTrailingBlanks(const std::string& text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// An empty prefix matches any text. A prefix longer than the text never matches.
bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    return CompareNoCase(text.substr(0, prefix.size()), prefix) == 0;
}

int CManagerList::AddItem(const std::string& key, const std::string& second, const std::string& third) {
    // The trace is written before the row is added. Only the first "%s" is replaced, and it is
    // replaced with the key as passed, before any trimming.
    if (!m_strTrace.empty()) {
        const std::string rule(45, '=');
        HostDebugLog().Write(rule);
        HostDebugLog().Write(rule);
        std::string line = m_strTrace;
        const std::size_t at = line.find("%s");
        if (at != std::string::npos) {
            line.replace(at, 2, key);
        }
        HostDebugLog().Write(line);
    }
    // The second text is always trimmed, the key only when m_bTrimKey is set, and the third text
    // never.
    ManagerRow row{m_bTrimKey ? TrimTrailingBlanks(key) : key, TrimTrailingBlanks(second), third};
    auto where = m_Rows.end();
    // A new row goes before the first greater key, so it lands after any equal keys. For example,
    // with "Alice" and "carol" present, "bob" goes in at index 1.
    if (m_bSorted) {
        where = std::find_if(m_Rows.begin(), m_Rows.end(),
                             [&](const ManagerRow& r) { return CompareNoCase(r.Key, row.Key) > 0; });
    }
    const int index = static_cast<int>(where - m_Rows.begin());
    m_Rows.insert(where, std::move(row));
    // Stored indices at or past the insert point move up by one, so they still name the same row.
    // A value of -1 never moves, because index is at least 0.
    if (m_nSelected >= index) {
        ++m_nSelected;
    }
    if (m_nLastFound >= index) {
        ++m_nLastFound;
    }
    if (!m_strTrace.empty()) {
        HostDebugLog().Write("end of try block in additem");
    }
    return index;
}

// Out-of-range rows are ignored. If the removed row was the selected or last-found row, that index
// becomes -1; indices below it are unchanged, and those above it move down by one.
void CManagerList::RemoveRow(int row) {
    if (row < 0 || row >= Count()) {
        return;
    }
    m_Rows.erase(m_Rows.begin() + row);
    auto shift = [row](int& index) {
        if (index == row) {
            index = -1;
        } else if (index > row) {
            --index;
        }
    };
    shift(m_nSelected);
    shift(m_nLastFound);
}

void CManagerList::Clear() {
    m_Rows.clear();
    m_nSelected = -1;
    m_nLastFound = -1;
}

// The row keeps its place even in a sorted list, so a new key can leave the rows out of order.
void CManagerList::SetRow(int row, const std::string& key, const std::string& second,
                          const std::string& third) {
    if (row < 0 || row >= Count()) {
        return;
    }
    m_Rows[static_cast<std::size_t>(row)] = {m_bTrimKey ? TrimTrailingBlanks(key) : key,
                                             TrimTrailingBlanks(second), third};
}

// The match is exact and case-sensitive, and the first of any duplicate keys wins.
int CManagerList::Find(const std::string& key) const {
    for (int i = 0; i < Count(); ++i) {
        if (Row(i).Key == key) {
            return i;
        }
    }
    return -1;
}

void CManagerList::Select(int row) {
    m_nSelected = (row >= 0 && row < Count()) ? row : -1;
}

void CManagerList::Search(const std::string& text) {
    if (text.empty()) {
        return;
    }
    int found = -1;
    for (int i = 0; i < Count(); ++i) {
        if (StartsWithNoCase(Row(i).Key, text)) {
            found = i;
            break;
        }
    }
    // A selection left by the previous search is dropped before the new result is applied. A row
    // selected by hand is different from the last-found row, so it survives a search that finds
    // nothing.
    if (m_nLastFound >= 0 && m_nSelected == m_nLastFound) {
        m_nSelected = -1;
    }
    if (found >= 0) {
        m_nSelected = found;
    }
    m_nLastFound = found;
}
