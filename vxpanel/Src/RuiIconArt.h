// The session's icon images, drawn for this product at build time from the icon table
// (RuiIcons.def): a 16 x 16 glyph for each kind of object, filled with the colour of the state the
// file name ends in (ok green, warn amber, fail red, init and unknown grey), with a dot of the same
// colour in the lower right corner, so that states tell apart at a glance also beside each other.
// The images are written as the file name asks: GIF (one transparent colour) or PNG (RGBA).
//
// Beside them the pictures that the windows name by their paths below the web folder (the logos
// of the header and the login window, the header's separator, the login window's picture, the
// about box's logo and the language box's flag), drawn at the size their cells give them
// (RuiPictures.def).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace RUI {

inline constexpr int ICON_SIZE = 16;

// 0xAARRGGBB; alpha 0 is transparent.
using IconPixels = std::array<std::uint32_t, ICON_SIZE * ICON_SIZE>;

enum class IconState { OK, WARNING, FAILED, UNKNOWN, NONE };

// The state a file name stands for: "_ok" ok, "_warn" warning, "_fail" (and a missing drive)
// failed, "_init" unknown; a name without one has none.
IconState StateOfIconFile(const std::string& file);
// The fill colour of a state (NONE: the neutral blue of icons without a state).
std::uint32_t StateColor(IconState state);

// The image of an icon file name.
IconPixels DrawIcon(const std::string& file);

// An image of any size, rows from the top, 0xAARRGGBB.
struct PICTURE {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// A picture of the windows: its path below the web folder and its size.
struct PICTURE_RECORD {
    const char* path;
    int width;
    int height;
};
extern const PICTURE_RECORD PICTURE_RECORDS[];
extern const std::size_t PICTURE_RECORD_COUNT;

// The picture of a record.
PICTURE DrawPicture(const PICTURE_RECORD& record);

// The file's bytes: GIF89a with a global colour table and one transparent index (a picture of at
// most 255 colours), or PNG.
std::vector<std::uint8_t> EncodeGif(const PICTURE& picture);
std::vector<std::uint8_t> EncodePng(const PICTURE& picture);
// As the name's extension asks (".png" PNG, else GIF).
std::vector<std::uint8_t> EncodeImage(const std::string& file, const PICTURE& picture);
std::vector<std::uint8_t> EncodeIcon(const std::string& file, const IconPixels& pixels);

} // namespace RUI
