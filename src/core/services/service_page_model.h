#pragma once

#include <string>
#include <vector>

struct TNTServerServiceInfo;

// One row of the services grid.
struct ServiceGridRow {
    std::string displayName;
    std::string state;
    std::string shortName;
};

// The grid row for a service line "short name;display name;state". A
// display name may itself hold ";": the short name is the first field and
// the state word the last, so such a name stays whole and the state right.
ServiceGridRow ServiceGridRowOf(const std::string& line);

// The details of a service as the grid's tooltip shows them, lines ended
// by CR LF.
std::string ServiceDetailsText(const TNTServerServiceInfo& info, const std::string& shortName);

// Whether `shortName` may be added to the watch list: it is not empty and no
// line of the list is that name. A name is compared with whole lines, so a
// service whose name is part of a watched one can still be added.
bool WatchListAccepts(const std::vector<std::string>& watchList, const std::string& shortName);
