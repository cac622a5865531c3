// The build's icon writer: every file of the icon table (RuiIcons.def) drawn into the folder
// given, the client's image folder of the installation.
//
//     rui_draw_icons <folder>
#include "RuiIconArt.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

const char* const FILES[] = {
#define RUI_ICON(index, name, file) file,
#include "RuiIcons.def"
#undef RUI_ICON
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    for (const char* file : FILES) {
        const std::vector<std::uint8_t> bytes = RUI::EncodeIcon(file, RUI::DrawIcon(file));
        const std::string path = std::string(argv[1]) + "/" + file;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
