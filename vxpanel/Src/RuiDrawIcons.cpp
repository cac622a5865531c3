// The build's image writer: every file of the icon table (RuiIcons.def) and of the plugins' icon
// numbers (RuiPluginIcons.def) drawn into the client's image folder given, and every picture that
// the windows name (RuiPictures.def) at its path below the web folder given.
//
//     rui_draw_icons <image folder> <web folder>
#include "RuiIconArt.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char* const FILES[] = {
#define RUI_ICON(index, name, file) file,
#include "RuiIcons.def"
#undef RUI_ICON
};

struct PLUGIN_ICON {
    const char* file;
    const char* art;
};
const PLUGIN_ICON PLUGIN_ICONS[] = {
#define RUI_PLUGIN_ICON(file, art) {file, art},
#include "RuiPluginIcons.def"
#undef RUI_PLUGIN_ICON
};

bool Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out || bytes.empty()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <image folder> <web folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path images = argv[1], web = argv[2];
    for (const char* file : FILES)
        if (!Write(images / file, RUI::EncodeIcon(file, RUI::DrawIcon(file))))
            return 1;
    for (const PLUGIN_ICON& icon : PLUGIN_ICONS)
        if (!Write(images / icon.file, RUI::EncodeIcon(icon.file, RUI::DrawIcon(icon.art))))
            return 1;
    for (std::size_t i = 0; i < RUI::PICTURE_RECORD_COUNT; ++i) {
        const RUI::PICTURE_RECORD& record = RUI::PICTURE_RECORDS[i];
        if (!Write(web / record.path, RUI::EncodeImage(record.path, RUI::DrawPicture(record))))
            return 1;
    }
    return 0;
}
