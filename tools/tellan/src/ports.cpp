/*
 * Finds the serial ports of a Linux machine and prints them with what a user needs to choose one.
 * managerPorts lists the names the device manager knows, and serialNodes walks /dev and the by-id
 * links, then adds USB details, access rights and owning group to each node. printPorts joins both
 * lists into one report. Nodes that cannot be examined keep their default fields, so one bad node
 * does not spoil the list.
 */
#include "tellan/ports.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libserialport.h>

#include "link/device.h"

namespace fs = std::filesystem;

namespace tellan::cli {

namespace {

bool isCharDevice(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// A legacy ttyS node exists for every possible UART; the kernel gives type 0 to those without one.
bool phantomUart(const std::string& name)
{
    // rfind with position 0 is a prefix test; USB and ACM nodes leave here at once.
    if (name.rfind("ttyS", 0) != 0) return false;
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int t = -1;
    // If the type cannot be read the port counts as real, so it is shown rather than hidden.
    return (type >> t) && t == 0;
}

std::string groupOf(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (const group* g = ::getgrgid(st.st_gid)) return g->gr_name;
    // A group id without an entry in the group database is shown as its number.
    return std::to_string(st.st_gid);
}

void describeUsb(NodeEntry& e)
{
    sp_port* port = nullptr;
    // A by-id link is looked up through the node it points to, since the link's own path is not
    // the name of a tty. On failure e.usb keeps its default and nothing has to be freed.
    if (sp_get_port_by_name(e.target.empty() ? e.path.c_str() : e.target.c_str(), &port) != SP_OK) return;
    if (sp_get_port_transport(port) == SP_TRANSPORT_USB) {
        e.usb = true;
        sp_get_port_usb_vid_pid(port, &e.vid, &e.pid);
        if (const char* d = sp_get_port_description(port)) e.description = d;
    }
    sp_free_port(port);
}

// ttyUSB10 after ttyUSB9.
bool naturalLess(const std::string& a, const std::string& b)
{
    // Digit runs are compared as whole numbers and other characters one by one. For ttyS2 and
    // ttyS10 the runs are "2" and "10", and the shorter run is the smaller number. Comparing
    // lengths first avoids conversion and so cannot overflow.
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            const std::string na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One text has run out here; the one with less left comes first, and equal texts give false,
    // as std::sort requires.
    return a.size() - i < b.size() - j;
}

} // namespace

std::vector<PortEntry> managerPorts()
{
    std::vector<PortEntry> out;
    CDevRS232 probe;
    for (int n = 1; n <= 4; ++n) {
        const std::string name = "COM" + std::to_string(n);
        // COM ports are left out when absent, while USB below is listed in either case with its
        // state.
        if (probe.DeviceExist(name.c_str())) out.push_back({name, tellan::link::resolvePortPath(name), true});
    }
    const std::string usb = tellan::link::resolvePortPath("USB");
    out.push_back({"USB", usb, isCharDevice(usb)});
    return out;
}

std::vector<NodeEntry> serialNodes(int* phantoms)
{
    std::vector<NodeEntry> nodes;
    int skipped = 0;
    std::error_code ec;
    // With the error code passed in, a directory that cannot be opened gives an empty loop instead
    // of an exception. The by-id directory is commonly absent when no USB adapter is plugged in.
    for (const auto& entry : fs::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyS", 0) != 0 && name.rfind("ttyUSB", 0) != 0 && name.rfind("ttyACM", 0) != 0) continue;
        if (!isCharDevice(entry.path().string())) continue;
        if (phantomUart(name)) {
            ++skipped;
            continue;
        }
        NodeEntry e;
        e.path = entry.path().string();
        nodes.push_back(std::move(e));
    }
    std::sort(nodes.begin(), nodes.end(), [](const NodeEntry& a, const NodeEntry& b) { return naturalLess(a.path, b.path); });
    std::vector<NodeEntry> links;
    for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", ec)) {
        NodeEntry e;
        e.path = entry.path().string();
        e.target = fs::canonical(entry.path(), ec).string();
        // canonical fails when the link's target is gone; the link stays in the list with this
        // marker.
        if (ec) e.target = "(dangling)";
        links.push_back(std::move(e));
    }
    std::sort(links.begin(), links.end(), [](const NodeEntry& a, const NodeEntry& b) { return a.path < b.path; });
    // The links follow the sorted nodes, so an adapter can appear twice: once by node and once by
    // its lasting name.
    nodes.insert(nodes.end(), links.begin(), links.end());
    for (NodeEntry& e : nodes) {
        describeUsb(e);
        // access tests the real user's rights without opening the port, which could disturb a
        // device in use.
        e.accessible = ::access(e.path.c_str(), R_OK | W_OK) == 0;
        e.group = groupOf(e.path);
    }
    if (phantoms) *phantoms = skipped;
    return nodes;
}

void printPorts(std::FILE* out)
{
    std::fprintf(out, "Ports of the device manager:\n");
    for (const PortEntry& p : managerPorts())
        std::fprintf(out, "  %-5s %-28s %s\n", p.name.c_str(), p.path.c_str(), p.present ? "present" : "not present");
    int phantoms = 0;
    const auto nodes = serialNodes(&phantoms);
    std::fprintf(out, "Serial device nodes:\n");
    if (nodes.empty()) std::fprintf(out, "  none\n");
    for (const NodeEntry& n : nodes) {
        std::string usb = "-";
        if (n.usb) {
            char buf[16];
            // The mask keeps each id to four hex digits, so the text is nine characters and fits
            // the buffer.
            std::snprintf(buf, sizeof buf, "%04x:%04x", n.vid & 0xFFFF, n.pid & 0xFFFF);
            usb = buf;
        }
        std::string access = n.accessible ? "may open" : "no access (group " + n.group + ")";
        std::fprintf(out, "  %-28s usb %-9s %s", n.path.c_str(), usb.c_str(), access.c_str());
        if (!n.target.empty()) std::fprintf(out, "  -> %s", n.target.c_str());
        if (!n.description.empty()) std::fprintf(out, "  %s", n.description.c_str());
        std::fprintf(out, "\n");
    }
    if (phantoms) std::fprintf(out, "  (%d /dev/ttyS nodes without a serial port behind them not shown)\n", phantoms);
}

} // namespace tellan::cli
