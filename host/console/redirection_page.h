// redirection_page.h: the two "Redirection URLs" pages (System\Urls, strings read by components
// outside the system). No sheet shows them; they keep their values defined.
#pragma once
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

struct RedirectionField {
    const char* Group;
    const char* Label;
    const char* Value;  // registry value name
};

// One page's values; the user-interface thread only.
class CRedirectionPageModel {
public:
    // Page 1: "Redirection URLs"; page 2: "Redirection URLs (2)".
    explicit CRedirectionPageModel(int page);

    std::string Title() const;
    const std::vector<RedirectionField>& Fields() const { return m_Fields; }
    // Reads every value (missing: empty); when System\Urls does not open the fields keep their values.
    void Load();
    // Writes every value of the page, changed or not; false when the key could not be opened.
    bool Apply();

    std::vector<std::string> m_Values;  // one per field

private:
    int m_nPage;
    std::vector<RedirectionField> m_Fields;
};

// The page's widget: a labelled edit per value, grouped; editing marks it modified.
class CRedirectionPage : public QWidget {
public:
    explicit CRedirectionPage(CRedirectionPageModel& model, QWidget* parent = nullptr);
    bool OnApply();  // takes the fields and writes them
    QLineEdit* Field(std::size_t index) { return m_Edits.at(index); }
    std::function<void()> m_OnModified;

private:
    CRedirectionPageModel& m_Model;
    std::vector<QLineEdit*> m_Edits;
};
