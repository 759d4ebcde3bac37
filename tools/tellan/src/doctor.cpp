/*
 * Works out why a serial port cannot reach the device and returns a list of checks, each with a
 * verdict, a detail and, where something is wrong, a fix. runDoctor() goes from the node itself
 * through permissions and other holders to a real session, and a failure turns the checks that
 * depend on it into skipped entries, so the list keeps the same names in the same order. The
 * evidence comes from the file system, /proc and the group database, gathered by small helpers.
 * printChecks() then writes the list out as text.
 */
#include "tellan/doctor.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>

#include "link/device.h"
#include "link/dravo.h"
#include "link/records.h"
#include "tellan/app.h"

namespace fs = std::filesystem;

namespace tellan::cli {

namespace {

// Gives an empty string when the file cannot be opened, as when a process ends between the listing
// of /proc and the reading of its name. The callers compare the result with a fixed text or only
// display it, so that needs no handling of its own.
std::string readFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool allDigits(const std::string& s)
{
    // The character is taken as unsigned char because isdigit is undefined for negative values
    // other than EOF.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Processes are the entries of /proc with purely numeric names: "1234" is kept, "self" and "locks"
// are not. If /proc cannot be opened, the error code form of the iterator gives an empty list
// instead of throwing.
std::vector<int> pids()
{
    std::vector<int> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string n = e.path().filename().string();
        if (allDigits(n)) out.push_back(std::stoi(n));
    }
    return out;
}

// Asks about the running process, where memberOf() asks the group database. A yes there and a no
// here means that the membership has not reached this login session.
bool inGroupNow(gid_t gid)
{
    // The effective group need not appear in the supplementary list, so it is compared on its own.
    if (getegid() == gid) return true;
    std::vector<gid_t> groups(std::size_t(std::max(getgroups(0, nullptr), 0)));
    const int n = getgroups(int(groups.size()), groups.data());
    return std::find(groups.begin(), groups.begin() + std::max(n, 0), gid) != groups.begin() + std::max(n, 0);
}

// The user is a member of gid in the group database (perhaps not yet in this login session).
bool memberOf(gid_t gid)
{
    const passwd* pw = getpwuid(getuid());
    if (!pw) return false;
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // With more than 64 groups the call fails and stores the number needed in n, which sizes the
    // buffer for the second try.
    if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(std::size_t(n));
        if (getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// access() alone decides the verdict; the node's mode and group are looked up only to explain a
// refusal and to choose the advice.
Check permissionCheck(const std::string& path)
{
    Check c{"this user may open it", Verdict::Ok, "read and write allowed", {}};
    if (::access(path.c_str(), R_OK | W_OK) == 0) return c;
    struct stat st{};
    ::stat(path.c_str(), &st);
    const group* g = getgrgid(st.st_gid);
    const std::string grp = g ? g->gr_name : std::to_string(st.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", unsigned(st.st_mode & 0777));
    c.verdict = Verdict::Fail;
    c.detail = "permission denied (mode " + std::string(mode) + ", group " + grp + ")";
    // The order of these cases matters. A root group comes first, since joining it is not the
    // advice wanted. Next comes a membership that only needs a new login, then one that still has
    // to be granted, which is suggested only if the mode gives the group some access: 0660 & 0060
    // is non-zero, while 0600 & 0060 is 0 and leads to the advice on the mode.
    if (grp == "root" || grp == "0")
        c.fix = "the node belongs to root only: a udev rule should give it to the dialout group (the package's "
                "60-tellan.rules does so for the device's USB node, as " + std::string(tellan::link::kUsbLink) +
                "; for another adapter: SUBSYSTEM==\"tty\", GROUP=\"dialout\", MODE=\"0660\")";
    else if (memberOf(st.st_gid) && !inGroupNow(st.st_gid))
        c.fix = "you are in the " + grp + " group, but this login session is not yet: log out and in again (or run 'newgrp " +
                grp + "')";
    else if (st.st_mode & 0060)
        c.fix = "join the " + grp + " group: sudo usermod -aG " + grp + " $USER, then log out and in again";
    else
        c.fix = "the node's group may not open it (mode " + std::string(mode) + "): a udev rule should set MODE=\"0660\"";
    return c;
}

// The kernel cuts the name in comm to 15 characters; this one has 12, so it can be compared whole.
bool modemManagerRunning()
{
    for (int pid : pids())
        if (readFirstLine("/proc/" + std::to_string(pid) + "/comm") == "ModemManager") return true;
    return false;
}

Check skipped(std::string name, const std::string& why)
{
    return {std::move(name), Verdict::Skipped, "not checked: " + why, {}};
}

const char* verdictText(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return "ok";
    case Verdict::Warn: return "warning";
    case Verdict::Fail: return "FAILED";
    case Verdict::Skipped: return "skipped";
    }
    // Reached only by a value outside the enumerators. With no default case, the compiler can warn
    // when a new verdict lacks a text.
    return "?";
}

} // namespace

// Makes two passes, first over the kernel's lock table and then over the open descriptors of the
// other processes. A process found through its lock stays in the result even if its descriptors
// cannot be read. The calling process is left out of both passes.
std::vector<Holder> processesHolding(const std::string& path)
{
    std::vector<Holder> out;
    std::error_code ec;
    // The descriptor links in /proc show resolved paths, so a port given through a symbolic link
    // must be resolved before the two can match.
    const fs::path target = fs::canonical(path, ec);
    struct stat st{};
    if (ec || ::stat(target.c_str(), &st) != 0) return out;
    const int self = int(::getpid());
    // Finds or adds the one entry for a pid, so that a lock and an open descriptor of the same
    // process end up together. The reference is good only until the next entry is added, as the
    // vector may move; use it at once.
    auto holder = [&](int pid) -> Holder& {
        for (Holder& h : out)
            if (h.pid == pid) return h;
        out.push_back({pid, readFirstLine("/proc/" + std::to_string(pid) + "/comm"), false, false});
        return out.back();
    };

    // Locks name the node by device and inode: "1: FLOCK  ADVISORY  WRITE 1234 00:05:87 0 EOF".
    std::ifstream locks("/proc/locks");
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), (unsigned long)st.st_ino);
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string n, kind, mode, access, where;
        int pid = 0;
        // A process still waiting for a lock has an extra "->" after the number. That shifts the
        // fields, a word lands where the pid is read, and the line is dropped, so only locks
        // actually held count.
        if ((in >> n >> kind >> mode >> access >> pid >> where) && where == id && pid != self) holder(pid).locks = true;
    }

    // The program behind a pseudo-terminal may keep the slave side open as well. It is recognised
    // by an open ptmx descriptor, which has a meaning here only if the target is itself under
    // /dev/pts.
    const bool pty = target.parent_path() == "/dev/pts";
    for (int pid : pids()) {
        if (pid == self) continue;
        bool opened = false, master = false;
        // An ordinary user cannot list the descriptors of other users' processes. The iterator is
        // then empty and the process is passed over without a word, which is why the messages in
        // runDoctor() hedge about hidden holders.
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
            std::error_code lec;
            const fs::path to = fs::read_symlink(fd.path(), lec);
            if (to == target) opened = true;
            if (pty && (to == "/dev/ptmx" || to == "/dev/pts/ptmx")) master = true;
        }
        if (opened) holder(pid).servesPty = master;
    }
    return out;
}

std::vector<Check> runDoctor(const PortSpec& port, int& exitCode)
{
    std::vector<Check> checks;
    // Failures of the node, the permission or the opening set kExitPort below, and a silent device
    // sets kExitDevice. A lock held by another process sets nothing at its own check; the test at
    // the end turns it into kExitPort if the session worked all the same. Warnings leave the code
    // alone.
    exitCode = kExitOk;
    const std::string path = port.systemPath();
    const std::string where = port.isPath() ? port.name() : port.name() + " (" + printable(path) + ")";

    // The node, then whether it is a serial port at all (before anything that would treat it as one).
    Check node{"the node exists", Verdict::Ok, where, {}};
    Check serial{"it is a serial port", Verdict::Ok, "a terminal", {}};
    const std::string mapHint = port.isPath() ? std::string()
                                              : "; the port map is Ports.ini in the program directory or TELLAN_PORT_" + port.name();
    const std::string giveAPort = port.isPath() ? "give the path of the serial port the device is connected to ('tellan ports' lists them)"
                                                : "map " + port.name() + " to the serial port the device is connected to ('tellan ports' "
                                                  "lists them)" + mapHint;
    // For an empty path the node is not examined; the default result is never looked at, because
    // the first branch below tests the path itself.
    const NodeCheck nc = path.empty() ? NodeCheck{} : examineNode(path, true);
    if (path.empty()) {
        node = {"the node exists", Verdict::Fail, port.name() + " maps to no path", "map it in Ports.ini" + mapHint};
    } else if (nc.state == NodeState::Missing) {
        node.verdict = Verdict::Fail;
        node.detail = where + (nc.what.empty() ? " does not exist" : " is " + nc.what);
        node.fix = "connect the device (and switch it on); 'tellan ports' lists the serial nodes present" + mapHint;
    } else if (nc.state == NodeState::Unreachable) {
        node.verdict = Verdict::Fail;
        node.detail = where + " cannot be followed: " + nc.what;
        node.fix = nc.err == ELOOP ? "the links lead round in a circle: point the link at the device's node, or " + giveAPort
                   : nc.err == EACCES ? "a directory on the way may not be searched by this user: " + giveAPort
                                      : giveAPort;
    } else {
        std::error_code ec;
        // The udev rule's stable name, or a link of the user's: say where it leads.
        if (fs::is_symlink(path, ec))
            node.detail += ", a link to " + printable(fs::canonical(path, ec).string()) +
                           (fs::path(path) == fs::path(tellan::link::kUsbLink) ? ", the device's name from the udev rule" : "");
        // Taken from the resolved path, so that a link to a ttyS node is tested like the node
        // itself.
        const std::string base = fs::canonical(path, ec).filename().string();
        if (nc.state == NodeState::NotSerial) {
            serial.verdict = Verdict::Fail;
            serial.detail = where + " is " + nc.what + ", not a serial port";
            serial.fix = giveAPort;
        } else if (base.rfind("ttyS", 0) == 0 && readFirstLine("/sys/class/tty/" + base + "/type") == "0") {
            // Linux can create ttyS nodes for ports that have no hardware; sysfs then gives their
            // type as 0, although the node exists and looks like any other.
            serial.verdict = Verdict::Fail;
            serial.detail = where + " has no serial port behind it";
            serial.fix = "this machine has no such UART: use the port the device is connected to ('tellan ports')";
        } else if (!nc.terminal) {
            // The verdict stays Ok, so the later checks still run and opening the port settles the
            // question.
            serial.detail = "a character device (whether it is a terminal shows when it opens)";
        }
    }
    checks.push_back(node);
    if (node.verdict == Verdict::Fail) {
        checks.push_back(skipped(serial.name, "there is no node to check"));
    } else {
        checks.push_back(serial);
    }
    if (node.verdict == Verdict::Fail || serial.verdict == Verdict::Fail) {
        const std::string why = node.verdict == Verdict::Fail ? "there is no node to check" : "it is not a serial port";
        // These names repeat those of the checks in the other branch and must stay in step with
        // them, in text and in order.
        for (const char* n : {"this user may open it", "no other process holds it", "the line settings can be applied",
                              "the device answers"})
            checks.push_back(skipped(n, why));
        exitCode = kExitPort;
    } else {
        const Check perm = permissionCheck(path);
        checks.push_back(perm);

        Check held{"no other process holds it", Verdict::Ok, "no other process has it open", {}};
        const auto holders = processesHolding(path);
        auto who = [](const Holder& h) { return "process " + std::to_string(h.pid) + " (" + h.command + ")"; };
        std::string lockers, users, servers;
        for (const Holder& h : holders) {
            // Each holder goes into exactly one list: a lock outweighs serving the
            // pseudo-terminal, and either outweighs merely having the port open.
            std::string& list = h.locks ? lockers : h.servesPty ? servers : users;
            list += (list.empty() ? "" : ", ") + who(h);
        }
        const Holder* first = holders.empty() ? nullptr : &holders.front();
        for (const Holder& h : holders)
            if (h.locks) first = &h;
        if (!lockers.empty()) {
            held.verdict = Verdict::Fail;
            held.detail = "locked by " + lockers;
            held.fix = "end that program (kill " + std::to_string(first->pid) + ") or use another port";
        } else if (!users.empty()) {
            held.verdict = Verdict::Warn;
            held.detail = "also open in " + users + ", without a lock";
            held.fix = "if that program reads the port it takes the device's answers: end it (kill " +
                       std::to_string(first->pid) + ")";
        } else if (!servers.empty()) {
            // The verdict stays Ok, since a program serving the pseudo-terminal is the far end of
            // the port and not a rival for it.
            held.detail = "a pseudo-terminal served by " + servers + "; no other process has it open";
        } else if (geteuid() != 0) {
            // Reached only when no holder was found, the one case in which a process hidden from
            // this user would change the answer.
            held.detail += " (among the processes this user may look into)";
        }
        checks.push_back(held);

        if (perm.verdict == Verdict::Fail) {
            checks.push_back(skipped("the line settings can be applied", "this user may not open the node"));
            checks.push_back(skipped("the device answers", "this user may not open the node"));
            exitCode = kExitPort;
        } else {
            Session s;
            Check line{"the line settings can be applied", Verdict::Ok, "raw 8N1, no flow control, 9600 baud, locked", {}};
            if (!s.open(port)) {
                line.verdict = Verdict::Fail;
                line.detail = "the port could not be opened and set up (the reason is on standard error)";
                // If no lock was seen and the port still did not open, the holder may belong to
                // another user, so the advice is a search with root's rights.
                line.fix = lockers.empty() ? "another user's program may hold it without showing here: check with 'sudo fuser -v " +
                                                 printable(path) + "'"
                                           : "end the program that holds it";
                checks.push_back(line);
                checks.push_back(skipped("the device answers", "the port did not open"));
                exitCode = kExitPort;
            } else {
                checks.push_back(line);
                Check dev{"the device answers", Verdict::Ok, {}, {}};
                if (!s.begin()) {
                    dev.verdict = Verdict::Fail;
                    dev.detail = "communication did not begin: no answer within the time-out";
                    dev.fix = "switch the device on, check the cable and that this is the port it is connected to";
                    exitCode = kExitDevice;
                } else {
                    unsigned char v[2];
                    // v has no initial value and is read only when the query succeeded. A failed
                    // query is just a warning, because begin() has already shown that something
                    // answers.
                    if (s.link()->QueryData(s.port(), tellan::records::kConnectorVersionCode, v, 2) == -1) {
                        dev.verdict = Verdict::Warn;
                        dev.detail = "communication began, but the version query went unanswered";
                        dev.fix = "the device's firmware may be too old or busy; try again, then update it";
                    } else {
                        // The version comes high byte first, in hundredths: the bytes 0x01 0x31
                        // give 305, shown as 3.05. The %02u keeps the zero, without which it would
                        // read 3.5.
                        const unsigned ver = unsigned(v[0] << 8 | v[1]);
                        char buf[64];
                        std::snprintf(buf, sizeof buf, "communication began; connector board version %u.%02u", ver / 100, ver % 100);
                        dev.detail = buf;
                    }
                }
                checks.push_back(dev);
            }
        }
    }

    Check mm{"no modem manager grabs serial devices", Verdict::Ok, "ModemManager is not running", {}};
    if (modemManagerRunning()) {
        mm.verdict = Verdict::Warn;
        mm.detail = "ModemManager is running; it probes new serial devices and may hold them for a while";
        mm.fix = "stop it (sudo systemctl stop ModemManager) or have it ignore the device with a udev rule setting "
                 "ENV{ID_MM_DEVICE_IGNORE}=\"1\"";
    }
    // Every path above ends the list with the line settings and the device's answer, in that
    // order, so two places before the end is right in each case. A check added after them would
    // need this offset changed.
    checks.insert(checks.end() - 2, mm);   // before the checks that open the port
    // A process that holds the port without locking it still gets in the way.
    if (exitCode == kExitOk && std::any_of(checks.begin(), checks.end(), [](const Check& c) { return c.verdict == Verdict::Fail; }))
        exitCode = kExitPort;
    return checks;
}

void printChecks(const std::vector<Check>& checks, std::FILE* out)
{
    for (const Check& c : checks) {
        // The verdict is padded to 8 columns and followed by a space, so names start in column 10;
        // the 9 spaces before a fix line it up with them.
        std::fprintf(out, "%-8s %s: %s\n", verdictText(c.verdict), c.name.c_str(), c.detail.c_str());
        // An Ok or skipped check prints no advice, even if its fix were filled in.
        if (!c.fix.empty() && (c.verdict == Verdict::Fail || c.verdict == Verdict::Warn))
            std::fprintf(out, "         fix: %s\n", c.fix.c_str());
    }
}

} // namespace tellan::cli
