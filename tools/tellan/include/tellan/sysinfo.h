// tellan info and tellan report: the device's system information, read through the system
// information core exactly as the device manager's dialog reads it, shown as text or JSON
// (schema in tellan(1)), and its report written by the core's own report code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tellan/session.h"
#include "tsi/clock.h"
#include "tsi/report.h"
#include "tsi/session.h"

namespace tellan::cli {

// The system information session for a port as the user names it: a port number or name opens
// as the dialog opens it; a path opens that path through the same serial port object.
std::unique_ptr<tsi::CTsiSession> makeTsiSession(const PortSpec& port, tsi::Clock clock = tsi::SystemClock());

// Opens the port, begins communication and reads both records and the connector board version
// as the dialog does, without its date and time message: a read-only command leaves the device's
// clock alone.  Says on standard error what failed; returns the exit code.
int readSystemInformation(tsi::CTsiSession& session, const PortSpec& port);

// The records of a session that read them.
tsi::ReportData reportData(const tsi::CTsiSession& session);

// `tellan info --json`: one JSON object (ASCII only: other characters are \u escapes), "\n" at
// the end.
std::string infoJson(const tsi::ReportData& data, const std::string& portName);
// `tellan info`: aligned UTF-8 text.
std::string infoText(const tsi::ReportData& data, const std::string& portName);

// A local date and time "YYYY-MM-DD HH:MM:SS" (or with "T" between date and time), a real
// calendar date.  Empty, and *error set, otherwise.
std::optional<tsi::LocalTime> parseLocalTime(std::string_view text, std::string* error = nullptr);

} // namespace tellan::cli
