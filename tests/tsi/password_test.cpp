// The service password: the default and a stored hash, the check off the calling thread, the
// growing lockout, Test --set-service-password, and the default's clear text in no shipped file.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ini.h"
#include "tsi/init.h"
#include "tsi/password.h"
#include "tsi_fixture.h"

using namespace tellan;
using namespace tellan::test;
using tsi::CPasswordCheck;
using tsi::CTsiSession;
using tsi::PasswordLockout;
using tsi::ServicePassword;
using Ms = std::chrono::milliseconds;
using Result = CPasswordCheck::Result;

namespace {

// Tests may type it; the programs may not hold it.
const std::wstring kDefault = L"amber-cricket";

// A clock that moves only when told.
struct FakeClock
{
    std::chrono::steady_clock::time_point t{std::chrono::hours(1)};
    tsi::SteadyNow now()
    {
        return [this] { return t; };
    }
};

std::string readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using Password = TsiFixture;

} // namespace

TEST_F(Password, TheDefaultHoldsWithoutASettingAndIsComparedExactly)
{
    const ServicePassword pw = ServicePassword::Load();
    EXPECT_EQ(pw.GetSource(), ServicePassword::Source::Default);
    EXPECT_TRUE(pw.Verify(kDefault));
    for (const wchar_t* wrong : {L"Amber-cricket", L"amber-crickeT", L"amber-cricket ", L"amber", L""})
        EXPECT_FALSE(pw.Verify(wrong)) << std::filesystem::path(wrong).string();
}

TEST_F(Password, OneCapitalLetterIsRefusedWithTheMessageAndTheDelayStarts)
{
    FakeClock clock;
    CPasswordCheck check(ServicePassword::Load(), clock.now());
    EXPECT_TRUE(check.OkEnabled());
    EXPECT_EQ(check.Check(L"Amber-cricket"), Result::Refused);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, L"Password is not correct");
    EXPECT_EQ(shown()[0].type, UINT(MB_OK));
    EXPECT_FALSE(check.OkEnabled());
    EXPECT_EQ(check.LockedFor(), Ms(1000));
    EXPECT_FALSE(check.Submit(kDefault));   // OK is disabled: nothing is checked

    clock.t += Ms(1000);
    EXPECT_TRUE(check.OkEnabled());
    EXPECT_EQ(check.Check(kDefault), Result::Accepted);
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(Password, AStoredHashReplacesTheDefault)
{
    const std::optional<std::string> hash = tsi::HashServicePassword(L"Gl\u00fcck-42");
    ASSERT_TRUE(hash);
    EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u);
    CIni(tsi::ServicePasswordFile()).WriteProfileStringW(L"Settings", L"ServicePasswordHash",
                                                         std::wstring(hash->begin(), hash->end()).c_str());
    EXPECT_EQ(tsi::ServicePasswordFile(), (m_dir.path() / "Test.ini").wstring());

    const ServicePassword pw = ServicePassword::Load();
    EXPECT_EQ(pw.GetSource(), ServicePassword::Source::Stored);
    EXPECT_TRUE(pw.Verify(L"Gl\u00fcck-42"));
    EXPECT_FALSE(pw.Verify(kDefault));
}

TEST_F(Password, ADamagedSettingRefusesEverythingAndSaysSo)
{
    // A clear-text value where the hash belongs never counts, and the default does not come back.
    CIni(tsi::ServicePasswordFile()).WriteProfileStringW(L"Settings", L"ServicePasswordHash", kDefault.c_str());
    const ServicePassword pw = ServicePassword::Load();
    EXPECT_EQ(pw.GetSource(), ServicePassword::Source::Damaged);
    EXPECT_FALSE(pw.Verify(kDefault));
    EXPECT_FALSE(pw.VerifyAsync(kDefault).get());

    CPasswordCheck check(pw);
    EXPECT_EQ(check.Check(kDefault), Result::Refused);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, tsi::kTextPasswordSettingDamaged);
}

// Test.ini is there but cannot be read: the password it may hold is not replaced by the default.
TEST_F(Password, AnUnreadableSettingsFileIsDamagedNotTheDefault)
{
    const std::optional<std::string> hash = tsi::HashServicePassword(L"own");
    ASSERT_TRUE(hash);
    const std::string line = "[Settings]\nServicePasswordHash=" + *hash + "\n";
    const struct
    {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"larger than a profile file may be",
         [&](const auto& p) { m_dir.write(p.filename().string(), line + std::string(5 << 20, ';')); }},
        {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file(tsi::ServicePasswordFile());
        std::filesystem::remove_all(file);
        c.make(file);
        const ServicePassword pw = ServicePassword::Load();
        EXPECT_EQ(pw.GetSource(), ServicePassword::Source::Damaged);
        EXPECT_FALSE(pw.Verify(kDefault));
    }
    std::filesystem::remove_all(tsi::ServicePasswordFile());
    EXPECT_EQ(ServicePassword::Load().GetSource(), ServicePassword::Source::Default);   // no file at all
}

// A hash whose cost parameters are far above what the program writes is damaged: checking it
// would take minutes (or gigabytes) and hold the dialog's Cancel as long.  Hashes of the
// program's own limits, and up to the moderate ones, still count.
TEST_F(Password, AHashThatAsksTooMuchOfEachCheckIsDamaged)
{
    const std::optional<std::string> own = tsi::HashServicePassword(L"costly");
    ASSERT_TRUE(own);
    const std::string params = "m=65536,t=2,p=1";
    ASSERT_NE(own->find(params), std::string::npos) << *own;
    const struct
    {
        const char* params;
        ServicePassword::Source source;
    } cases[] = {
        {"m=65536,t=2,p=1", ServicePassword::Source::Stored},
        {"m=262144,t=3,p=1", ServicePassword::Source::Stored},      // moderate
        {"m=65536,t=20000,p=1", ServicePassword::Source::Damaged},  // minutes per check
        {"m=4194304,t=2,p=1", ServicePassword::Source::Damaged},    // 4 GiB per check
        {"m=65536,t=2,p=8", ServicePassword::Source::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        std::string hash = *own;
        hash.replace(hash.find(params), params.size(), c.params);
        CIni(tsi::ServicePasswordFile())
            .WriteProfileStringW(L"Settings", L"ServicePasswordHash", std::wstring(hash.begin(), hash.end()).c_str());
        ASSERT_EQ(ServicePassword::Load().GetSource(), c.source);   // stops before a check of minutes
    }
    // Refused with the damaged setting's message, without running the check it asks for.
    m_messages.clear();
    CPasswordCheck check(ServicePassword::Load());
    EXPECT_EQ(check.Check(L"costly"), Result::Refused);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, tsi::kTextPasswordSettingDamaged);
}

TEST(PasswordLockoutTest, TheDelayDoublesFromOneSecondUpToThirty)
{
    FakeClock clock;
    PasswordLockout lockout(clock.now());
    EXPECT_FALSE(lockout.Locked());
    EXPECT_EQ(lockout.Remaining(), Ms(0));
    for (int expected : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
        lockout.Failed();
        EXPECT_EQ(lockout.LastDelay(), Ms(expected));
        EXPECT_EQ(lockout.Remaining(), Ms(expected));
        clock.t += Ms(expected - 1);
        EXPECT_TRUE(lockout.Locked()) << expected;
        EXPECT_EQ(lockout.Remaining(), Ms(1));
        clock.t += Ms(1);
        EXPECT_FALSE(lockout.Locked()) << expected;
    }
    // A failure while still locked starts the next delay from now.
    lockout.Failed();
    clock.t += Ms(10000);
    lockout.Failed();
    EXPECT_EQ(lockout.Remaining(), Ms(30000));
}

TEST_F(Password, TheCheckRunsOffTheCallingThreadAndTellsWhenDone)
{
    CPasswordCheck check(ServicePassword::Default());
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread::id checkingThread;
    ASSERT_TRUE(check.Submit(kDefault, [&] {
        std::lock_guard lock(m);
        done = true;
        checkingThread = std::this_thread::get_id();
        cv.notify_one();
    }));
    EXPECT_TRUE(check.Checking());
    EXPECT_FALSE(check.OkEnabled());            // no second OK while the first is checked
    EXPECT_FALSE(check.Submit(L"again"));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
    }
    EXPECT_NE(checkingThread, std::this_thread::get_id());
    EXPECT_EQ(check.Collect(), Result::Accepted);   // ready when done() was called: no wait
    EXPECT_FALSE(check.Checking());
    EXPECT_EQ(check.Collect(), Result::Pending);
}

TEST_F(Password, TheDialogMayGoWhileItsCheckRuns)
{
    std::atomic<bool> called{false};
    {
        CPasswordCheck check(ServicePassword::Default());
        ASSERT_TRUE(check.Submit(L"wrong", [&] { called = true; }));
    }   // Cancel: destroyed with the check running; nothing is shown
    EXPECT_TRUE(called);
    EXPECT_TRUE(shown().empty());
    std::future<bool> f;
    {
        const ServicePassword pw = ServicePassword::Default();
        f = pw.VerifyAsync(kDefault);
    }
    EXPECT_TRUE(f.get());
}

TEST_F(Password, TheInitializationButtonRunsBehindThePassword)
{
    CTsiSession s(3);   // not opened: the refusals below never reach the sending
    m_messages.QueueAnswer(IDYES);   // initialize records that were never read
    int attempts = 0;
    bool initializationShown = false;
    FakeClock clock;
    CPasswordCheck check(ServicePassword::Load(), clock.now());
    // The password dialog: a wrong entry keeps it open, then the technician cancels.
    const auto outcome = tsi::OnInitialization(
        s, {[&] {
                ++attempts;
                return check.Check(L"amber-Cricket") == Result::Accepted;
            },
            [&](tsi::SystemInfo&, tsi::MachineInfo&) { return initializationShown = true; }});
    EXPECT_EQ(outcome, tsi::InitOutcome::Cancelled);
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(initializationShown);
}

// --set-service-password with standard input not a terminal.
class SetPassword : public TsiFixture
{
protected:
    // Runs the command with `input` on a pipe; returns its exit status, out and err.
    int run(const std::string& input, std::string* out = nullptr, std::string* err = nullptr)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), ssize_t(input.size()));
        ::close(fds[1]);
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        const int rc = tsi::SetServicePasswordCommand(fds[0], o, e);
        ::close(fds[0]);
        if (out) *out = slurp(o);
        if (err) *err = slurp(e);
        std::fclose(o);
        std::fclose(e);
        return rc;
    }
    static std::string slurp(std::FILE* f)
    {
        std::fflush(f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(char(c));
        return s;
    }
    std::string ini() const { return readAll(path("Test.ini")); }
};

TEST_F(SetPassword, StoresOnlyTheHashAndTheNewPasswordHolds)
{
    std::string out, err;
    ASSERT_EQ(run("brand-new pass\n", &out, &err), 0) << err;
    EXPECT_NE(out.find("Test.ini"), std::string::npos);
    EXPECT_EQ(err, "");
    const std::string file = ini();
    EXPECT_NE(file.find("[Settings]"), std::string::npos);
    EXPECT_NE(file.find("ServicePasswordHash=$argon2id$"), std::string::npos);
    EXPECT_EQ(file.find("brand-new"), std::string::npos);

    const ServicePassword pw = ServicePassword::Load();
    EXPECT_EQ(pw.GetSource(), ServicePassword::Source::Stored);
    EXPECT_TRUE(pw.Verify(L"brand-new pass"));
    EXPECT_FALSE(pw.Verify(kDefault));

    // CR LF and a missing last line end are both one line; the other settings stay.
    CIni(tsi::ServicePasswordFile()).WriteProfileInt(L"Settings", L"ComPort", 3);
    ASSERT_EQ(run("second\r\n"), 0);
    EXPECT_TRUE(ServicePassword::Load().Verify(L"second"));
    ASSERT_EQ(run("third"), 0);
    EXPECT_TRUE(ServicePassword::Load().Verify(L"third"));
    EXPECT_EQ(CIni(tsi::ServicePasswordFile()).GetProfileIntW(L"Settings", L"ComPort", 0), 3);
}

struct BadInput
{
    const char* name;
    std::string input;
    const char* reason;
};
void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

class SetPasswordRefused : public SetPassword, public ::testing::WithParamInterface<BadInput>
{
};

TEST_P(SetPasswordRefused, ChangesNothing)
{
    ASSERT_EQ(run("kept\n"), 0);
    const std::string before = ini();
    std::string out, err;
    EXPECT_EQ(run(GetParam().input, &out, &err), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, std::string("Test: the service password was not changed: ") + GetParam().reason + ".\n");
    EXPECT_EQ(ini(), before);
    EXPECT_TRUE(ServicePassword::Load().Verify(L"kept"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, SetPasswordRefused,
                         ::testing::Values(BadInput{"EmptyLine", "\n", "it is empty"},
                                           BadInput{"NoInput", "", "it is empty"},
                                           BadInput{"NotUtf8", "caf\xe9\n", "it is not UTF-8 text"},
                                           BadInput{"TooLong", std::string(1025, 'x') + "\n",
                                                    "it is longer than 1024 bytes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetPassword, AFileThatCannotBeWrittenIsReported)
{
    std::filesystem::create_directory(path("Test.ini"));   // a directory where the file belongs
    std::string err;
    EXPECT_EQ(run("new\n", nullptr, &err), 1);
    EXPECT_NE(err.find("Test: the service password was not changed: "), std::string::npos) << err;
    EXPECT_NE(err.find("Test.ini could not be written"), std::string::npos) << err;
}

// On a terminal: twice, without echo, and the terminal as it was afterwards.
class SetPasswordTerminal : public TsiFixture
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(::pipe(m_err), 0);
    }
    void TearDown() override
    {
        ::close(m_master);
        ::close(m_slave);
        ::close(m_err[0]);
    }

    // Answers each prompt with the next line once it has been asked (echo is off by then).
    int run(const std::vector<std::string>& lines, std::string* err)
    {
        std::FILE* e = ::fdopen(m_err[1], "w");
        std::FILE* o = std::tmpfile();
        int rc = -1;
        std::thread command([&] {
            rc = tsi::SetServicePasswordCommand(m_slave, o, e);
            std::fclose(e);
        });
        std::string seen;
        std::size_t answered = 0;
        char buf[256];
        for (ssize_t n; (n = ::read(m_err[0], buf, sizeof buf)) > 0;) {
            seen.append(buf, std::size_t(n));
            std::size_t asked = 0;
            for (std::size_t p = 0; (p = seen.find("password: ", p)) != std::string::npos; p += 10) ++asked;
            for (; answered < asked && answered < lines.size(); ++answered) {
                EXPECT_FALSE(echoOn()) << "prompt " << asked;
                const std::string l = lines[answered] + "\n";
                EXPECT_EQ(::write(m_master, l.data(), l.size()), ssize_t(l.size()));
            }
        }
        command.join();
        std::fclose(o);
        *err = seen;
        return rc;
    }
    bool echoOn() const
    {
        termios t{};
        ::tcgetattr(m_slave, &t);
        return (t.c_lflag & ECHO) != 0;
    }

    int m_master = -1, m_slave = -1;
    int m_err[2] = {-1, -1};
};

TEST_F(SetPasswordTerminal, AsksTwiceWithoutEchoAndRestoresTheTerminal)
{
    ASSERT_TRUE(echoOn());
    std::string err;
    EXPECT_EQ(run({"typed twice", "typed twice"}, &err), 0) << err;
    EXPECT_EQ(err, "New service password: \nRepeat the new service password: \n");
    EXPECT_TRUE(echoOn());
    EXPECT_TRUE(ServicePassword::Load().Verify(L"typed twice"));
}

TEST_F(SetPasswordTerminal, AMismatchIsRefused)
{
    std::string err;
    EXPECT_EQ(run({"first", "First"}, &err), 1);
    EXPECT_NE(err.find("Test: the service password was not changed: the two entries differ.\n"), std::string::npos)
        << err;
    EXPECT_TRUE(echoOn());
    EXPECT_EQ(ServicePassword::Load().GetSource(), ServicePassword::Source::Default);
}

TEST_F(SetPasswordTerminal, AnEmptyFirstEntryIsRefusedAtOnce)
{
    std::string err;
    EXPECT_EQ(run({""}, &err), 1);
    EXPECT_EQ(err, "New service password: \nTest: the service password was not changed: it is empty.\n");
    EXPECT_EQ(ServicePassword::Load().GetSource(), ServicePassword::Source::Default);
}

// The default's clear text is in no program, library or resource that ships, in any of the
// encodings a string of ours could have (8-bit, UTF-16 and wchar_t's UTF-32).
std::vector<std::string> encodings(const std::wstring& text)
{
    std::string ascii, utf16, utf32;
    for (wchar_t c : text) {
        ascii.push_back(char(c));
        utf16 += std::string{char(c), '\0'};
        utf32 += std::string{char(c), '\0', '\0', '\0'};
    }
    return {ascii, utf16, utf32};
}

bool holds(const std::filesystem::path& file, const std::vector<std::string>& needles)
{
    const std::string bytes = readAll(file);
    return std::any_of(needles.begin(), needles.end(),
                       [&](const std::string& n) { return bytes.find(n) != std::string::npos; });
}

TEST(DefaultPassword, ItsClearTextIsInNoShippedFile)
{
    const auto needles = encodings(kDefault);
    // The scan finds it where it is: in this test program.
    ASSERT_TRUE(holds("/proc/self/exe", needles));

    std::vector<std::filesystem::path> files = {TELLAN_TSI_CORE_FILE, TELLAN_TSI_PASSWORD_FILE};
    for (const std::filesystem::path& dir : {std::filesystem::path(TELLAN_BIN_DIR), kResources})
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            // Test and benchmark programs do not ship (and tests may type the password).
            if (!e.is_regular_file() || name.rfind("test_", 0) == 0 || name.rfind("bench_", 0) == 0) continue;
            files.push_back(e.path());
        }
    std::size_t programs = 0;
    for (const auto& f : files) {
        EXPECT_FALSE(holds(f, needles)) << f;
        programs += ::access(f.c_str(), X_OK) == 0;
    }
    EXPECT_GT(programs, 0u);   // the bin directory was there to scan
}
