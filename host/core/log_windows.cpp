/*
 * Holds one set of per-type log models and hands each notice to every model of the current set.
 * Between Open and Close it also appends notices to the statistics file, bracketed by a start row
 * and a stop row. NewSet retires the current models instead of destroying them.
 */
#include "host/core/log_windows.h"

CLogWindows::CLogWindows(std::string log_dir, std::uint32_t count_limit)
    : m_nCountLimit(count_limit), m_StatisticsFile(std::move(log_dir)) {
    MakeModels();
}

void CLogWindows::MakeModels() {
    for (std::int32_t type = 0; type < kLogTypeCount; ++type) {
        m_Models[static_cast<std::size_t>(type)] = std::make_unique<CAllLogModel>(type, m_nCountLimit);
    }
}

void CLogWindows::NewSet() {
    for (auto& model : m_Models) {
        // The moved-from slots are refilled right after by MakeModels, so m_Models never stays
        // empty.
        m_Retired.push_back(std::move(model));
    }
    MakeModels();
}

CLogWindows::~CLogWindows() {
    Close();
}

void CLogWindows::Open() {
    // The open flag keeps the start and stop rows paired, even if Open or Close is called twice.
    if (m_bOpen) {
        return;
    }
    m_bOpen = true;
    m_StatisticsFile.WriteStartRow();
}

void CLogWindows::Show(const EventNotice& notice) {
    for (auto& model : m_Models) {
        // The file append depends on the model's type, so a notice is written once per LOG_ALL
        // model while open, not once per model.
        if (model->GetLogType() == LOG_ALL && m_bOpen) {
            m_StatisticsFile.AppendNotice(notice);
        }
        model->OnNotice(notice);
    }
}

void CLogWindows::Close() {
    if (!m_bOpen) {
        return;
    }
    m_bOpen = false;
    m_StatisticsFile.WriteStopRow();
}
