// priority_range_dialog.h: the priority range of the text-message spool: creates the priority folders
// below the spool root and stores MinPriority and MaxPriority (Servers\MessageServer). No command
// opens it; the outbound channel page is where operators set the range.
#pragma once
#include <cstdint>
#include <string>

#include <QDialog>
#include <QSpinBox>

#include "host/console/console_prompt.h"

class CPriorityRangeModel {
public:
    static constexpr std::int32_t kMinLow = 0, kMinHigh = 0;
    static constexpr std::int32_t kMaxLow = 0, kMaxHigh = 20;

    explicit CPriorityRangeModel(IConsolePrompt& prompt) : m_Prompt(prompt) {}

    // "Apply": true when every folder exists and both values were written (as DWORDs, as their
    // readers take them).
    bool Apply();

    std::int32_t m_nMinimum = 0;
    std::int32_t m_nMaximum = 0;

private:
    IConsolePrompt& m_Prompt;
};

// The dialog ("Dialog"): two numbers, "Apply", OK and Cancel. Built for one use; borrows its model.
class CPriorityRangeDialog : public QDialog {
public:
    explicit CPriorityRangeDialog(CPriorityRangeModel& model, QWidget* parent = nullptr);
    QSpinBox* MinimumField() { return m_pMinimum; }
    QSpinBox* MaximumField() { return m_pMaximum; }

private:
    CPriorityRangeModel& m_Model;
    QSpinBox* m_pMinimum;
    QSpinBox* m_pMaximum;
};
