#include "control/card_names.h"

#include "platform/storage.h"

namespace brellow {
namespace {

constexpr char kNoLetter = 127;

// The system's own name of a drive number, or empty.
std::string DeviceName(int disk) {
    return disk >= 0 ? GetDriveDeviceName(static_cast<unsigned>(disk)) : std::string();
}

}  // namespace

std::string CardNameText(const OperationRequest& request) {
    if (std::string device = DeviceName(request.disk); !device.empty()) return device;
    // A number the system does not know names no device: the user's number, in
    // the user's words, where the system has no Win32 names.
    if (request.namedByUser && request.disk >= 0 && ActiveStorage().NamesDrivesByDevice())
        return "disk " + std::to_string(request.disk) + " (--disk=" + std::to_string(request.disk) +
               ")";
    if (request.namedByUser) return request.devicePath;
    std::string name = request.letter != kNoLetter && request.letter != 0
                           ? std::string(1, request.letter) + ": "
                           : std::string();
    return name + "(Disk " + std::to_string(request.disk) + ")";
}

std::string DriveText(const DriveTableEntry& drive) {
    const char digit = drive.number[0];
    if (digit >= '0' && digit <= '9') {
        if (std::string device = DeviceName(digit - '0'); !device.empty()) return device;
    }
    return drive.letter[0] == kNoLetter ? "Unkown" : drive.letter;
}

}  // namespace brellow
