#include "app/drive_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "device/drive_list.h"

namespace brellow {
namespace {

std::string LetterText(char letter) {
    return letter == kNoDriveLetter ? std::string() : std::string(1, letter) + ":";
}

std::string Dash(const std::string& text) { return text.empty() ? "-" : text; }

std::string SizeText(const ListedDrive& drive) {
    return drive.size == 0 ? std::string() : FormatCapacity(drive.size);
}

}  // namespace

std::string DriveListText(const std::vector<ListedDrive>& drives) {
    if (drives.empty()) return {};
    using Row = std::vector<std::string>;
    std::vector<Row> rows{{"DISK", "DEVICE", "LETTER", "SIZE", "REMOVABLE", "MODEL", "MOUNTED ON"}};
    for (const ListedDrive& drive : drives) {
        rows.push_back({std::to_string(drive.disk), Dash(drive.device), Dash(LetterText(drive.letter)),
                        Dash(SizeText(drive)), drive.removable ? "yes" : "no", Dash(drive.model),
                        Dash(drive.mountPoint)});
    }
    std::vector<std::size_t> widths(rows[0].size(), 0);
    for (const Row& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
        }
        text += line + "\n";
    }
    return text;
}

std::string DriveListJson(const std::vector<ListedDrive>& drives) {
    auto textOrNull = [](const std::string& text) {
        return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
    };
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ListedDrive& drive : drives) {
        list.push_back({
            {"disk", drive.disk},
            {"device", drive.device},
            {"letter", textOrNull(drive.letter == kNoDriveLetter ? "" : std::string(1, drive.letter))},
            {"mountPoint", textOrNull(drive.mountPoint)},
            {"size", drive.size},
            {"sizeText", SizeText(drive)},
            {"model", textOrNull(drive.model)},
            {"removable", drive.removable},
            {"id", textOrNull(drive.id)},
            {"serial", textOrNull(drive.serial)},
        });
    }
    // Invalid UTF-8 in a name from the system is replaced, never thrown on.
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace brellow
