// A recording of tellan stream read back by the tests: header fields, signal lines, rows, gap
// and note lines, trailer.
#pragma once

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace tellan::test {

// Turns the text of a recording into a Recording that tests can compare. parse walks the lines
// once: comment lines go by their key into the header, signals, gaps, notes or trailer, and lines
// after the column names become rows. field picks one key=value out of such a line, and endCount
// uses it to read a number from the trailer. Nothing is kept between calls.
struct Row
{
    double time = 0;
    unsigned code = 0;
    int raw = 0;
    double value = 0;
    std::string valueText;
};

struct SignalLine
{
    double factor = 0;
    int precision = 0;
    std::string name, unit;
};

struct Recording
{
    std::map<std::string, std::string> header;   // "# key: rest" before the column line
    std::map<unsigned, SignalLine> signals;
    std::vector<Row> rows;
    std::vector<std::string> gaps, notes;
    std::vector<std::size_t> rowsBeforeGap;      // rows written before each gap line
    std::string end;
    bool trailerLast = false;
    bool wholeLines = false;
};

// The space before the key keeps "rate" from matching inside a longer key. A quoted value may hold
// spaces, and doubled quotes in it become single ones: "a ""b""" gives a "b". A missing key and an
// empty value both give an empty string.
inline std::string field(const std::string& line, const std::string& key)
{
    std::smatch m;
    if (std::regex_search(line, m, std::regex(" " + key + "=(\"(?:[^\"]|\"\")*\"|[^ ]*)"))) {
        std::string v = m[1].str();
        if (!v.empty() && v.front() == '"') v = std::regex_replace(v.substr(1, v.size() - 2), std::regex("\"\""), "\"");
        return v;
    }
    return {};
}

inline Recording parse(const std::string& text)
{
    Recording r;
    r.wholeLines = !text.empty() && text.back() == '\n';
    bool columns = false;
    const auto all = lines(text);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string& l = all[i];
        if (l.rfind("# ", 0) == 0) {
            const auto colon = l.find(':');
            // Only the first colon splits, so the colons of a time stay in the value. A line
            // without one, like the format line, wraps npos + 1 to 0: the key is the text after "#
            // " and the rest is the whole line.
            const std::string key = l.substr(2, colon - 2), rest = l.substr(colon + 1);
            if (key == "signal") {
                SignalLine s;
                s.factor = std::stod(field(rest, "factor"));
                s.precision = std::stoi(field(rest, "precision"));
                s.name = field(rest, "name");
                s.unit = field(rest, "unit");
                r.signals[unsigned(std::stoul(field(rest, "code")))] = s;
            } else if (key == "gap") {
                r.gaps.push_back(rest);
                r.rowsBeforeGap.push_back(r.rows.size());
            } else if (key == "note") {
                r.notes.push_back(rest);
            } else if (key == "end") {
                r.end = rest;
                r.trailerLast = i + 1 == all.size();
            } else if (!columns) {
                r.header[key] = rest.substr(rest.empty() ? 0 : 1);
            }
        } else if (l == "time,code,raw,value") {
            columns = true;
        } else if (columns) {
            Row row;
            const auto parts = std::regex_replace(l, std::regex(","), " ");
            std::istringstream in(parts);
            in >> row.time >> row.code >> row.raw >> row.valueText;
            // Throws on a row cut short before its value, so a file still being written must be
            // cut to whole lines first.
            row.value = std::stod(row.valueText);
            r.rows.push_back(row);
        }
    }
    return r;
}

// A missing key gives the largest number, so it cannot pass for a count of zero.
inline std::uint64_t endCount(const Recording& r, const std::string& key)
{
    const std::string v = field(r.end, key);
    return v.empty() ? ~0ull : std::stoull(v);
}

} // namespace tellan::test
