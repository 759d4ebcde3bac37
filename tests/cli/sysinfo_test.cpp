// tellan info and tellan report against the simulated device: the records as the system
// information dialog reads them, as JSON and as text, and the dialog's report byte for byte.
#include <fstream>
#include <functional>
#include <regex>
#include <sys/stat.h>

#include "cli_fixture.h"
#include "json_check.h"
#include "link/records.h"
#include "tsi/clock.h"
#include "tsi/report.h"

namespace tellan::test {
namespace {

namespace rec = tellan::records;
using rec::Order;

// Part number bytes in Windows-1252: e acute, the euro sign, a quote, a backslash and a control
// character, which every output must carry or escape correctly.
constexpr char kPart1252[] = "P20420-\xE9\x80\"\\\x01";
// The same text in UTF-8: 0xE9 becomes C3 A9 and 0x80, the euro sign in 1252, becomes E2 82 AC.
// The quote, the backslash and the control character are ASCII and keep their single bytes.
constexpr char kPartUtf8[] = "P20420-\xC3\xA9\xE2\x82\xAC\"\\\x01";

// Gives the simulated device records whose values sit at the edges of their types, so that a wrong
// sign, width or byte order shows up in the output. The tests compare tellan's output with
// literals and with dialogReport(), which builds the expected report from the same records.
class SysInfoTest : public CliFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first; the records are then fetched, changed and handed back by
        // setRecords(), so a field that is not written here keeps the value it already had.
        CliFixture::SetUp();
        rec::SystemInfo s = systemRecord();
        rec::MachineInfo m = machineRecord();
        // 0xFFF6 goes into both room_temp_offset and room_temp_gain on purpose: the first must be
        // read as signed (-10), the second as unsigned (65526). The values are 64 bits wide
        // because operation_time, 0xFFFFFFFF, does not fit a signed 32-bit integer.
        const std::pair<const char*, std::int64_t> values[] = {
            {"bootloader_version", 0x0017}, {"firmware_version", 41}, {"box_type", 7},
            {"motherboard_version", 0xC4}, {"connector_board_letter", 'D'},
            {"room_temp_offset", 0xFFF6}, {"room_temp_gain", 0xFFF6}, {"env_press_offset", 0x8000},
            {"pnt_gain", 65535}, {"dosimeter_type", 255},
            {"switch_on_count", 65535}, {"operation_time", 0xFFFFFFFF},
            {"test_fvc", 65535}, {"test_spo2", 1}, {"cal_turbine18", 65535}, {"aborted_turbine18", 3},
            {"cal_body_box", 7}, {"aborted_body_box", 65535},
        };
        for (const auto& [name, v] : values) {
            // Fields are looked up by name, so a renamed field fails here with its name. The fatal
            // assertion leaves SetUp, and googletest then does not run the test body on
            // half-filled records.
            const rec::Field* f = rec::findField(rec::kSystemInfoFields, name);
            ASSERT_NE(f, nullptr) << name;
            // Device order, because these are the bytes the simulated device hands out;
            // dialogReport() has to swap them before it can use them.
            rec::writeNumber(s, *f, v, Order::Device);
        }
        rec::writeUnsigned(m, rec::mach::kDeviceId, 2, 65535, Order::Device);
        rec::writeText(m, rec::mach::kPartNumber, rec::mach::kPartNumberWidth, kPart1252);
        rec::writeUnsigned(m, rec::mach::kSerialNumber, 4, 4000000000u, Order::Device);
        rec::writeText(m, rec::mach::kProductionDate, rec::mach::kProductionDateWidth, "29/02/2024");
        // Computed last, from the finished record: any field of m written after this line would
        // leave the check byte stale.
        m[rec::mach::kCheckByte] = rec::checkByte(m);
        setRecords(s, m);
        // Must agree with the initial value of m_connector, from which dialogReport() takes the
        // version it expects.
        setConnectorVersion(123);
    }

    // What the dialog's Save Report writes for the device's records now.
    std::string dialogReport(const tsi::Clock& clock) const
    {
        // The records are copies in device order, so swapping them leaves the simulated device as
        // it is. Report.ini is named by path and not cached here, so a test that removes or
        // replaces it changes the expected report in the same way as tellan's.
        rec::SystemInfo s = systemRecord();
        rec::MachineInfo m = machineRecord();
        rec::swapByteOrder(s);
        rec::swapByteOrder(m);
        return tsi::BuildReport({s, m, m_connector}, (dir() / "Report.ini").wstring(), clock);
    }

    // A read-only command reads the records and sends nothing else: no clock, no record, no parameter.
    void expectOnlyReads()
    {
        // rfind with position 0 matches only at the start of the string, so this is a prefix test.
        // A request that begins with anything but Begin or Query fails and is printed.
        for (const std::string& r : requests())
            EXPECT_TRUE(r.rfind("Begin", 0) == 0 || r.rfind("Query", 0) == 0) << r;
        // Without these three the loop above would also pass for a command that sent nothing at
        // all.
        for (const char* q : {"Query 8201", "Query 12304", "Query 2129"}) EXPECT_TRUE(received(q)) << q;
        EXPECT_EQ(lastDateTime(), "") << "the device's clock is left alone";
    }

    // The connector board version in hundredths that dialogReport() expects. It is not read back
    // from the device, so a test that calls setConnectorVersion() must set this to match.
    std::uint16_t m_connector = 123;
};

// Splits at CR LF and drops the separators: "a\r\nb\r\n" gives "a" and "b", and empty text gives
// no lines. A last piece without CR LF is kept with a marker, so "a\r\nb" ends in "b<no CR LF>"
// and cannot pass for a complete line. A lone LF stays inside its line.
std::vector<std::string> crlfLines(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

TEST_F(SysInfoTest, InfoJsonGivesTheRecordsAsTheDialogReadsThem)
{
    const Outcome r = tellan({"info", "--json", "--port", port()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Works whether char is signed or not: a byte from 0x80 up is negative as signed char and
    // fails c > 0, and as unsigned char it fails c < 0x7F. Of the control characters only the
    // newline passes.
    EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](char c) { return c > 0 && c < 0x7F && (c >= 0x20 || c == '\n'); }))
        << "JSON text is ASCII, everything else escaped";
    std::string error;
    const auto doc = parseJson(r.out, &error);
    ASSERT_TRUE(doc) << error << "\n" << r.out;

    // The whole list is compared, so an added member fails the test just as a missing one does.
    EXPECT_EQ(doc->keys(), (std::vector<std::string>{"format", "port", "identity", "versions", "box_type", "hardware", "statistics"}));
    EXPECT_EQ((*doc)["format"].text, "tellan-info 1");
    EXPECT_EQ((*doc)["port"].text, port());

    const Json& id = (*doc)["identity"];
    EXPECT_EQ(id.keys(), (std::vector<std::string>{"device_id", "part_number", "serial_number", "production_date"}));
    EXPECT_EQ(id["device_id"].integer, 65535);
    EXPECT_EQ(id["part_number"].text, kPartUtf8);
    // Above 2147483647, so a serial number read as signed 32-bit would come out negative.
    EXPECT_EQ(id["serial_number"].integer, 4000000000LL);
    EXPECT_EQ(id["production_date"].text, "29/02/2024");

    const Json& v = (*doc)["versions"];
    EXPECT_EQ(v["firmware"]["tenths"].integer, 41);
    EXPECT_EQ(v["firmware"]["text"].text, "4.1");
    // 0x0017 is 23, which in tenths is version 2.3.
    EXPECT_EQ(v["bootloader"]["tenths"].integer, 23);
    EXPECT_EQ(v["bootloader"]["text"].text, "2.3");
    EXPECT_EQ(v["connector_board"]["hundredths"].integer, 123);
    // The number keeps both decimals, 123 hundredths, while the text shows only one: 1.2 and not
    // 1.23.
    EXPECT_EQ(v["connector_board"]["text"].text, "1.2");
    EXPECT_EQ(v["connector_board"]["letter"].text, "D");
    EXPECT_EQ(v["motherboard"]["letter"].text, "\xC3\x84");   // 0xC4 in 1252: A diaeresis

    EXPECT_EQ((*doc)["box_type"]["number"].integer, 7);
    // The member has to be there and be null; leaving it out for an unknown box type is not
    // enough.
    EXPECT_TRUE((*doc)["box_type"].has("name"));
    EXPECT_EQ((*doc)["box_type"]["name"].kind, Json::Kind::Null) << "box types 1 to 5 have names";

    const Json& hw = (*doc)["hardware"];
    EXPECT_EQ(hw.members.size(), 18u);
    // 0xFFF6 is 65526, and 65526 - 65536 = -10 as a signed 16-bit number. The gain on the next
    // line holds the same bits and stays 65526.
    EXPECT_EQ(hw["room_temp_offset"].integer, -10);
    EXPECT_EQ(hw["room_temp_gain"].integer, 65526);
    EXPECT_EQ(hw["env_press_offset"].integer, -32768);
    EXPECT_EQ(hw["pnt_gain"].integer, 65535);
    EXPECT_EQ(hw["dosimeter_type"].integer, 255);
    // SetUp does not write this field, so only its kind is checked and not a value.
    EXPECT_EQ(hw["o2_sensor_type"].kind, Json::Kind::Integer);
    EXPECT_FALSE(hw.has("spare_77"));

    const Json& st = (*doc)["statistics"];
    EXPECT_EQ(st.keys(), (std::vector<std::string>{"switch_on_count", "operation_time", "tests", "calibrations"}));
    EXPECT_EQ(st["switch_on_count"].integer, 65535);
    EXPECT_EQ(st["operation_time"].integer, 4294967295LL);
    // The counters by the names of the records' layout, without their group's prefix.
    std::vector<std::string> tests, cals;
    // The expected names come from the field table itself, so a counter added there must also
    // appear in the JSON. "cal_turbine18" becomes "turbine18"; the "aborted_" fields match neither
    // prefix, because they are reported inside the calibration of the same name.
    for (const rec::Field& f : rec::kSystemInfoFields) {
        const std::string name(f.name);
        if (name.rfind("test_", 0) == 0) tests.push_back(name.substr(5));
        if (name.rfind("cal_", 0) == 0) cals.push_back(name.substr(4));
    }
    EXPECT_EQ(st["tests"].keys(), tests);
    EXPECT_EQ(st["calibrations"].keys(), cals);
    EXPECT_EQ(st["tests"]["fvc"].integer, 65535) << "0xFFFF is 65535, not -1";
    EXPECT_EQ(st["tests"]["spo2"].integer, 1);
    // Two record fields meet in one object: cal_turbine18 gives completed, aborted_turbine18 gives
    // aborted.
    EXPECT_EQ(st["calibrations"]["turbine18"]["completed"].integer, 65535);
    EXPECT_EQ(st["calibrations"]["turbine18"]["aborted"].integer, 3);
    EXPECT_EQ(st["calibrations"]["body_box"]["completed"].integer, 7);
    EXPECT_EQ(st["calibrations"]["body_box"]["aborted"].integer, 65535);

    expectOnlyReads();
    EXPECT_TRUE(received("Begin 9")) << "communication begins as the dialog begins it";
}

// The schema is documented in tellan(1): every member that info --json prints is named there.
TEST_F(SysInfoTest, ManPageNamesEveryJsonMember)
{
    std::ifstream in(kSourceDir / "tools/tellan/tellan.1");
    const std::string man{std::istreambuf_iterator<char>(in), {}};
    // A page that could not be opened reads as an empty string; stopping here gives a clearer
    // failure than a list of all the keys.
    ASSERT_FALSE(man.empty());
    const Outcome r = tellan({"info", "--json", "-p", port()});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto doc = parseJson(r.out);
    ASSERT_TRUE(doc);
    std::vector<std::string> missing;
    // Declared as std::function because the lambda calls itself by name, which it could not do if
    // its type were deduced with auto. A value without members ends the recursion.
    std::function<void(const Json&)> walk = [&](const Json& o) {
        for (const auto& [key, value] : o.members) {
            if (!contains(man, key)) missing.push_back(key);
            walk(value);
        }
    };
    walk(*doc);
    // The lambda is called only when the expectation fails, since googletest evaluates the
    // streamed message only then.
    EXPECT_TRUE(missing.empty()) << [&] {
        std::string s;
        for (const auto& m : missing) s += m + " ";
        return s;
    }();
}

TEST_F(SysInfoTest, InfoTextIsAlignedUtf8)
{
    const Outcome r = tellan({"info", "-p", port()});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto l = lines(r.out);
    // Each entry must equal a whole output line, so the padding between label and value is checked
    // along with the text.
    for (const char* line : {
             "  Device id               65535",
             "  Part number             P20420-\xC3\xA9\xE2\x82\xAC\"\\?",   // the control character as '?'
             "  Serial number           4000000000",
             "  Box type                7 (unknown)",
             "  Firmware                4.1",
             "  Connector board         1.2, letter D",
             "  Motherboard             letter \xC3\x84",
             "  room_temp_offset        -10",
             "  room_temp_gain          65526",
             "  Switch-on count         65535",
             "  Operation time          4294967295 min",
             "  fvc                     65535",
             "Calibrations              completed   aborted",
             "  turbine18                   65535         3",
             "  body_box                        7     65535",
         })
        EXPECT_NE(std::find(l.begin(), l.end(), line), l.end()) << line << "\n" << r.out;
    // Every value starts in the same column; the calibration table's numbers end in two.
    bool table = false;
    // Once the Calibrations heading is seen, table stays true, so each line from there to the end
    // of the output must be 45 bytes long; text printed after the table would fail. Before it,
    // unindented lines are skipped, and indented ones need a space at index 25 and the value's
    // first character at index 26.
    for (const std::string& line : l) {
        if (line.rfind("Calibrations", 0) == 0) table = true;
        if (line.rfind("  ", 0) != 0 && !table) continue;
        if (table) EXPECT_EQ(line.size(), 45u) << line;
        else EXPECT_TRUE(line.size() > 26 && line[25] == ' ' && line[26] != ' ') << "not aligned: " << line;
    }
    expectOnlyReads();
}

TEST_F(SysInfoTest, ReportIsTheDialogsReportByteForByte)
{
    const tsi::LocalTime at{2024, 5, 2, 9, 30, 7};
    const Outcome r = tellan({"report", "-p", port(), "--date", "2024-05-02 09:30:07"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Compared as raw bytes, so line ends, tabs and the 1252 characters of the part number count
    // too.
    EXPECT_EQ(r.out, dialogReport(tsi::FixedClock(at)));

    // And what that is, independently of the report code.
    const auto l = crlfLines(r.out);
    // The size is asserted before the fixed indexes below are used. They count from 0, so l[3] is
    // the fourth line.
    ASSERT_EQ(l.size(), 5u + tsi::kReportLabelledLines);
    EXPECT_EQ(l[3], "  \t\t\t02 May 2024   09:30:07");
    EXPECT_EQ(l[6], std::string("Part Number: \t\t\t\t") + "P20420-\xE9\x80\"\\\x01") << "8-bit text as the device holds it";
    EXPECT_EQ(l[9], "Connector Board Version: \t\t1.2");
    EXPECT_EQ(l[14], "Box Type: \t\t\t\t") << "box type 7 has no name";
    // The tab before and the CR LF after pin down the whole value, so -100 or 65526 would not
    // match.
    EXPECT_TRUE(contains(r.out, "\t-10\r\n")) << "room temperature offset 0xFFF6";
    EXPECT_TRUE(contains(r.out, "\t65535/3\r\n")) << "turbine 18: 65535 calibrations, 3 aborted";
    expectOnlyReads();

    // Without --date: the time of reading, and otherwise the same bytes.
    const Outcome now = tellan({"report", "-p", port()});
    ASSERT_EQ(now.code, 0) << now.err;
    auto n = crlfLines(now.out);
    ASSERT_EQ(n.size(), l.size());
    // The time of reading cannot be known in advance, so only its shape is checked. The line is
    // then overwritten with the one from the dated run, which lets the comparison below cover all
    // the other lines at once.
    EXPECT_TRUE(std::regex_match(n[3], std::regex("  \t\t\t[0-3][0-9] [A-Z][a-z]+ [0-9]{4}   [0-2][0-9]:[0-5][0-9]:[0-6][0-9]"))) << n[3];
    n[3] = l[3];
    EXPECT_EQ(n, l);
}

TEST_F(SysInfoTest, AnUnansweredVersionQueryReadsAsTheDialogShowsIt)
{
    // The device now leaves the version query unanswered, and tellan is expected to go on with
    // 100, that is 1.0, and not fail. m_connector has to follow, or dialogReport() would still
    // expect 1.2.
    setConnectorVersion(std::nullopt);
    m_connector = 100;
    const Outcome j = tellan({"info", "--json", "-p", port()});
    ASSERT_EQ(j.code, 0) << j.err;
    const auto doc = parseJson(j.out);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["versions"]["connector_board"]["hundredths"].integer, 100);
    EXPECT_EQ((*doc)["versions"]["connector_board"]["text"].text, "1.0");

    // This date has a T between day and time where the other tests use a space; both forms must be
    // accepted.
    const Outcome r = tellan({"report", "-p", port(), "--date", "2024-12-31T23:59:59"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, dialogReport(tsi::FixedClock({2024, 12, 31, 23, 59, 59})));
    EXPECT_TRUE(contains(r.out, "Connector Board Version: \t\t1.0\r\n"));
}

TEST_F(SysInfoTest, WithoutReportIniTheLabelsAreEmptyAndTheUserIsTold)
{
    fs::remove(dir() / "Report.ini");
    const Outcome r = tellan({"report", "-p", port(), "--date", "2024-05-02 09:30:07"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Report.ini does not exist; the report's labels are empty") ||
                contains(r.err, "Report.ini: does not exist; the report's labels are empty")) << r.err;
    // dialogReport() finds no Report.ini either, so both sides have empty labels. The checks below
    // on the text itself show that the lines are still written.
    EXPECT_EQ(r.out, dialogReport(tsi::FixedClock({2024, 5, 2, 9, 30, 7})));
    const auto l = crlfLines(r.out);
    ASSERT_EQ(l.size(), 5u + tsi::kReportLabelledLines);
    EXPECT_EQ(l[5], " \t\t\t\t65535") << "an empty label, the line still written";
}

TEST_F(SysInfoTest, AReportIniThatIsNoRegularFileIsSaidAndItsLabelsAreEmpty)
{
    fs::remove(dir() / "Report.ini");
    // A directory under that name exists but cannot be read as a file, a different failure from a
    // missing one with the same outcome: a message, exit code 0 and empty labels.
    fs::create_directory(dir() / "Report.ini");
    const Outcome r = tellan({"report", "-p", port(), "--date", "2024-05-02 09:30:07"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "Report.ini")) << r.err;
    EXPECT_TRUE(contains(r.err, "the report's labels are empty")) << r.err;
    EXPECT_EQ(crlfLines(r.out)[5], " \t\t\t\t65535");
}

TEST_F(SysInfoTest, ReportFileIsReplacedWhole)
{
    const std::string file = (dir() / "TSI_Report.txt").string();
    // Were the new report written over the old content without cutting it off, the remaining x's
    // would follow it and the comparison below would fail.
    write("TSI_Report.txt", std::string(20000, 'x'));   // longer than any report
    const tsi::LocalTime at{2025, 1, 15, 8, 0, 0};
    const Outcome r = tellan({"report", "-p", port(), "--date", "2025-01-15 08:00:00", "-o", file});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(read("TSI_Report.txt"), dialogReport(tsi::FixedClock(at)));
    for (const auto& e : fs::directory_iterator(dir()))
        EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << "left behind: " << e.path();

    // "-" is standard output.
    const Outcome dash = tellan({"report", "-p", port(), "--date", "2025-01-15 08:00:00", "-o", "-"});
    EXPECT_EQ(dash.code, 0) << dash.err;
    EXPECT_EQ(dash.out, read("TSI_Report.txt"));
}

TEST_F(SysInfoTest, AReportThatCannotBeWrittenLeavesTheFileAsItWas)
{
    // A directory that does not exist is bad input, found before the device is asked.
    const Outcome notDir = tellan({"report", "-p", port(), "-o", (dir() / "Report.ini" / "r.txt").string()});
    // Report.ini is a regular file, so a path below it fails with "Not a directory". Exit code 2
    // and a command count of 0 show that this is noticed before any traffic.
    EXPECT_EQ(notDir.code, 2);
    EXPECT_TRUE(contains(notDir.err, "cannot write")) << notDir.err;
    EXPECT_TRUE(contains(notDir.err, "Not a directory")) << notDir.err;
    EXPECT_EQ(commandCount(), 0u);

    // A file that cannot be replaced is found when writing, after the read.
    fs::create_directory(dir() / "adir");
    // The parent directory is fine here, so the early check passes and the failure comes only with
    // the write, hence exit code 1 instead of 2.
    const Outcome isDir = tellan({"report", "-p", port(), "-o", (dir() / "adir").string()});
    EXPECT_EQ(isDir.code, 1);
    EXPECT_TRUE(contains(isDir.err, "could not be written")) << isDir.err;
    EXPECT_TRUE(fs::is_directory(dir() / "adir"));
    EXPECT_TRUE(fs::is_empty(dir() / "adir"));

    // An existing report in a directory this user may not write: as root, run as "nobody".
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to run as nobody";
    fs::create_directory(dir() / "locked");
    ::chmod((dir() / "locked").c_str(), 0755);
    // The file is made writable for everyone while its directory is not. Writing into the file in
    // place would therefore succeed as nobody; the expected "Permission denied" shows that the
    // report goes through the directory, as a replacement does.
    write("locked/TSI_Report.txt", "the report of last year\r\n");
    ::chmod((dir() / "locked" / "TSI_Report.txt").c_str(), 0666);
    // nobody reaches the program directory and the terminal for the length of the run.
    struct stat dirSt{}, ttySt{};
    // Both modes are saved before they are widened, and both are put back after the run. The mask
    // 07777 keeps the permission bits and drops the file type that st_mode also holds.
    ASSERT_EQ(::stat(dir().c_str(), &dirSt), 0);
    ASSERT_EQ(::stat(slavePath().c_str(), &ttySt), 0);
    ::chmod(dir().c_str(), 0755);
    ::chmod(slavePath().c_str(), 0666);
    // setpriv starts tellan with user and group 65534. The supplementary groups are cleared as
    // well, since root's groups could otherwise still grant access.
    Child c({"report", "-p", slavePath(), "-o", (dir() / "locked" / "TSI_Report.txt").string()}, dir(),
            {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    // Waits for the child before the modes are restored; restoring them earlier could take the
    // directory or the terminal away from it in mid-run.
    const Outcome r = c.finish();
    ::chmod(dir().c_str(), dirSt.st_mode & 07777);
    ::chmod(slavePath().c_str(), ttySt.st_mode & 07777);
    // 126 and 127 are the customary codes for a command that could not be started. The skip stands
    // after the chmod calls, so the modes are restored on this path too.
    if (contains(r.err, "setpriv:") || r.code == 126 || r.code == 127) GTEST_SKIP() << "cannot run as nobody here: " << r.err;
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(contains(r.err, "could not be written to " + (dir() / "locked" / "TSI_Report.txt").string())) << r.err;
    EXPECT_TRUE(contains(r.err, "Permission denied")) << r.err;
    EXPECT_EQ(read("locked/TSI_Report.txt"), "the report of last year\r\n");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir() / "locked")) ++files;
    EXPECT_EQ(files, 1u) << "nothing left behind";
    EXPECT_TRUE(received("Query 8201")) << "the records were read before the write failed";
}

TEST_F(SysInfoTest, SilentDeviceMissingPortAndBadDate)
{
    write("old.txt", "kept");
    const std::string missing = (dir() / "missing").string();
    // Maps COM4 to a path that does not exist, so that the COM4 cases below fail on opening the
    // port and not on its name.
    setEnv("TELLAN_PORT_COM4", (dir() / "gone").string());
    const struct
    {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"info", "-p", missing}, 3, "missing: No such file or directory; is the device connected?"},
        {{"report", "-p", missing, "-o", (dir() / "old.txt").string()}, 3, "No such file or directory"},
        {{"info", "--json", "-p", "COM4"}, 3, "link: cannot open COM4"},
        {{"report", "-p", "COM4"}, 3, "port COM4 could not be opened"},
        {{"report", "-p", port(), "--date", "2024-02-30 10:00:00"}, 2, "'2024-02-30 10:00:00' is not a local date and time"},
        {{"report", "-p", port(), "--date", "yesterday"}, 2, "--date"},
        {{"info", "-p", port(), "--output", "x"}, 2, "--output"},
    };
    // Exit code 3 stands for a port that cannot be opened, 2 for bad arguments. 30 February is
    // refused although 2024 is a leap year, as that month ends on the 29th.
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        const Outcome r = tellan(c.args);
        EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << shown << "\nstderr: " << r.err;
        EXPECT_TRUE(r.out.empty()) << shown << "\nstdout: " << r.out;
    }
    // Has to be checked before silence(): the runs after it do open the port and send queries.
    EXPECT_EQ(commandCount(), 0u);

    silence();
    // The first list names its type because the element type cannot be deduced from nested braces
    // alone. The port opens here but nothing answers, so the exit code is 1 and not 3.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"info", "-p", port()}, {"report", "-p", port(), "-o", (dir() / "old.txt").string()}}) {
        const Outcome r = tellan(args);
        EXPECT_EQ(r.code, 1) << args[0] << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "did not answer")) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_EQ(read("old.txt"), "kept") << "a device that did not answer leaves the file alone";
}

} // namespace
} // namespace tellan::test
