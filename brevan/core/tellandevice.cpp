// Device object: the port and the message layer, communication start, private files.
#include "brevan/tellandevice.h"

#include "library.h"
#include "link/device.h"
#include "link/dravo.h"
#include "platform/ini.h"
#include "platform/kernel.h"
#include "platform/msgservice.h"
#include "platform/stringpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

using brevan::LibraryResources;

namespace {

enum : UINT
{
    IDS_INFO = 112,           // "$INFO"
    IDS_FORCE_REBUILD = 113,  // "$FORCETOREBUILD"
    MSG_PORT_NOT_OPEN = 15025,
};

CHWDevice* hw(CDevice* port)
{
    // The device object only ever creates hardware ports.
    return static_cast<CHWDevice*>(port);
}

// Where the template's rebuild flag cannot be cleared (a template in a read-only place), the
// private copy remembers which template it was made from, so that the same template does not
// replace it, and every calibration stored since, again at each start.
constexpr const wchar_t* kInfoSection = L"$INFO";
constexpr const wchar_t* kRebuiltFrom = L"$REBUILTFROM";

// FNV-1a of the file's bytes as hexadecimal text; empty when it is no readable regular file.
CString templateFingerprint(const CString& path)
{
    const int fd = ::open(ToUtf8(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return L"";
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return L"";
    }
    std::uint64_t h = 14695981039346656037ull;
    unsigned char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 1099511628211ull;
    }
    ::close(fd);
    if (!ok) return L"";
    char text[32];
    std::snprintf(text, sizeof text, "%016llx:%lld", static_cast<unsigned long long>(h), static_cast<long long>(st.st_size));
    return FromUtf8(text);
}

// Clears the template's rebuild flag or, where that fails, marks the private copy as made from
// this template.
void settleRebuild(const CString& templ, const CString& priv, const CString& fingerprint)
{
    CIni tini(templ);
    if (tini.WriteProfileInt(IDS_INFO, IDS_FORCE_REBUILD, 0) || fingerprint.IsEmpty()) return;
    CIni pini(priv);
    pini.WriteProfileStringW(kInfoSection, kRebuiltFrom, fingerprint.c_str());
}

} // namespace

CTellanDevice::CTellanDevice() : m_pDevice(nullptr), m_pDravo(nullptr), m_bUSB(false), m_hMainWnd(nullptr)
{
    MakePrivateFile(IDS_DEFAULT_CAL, IDS_PRIVATE_CAL);
}

CTellanDevice::~CTellanDevice()
{
    m_hMainWnd = nullptr;
}

HWND CTellanDevice::GetMainWnd() const
{
    return m_hMainWnd;
}

bool CTellanDevice::OpenCommunicationPort(HWND owner, int port)
{
    LibraryResources scope;
    if (!IsPortOpen()) {
        // The objects of a link that was lost go before new ones are made.
        if (m_pDevice) {
            hw(m_pDevice)->CloseDevice();
            delete m_pDravo;
            m_pDravo = nullptr;
            delete m_pDevice;
            m_pDevice = nullptr;
        }
        m_bUSB = port == PORT_USB;
        bool open = false;
        m_pDravo = new CDravo;
        if (m_bUSB) {
            auto* usb = new CDevUSB;
            m_pDevice = usb;
            m_pDravo->DeviceProgram(m_pDevice, 9600);
            open = static_cast<CUSBType*>(usb)->OpenDevice(1, 8192, 8192);
        } else {
            auto* serial = new CDevRS232;
            m_pDevice = serial;
            m_pDravo->DeviceProgram(m_pDevice, 9600);
            open = static_cast<CRS232Type*>(serial)->OpenDevice(port, 3, 8192, 8192);
        }
        if (!open) {
            delete m_pDravo;
            m_pDravo = nullptr;
            delete m_pDevice;
            m_pDevice = nullptr;
        }
        if (!IsPortOpen()) {
            CMultiResHelper language(RES_LANGUAGE);
            AfxMessageBox(MSG_PORT_NOT_OPEN, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
    }
    m_hMainWnd = owner;
    return true;
}

void CTellanDevice::ClosePort()
{
    LibraryResources scope;
    if (m_pDevice) {
        hw(m_pDevice)->CloseDevice();
        delete m_pDravo;
        m_pDravo = nullptr;
        delete m_pDevice;
        m_pDevice = nullptr;
    }
    m_hMainWnd = nullptr;
}

bool CTellanDevice::IsPortOpen() const
{
    return m_pDevice && hw(m_pDevice)->IsDeviceOpen();
}

bool CTellanDevice::BeginCommunication(const wchar_t* program)
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    if (m_pDravo->BeginCommunication(m_pDevice, program, m_hMainWnd, -1)) return true;
    m_pDravo->HardReset(m_pDevice);
    return false;
}

bool CTellanDevice::EndTest()
{
    LibraryResources scope;
    if (!IsPortOpen() || !m_pDravo) return false;
    return m_pDravo->TestEnd(m_pDevice);
}

int CTellanDevice::MakePrivateFile(UINT templateId, UINT privateId)
{
    LibraryResources scope;
    const CString templ = brevan::LibFilePath(templateId);
    const CString priv = brevan::LibFilePath(privateId);
    if (templ.IsEmpty() || priv.IsEmpty()) return -1;

    if (!FileExist(priv.c_str())) {
        const CString fingerprint = templateFingerprint(templ);
        if (tellan::CopyFile(templ, priv, false)) {
            // A fresh copy is the rebuild a set flag asks for; left set, it would wipe the new
            // private file, and whatever was stored in it, at the next start.
            CIni tini(templ);
            if (tini.GetProfileIntW(IDS_INFO, IDS_FORCE_REBUILD, 0) != 0) settleRebuild(templ, priv, fingerprint);
            return 0;
        }
    }
    if (!FileExist(templ.c_str())) return -1;

    CIni tini(templ);
    if (tini.GetProfileIntW(IDS_INFO, IDS_FORCE_REBUILD, 0) == 0) return 0;
    const CString fingerprint = templateFingerprint(templ);
    if (!fingerprint.IsEmpty() && CIni(priv).GetProfileStringW(kInfoSection, kRebuiltFrom) == fingerprint) return 0;
    // The copy replaces the private file in one step, so a failed copy loses nothing, and the
    // flag stays set until a rebuild has really happened.
    if (!tellan::CopyFile(templ, priv, false)) return 0;
    settleRebuild(templ, priv, fingerprint);
    return 1;
}
