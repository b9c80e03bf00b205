// log_windows.h: the host's seven logs, one per log type, and the all-events log's statistics file.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/event_notice.h"
#include "host/core/log_model.h"
#include "host/core/statistics_file.h"

// Owned by the main frame's controller; every call on the user-interface thread. Owns the seven models
// (slot k holds log type k), the models of earlier sets that windows still show, and the statistics
// file. Not copyable.
class CLogWindows {
public:
    // `log_dir` is the statistics file's folder, `count_limit` the most rows a log keeps (0: no limit).
    CLogWindows(std::string log_dir, std::uint32_t count_limit);
    ~CLogWindows();  // writes the stop row when the logs were opened
    CLogWindows(const CLogWindows&) = delete;
    CLogWindows& operator=(const CLogWindows&) = delete;

    // Makes the seven logs ready and writes the statistics file's start row.
    void Open();
    // Shows the notice in every log it belongs to and appends it to the statistics file.
    void Show(const EventNotice& notice);
    // Writes the stop row and closes the statistics file; the logs keep their rows.
    void Close();
    // Starts a further set of seven empty logs: from now on only the new set receives notices. The
    // earlier sets keep their rows, and their models live on for the windows that show them. The one
    // statistics file goes on: the host has not been started again.
    void NewSet();
    // How many sets were made, the first included.
    int SetCount() const { return 1 + static_cast<int>(m_Retired.size() / kLogTypeCount); }

    CAllLogModel& Model(std::int32_t log_type) { return *m_Models.at(static_cast<std::size_t>(log_type)); }
    CStatisticsFile& StatisticsFile() { return m_StatisticsFile; }

private:
    void MakeModels();

    std::uint32_t m_nCountLimit;
    std::array<std::unique_ptr<CAllLogModel>, kLogTypeCount> m_Models;
    std::vector<std::unique_ptr<CAllLogModel>> m_Retired;
    CStatisticsFile m_StatisticsFile;
    bool m_bOpen = false;
};
