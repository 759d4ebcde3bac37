// tellan ports: the ports the device manager lists and the serial device nodes of the machine.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tellan::cli {

struct PortEntry
{
    std::string name;      // "COM1".."COM4", "USB"
    std::string path;      // where the port map sends it
    bool present = false;
};

struct NodeEntry
{
    std::string path;      // /dev/ttyUSB0, /dev/serial/by-id/...
    std::string target;    // what a link points to; empty for a node
    bool usb = false;
    int vid = -1, pid = -1;
    std::string description;   // product or driver, as libserialport tells it
    bool accessible = false;   // this user may open it for reading and writing
    std::string group;         // the node's group
};

// COM1..COM4 that exist (as the device manager fills its list), then USB.
std::vector<PortEntry> managerPorts();
// /dev/ttyS* with a UART behind them, /dev/ttyUSB*, /dev/ttyACM* and /dev/serial/by-id/*.
// *phantoms receives the number of ttyS nodes without hardware that were left out.
std::vector<NodeEntry> serialNodes(int* phantoms = nullptr);
void printPorts(std::FILE* out);

} // namespace tellan::cli
