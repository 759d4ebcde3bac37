// The report's bytes against fixtures and edge cases, and the file step of Save Report.
#include <clocale>
#include <cstring>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/stringpath.h"
#include "tsi/report.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;
using records::MachineInfo;
using records::Order;
using records::SystemInfo;

namespace {

// Reads the bytes unchanged up to the end. A file that cannot be opened gives an empty string, so
// a missing file shows up as a mismatch in the comparison. On a FIFO the open waits for a writer
// and the read ends when the writer closes.
std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A separate void function because the fatal assertion returns from the function it stands in,
// which a constructor does not allow. An unknown field name is reported and the caller goes on
// with the next field.
void set(SystemInfo& s, std::string_view field, std::int64_t v)
{
    const records::Field* f = records::findField(records::kSystemInfoFields, field);
    ASSERT_NE(f, nullptr) << field;
    records::writeNumber(s, *f, v, Order::Workstation);
}

// A device whose every reported field holds a value of its own, in workstation order, with
// reserved bytes that must show nowhere.
struct Device
{
    SystemInfo system{};
    MachineInfo machine{};
    std::uint16_t connectorVersion = 123;

    Device()
    {
        // Bytes that none of the writes below reach keep 0xEE, so a report that printed one of
        // them would differ from the fixture.
        system.fill(0xEE);
        for (std::size_t i = 160; i < 200; ++i) system[i] = 0;
        // Offset -10 and gain 0xFFF6 have the same 16 bits. The report must show the first as -10
        // and the second as 65526, so reading either with the wrong sign is noticed.
        const std::pair<const char*, std::int64_t> values[] = {
            {"bootloader_version", 23}, {"firmware_version", 35}, {"box_type", 2},
            {"motherboard_version", 'B'}, {"connector_board_letter", 'C'},
            {"room_temp_offset", -10}, {"room_temp_gain", 0xFFF6}, {"rel_hum_offset", 12},
            {"rel_hum_gain", 1003}, {"env_press_offset", -250}, {"env_press_gain", 998},
            {"o2_sensor_type", 2}, {"co2_sensor_type", 3}, {"co_sensor_type", 4}, {"ch4_sensor_type", 5},
            {"pnt_gain", 1001}, {"pnt_type", 6}, {"rocc_pnt_type", 7}, {"turbine18_type", 8},
            {"turbine28_type", 9}, {"body_box_type", 10}, {"oximeter_type", 11}, {"dosimeter_type", 12},
            {"spare_77", 0}, {"switch_on_count", 1234}, {"operation_time", 98765},
        };
        for (const auto& [name, v] : values) set(system, name, v);
        // Eighteen two-byte counters at offsets 84 to 118 with the values 100, 111 and so on up to
        // 287. As all differ, two swapped counters change the report.
        for (std::size_t i = 0; i < 18; ++i) records::writeUnsigned(system, 84 + 2 * i, 2, 100 + 11 * i, Order::Workstation);
        // Ten pairs of counts: the first number at 120 + 2i, the second at 140 + 2i. The last pair
        // holds 29 and 9 and is printed as "29/9". The first pair is overwritten just below.
        for (std::size_t i = 0; i < 10; ++i) {
            records::writeUnsigned(system, 120 + 2 * i, 2, 20 + i, Order::Workstation);
            records::writeUnsigned(system, 140 + 2 * i, 2, i, Order::Workstation);
        }
        records::writeUnsigned(system, 120, 2, 12, Order::Workstation);   // turbine 18: 12 done,
        records::writeUnsigned(system, 140, 2, 3, Order::Workstation);    // 3 aborted

        records::writeUnsigned(machine, 0, 2, 5, Order::Workstation);
        records::writeText(machine, 2, 14, "P20420-02-10");
        records::writeUnsigned(machine, 16, 4, 12345678, Order::Workstation);
        records::writeText(machine, 20, 11, "15/03/2021");
        // Taken after the fields above are written, as it is derived from the record. Line cases
        // that change the machine record later do not renew it and still expect their line in the
        // report.
        machine[31] = records::checkByte(machine);
    }
    // Also called on a temporary Device, but only inside the expression that uses the result, so
    // the device is still alive during that call.
    tsi::ReportData data() const { return {system, machine, connectorVersion}; }
};

// Splits the report after each CR LF and keeps the line ends in the pieces, so the tests compare
// them too. Joined again, the pieces give the whole report.
std::vector<std::string> lines(const std::string& report)
{
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < report.size();) {
        std::size_t end = report.find("\r\n", pos);
        // Two short of the size, so that the + 2 below lands exactly on the end: the rest is kept
        // whole and the loop stops.
        if (end == std::string::npos) end = report.size() - 2;   // shows as a line without CR LF
        out.push_back(report.substr(pos, end + 2 - pos));
        pos = end + 2;
    }
    return out;
}

class Report : public TsiFixture
{
protected:
    // The path of the labels file is asked for on each call, so a test can write or remove
    // Report.ini first and see the effect in the next build.
    std::string build(const Device& d, const tsi::Clock& clock = tsi::FixedClock(kFixedTime)) const
    {
        return tsi::BuildReport(d.data(), tsi::ReportIniPath(), clock);
    }
    void writeIni(const std::string& text) const { m_dir.write("Report.ini", text); }
};

} // namespace

TEST_F(Report, NormalDeviceMatchesTheFixture)
{
    const std::string report = build(Device{});
    EXPECT_EQ(report, readFile(kFixtures / "report_normal.txt"));

    // The checks from here on do not rest on the fixture file, so they also fail when the fixture
    // itself holds the same mistake.
    const std::vector<std::string> l = lines(report);
    ASSERT_EQ(l.size(), 5 + tsi::kReportLabelledLines);
    EXPECT_EQ(l[2], "\r\n");
    EXPECT_EQ(l[3], "  \t\t\t05 March 2024   09:07:01\r\n");
    EXPECT_EQ(l[4], "\r\n");
    for (const std::string& line : l) {
        // Without two characters the subtraction in the next line would wrap around.
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        // The first LF must be the last byte of the line, which rules out a bare LF in the middle.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << line;   // no other line ends
    }
    // The report starts without a UTF-8 byte order mark, and no zero from a text field gets into
    // it.
    EXPECT_NE(report.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(report.find('\0'), std::string::npos);
}

TEST_F(Report, EmptyOrMissingReportIniGivesEmptyLabels)
{
    writeIni("");
    const std::string empty = build(Device{});
    const std::vector<std::string> l = lines(empty);
    ASSERT_EQ(l.size(), 5 + tsi::kReportLabelledLines);
    EXPECT_EQ(l[0], "\t\t\t   \r\n");
    EXPECT_EQ(l[1], "       \t\t\r\n");
    // Only the label's text is gone: the space after it, the tabs and the value stay as they are
    // with a label.
    EXPECT_EQ(l[5], " \t\t\t\t5\r\n");
    // The device has box type 2, yet nothing follows the tabs: the names of the box types come
    // from Report.ini as well.
    EXPECT_EQ(l[14], " \t\t\t\t\r\n");   // box type: neither label nor name
    EXPECT_EQ(l[60], " \t\t29/9\r\n");

    // A missing file must give the same bytes as an empty one, not an error.
    std::filesystem::remove(path("Report.ini"));
    EXPECT_EQ(build(Device{}), empty);
}

// One line of the report for one change to the normal device.
struct LineCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // Applied to a fresh Device before the report is built, so no case sees the change of another.
    std::function<void(Device&)> change;
    std::size_t line;   // 1-based
    std::string expected;
};
// GoogleTest finds this function by the type of its argument and uses it to describe the
// parameter. Otherwise it would print the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name << ", line " << c.line;
}

class ReportLine : public Report, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(ReportLine, Shows)
{
    Device d;
    GetParam().change(d);
    const std::vector<std::string> l = lines(build(d));
    // Stops a report that is too short before the index below runs past its end.
    ASSERT_GE(l.size(), GetParam().line);
    EXPECT_EQ(l[GetParam().line - 1], GetParam().expected);
}

// Offset and width are in bytes. It writes by position rather than by field name, so a case also
// checks where in the record the report reads its value.
void setSys(Device& d, std::size_t offset, std::size_t width, std::uint32_t v)
{
    records::writeUnsigned(d.system, offset, width, v, Order::Workstation);
}

// The first three cases show the device's own values. Connector versions are hundredths rounded to
// one decimal, so 65535 gives 655.4; firmware versions are tenths, so 65535 gives 6553.5. Pattern
// 0x8000 in a signed offset is -32768. Box types outside 1 to 5 and a zero letter leave the value
// empty, while the tabs stay. A part number of 14 characters has no closing zero and must stop at
// the field's end instead of running into the serial number.
INSTANTIATE_TEST_SUITE_P(
    Values, ReportLine,
    ::testing::Values(
        LineCase{"RoomTempOffsetSigned", [](Device&) {}, 18, "Room Temperature Sensor Offset: \t-10\r\n"},
        LineCase{"RoomTempGainUnsigned", [](Device&) {}, 19, "Room Temperature Gain: \t\t\t65526\r\n"},
        LineCase{"Turbine18Counts", [](Device&) {}, 53, "Turbine 18 Calibrations: \t\t12/3\r\n"},
        LineCase{"ConnectorVersion100", [](Device& d) { d.connectorVersion = 100; }, 10,
                 "Connector Board Version: \t\t1.0\r\n"},
        LineCase{"ConnectorVersionLargest", [](Device& d) { d.connectorVersion = 65535; }, 10,
                 "Connector Board Version: \t\t655.4\r\n"},
        LineCase{"BootloaderTenths", [](Device& d) { setSys(d, 38, 2, 0); }, 11, "Bootloader Version: \t\t\t0.0\r\n"},
        LineCase{"FirmwareLargest", [](Device& d) { setSys(d, 40, 2, 65535); }, 12, "Firmware Version: \t\t\t6553.5\r\n"},
        LineCase{"SignedLowest", [](Device& d) { setSys(d, 60, 2, 0x8000); }, 22,
                 "Ambient Pressure Sensor Offset: \t-32768\r\n"},
        LineCase{"OperationTimeUnsigned32", [](Device& d) { setSys(d, 80, 4, 0xFFFFFFFF); }, 14,
                 "Operation Time (min): \t\t\t4294967295\r\n"},
        LineCase{"SerialUnsigned32", [](Device& d) { records::writeUnsigned(d.machine, 16, 4, 0xFFFFFFFF, Order::Workstation); },
                 8, "Serial Number: \t\t\t\t4294967295\r\n"},
        LineCase{"CounterUnsigned", [](Device& d) { setSys(d, 118, 2, 0xFFFF); }, 52, "SpO2 (Oximetry): \t\t\t65535\r\n"},
        LineCase{"SensorTypeUnsigned", [](Device& d) { d.system[64] = 0xFF; }, 24, "O2 Sensor Type: \t\t\t255\r\n"},
        LineCase{"BoxType1", [](Device& d) { setSys(d, 46, 2, 1); }, 15, "Box Type: \t\t\t\tSPIRO\r\n"},
        LineCase{"BoxType3", [](Device& d) { setSys(d, 46, 2, 3); }, 15, "Box Type: \t\t\t\tCPET\r\n"},
        LineCase{"BoxType4", [](Device& d) { setSys(d, 46, 2, 4); }, 15, "Box Type: \t\t\t\tRMR\r\n"},
        LineCase{"BoxType5", [](Device& d) { setSys(d, 46, 2, 5); }, 15, "Box Type: \t\t\t\tBODY BOX\r\n"},
        LineCase{"BoxType0", [](Device& d) { setSys(d, 46, 2, 0); }, 15, "Box Type: \t\t\t\t\r\n"},
        LineCase{"BoxType6", [](Device& d) { setSys(d, 46, 2, 6); }, 15, "Box Type: \t\t\t\t\r\n"},
        LineCase{"LetterZero", [](Device& d) { d.system[50] = 0; }, 16, "Motherboard Letter: \t\t\t\r\n"},
        LineCase{"LetterEightBit", [](Device& d) { d.system[51] = 0xC4; }, 17, "Connector Board Letter: \t\t\xC4\r\n"},
        LineCase{"PartNumberFillsItsField",
                 [](Device& d) { std::memcpy(&d.machine[2], "ABCDEFGHIJKLMN", 14); }, 7,
                 "Part Number: \t\t\t\tABCDEFGHIJKLMN\r\n"},
        LineCase{"DateUpToItsZero", [](Device& d) { records::writeText(d.machine, 20, 11, "1/2"); }, 9,
                 "Production Date: \t\t\t1/2\r\n"},
        LineCase{"IcuAfterCanopy", [](Device& d) { setSys(d, 110, 2, 4242); }, 48, "ICU Cal+Test: \t\t\t\t4242\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Report, DateLineIsLeftOutWithoutATime)
{
    // With no time the whole date line goes, its line end included. The two blank lines around it
    // then stand together at 2 and 3, and the first labelled line moves up to 4.
    const std::vector<std::string> l = lines(build(Device{}, [] { return std::optional<tsi::LocalTime>(); }));
    ASSERT_EQ(l.size(), 4 + tsi::kReportLabelledLines);
    EXPECT_EQ(l[2], "\r\n");
    EXPECT_EQ(l[3], "\r\n");
    EXPECT_EQ(l[4], "Device ID: \t\t\t\t5\r\n");
    // Month 0 has no name, so this time is treated like a missing one.
    const std::vector<std::string> bad = lines(build(Device{}, tsi::FixedClock({2024, 0, 5, 9, 7, 1})));
    EXPECT_EQ(bad.size(), 4 + tsi::kReportLabelledLines);
}

TEST_F(Report, DateLineSpellsEveryMonth)
{
    const char* months[] = {"January", "February", "March", "April", "May", "June", "July",
                            "August", "September", "October", "November", "December"};
    for (int m = 1; m <= 12; ++m) {
        // The day is not checked against the month, so "31 February" is spelled out too. A year
        // below 1000 gets no padding, and second 60, a leap second, is accepted.
        EXPECT_EQ(tsi::ReportDate({987, m, 31, 23, 0, 60}),
                  L"31 " + FromUtf8(months[m - 1]) + L" 987   23:00:60");
    }
}

TEST_F(Report, LabelsAreWindows1252)
{
    // The file is written as UTF-8 and the report is Windows-1252: é becomes the single byte E9
    // and € becomes 80. Ω has no place in that code page and turns into a question mark.
    writeIni("[REPORT]\nHEADER1=Température € Ω\nMACHINE_ID=Gerät\n");
    const std::vector<std::string> l = lines(build(Device{}));
    EXPECT_EQ(l[0], "\t\t\t   Temp\xE9rature \x80 ?\r\n");
    EXPECT_EQ(l[5], "Ger\xE4t \t\t\t\t5\r\n");
}

TEST_F(Report, DoesNotFollowTheLocale)
{
    const std::string expected = build(Device{});
    // Copied into a string at once, because a later setlocale call may overwrite the text the
    // pointer leads to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool found = false;
    // setlocale returns null for a locale that is not installed and then changes nothing. The
    // first one that works stays active for the build below, where a version such as 2.3 would
    // become 2,3 if the formatting followed it.
    for (const char* name : {"de_DE.UTF-8", "it_IT.UTF-8", "fr_FR.UTF-8", "de_DE", "it_IT"})
        if (std::setlocale(LC_ALL, name)) {
            found = true;
            break;
        }
    if (!found) GTEST_SKIP() << "no locale with a decimal comma is installed";
    const std::string report = build(Device{});
    // Put back before the comparison, since the locale belongs to the whole process and later
    // tests would inherit it.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(report, expected);
}

// Save Report's file step.
class SaveReport : public Report
{
protected:
    // Queues the path as the answer of the save dialog, then runs the save. Each save needs its
    // own queued path: without one the dialog counts as cancelled. The fixed time makes the file
    // comparable with build().
    tsi::SaveResult save(const Device& d, const std::filesystem::path& target)
    {
        m_messages.QueueSavePath(target.wstring());
        return tsi::SaveReport(fakeWindow(), d.data(), tsi::FixedClock(kFixedTime));
    }
    // Lists every name in the directory, so a temporary file left by a save would show. Sorted
    // because directory iteration has no fixed order.
    std::vector<std::string> entries(const std::filesystem::path& dir) const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(SaveReport, WritesTheReportUnderTheChosenName)
{
    const auto target = path("TSI_Report.txt");
    CString saved;
    m_messages.QueueSavePath(target.wstring());
    ASSERT_EQ(tsi::SaveReport(fakeWindow(), Device{}.data(), tsi::FixedClock(kFixedTime), &saved), tsi::SaveResult::Saved);
    EXPECT_EQ(saved, target.wstring());
    // The dialog was opened once and suggested this name.
    EXPECT_EQ(m_messages.saveRequests(), std::vector<CString>{L"TSI_Report.txt"});
    // One filter, "Text Files (*.txt)" showing *.txt, and the default extension "txt".
    EXPECT_EQ(m_messages.saveFilters(),
              (std::vector<std::pair<CString, CString>>{{L"Text Files (*.txt)|*.txt||", L"txt"}}));
    EXPECT_EQ(readFile(target), build(Device{}));
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(entries(m_dir.path()), (std::vector<std::string>{"Report.ini", "TSI_Report.txt"}));
}

TEST_F(SaveReport, CancelWritesNothing)
{
    // No path is queued, which stands for the user pressing Cancel.
    EXPECT_EQ(tsi::SaveReport(fakeWindow(), Device{}.data(), tsi::FixedClock(kFixedTime)), tsi::SaveResult::Cancelled);
    EXPECT_EQ(entries(m_dir.path()), std::vector<std::string>{"Report.ini"});
    EXPECT_TRUE(shown().empty());
}

TEST_F(SaveReport, ANameWithoutExtensionGetsTxt)
{
    // The report goes to service.txt, and nothing may appear under the bare name.
    ASSERT_EQ(save(Device{}, path("service")), tsi::SaveResult::Saved);
    EXPECT_EQ(readFile(path("service.txt")), build(Device{}));
    EXPECT_FALSE(std::filesystem::exists(path("service")));

    // A name with a dot, even a leading one, is written as the file dialog confirmed it: another
    // file beside it, never asked about, stays as it was.
    m_dir.write(".service.txt", "kept");
    ASSERT_EQ(save(Device{}, path(".service")), tsi::SaveResult::Saved);
    EXPECT_EQ(readFile(path(".service")), build(Device{}));
    EXPECT_EQ(readFile(path(".service.txt")), "kept");
}

TEST_F(SaveReport, SavingAgainReplacesTheWholeFile)
{
    const auto target = path("TSI_Report.txt");
    // Much longer than the report: writing over the old content without cutting it off would leave
    // x's at the end.
    m_dir.write("TSI_Report.txt", std::string(20000, 'x'));
    ::chmod(target.c_str(), 0640);
    ASSERT_EQ(save(Device{}, target), tsi::SaveResult::Saved);
    EXPECT_EQ(readFile(target), build(Device{}));

    // The second save differs in a single value, the connector version, and must replace the first
    // report just as fully.
    Device other;
    other.connectorVersion = 100;
    ASSERT_EQ(save(other, target), tsi::SaveResult::Saved);
    EXPECT_EQ(readFile(target), build(other));
    struct stat st{};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);   // a replaced file keeps its permissions
    EXPECT_EQ(entries(m_dir.path()), (std::vector<std::string>{"Report.ini", "TSI_Report.txt"}));
}

TEST_F(SaveReport, ANameThatIsALinkWritesTheFileItLeadsTo)
{
    // As any program that writes a file: the link stays, the file it leads to gets the report,
    // also when that file does not exist yet.
    std::filesystem::create_directory(path("reports"));
    m_dir.write("reports/kept.txt", "earlier report");
    // The link targets are relative and are resolved from the directory that holds the links. The
    // second one leads to a file that only the save creates.
    std::filesystem::create_symlink("reports/kept.txt", path("TSI_Report.txt"));
    std::filesystem::create_symlink("reports/new.txt", path("latest.txt"));
    for (const char* name : {"TSI_Report.txt", "latest.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(save(Device{}, path(name)), tsi::SaveResult::Saved);
        // is_symlink looks at the link itself, while readFile follows it. Together they show that
        // the link was not replaced by a regular file.
        EXPECT_TRUE(std::filesystem::is_symlink(path(name)));
        EXPECT_EQ(readFile(path(name)), build(Device{}));
    }
    // Exactly the two target files: nothing temporary stays in the directory the links lead to.
    EXPECT_EQ(entries(path("reports")), (std::vector<std::string>{"kept.txt", "new.txt"}));
}

TEST_F(SaveReport, AFifoIsWrittenIntoAndNeverReplaced)
{
    const auto fifo = path("printer.pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Nobody reads it: said at once, no wait for a reader, the FIFO stays.
    ASSERT_EQ(save(Device{}, fifo), tsi::SaveResult::Failed);
    // Counted here because each failed attempt in the loop below may show a message of its own.
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"The report could not be saved.\n" + fifo.wstring() + L": no program reads from it");
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));

    // A reader gets the whole report; the FIFO is still a FIFO afterwards.
    std::string received;
    // Opening the FIFO for reading blocks until a writer opens it, so this must run beside the
    // save and not before it.
    std::thread reader([&] { received = readFile(fifo); });
    tsi::SaveResult result = tsi::SaveResult::Failed;
    // The reader may not have opened its end yet: try again until it has.
    for (int attempt = 0; attempt < 500 && result != tsi::SaveResult::Saved; ++attempt) {
        result = save(Device{}, fifo);
        if (result != tsi::SaveResult::Saved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, tsi::SaveResult::Saved);
    // If no save got through, the reader may still wait in its open. Opening the FIFO for writing
    // lets it go on and closing it ends its read; otherwise the join below would hang.
    if (result != tsi::SaveResult::Saved) std::ofstream(fifo) << ""; // frees the reader
    // Only after the join may received be read, as the other thread writes to it until then.
    reader.join();
    EXPECT_EQ(received, build(Device{}));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(entries(m_dir.path()), (std::vector<std::string>{"Report.ini", "printer.pipe"}));
}

// A file that cannot be written: the reason is shown, nothing is left behind and a file of that
// name keeps its content.
class SaveFailure : public SaveReport
{
protected:
    // Expects exactly one message in the test so far, so it serves for one failed save per test.
    // The text consists of a fixed first line, the full path and the system's own wording for the
    // error.
    void expectFailure(const std::filesystem::path& target, const std::string& reason)
    {
        ASSERT_EQ(save(Device{}, target), tsi::SaveResult::Failed);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, L"The report could not be saved.\n" + target.wstring() + L": " + FromUtf8(reason));
        EXPECT_EQ(shown()[0].icon(), UINT(MB_ICONEXCLAMATION));
    }
};

TEST_F(SaveFailure, DirectoryThatDoesNotExist)
{
    expectFailure(path("missing") / "TSI_Report.txt", "No such file or directory");
    // The missing directory must not be created on the way either.
    EXPECT_EQ(entries(m_dir.path()), std::vector<std::string>{"Report.ini"});
}

TEST_F(SaveFailure, NameOfADirectory)
{
    std::filesystem::create_directory(path("TSI_Report.txt"));
    expectFailure(path("TSI_Report.txt"), "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(path("TSI_Report.txt")));
    // The directory keeps its name, and nothing temporary is left beside it.
    EXPECT_EQ(entries(m_dir.path()), (std::vector<std::string>{"Report.ini", "TSI_Report.txt"}));
}

TEST_F(SaveFailure, DirectoryThatMayNotBeWritten)
{
    const auto dir = path("locked");
    std::filesystem::create_directory(dir);
    // Written while the directory still allows it. The file's own mode is not changed afterwards;
    // only the directory refuses, and the save must fail all the same.
    std::ofstream(dir / "TSI_Report.txt") << "earlier report";
    ::chmod(dir.c_str(), 0555);
    // Root may write in spite of the mode bits, so the failure cannot be provoked. The mode is put
    // back before the skip so that the test directory can be removed.
    if (::access(dir.c_str(), W_OK) == 0) {
        ::chmod(dir.c_str(), 0755);
        GTEST_SKIP() << "this user writes into read-only directories (root)";
    }
    // A fatal assertion in the helper returns to this point, so the mode is restored below even
    // when the check fails.
    expectFailure(dir / "TSI_Report.txt", "Permission denied");
    ::chmod(dir.c_str(), 0755);
    EXPECT_EQ(readFile(dir / "TSI_Report.txt"), "earlier report");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"TSI_Report.txt"});
}

TEST_F(SaveFailure, WriteThatStopsHalfway)
{
    // The file size limit cuts the write short, for root too.
    const auto target = path("TSI_Report.txt");
    m_dir.write("TSI_Report.txt", "earlier report");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with the "File too large" error that the test expects.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops to 100 bytes, less than the report needs. An ordinary user may
    // raise it again up to the hard limit, but could not undo a lowered hard limit.
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Only stored here and checked after the limit and the signal handler are back. An assertion
    // that left the test earlier would keep both in force for every later test in this process.
    const tsi::SaveResult result = save(Device{}, target);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(result, tsi::SaveResult::Failed);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"The report could not be saved.\n" + target.wstring() + L": File too large");
    // The limit stopped the write partway, yet the earlier report is complete: a failed save must
    // not cut or change the file that was there.
    EXPECT_EQ(readFile(target), "earlier report");
    EXPECT_EQ(entries(m_dir.path()), (std::vector<std::string>{"Report.ini", "TSI_Report.txt"}));
}
