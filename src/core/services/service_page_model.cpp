/*
 * Turns service lines and service info into the texts of the Services page, and checks names for
 * the watch list.
 */
#include "core/services/service_page_model.h"

#include "core/services/Services.h"

#include <algorithm>

ServiceGridRow ServiceGridRowOf(const std::string& line)
{
    const std::size_t first = line.find(';');
    const std::size_t last = line.rfind(';');
    if (first == std::string::npos)
        return { "", "", line };
    // One ";" only: "a.service;A" gives display name "A", no state and short name "a.service".
    if (first == last)
        return { line.substr(first + 1), "", line.substr(0, first) };
    // "x;A;B;RUNNING": first is 1 and last 5, so the display name is "A;B", the state "RUNNING"
    // and the short name "x".
    return { line.substr(first + 1, last - first - 1), line.substr(last + 1), line.substr(0, first) };
}

std::string ServiceDetailsText(const TNTServerServiceInfo& info, const std::string& shortName)
{
    return info.DisplayName + "\r\n\r\nStatus : " + info.Status + "\r\nErrorControl : " + info.ErrorControl
        + "\r\nPath : " + info.BinaryPath + "\r\nStart Account : " + info.StartAccount
        + "\r\nShort Name : " + shortName;
}

bool WatchListAccepts(const std::vector<std::string>& watchList, const std::string& shortName)
{
    return !shortName.empty() && std::find(watchList.begin(), watchList.end(), shortName) == watchList.end();
}
