// The dialog templates, as the backends without a resource compiler read
// them. Generated from the same source as the program's .rc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brellow {

enum class ControlKind {
    PushButton,
    DefPushButton,
    CheckBox,     // automatic check box
    RadioButton,  // automatic radio button
    Edit,
    ComboBox,
    Static,       // static text
    GroupBox,
    Icon,         // static picture: an icon
    Bitmap,       // static picture: a bitmap
    Progress,
    Animation,
};

struct ControlTemplate {
    int id;  // -1 for controls the code never addresses
    ControlKind kind;
    const char* text;
    short x, y, cx, cy;  // dialog units
    std::uint32_t style;  // window and control styles, as the .rc has them
    std::uint32_t exStyle;
};

struct DialogTemplate {
    unsigned id;
    const char* caption;
    short x, y, cx, cy;
    const char* font;
    std::uint16_t pointSize;
    std::uint32_t style;
    std::uint32_t exStyle;
    const ControlTemplate* controls;
    std::size_t controlCount;
};

// nullptr for an id that has no template.
const DialogTemplate* FindDialogTemplate(unsigned id);

}  // namespace brellow
