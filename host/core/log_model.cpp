/*
 * Keeps one log's rows as a flat Qt table. OnNotice drops notices of other log types, puts each
 * accepted one on top as a Row of single-byte strings, and first trims the bottom row once a
 * nonzero limit is reached. data() and headerData() hand the rows to views and convert from CP1252
 * only at display time.
 */
#include "host/core/log_model.h"

#include "platform/cp1252.h"

namespace {
constexpr int kColumns = 3;
constexpr const char* kTitles[kColumns] = {"DATE/TIME", "ACTION", "INFORMATION"};
// Pixel widths in the same column order as kTitles, served through ColumnWidth.
constexpr int kWidths[kColumns] = {100, 250, 300};

// The stored texts are CP1252 bytes, and fromStdString reads UTF-8, so they are converted first to
// keep accented characters intact.
QString ToQString(const std::string& text) {
    return QString::fromStdString(Cp1252ToUtf8(text));
}
}  // namespace

CAllLogModel::CAllLogModel(std::int32_t log_type, std::uint32_t count_limit, QObject* parent)
    : QAbstractTableModel(parent), m_nLogType(log_type), m_nCountLimit(count_limit) {}

bool CAllLogModel::Accepts(const EventNotice& notice) const {
    return m_nLogType == LOG_ALL || notice.LogType == m_nLogType;
}

void CAllLogModel::OnNotice(const EventNotice& notice) {
    if (!Accepts(notice)) {
        return;
    }
    // Trimming before the insert holds the count at the limit: with limit 3 and three rows, row 2
    // (the oldest) goes, then the new row enters at 0, leaving three. A limit of 0 skips this.
    if (m_nCountLimit != 0 && m_Rows.size() >= m_nCountLimit) {
        const int last = static_cast<int>(m_Rows.size()) - 1;
        // Each begin/end pair tells attached views about the change, so they stay in step with
        // m_Rows.
        beginRemoveRows(QModelIndex(), last, last);
        m_Rows.pop_back();
        endRemoveRows();
    }
    // Inserting at row 0 keeps the newest notice on top.
    beginInsertRows(QModelIndex(), 0, 0);
    m_Rows.push_front(
        Row{notice.Time.Format("%d/%m/%Y %H:%M:%S"), ActionText(notice.Action), notice.Info.value_or("")});
    endInsertRows();
}

int CAllLogModel::rowCount(const QModelIndex& parent) const {
    // The table is flat, so only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int CAllLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant CAllLogModel::data(const QModelIndex& index, int role) const {
    // Other roles, and indexes outside the current rows, give an empty QVariant.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(m_Rows.size())) {
        return {};
    }
    const Row& row = m_Rows[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return ToQString(row.Time);
        case 1:
            return ToQString(row.Action);
        case 2:
            return ToQString(row.Info);
        default:
            return {};
    }
}

QVariant CAllLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns) {
        return {};
    }
    // The titles are plain ASCII, so a Latin-1 conversion is enough.
    return QString::fromLatin1(kTitles[section]);
}

const char* CAllLogModel::ColumnTitle(int column) {
    // Columns outside 0..2 give "" here and 0 from ColumnWidth.
    return column >= 0 && column < kColumns ? kTitles[column] : "";
}

int CAllLogModel::ColumnWidth(int column) {
    return column >= 0 && column < kColumns ? kWidths[column] : 0;
}
