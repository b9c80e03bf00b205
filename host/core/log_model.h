// log_model.h: the rows of one log window: the notices of its log type (every notice for LOG_ALL),
// newest first, at most LogCountLimit of them (0: no limit).
#pragma once
#include <QAbstractTableModel>

#include <cstdint>
#include <deque>
#include <string>

#include "common/event_notice.h"

// Owned by the host's log windows (one per log type); every call on the user-interface thread. A Qt
// table model, so a view can show it as it is. Texts are kept as the system's single-byte text and
// converted for Qt only in data().
class CAllLogModel : public QAbstractTableModel {
public:
    struct Row {
        std::string Time;    // "%d/%m/%Y %H:%M:%S"
        std::string Action;  // the action's text
        std::string Info;    // "" when the notice had none
    };

    CAllLogModel(std::int32_t log_type, std::uint32_t count_limit, QObject* parent = nullptr);

    std::int32_t GetLogType() const { return m_nLogType; }
    // Whether a notice belongs in this log: its own type, or any notice for LOG_ALL.
    bool Accepts(const EventNotice& notice) const;
    // Adds the notice at the top when it belongs here; drops the bottom row first when the limit is reached.
    void OnNotice(const EventNotice& notice);

    const std::deque<Row>& Rows() const { return m_Rows; }

    // QAbstractTableModel: three columns "DATE/TIME", "ACTION", "INFORMATION".
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Column titles and widths in pixels, for the view.
    static const char* ColumnTitle(int column);
    static int ColumnWidth(int column);

private:
    std::int32_t m_nLogType;
    std::uint32_t m_nCountLimit;
    std::deque<Row> m_Rows;  // newest first
};
