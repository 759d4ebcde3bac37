// The service password that guards device initialization.
//
// It is a setting of the device manager kept only as an Argon2id hash string (libsodium's
// crypto_pwhash_str, interactive limits): key "ServicePasswordHash" of section "Settings" in
// Test.ini, the program's default profile file.  Without that key the default password holds,
// through a hash of it built into the program; its clear text is nowhere in the program or its
// files.  `Test --set-service-password` stores a new one (SetServicePasswordCommand).
//
// The password dialog runs on CPasswordCheck:
//     tsi::CPasswordCheck check;                        // loads the setting
//     OK enabled while check.OkEnabled(); after a refusal re-enable it after check.LockedFor()
//     OK:    check.Submit(text, [hwnd] { PostMessage(hwnd, WM_CHECKED, 0, 0); });
//     WM_CHECKED: switch (check.Collect()) { Accepted: EndDialog(IDOK); Refused: keep the text ... }
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tellan::tsi {

inline constexpr const wchar_t* kServicePasswordKey = L"ServicePasswordHash";
inline constexpr const wchar_t* kTextPasswordWrong = L"Password is not correct";
inline constexpr const wchar_t* kTextPasswordSettingDamaged =
    L"The service password setting is damaged.\nSet it again with: Test --set-service-password";
// The option of the device manager that runs SetServicePasswordCommand, and its --help text.
inline constexpr const char* kSetPasswordOption = "--set-service-password";
inline constexpr const char* kSetPasswordHelp =
    "Set the service password that guards device initialization, then exit: it is read twice "
    "without echo from a terminal, or once from standard input otherwise, and stored as a hash";

// The profile file that holds the setting (Test.ini in the program directory) and its section.
std::wstring ServicePasswordFile();
const wchar_t* ServicePasswordSection();

// The Argon2id hash string of password (UTF-8 bytes of the text), interactive limits; nothing
// when libsodium cannot hash (out of memory).
std::optional<std::string> HashServicePassword(std::wstring_view password);

class ServicePassword
{
public:
    enum class Source
    {
        Default, // no setting: the built-in hash of the default
        Stored,  // the setting's hash
        Damaged, // a setting that is no Argon2id hash string: every entry is refused
    };

    // The setting of ServicePasswordFile().  A damaged setting, or a file that is there but
    // cannot be read, does not fall back to the default.
    static ServicePassword Load();
    static ServicePassword Default();
    static ServicePassword FromHash(std::string hash);

    Source GetSource() const { return m_source; }
    const std::string& Hash() const { return m_hash; }

    // Exact, case-sensitive, through libsodium's constant-time verify.  Takes about a tenth of a
    // second and 64 MiB: run it off the user-interface thread (VerifyAsync, CPasswordCheck).
    bool Verify(std::wstring_view typed) const;
    // The same on a thread of its own; the result is the future's.  The future keeps nothing of
    // this object, so this may be destroyed first.
    std::future<bool> VerifyAsync(std::wstring typed) const;

private:
    ServicePassword(Source source, std::string hash) : m_source(source), m_hash(std::move(hash)) {}

    Source m_source;
    std::string m_hash;
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// After each wrong entry, OK stays disabled for a delay that doubles from 1 s up to 30 s, for as
// long as the password dialog lives (one object per dialog).
class PasswordLockout
{
public:
    static constexpr std::chrono::milliseconds kFirstDelay{1000};
    static constexpr std::chrono::milliseconds kLongestDelay{30000};

    explicit PasswordLockout(SteadyNow now = {}); // empty: the steady clock

    void Failed();                          // a wrong entry: locked for the next delay
    bool Locked() const { return Remaining().count() > 0; }
    std::chrono::milliseconds Remaining() const;
    std::chrono::milliseconds LastDelay() const { return m_delay; } // 0 before the first failure

private:
    SteadyNow m_now;
    std::chrono::milliseconds m_delay{0};
    std::chrono::steady_clock::time_point m_until{};
};

// The password dialog's OK, without the dialog: the check runs off the calling thread, the
// result is collected on the user-interface thread, and a wrong entry shows "Password is not
// correct" and starts the lockout.  Cancel needs nothing from it; destroying it waits for a
// check still running (at most its fraction of a second).  One thread uses it.
class CPasswordCheck
{
public:
    enum class Result
    {
        Pending,  // no check, or still running
        Accepted, // close the dialog with OK
        Refused,  // the message has been shown; keep the dialog open with the text as typed
    };

    explicit CPasswordCheck(ServicePassword password = ServicePassword::Load(), SteadyNow now = {});
    ~CPasswordCheck();
    CPasswordCheck(const CPasswordCheck&) = delete;
    CPasswordCheck& operator=(const CPasswordCheck&) = delete;

    // OK may be pressed: no check running and no lockout.
    bool OkEnabled() const { return !Checking() && !m_lockout.Locked(); }
    // How long OK stays disabled by the lockout (0 when it is not locked).
    std::chrono::milliseconds LockedFor() const { return m_lockout.Remaining(); }
    bool Checking() const { return m_pending.valid(); }
    const PasswordLockout& Lockout() const { return m_lockout; }

    // OK pressed: starts checking typed.  done (may be empty) is called on the checking thread
    // when the result is ready, e.g. to post a message to the dialog; it must not wait for the
    // user-interface thread.  False when OK is disabled.
    bool Submit(std::wstring typed, std::function<void()> done = {});
    // On the user-interface thread: the finished check's result, waiting at most `wait`.
    Result Collect(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // Submit and wait for the result (for callers that show a busy cursor instead).
    Result Check(std::wstring typed);

private:
    ServicePassword m_password;
    PasswordLockout m_lockout;
    std::future<bool> m_pending;
    std::thread m_worker;
};

// `Test --set-service-password`: reads the new password twice without echo when `in` is a
// terminal (prompts on it), or once, a line, when it is not; refuses an empty one, a mismatch or
// text that is not UTF-8, and writes the hash to ServicePasswordFile() atomically.  Messages go
// to `err`, the confirmation to `out`.  Returns the exit status: 0 stored, 1 not.
int SetServicePasswordCommand(int in = 0, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace tellan::tsi
