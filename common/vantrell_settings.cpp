#include "common/vantrell_settings.h"

CVantrellSettings& AppSettings() {
    static CVantrellSettings settings;
    return settings;
}
