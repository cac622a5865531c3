// The session's icon images, drawn for this product at build time from the icon table
// (RuiIcons.def): a 16 x 16 glyph for each kind of object, filled with the colour of the state the
// file name ends in (ok green, warn amber, fail red, init and unknown grey), with a dot of the same
// colour in the lower right corner, so that states tell apart at a glance also beside each other.
// The images are written as the file name asks: GIF (one transparent colour) or PNG (RGBA).
#pragma once

#include <array>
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

// The file's bytes: GIF89a with a global colour table and one transparent index, or PNG.
std::vector<std::uint8_t> EncodeGif(const IconPixels& pixels);
std::vector<std::uint8_t> EncodePng(const IconPixels& pixels);
// As the name's extension asks (".png" PNG, else GIF).
std::vector<std::uint8_t> EncodeIcon(const std::string& file, const IconPixels& pixels);

} // namespace RUI
