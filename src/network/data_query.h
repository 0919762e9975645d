// The data query of the station link: the stored readings of one device or
// of every device of the open lines over a time range, as answer records.
#pragma once

#include "link_frames.h"

#include "acquisition/line_table.h"

#include <string>

namespace network {

// The statement for one record table: from and to as "%Y-%m-%d %H:%M".
std::string dataQueryStatement(int tableNumber, const TimeField& from, const TimeField& to);

// Walks the open lines and all their device slots; results are kept per
// full device number (a later line's device of the same number replaces an
// earlier one), in ascending device number, rows in the order returned. A
// single-device query stops at the first line that has the device. Devices
// whose statement fails are missing; no database gives no records.
std::vector<AnswerRecord> runDataQuery(const QueryCommand& query, const acquisition::LineTable& table);

}  // namespace network
