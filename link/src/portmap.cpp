// Port names to system paths: environment, then the map file, then the defaults.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <libserialport.h>

#include "link/device.h"
#include "platform/diag.h"
#include "platform/ini.h"
#include "platform/stringpath.h"

namespace tellan::link {

namespace {

std::string upper(std::string s)
{
    // The unsigned char parameter matters: std::toupper is undefined for negative char values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

std::string envValue(const std::string& var)
{
    const char* v = std::getenv(var.c_str());
    // A variable set to nothing counts as unset, so the search goes on.
    return v && *v ? std::string(v) : std::string();
}

std::wstring mapFile()
{
    if (std::string env = envValue("TELLAN_PORTMAP"); !env.empty()) {
        // Named on purpose, so a file that maps nothing is worth a word.
        const std::wstring path = FromUtf8(env);
        if (std::string problem = CIni::FileProblem(path); !problem.empty())
            warnOnce("TELLAN_PORTMAP: " + env + " " + problem + "; the default ports apply");
        else if (CStringArray s; CIni(path).GetSectionNames(s) == 0)
            warnOnce("TELLAN_PORTMAP: " + env + " is empty; the default ports apply");
        return path;
    }
    CString path;
    CStringPath().BuildFileName(path, L"Ports.ini");
    // No map file is the usual case; one that is there but cannot be used is not.
    if (const int err = CIni::FileError(path); err && err != ENOENT)
        warnOnce(ToUtf8(path) + " " + CIni::FileProblem(path) + "; the default ports apply");
    return path;
}

std::string mapped(const std::wstring& file, const std::string& key)
{
    CIni ini(file);
    return ToUtf8(ini.GetProfileStringW(L"Ports", FromUtf8(key).c_str(), L""));
}

int parseHex(const std::string& s, int def)
{
    if (s.empty()) return def;
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 16);
    // The whole string must be hex within 16 bits: "0403" gives 1027, while "12G" or "10000" gives
    // def.
    return (end && *end == 0 && v >= 0 && v <= 0xFFFF) ? int(v) : def;
}

// First USB serial port with this VID:PID, as libserialport lists them.
std::string findUsb(int vid, int pid)
{
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) return {};
    std::string found;
    for (int i = 0; ports[i] && found.empty(); ++i) {
        if (sp_get_port_transport(ports[i]) != SP_TRANSPORT_USB) continue;
        int v = -1, p = -1;
        // The name is copied into found because the list, freed below, owns it.
        if (sp_get_port_usb_vid_pid(ports[i], &v, &p) == SP_OK && v == vid && p == pid)
            found = sp_get_port_name(ports[i]);
    }
    sp_free_port_list(ports);
    return found;
}

// The USB ids of a serial node, when libserialport knows it as a USB port.
bool usbIds(const std::string& path, int& vid, int& pid)
{
    std::error_code ec;
    const std::filesystem::path node = std::filesystem::canonical(path, ec);
    sp_port* port = nullptr;
    if (ec || sp_get_port_by_name(node.c_str(), &port) != SP_OK) return false;
    const bool usb = sp_get_port_transport(port) == SP_TRANSPORT_USB && sp_get_port_usb_vid_pid(port, &vid, &pid) == SP_OK;
    sp_free_port(port);
    return usb;
}

} // namespace

std::string resolvePortPath(const std::string& portName)
{
    const std::string name = upper(portName);
    int com = 0;
    if (name.rfind("COM", 0) == 0 && name.size() > 3 &&
        std::all_of(name.begin() + 3, name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        com = std::atoi(name.c_str() + 3);
        if (com < 1 || com > 256) return {};
    } else if (name != "USB") {
        return {};
    }

    if (std::string env = envValue("TELLAN_PORT_" + name); !env.empty()) return env;
    const std::wstring file = mapFile();
    if (com) {
        std::string path = mapped(file, name);
        return path.empty() ? "/dev/ttyS" + std::to_string(com - 1) : path;
    }
    const int vid = parseHex(mapped(file, "USB VID"), 0x0403);
    const int pid = parseHex(mapped(file, "USB PID"), 0x6001);
    // The stable name that the shipped udev rule gives the device's node ("USB Link" in the map
    // names another), unless it leads to a USB port of other ids than the configured ones.
    std::string link = mapped(file, "USB Link");
    if (link.empty()) link = kUsbLink;
    if (std::error_code ec; std::filesystem::exists(link, ec)) {
        int v = -1, p = -1;
        if (!usbIds(link, v, p) || (v == vid && p == pid)) return link;
    }
    if (std::string usb = findUsb(vid, pid); !usb.empty()) return usb;
    std::string path = mapped(file, "USB");
    return path.empty() ? "/dev/ttyACM0" : path;
}

} // namespace tellan::link
