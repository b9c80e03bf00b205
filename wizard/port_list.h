// port_list.h: the ports the wizard offers, named the way the serial library opens them.
//
// COM<n> is what the gateway's modem channels open: $VANTRELL_HOME/dev/COM<n> when that link exists,
// else /dev/ttyS<n-1>. So the list holds every dev/COM<n> link, every serial UART ttyS<k> under the
// COM number that reaches it (its own name when a link has taken that number), and the USB and ACM
// modems (ttyUSB<k>, ttyACM<k>) that no link points to, under their own names.
#pragma once
#include <string>
#include <vector>

// `devFolder`: the instance's dev folder; `sysClassTty`: normally "/sys/class/tty". COM names first,
// by number, then the others by name. Folders that cannot be read add nothing.
std::vector<std::string> ListSerialPorts(const std::string& devFolder, const std::string& sysClassTty);

// The same for the running instance and this machine.
std::vector<std::string> ListMachinePorts();

// The COM name the channels open a listed port by: a "COM<n>" label as it is; a device listed under
// its own name ("ttyUSB0", "ttyACM1", "ttyS2") by the COM link that points to /dev/<name>, made in
// `devFolder` with the lowest number no link or UART holds when there is none yet. "" when the label
// names no such device or the link cannot be made.
std::string MapPortToCom(const std::string& label, const std::string& devFolder,
                         const std::string& sysClassTty);
