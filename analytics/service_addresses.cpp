/*
 * Builds the service addresses by appending fixed paths to the configured bases, which must not
 * end in a slash since each path starts with one.
 */
#include <string>

#include "au_settings.h"
#include "client.h"

AnalyticsServices DefaultAnalyticsServices() {
    const std::string analytics = settings::analytics_base;
    AnalyticsServices s;
    s.collection = analytics + "/api/v2/soft/collect";
    s.settingsAddress = analytics + "/api/v2/soft/collect?s=";
    s.vid = std::string(settings::vid_base) + "/api/v2/soft/vid";
    s.tracking = std::string(settings::tracking_base) + "/api/tracking/devid";
    return s;
}
