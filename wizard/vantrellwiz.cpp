/*
 * Reads the provider/city/number file for the wizard's search step through CINIFILE. GetSection
 * turns a section into "key=value" lines and Load takes the value back out. FillSmscChoices builds
 * the provider list and the merged city list. SearchSmsc scans one provider's lines for a city.
 */
#include "wizard/vantrellwiz.h"

std::vector<std::string> vantrellwiz::GetSection(const std::string& file, const std::string& section) {
    CINIFILE ini;
    ini.Path = file;
    std::vector<std::string> lines;
    for (const IniLine& line : ini.SectionLines(section)) {
        lines.push_back(line.Key + "=" + line.Value);
    }
    // SearchSmsc reads this single empty line as having no "=" and matches nothing.
    if (lines.empty()) {
        lines.emplace_back();
    }
    return lines;
}

std::string vantrellwiz::Load(const std::string& line) {
    const size_t equals = line.find('=');
    return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

std::string SmscIniPath(const std::string& programFolder) {
    return programFolder + "/smsc.ini";
}

SmscChoices FillSmscChoices(const CINIFILE& ini) {
    SmscChoices choices;
    // The placeholder lines keys[j-1] up with cities[j], so each key is compared with the merged
    // list at the same position, not with the provider's own list. Example: A with Pune, Delhi
    // gives ["", Pune, Delhi]. Then B with Delhi, Pune compares Delhi with Pune and Pune with
    // Delhi, and appends both.
    std::vector<std::string> cities{""};  // the placeholder at position 0
    // A copy, because the parameter is const and Section has to change for each provider.
    CINIFILE reader = ini;
    for (const std::string& provider : ini.EnumerateAllSections()) {
        choices.Providers.push_back(provider);
        reader.Section = provider;
        const std::vector<std::string> keys = reader.EnumerateCurrentSection();
        for (size_t j = 1; j <= keys.size(); ++j) {
            const std::string& city = keys[j - 1];
            if (j < cities.size() && cities[j] == city) {
                continue;
            }
            cities.push_back(city);
        }
    }
    choices.Cities.assign(cities.begin() + 1, cities.end());
    return choices;
}

bool SearchSmsc(const std::string& file, const std::string& provider, const std::string& city,
                std::string& number) {
    if (provider.empty() || city.empty()) {
        return false;
    }
    bool found = false;
    // The loop never breaks, so the last matching line wins. The city comparison is exact, while
    // provider matching is left to SectionLines.
    for (const std::string& line : vantrellwiz::GetSection(file, provider)) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos && line.substr(0, equals) == city) {
            number = vantrellwiz::Load(line);
            found = true;
        }
    }
    return found;
}
