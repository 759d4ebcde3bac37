#include "tsi/password.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/ini.h"
#include "platform/msgservice.h"
#include "platform/multires.h"
#include "test_strings.h"
#include "utf8.h"

namespace tellan::tsi {

namespace {

// crypto_pwhash_str of the default password with the interactive limits (the tests verify it).
// Only its hash is kept, so that the password cannot be read out of the program.
constexpr const char* kDefaultHash =
    "$argon2id$v=19$m=65536,t=2,p=1$QGgcjVdr5vaEvo/1CwdbtA$grQtAGS/J7e8jukJlUIHN13XEcWDldbIhJVk1bumdJA";
constexpr UINT kIdsSettings = 102; // "Settings" in Test's string table

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// What one check of the hash costs: this program writes the interactive limits.  A hash that
// asks for much more (edited by hand or planted) would keep every check, and the dialog's
// Cancel that waits for it, busy for minutes, or ask for gigabytes; it counts as damaged.
bool affordable(const std::string& hash)
{
    unsigned long memoryKiB = 0, passes = 0, lanes = 0;
    const char* params = hash.c_str() + std::strlen(crypto_pwhash_argon2id_STRPREFIX);
    if (std::sscanf(params, "v=%*u$m=%lu,t=%lu,p=%lu$", &memoryKiB, &passes, &lanes) != 3) return false;
    return lanes == 1 && passes >= 1 && passes <= crypto_pwhash_OPSLIMIT_MODERATE &&
           memoryKiB <= crypto_pwhash_MEMLIMIT_MODERATE / 1024;
}

bool isArgon2idHash(const std::string& hash)
{
    // needs_rehash parses the string: -1 means it is no hash string at all.
    return hash.size() < crypto_pwhash_STRBYTES && hash.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) == 0 &&
           sodiumReady() &&
           crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1 &&
           affordable(hash);
}

bool verifyHash(const std::string& hash, std::wstring_view typed)
{
    if (!isArgon2idHash(hash)) return false;
    std::string bytes = detail::ToUtf8(typed);
    const bool ok = crypto_pwhash_str_verify(hash.c_str(), bytes.data(), bytes.size()) == 0;
    sodium_memzero(bytes.data(), bytes.size());
    return ok;
}

void wipe(std::wstring& s)
{
    sodium_memzero(s.data(), s.size() * sizeof(wchar_t));
    s.clear();
}

} // namespace

std::wstring ServicePasswordFile()
{
    CMultiResHelper res(RES_MODULE, testResModule());
    return CIni::DefaultProfilePath();
}

const wchar_t* ServicePasswordSection()
{
    const wchar_t* s = FindResString(testResModule(), kIdsSettings);
    return s ? s : L"Settings";
}

std::optional<std::string> HashServicePassword(std::wstring_view password)
{
    if (!sodiumReady()) return std::nullopt;
    std::string bytes = detail::ToUtf8(password);
    char out[crypto_pwhash_STRBYTES];
    const int r = crypto_pwhash_str(out, bytes.data(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                    crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(bytes.data(), bytes.size());
    if (r != 0) return std::nullopt;
    return std::string(out);
}

ServicePassword ServicePassword::Load()
{
    const std::wstring file = ServicePasswordFile();
    // A settings file that is there but cannot be read (too large, not a regular file, no read
    // permission) may hold the user's own password: the default does not take its place.
    if (const int err = CIni::FileError(file); err != 0 && err != ENOENT) return {Source::Damaged, {}};
    CIni ini(file);
    const CString stored = ini.GetProfileStringW(ServicePasswordSection(), kServicePasswordKey, L"");
    if (stored.empty()) return Default();
    return FromHash(detail::ToUtf8(stored));
}

ServicePassword ServicePassword::Default()
{
    return {Source::Default, kDefaultHash};
}

ServicePassword ServicePassword::FromHash(std::string hash)
{
    const bool valid = isArgon2idHash(hash);
    return {valid ? Source::Stored : Source::Damaged, std::move(hash)};
}

bool ServicePassword::Verify(std::wstring_view typed) const
{
    return m_source != Source::Damaged && verifyHash(m_hash, typed);
}

std::future<bool> ServicePassword::VerifyAsync(std::wstring typed) const
{
    const bool usable = m_source != Source::Damaged;
    return std::async(std::launch::async, [usable, hash = m_hash, typed = std::move(typed)]() mutable {
        const bool ok = usable && verifyHash(hash, typed);
        wipe(typed);
        return ok;
    });
}

PasswordLockout::PasswordLockout(SteadyNow now)
    : m_now(now ? std::move(now) : SteadyNow([] { return std::chrono::steady_clock::now(); }))
{
}

void PasswordLockout::Failed()
{
    m_delay = m_delay.count() == 0 ? kFirstDelay : std::min(m_delay * 2, kLongestDelay);
    m_until = m_now() + m_delay;
}

std::chrono::milliseconds PasswordLockout::Remaining() const
{
    if (m_delay.count() == 0) return std::chrono::milliseconds(0);
    const auto left = m_until - m_now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::chrono::milliseconds(0);
    // Rounded up, so that a dialog re-enabling OK after Remaining() finds the lockout over.
    return std::chrono::ceil<std::chrono::milliseconds>(left);
}

CPasswordCheck::CPasswordCheck(ServicePassword password, SteadyNow now)
    : m_password(std::move(password)), m_lockout(std::move(now))
{
}

CPasswordCheck::~CPasswordCheck()
{
    if (m_worker.joinable()) m_worker.join();
}

bool CPasswordCheck::Submit(std::wstring typed, std::function<void()> done)
{
    if (!OkEnabled()) {
        wipe(typed);
        return false;
    }
    if (m_worker.joinable()) m_worker.join();
    std::promise<bool> promise;
    m_pending = promise.get_future();
    const bool usable = m_password.GetSource() != ServicePassword::Source::Damaged;
    // The thread works on copies; the value is set before done() is called, so that the message
    // done() posts finds the result ready.
    m_worker = std::thread([usable, hash = m_password.Hash(), typed = std::move(typed), done = std::move(done),
                            promise = std::move(promise)]() mutable {
        const bool ok = usable && verifyHash(hash, typed);
        wipe(typed);
        promise.set_value(ok);
        if (done) done();
    });
    return true;
}

CPasswordCheck::Result CPasswordCheck::Collect(std::chrono::milliseconds wait)
{
    if (!m_pending.valid() || m_pending.wait_for(wait) != std::future_status::ready) return Result::Pending;
    const bool ok = m_pending.get();
    if (m_worker.joinable()) m_worker.join();
    if (ok) return Result::Accepted;
    m_lockout.Failed();
    const bool damaged = m_password.GetSource() == ServicePassword::Source::Damaged;
    AfxMessageBox(damaged ? kTextPasswordSettingDamaged : kTextPasswordWrong, MB_OK);
    return Result::Refused;
}

CPasswordCheck::Result CPasswordCheck::Check(std::wstring typed)
{
    if (!Submit(std::move(typed))) return Result::Pending;
    Result r;
    while ((r = Collect(std::chrono::milliseconds(1000))) == Result::Pending) {
    }
    return r;
}

} // namespace tellan::tsi
