// vantrellwiz.h: the message-centre lookup of the wizard's search step over "smsc.ini" (sections are
// mobile service providers, keys cities, values message-centre numbers).
#pragma once
#include <string>
#include <vector>

#include "wizard/ini_file.h"

// The provider and city lists the search step offers.
struct SmscChoices {
    std::vector<std::string> Providers;  // section names, file order
    std::vector<std::string> Cities;     // merged key names (FillSmscChoices)
};

// Reads whole sections of an INI file. Stateless; owned by the wizard window.
class vantrellwiz {
public:
    // The lines "city=number" of `section` in `file`, in file order; one empty line when the file or
    // the section is missing, as the search step expects.
    static std::vector<std::string> GetSection(const std::string& file, const std::string& section);
    // The text after the line's first "=" ("" when there is none).
    static std::string Load(const std::string& line);
};

// The path of "smsc.ini" in the program's folder.
std::string SmscIniPath(const std::string& programFolder);

// Providers in file order. Cities: for each provider in turn, its key at position j (from 1) is added
// unless the list's entry at position j (an empty placeholder counting as position 0) already holds the
// same text; so a city listed by several providers at the same place shows once, elsewhere again.
SmscChoices FillSmscChoices(const CINIFILE& ini);

// Search: the number of the last line of `provider`'s section whose city is `city`. False, `number`
// untouched, when either is empty or nothing matches.
bool SearchSmsc(const std::string& file, const std::string& provider, const std::string& city,
                std::string& number);
