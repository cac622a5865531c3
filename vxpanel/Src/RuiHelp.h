// The rules of the help handlers, the about box and the event table's column fit that need no
// window: the address of a help page, the about box's size, the width the event table's last
// column takes, and the credited open-source projects.
#pragma once

#include <cstdint>
#include <string>

namespace RUI {

// The address of a help page under the help folder of a language ("public/help/en"): help ids
// below 2 open the property page (property help) or the index (general help); others open the
// page the plug-in interface names for the id.
std::string HelpPageAddress(const std::string& helpFolder, std::int32_t helpId, bool propertyHelp,
                            const std::string& pageName);

struct SIZE {
    int width;
    int height;
};

// The about box: at most 450 x 635, and never wider than the main window nor higher than it by
// more than 82 pixels.
SIZE AboutBoxSize(SIZE mainWindow);

// The preferred width of the event table's last column for a content panel of that width and
// columns of those widths: what is left of the panel once it is wider than 1268 pixels and the
// columns do not fill it; -1 to leave the column as it is.
int FittedLastColumn(int panelWidth, const int (&columnWidths)[5]);

struct CREDIT {
    const char* name;
    const char* address;
};

// The twelve credited projects in the order of the about box (column 0, then column 1).
const CREDIT (&Credits())[12];

} // namespace RUI
