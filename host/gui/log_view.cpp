/*
 * Sets up the log windows. A fixed caption table maps each log type to its window title.
 * CAllLogView configures a read-only, single-row-selection table over a model it only references.
 * CChildFrame wraps that view in a frameless sub-window.
 */
#include "host/gui/log_view.h"

#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>

namespace {
// Indexed by log type and must stay in the same order; LogCaption returns an empty string for any
// index outside 0 to kLogTypeCount-1.
constexpr const char* kCaptions[kLogTypeCount] = {"All Log", "Mail Log",  "Web Log",      "Notification Log",
                                                  "SMS Log", "Error Log", "Multicast Log"};
}

QString LogCaption(int log_type) {
    return log_type >= 0 && log_type < kLogTypeCount ? QString::fromLatin1(kCaptions[log_type]) : QString();
}

CAllLogView::CAllLogView(CAllLogModel& model, const QString& caption, QWidget* parent)
    : QTableView(parent), m_Model(model) {
    setModel(&m_Model);
    setObjectName(caption);
    setAccessibleName(caption);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Each row is the font's height plus 8 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView* header = horizontalHeader();
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    // The date column is at least wide enough for a whole time stamp in this font.
    const int stamp = fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 24;
    for (int column = 0; column < m_Model.columnCount(); ++column) {
        const int width = CAllLogModel::ColumnWidth(column);
        // Column 0 takes the larger of the model's width and the stamp width; the other columns
        // use the model's widths as given.
        setColumnWidth(column, column == 0 ? std::max(width, stamp) : width);
    }
}

CChildFrame::CChildFrame(CAllLogModel& model, const QString& caption, QWidget* parent)
    : QMdiSubWindow(parent), m_pView(new CAllLogView(model, caption, this)) {
    setWidget(m_pView);
    setWindowTitle(caption);
    setObjectName(caption + " Window");
    setAccessibleName(caption);
    setWindowFlags(Qt::SubWindow | Qt::FramelessWindowHint);
    // Closing the frame does not delete it, so the frame and its view stay available to be shown
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);
}
