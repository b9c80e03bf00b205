/*
 * Builds the wizard's list of serial ports from two folders, the instance's COM<n> symlinks and
 * the device entries of a sysfs-style tty folder, and maps a listed device name to a COM link,
 * making the link when there is none. ListSerialPorts first collects the COM numbers and the
 * device names their links point to. It then walks the tty entries, skipping devices a link
 * already reaches and UARTs of type 0. Each remaining UART ttyS<k> is listed as COM<k+1> unless a
 * link holds that number. MapPortToCom reuses a link to /dev/<label>, or takes the lowest number
 * that no link and no UART holds. Both read folders through FolderNames, which yields only the
 * names read before any error.
 */
#include "wizard/port_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "platform/instance_home.h"

namespace fs = std::filesystem;

namespace {

// The number after `prefix` in `name` when the rest is all digits (no leading zero), else -1.
long NumberAfter(const std::string& name, const std::string& prefix) {
    // Rejects a name that lacks the prefix, has nothing after it, or has more than five characters
    // after it; the cap keeps the value at most 99999, so the long cannot overflow. Examples:
    // "COM12" gives 12, "COM07" gives -1 for its leading zero, and "COMX" gives -1.
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 5) {
        return -1;
    }
    const std::string digits = name.substr(prefix.size());
    if (digits[0] == '0' && digits.size() > 1) {
        return -1;
    }
    long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return -1;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads end the loop without throwing when the folder is missing or
    // unreadable, or when a step fails; names gathered before the failure are kept.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

// A ttyS entry whose UART type is 0 is a placeholder the kernel keeps without hardware.
bool HasUart(const std::string& sysEntry) {
    // When the "type" file is missing or does not start with an integer, the extraction fails and
    // the entry counts as real hardware.
    std::ifstream type(sysEntry + "/type");
    int number = -1;
    if (!(type >> number)) {
        return true;  // no type to read: take the device as it is
    }
    return number != 0;
}

// Gives the order ttyACM2 < ttyACM10. When the text before the first digit differs, or either name
// has no digit, the two names are compared as plain strings. Otherwise the rest of each name is
// compared by length first and then by text, so "2" against "10" is shorter and sorts first.
bool NaturalLess(const std::string& a, const std::string& b) {
    const size_t da = a.find_first_of("0123456789");
    const size_t db = b.find_first_of("0123456789");
    const std::string pa = a.substr(0, da);
    const std::string pb = b.substr(0, db);
    if (pa != pb || da == std::string::npos || db == std::string::npos) {
        return a < b;
    }
    const std::string na = a.substr(da);
    const std::string nb = b.substr(db);
    return na.size() != nb.size() ? na.size() < nb.size() : na < nb;
}

}  // namespace

std::vector<std::string> ListSerialPorts(const std::string& devFolder, const std::string& sysClassTty) {
    std::set<long> comNumbers;
    std::set<std::string> linkedDevices;  // "ttyUSB0" for a link to /dev/ttyUSB0
    for (const std::string& name : FolderNames(devFolder)) {
        const long number = NumberAfter(name, "COM");
        std::error_code error;
        // is_symlink does not follow the link, so a dangling link still counts, while a plain file
        // named COM4 is skipped; NumberAfter drops COM0 and COM07.
        if (number < 1 || !fs::is_symlink(devFolder + "/" + name, error)) {
            continue;
        }
        comNumbers.insert(number);
        // Only the target's last component is kept, so a link to /dev/ttyUSB1 marks "ttyUSB1" as
        // already reached. When the link cannot be read, its COM number still counts.
        const fs::path target = fs::read_symlink(devFolder + "/" + name, error);
        if (!error) {
            linkedDevices.insert(target.filename().string());
        }
    }

    std::vector<std::string> own;
    std::set<long> uartNumbers;
    for (const std::string& name : FolderNames(sysClassTty)) {
        if (linkedDevices.count(name) != 0) {
            continue;
        }
        const long uart = NumberAfter(name, "ttyS");
        if (uart >= 0) {
            if (!HasUart(sysClassTty + "/" + name)) {
                continue;
            }
            // Example: ttyS0 becomes COM1. ttyS2, with COM3 linked elsewhere, cannot be reached by
            // COM3, so it is listed under its own name.
            if (comNumbers.count(uart + 1) == 0) {
                uartNumbers.insert(uart + 1);
            } else {
                own.push_back(name);
            }
        } else if (NumberAfter(name, "ttyUSB") >= 0 || NumberAfter(name, "ttyACM") >= 0) {
            own.push_back(name);
        }
    }

    // The set merges link and UART numbers and orders them numerically, so COM2 sorts before
    // COM12.
    comNumbers.insert(uartNumbers.begin(), uartNumbers.end());
    std::vector<std::string> ports;
    for (long number : comNumbers) {
        ports.push_back("COM" + std::to_string(number));
    }
    // Device names come after all COM names, in natural order.
    std::sort(own.begin(), own.end(), NaturalLess);
    ports.insert(ports.end(), own.begin(), own.end());
    return ports;
}

std::vector<std::string> ListMachinePorts() {
    return ListSerialPorts(InstancePath("dev"), "/sys/class/tty");
}

std::string MapPortToCom(const std::string& label, const std::string& devFolder,
                         const std::string& sysClassTty) {
    // A COM label is returned without touching the disk. COM0 and COM07 fall through and fail the
    // device check below, which gives "".
    if (NumberAfter(label, "COM") >= 1) {
        return label;
    }
    // Only bare ttyUSB<k>, ttyACM<k> or ttyS<k> names pass. "../ttyUSB0" fails the prefix test and
    // "ttyUSB0/x" fails the digit test.
    if (NumberAfter(label, "ttyUSB") < 0 && NumberAfter(label, "ttyACM") < 0 &&
        NumberAfter(label, "ttyS") < 0) {
        return "";  // only a device name: nothing of a path may reach the link
    }
    const std::string device = "/dev/" + label;
    std::set<long> taken;
    for (const std::string& name : FolderNames(devFolder)) {
        const long number = NumberAfter(name, "COM");
        if (number < 1) {
            continue;
        }
        taken.insert(number);
        std::error_code error;
        // Every COM name counts as taken, a plain file included. Only a link whose target text
        // equals "/dev/<label>" is reused, and the first match returns.
        if (fs::read_symlink(devFolder + "/" + name, error) == fs::path(device) && !error) {
            return name;  // mapped before
        }
    }
    // A UART's number stays its own: COM<k+1> without a link opens /dev/ttyS<k>.
    for (const std::string& name : FolderNames(sysClassTty)) {
        // A UART of nonzero type reserves k+1, so a new link never takes the number the UART is
        // opened by.
        const long uart = NumberAfter(name, "ttyS");
        if (uart >= 0 && HasUart(sysClassTty + "/" + name)) {
            taken.insert(uart + 1);
        }
    }
    // Example: links COM1 and COM3 plus UART ttyS1 give taken {1,2,3}, so the new link is COM4.
    long number = 1;
    while (taken.count(number) != 0) {
        ++number;
    }
    std::error_code error;
    // create_symlink overwrites this error_code, so only the link's own success decides the
    // result.
    fs::create_directories(devFolder, error);
    const std::string link = devFolder + "/COM" + std::to_string(number);
    fs::create_symlink(device, link, error);
    return error ? std::string() : "COM" + std::to_string(number);
}
