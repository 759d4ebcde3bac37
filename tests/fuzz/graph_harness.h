// Fuzz harnesses of the chart engine and of the gauges and pie: an input of bytes becomes a
// drawing (charts of a few graphs and curves of arbitrary doubles, ranges, formats, scale
// styles, objects and target sizes, then AddPtToCrv, then perhaps a second act of copies,
// assignments, shared curves, records and wild settings drawn again, now and then on a
// printer's page; gauges and pies of arbitrary ranges,
// values, texts and rectangles) on a small image.  Crashes, sanitizer reports and hangs are
// the findings; the harness itself checks that the caller's device state comes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tellan::fuzz {

// Both return an empty text, or what went wrong.  The first call sets up a Qt application on
// the offscreen platform and a private settings file.
std::string runChartHarness(const std::uint8_t* data, std::size_t size);
std::string runGaugeHarness(const std::uint8_t* data, std::size_t size);

} // namespace tellan::fuzz
