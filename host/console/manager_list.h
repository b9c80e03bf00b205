// manager_list.h: the list that every manager dialog shows: rows of one or two texts, the first the
// record's key, one selected row at most, the prefix search, and (for some managers) rows kept in
// ascending order of their key.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct ManagerRow {
    std::string Key;
    std::string Second;  // "" for one-column lists
    std::string Third;   // "" for lists of fewer than three columns
    bool operator==(const ManagerRow& other) const = default;
};

// Owned by one manager's model; the user-interface thread only. A plain value.
class CManagerList {
public:
    // `sorted`: each added row goes before the first row whose key is greater (letters compared
    // without regard to case); otherwise rows keep the order of insertion. `trim_key`: trailing
    // blanks are removed from the key as well as from the second text.
    // `trace`: when not empty, AddItem writes its steps to the host's debug log, this line ("%s" the
    // key) among them.
    explicit CManagerList(bool sorted = false, bool trim_key = false, std::string trace = std::string())
        : m_bSorted(sorted), m_bTrimKey(trim_key), m_strTrace(std::move(trace)) {}

    // Adds one row and returns where it went.
    int AddItem(const std::string& key, const std::string& second = std::string(),
                const std::string& third = std::string());
    void RemoveRow(int row);
    void Clear();
    // Replaces the texts of a row (its place is kept, as the list control keeps it).
    void SetRow(int row, const std::string& key, const std::string& second,
                const std::string& third = std::string());

    int Count() const { return static_cast<int>(m_Rows.size()); }
    const ManagerRow& Row(int row) const { return m_Rows.at(static_cast<std::size_t>(row)); }
    const std::vector<ManagerRow>& Rows() const { return m_Rows; }
    // The row whose key is `key` exactly, -1 when none.
    int Find(const std::string& key) const;

    // The one selected row, -1 when none. Selecting -1 clears the selection.
    int Selected() const { return m_nSelected; }
    void Select(int row);

    // A change of the search text: an empty text does nothing; otherwise the first row from the top
    // whose key begins with the text (without regard to case) becomes the selected row, the row found
    // last loses its selected state, and the found row (-1 when none matched) is remembered.
    void Search(const std::string& text);
    int LastFoundRow() const { return m_nLastFound; }

private:
    bool m_bSorted;
    bool m_bTrimKey;
    std::string m_strTrace;
    std::vector<ManagerRow> m_Rows;
    int m_nSelected = -1;
    int m_nLastFound = -1;
};

// The text with trailing blanks (spaces) removed.
std::string TrimTrailingBlanks(const std::string& text);
// Whether `text` begins with `prefix`, ASCII letters compared without regard to case.
bool StartsWithNoCase(const std::string& text, const std::string& prefix);
