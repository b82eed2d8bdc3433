#include "transfer/layout_record.h"

#include <nlohmann/json.hpp>

#include <set>

#include "transfer/size_policy.h"

namespace brellow {
namespace {

using Json = nlohmann::json;

constexpr const char* kCardNames[] = {"", "cfast", "sd"};  // by card type
constexpr const char* kModeNames[] = {"default", "all", "size"};  // by size mode
constexpr std::size_t kKeyCount = 6;  // every key but "size"

// The member `key` of `object`, or null when it has none.
const Json& Member(const Json& object, const char* key) {
    static const Json none;
    auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// The index of `name` in `names`, or -1.
template <std::size_t N>
int IndexOf(const char* const (&names)[N], const Json& name) {
    if (!name.is_string()) return -1;
    for (std::size_t i = 0; i < N; ++i)
        if (*names[i] != '\0' && name.get_ref<const std::string&>() == names[i])
            return static_cast<int>(i);
    return -1;
}

// Only a non-negative integer is a size: a float could not carry every
// 64-bit value, and the parser reads integers beyond 64 bits as floats.
bool TakeSize(const Json& object, const char* key, ULONGLONG* value) {
    const Json& member = Member(object, key);
    if (!member.is_number_unsigned()) return false;
    *value = member.get<ULONGLONG>();
    return true;
}

// The parser keeps the last of a repeated key; a record that says two
// things is refused instead.
Json ParseWithoutRepeatedKeys(const std::string& text) {
    std::set<std::string> seen;
    bool repeated = false;
    Json::parser_callback_t noteKeys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1 &&
            !seen.insert(parsed.get<std::string>()).second)
            repeated = true;
        return true;
    };
    Json parsed = Json::parse(text, noteKeys, false);
    return repeated ? Json(Json::value_t::discarded) : parsed;
}

}  // namespace

bool LayoutRecordConsistent(const LayoutRecord& r) {
    return (r.cardType == 1 || r.cardType == 2) && r.sizeMode >= 0 && r.sizeMode <= 2 &&
           (r.sizeMode == 2 || r.specifiedSize == 0) && (r.tail == 0 || r.tail == kSdTail) &&
           r.tail <= r.imageLength && r.imageLength <= r.cardSize;
}

std::string LayoutRecordJson(const LayoutRecord& record) {
    nlohmann::ordered_json object;
    object["layout"] = kLayoutRecordVersion;
    object["card"] = record.cardType == 1 ? "cfast" : "sd";
    const bool knownMode = record.sizeMode >= 0 && record.sizeMode <= 2;
    object["mode"] = knownMode ? kModeNames[record.sizeMode] : "";
    if (record.sizeMode == 2) object["size"] = record.specifiedSize;
    object["cardSize"] = record.cardSize;
    object["imageLength"] = record.imageLength;
    object["tail"] = record.tail;
    return object.dump();
}

bool ParseLayoutRecordJson(const std::string& text, LayoutRecord* record) {
    const Json object = ParseWithoutRepeatedKeys(text);
    if (!object.is_object()) return false;
    ULONGLONG version = 0;
    if (!TakeSize(object, "layout", &version) || version != kLayoutRecordVersion) return false;
    LayoutRecord parsed;
    const int card = IndexOf(kCardNames, Member(object, "card"));
    parsed.sizeMode = IndexOf(kModeNames, Member(object, "mode"));
    if (card < 0 || parsed.sizeMode < 0) return false;
    parsed.cardType = static_cast<signed char>(card);
    const bool sized = parsed.sizeMode == 2;
    if (object.size() != kKeyCount + (sized ? 1 : 0)) return false;  // a key we do not know
    if ((sized && !TakeSize(object, "size", &parsed.specifiedSize)) ||
        !TakeSize(object, "cardSize", &parsed.cardSize) ||
        !TakeSize(object, "imageLength", &parsed.imageLength) ||
        !TakeSize(object, "tail", &parsed.tail) || !LayoutRecordConsistent(parsed))
        return false;
    *record = parsed;
    return true;
}

std::string LayoutSidecarPath(const std::string& imagePath) { return imagePath + ".json"; }

}  // namespace brellow
