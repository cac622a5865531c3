// The session's icons. Every picture of the window is an image file the client loads from the
// server's image folder; each session creates the client object of an icon on its first use and
// shares it among all its contexts afterwards.
#pragma once

#include "RuiTreeTypes.h"

#include "SjtHandles.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace PI {
class CObject;
}

namespace RUI {

enum IconIndex : unsigned {
#define RUI_ICON(index, name, file) name = index,
#include "RuiIcons.def"
#undef RUI_ICON
    ICON_COUNT
};

// The folder of the images below the terminal's static file root.
inline constexpr const char* IMAGE_FOLDER = "public/kova/images/";

// The file name of an icon of the table.
const char* IconFile(unsigned index);

// The file name of the image of a plugin's icon number, in the same folder: the plug-in interface
// names its icons by number only, and the installation's image folder holds them as "<number>.gif".
std::string PluginIconFile(std::int32_t number);

class CIcon {
public:
    explicit CIcon(const char* file = nullptr) : m_pFile(file) {}
    CIcon(const CIcon&) = delete;
    CIcon& operator=(const CIcon&) = delete;
    virtual ~CIcon() = default;

    // The icon's handle; the client object is made on the first call.
    const SJT::PImageIcon& Get();
    const char* File() const { return m_pFile; }

private:
    const char* m_pFile;
    SJT::PImageIcon m_Icon;
};

// The 78 icons of a session, in table order.
class CIconTable {
public:
    CIconTable();
    CIcon& operator[](unsigned index) { return *m_Icons[index]; }

private:
    std::array<std::unique_ptr<CIcon>, ICON_COUNT> m_Icons;
};

// The index of a rule's icon for a status value (RuiStatusIcons.def).
unsigned StatusIcon(StatusRule rule, int status);

} // namespace RUI
