// setup_report.h: what one run of the instance setup made, kept and could not make.
#pragma once
#include <string>
#include <vector>

// Owned by the setup run; one thread. Lines are short phrases ("folder spool/mail").
class SetupReport {
public:
    void Created(const std::string& what) { m_Created.push_back(what); }
    void Kept(const std::string& what) { m_Kept.push_back(what); }
    void Warn(const std::string& what) { m_Warnings.push_back(what); }
    void Fail(const std::string& what) { m_Failures.push_back(what); }

    // Registry values are many: they are counted, not listed.
    void ValueWritten() { ++m_nValuesWritten; }
    void ValueKept() { ++m_nValuesKept; }

    bool Failed() const { return !m_Failures.empty(); }
    const std::vector<std::string>& CreatedItems() const { return m_Created; }
    const std::vector<std::string>& KeptItems() const { return m_Kept; }
    const std::vector<std::string>& Warnings() const { return m_Warnings; }
    const std::vector<std::string>& Failures() const { return m_Failures; }
    int ValuesWritten() const { return m_nValuesWritten; }
    int ValuesKept() const { return m_nValuesKept; }

    // The text printed at the end of a run.
    std::string Summary(const std::string& home) const;

private:
    std::vector<std::string> m_Created;
    std::vector<std::string> m_Kept;
    std::vector<std::string> m_Warnings;
    std::vector<std::string> m_Failures;
    int m_nValuesWritten = 0;
    int m_nValuesKept = 0;
};
