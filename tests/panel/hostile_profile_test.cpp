// The panel on a CalibPFT.ini that is empty, garbage, or lists duplicate and absurd signals:
// it starts, shows samples, draws and closes without touching memory it does not own, and
// saves a file it can read again.
#include <gtest/gtest.h>

#include "panel_support.h"

using namespace tellan::paneltest;

namespace {

class HostileProfile : public PanelFixture
{
};

TEST_F(HostileProfile, StartsShowsSamplesAndClosesOnAnyProfile)
{
    const std::string shipped = m_dir.read("CalibPFT.ini");
    // Keys are "0x%04x" of their Code, as the panel writes them back; the values are absurd.
    const std::string absurd =
        "[Enabled signals]\n0x001e=1\n0x001e=1\n0xffff=1\n0x001f=abc\n=1\n"
        "[0x001e]\nCode=30\nFactor=0\nRangeMin=1e308\nRangeMax=-1e308\nPrecision=99999\n"
        "[0xffff]\nCode=65535\nFactor=abc\nPrecision=-5\nRangeMin=nan\nRangeMax=inf\n"
        "[0x001f]\nCode=31\nFactor=1e-300\nRangeMin=5\nRangeMax=5\n"
        "[Control Panel Settings]\nTimer rate=abc\n";
    const std::string texts[] = {
        std::string(),
        std::string("\xff\xfe\0\0[[[\n=\n[Enabled signals\nx\n", 30),
        absurd,
        shipped + "\n" + absurd,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.size());
        m_dir.write("CalibPFT.ini", text);
        m_core.reset();
        startPanel();
        for (unsigned code : {0u, 30u, 31u, 0xFFFFu, 70000u & 0xFFFFu})
            for (int value : {0, 1, -1, 32767, -32768}) core().OnSignalSample(code, value);
        for (int row = 0; row < m_list.GetItemCount() + 1; ++row) {
            m_list.SetItemData(row, COL_CHART, 1);
            m_listCore.OnCheckChanged(m_list, row, COL_CHART);
            for (int value : {0, 100, -100}) core().OnSignalSample(g_wChartCode, value);
            m_controls.paint(core());
        }
        const int rows = m_list.GetItemCount();
        core().Close();
        // What was saved starts the panel again, with the same rows.
        m_core.reset();
        startPanel();
        EXPECT_EQ(m_list.GetItemCount(), rows);
        core().Close();
    }
}

} // namespace
