// channel_protocol_box.h: the "SMS Protocol" box that the outbound channel page and the poll settings
// page share: an editable list of the protocols found in the registry, showing the chosen one.
#pragma once
#include <string>
#include <vector>

class QComboBox;
class QGridLayout;

// How the stored protocol is found among the entries.
enum class ProtocolMatch {
    kStartsWith,  // the first entry that begins with it; its own text stays in the edit field
    kWhole,       // the entry that equals it; an unlisted protocol stays in the edit field
};

// Adds the label "SMS Protocol" and its box to `layout` at (row, column) and (row, column + 1). The
// box belongs to the layout's widget.
QComboBox* AddProtocolBox(QGridLayout* layout, int row, int column);

// Fills the box with `protocols` and shows `protocol`, found as `match` says; letters compared
// without regard to case.
void ShowProtocols(QComboBox* box, const std::vector<std::string>& protocols, const std::string& protocol,
                   ProtocolMatch match);
