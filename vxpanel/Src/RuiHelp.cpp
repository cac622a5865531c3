// Help addresses, the about box's size, the event table's column fit and the credits.
#include "RuiHelp.h"

#include <algorithm>

namespace RUI {

std::string HelpPageAddress(const std::string& helpFolder, std::int32_t helpId, bool propertyHelp,
                            const std::string& pageName) {
    if (helpId < 2)
        return "/" + helpFolder + (propertyHelp ? "/properties.htm" : "/index.htm");
    return "/" + helpFolder + "/" + pageName;
}

SIZE AboutBoxSize(SIZE mainWindow) {
    return {std::min(mainWindow.width, 450), std::min(mainWindow.height + 82, 635)};
}

int FittedLastColumn(int panelWidth, const int (&columnWidths)[5]) {
    const int available = panelWidth - 20;
    const int first = columnWidths[0] + columnWidths[1] + columnWidths[2] + columnWidths[3];
    if (available > 1248 && first + columnWidths[4] < available)
        return available - first;
    return -1;
}

const CREDIT (&Credits())[12] {
    static const CREDIT credits[12] = {
        {"BeanShell", "https://beanshell.github.io/"},
        {"Boost", "https://www.boost.org/"},
        {"BrowserLauncher2", "https://browserlaunch2.sourceforge.net/"},
        {"cURL", "https://curl.se/"},
        {"DEELX", "http://www.regexlab.com/en/deelx/"},
        {"ICU", "https://icu.unicode.org/"},
        {"JCalendar", "https://toedter.com/jcalendar/"},
        {"JGoodies - Looks", "https://www.jgoodies.com/"},
        {"libpciaccess", "https://gitlab.freedesktop.org/xorg/lib/libpciaccess"},
        {"Net-SNMP", "http://www.net-snmp.org/"},
        {"OpenLDAP", "https://www.openldap.org/"},
        {"OpenSSL", "https://www.openssl.org/"},
    };
    return credits;
}

} // namespace RUI
