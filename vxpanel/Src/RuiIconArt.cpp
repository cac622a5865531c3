// The drawing of the icon images and their GIF and PNG encodings.
#include "RuiIconArt.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace RUI {

namespace {

constexpr std::uint32_t TRANSPARENT = 0x00000000;
constexpr std::uint32_t OUTLINE = 0xFF202830;
constexpr std::uint32_t WHITE = 0xFFFFFFFF;

class CCanvas {
public:
    IconPixels pixels{};

    void Put(int x, int y, std::uint32_t color) {
        if (x >= 0 && y >= 0 && x < ICON_SIZE && y < ICON_SIZE)
            pixels[static_cast<size_t>(y * ICON_SIZE + x)] = color;
    }
    // A filled rectangle from (x0, y0) to (x1, y1), both included, with a dark edge.
    void Box(int x0, int y0, int x1, int y1, std::uint32_t fill) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Put(x, y, x == x0 || x == x1 || y == y0 || y == y1 ? OUTLINE : fill);
    }
    void Fill(int x0, int y0, int x1, int y1, std::uint32_t color) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Put(x, y, color);
    }
    // A disc around (cx, cy) with radius r in half pixels' steps, with a dark edge.
    void Disc(int cx, int cy, int r, std::uint32_t fill) {
        for (int y = cy - r; y <= cy + r; ++y)
            for (int x = cx - r; x <= cx + r; ++x) {
                const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d <= r * r)
                    Put(x, y, d > (r - 1) * (r - 1) ? OUTLINE : fill);
            }
    }
    // A triangle pointing up, left, right or down inside the box.
    void Arrow(char direction, std::uint32_t fill) {
        for (int i = 0; i < 6; ++i)
            for (int j = -i; j <= i; ++j) {
                const int edge = j == -i || j == i || i == 5;
                const std::uint32_t color = edge ? OUTLINE : fill;
                switch (direction) {
                case 'u':
                    Put(7 + j, 4 + i, color);
                    break;
                case 'd':
                    Put(7 + j, 11 - i, color);
                    break;
                case 'l':
                    Put(4 + i, 7 + j, color);
                    break;
                default:
                    Put(11 - i, 7 + j, color);
                    break;
                }
            }
    }
};

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The glyph of an object kind, filled with the state's colour.
void DrawGlyph(CCanvas& c, const std::string& file, std::uint32_t fill) {
    if (StartsWith(file, "adapter")) {
        c.Box(1, 3, 14, 10, fill);
        for (int x = 3; x <= 12; x += 2)
            c.Fill(x, 11, x, 12, OUTLINE);
    } else if (StartsWith(file, "battery")) {
        c.Box(1, 4, 12, 11, fill);
        c.Fill(13, 6, 14, 9, OUTLINE);
    } else if (StartsWith(file, "drivemiss") || StartsWith(file, "ssdmiss")) {
        // A missing drive: its outline only, broken.
        for (int x = 1; x <= 14; x += 2) {
            c.Put(x, 4, fill);
            c.Put(x, 11, fill);
        }
        for (int y = 4; y <= 11; y += 2) {
            c.Put(1, y, fill);
            c.Put(14, y, fill);
        }
    } else if (StartsWith(file, "drive") || StartsWith(file, "hotspare") ||
               StartsWith(file, "dedicated")) {
        c.Box(1, 4, 14, 11, fill);
        c.Fill(3, 9, 8, 9, OUTLINE);
        if (!StartsWith(file, "drive"))
            c.Fill(11, 6, 12, 7, WHITE);
    } else if (StartsWith(file, "ssd")) {
        c.Box(1, 4, 14, 11, fill);
        c.Fill(3, 6, 5, 9, OUTLINE);
        c.Fill(7, 6, 9, 9, OUTLINE);
    } else if (StartsWith(file, "raid")) {
        c.Box(2, 1, 13, 5, fill);
        c.Box(2, 5, 13, 9, fill);
        c.Box(2, 9, 13, 13, fill);
    } else if (StartsWith(file, "fan")) {
        c.Disc(7, 7, 7, fill);
        c.Fill(7, 2, 7, 12, OUTLINE);
        c.Fill(2, 7, 12, 7, OUTLINE);
    } else if (StartsWith(file, "net")) {
        c.Disc(7, 7, 7, fill);
        c.Fill(1, 7, 13, 7, OUTLINE);
        c.Fill(7, 1, 7, 13, OUTLINE);
        c.Fill(3, 4, 11, 4, OUTLINE);
        c.Fill(3, 10, 11, 10, OUTLINE);
    } else if (StartsWith(file, "power")) {
        c.Box(2, 1, 13, 14, fill);
        for (int i = 0; i < 5; ++i) {
            c.Put(9 - i, 3 + i, OUTLINE);
            c.Put(9 - i + 2, 8 + i, OUTLINE);
        }
        c.Fill(5, 8, 10, 8, OUTLINE);
    } else if (StartsWith(file, "proc")) {
        c.Box(3, 3, 12, 12, fill);
        for (int i = 4; i <= 11; i += 2) {
            c.Put(i, 1, OUTLINE);
            c.Put(i, 14, OUTLINE);
            c.Put(1, i, OUTLINE);
            c.Put(14, i, OUTLINE);
        }
    } else if (StartsWith(file, "thermo")) {
        c.Box(6, 1, 9, 10, fill);
        c.Disc(7, 11, 3, fill);
    } else if (StartsWith(file, "chassis") || StartsWith(file, "switch") ||
               StartsWith(file, "server") || StartsWith(file, "system")) {
        c.Box(3, 0, 12, 15, fill);
        for (int y = 3; y <= 12; y += 3)
            c.Fill(5, y, 10, y, OUTLINE);
    } else if (StartsWith(file, "task") || StartsWith(file, "scheduler")) {
        c.Disc(7, 7, 7, fill);
        c.Fill(7, 3, 7, 7, OUTLINE);
        c.Fill(7, 7, 10, 7, OUTLINE);
    } else if (StartsWith(file, "error")) {
        c.Disc(7, 7, 7, StateColor(IconState::FAILED));
        for (int i = 4; i <= 10; ++i) {
            c.Put(i, i, WHITE);
            c.Put(14 - i, i, WHITE);
        }
    } else if (StartsWith(file, "warning")) {
        for (int i = 0; i < 14; ++i)
            for (int j = -i / 2; j <= i / 2; ++j)
                c.Put(7 + j, 1 + i,
                      j == -i / 2 || j == i / 2 || i == 13 ? OUTLINE
                                                           : StateColor(IconState::WARNING));
        c.Fill(7, 6, 7, 10, OUTLINE);
        c.Put(7, 12, OUTLINE);
    } else if (StartsWith(file, "info") || StartsWith(file, "about") || StartsWith(file, "help")) {
        c.Disc(7, 7, 7, StateColor(IconState::NONE));
        c.Fill(7, 6, 7, 11, WHITE);
        c.Put(7, 4, WHITE);
    } else if (StartsWith(file, "debug")) {
        c.Disc(7, 7, 6, StateColor(IconState::UNKNOWN));
    } else if (StartsWith(file, "browse_left")) {
        c.Arrow('l', fill);
    } else if (StartsWith(file, "browse_right") || StartsWith(file, "goto")) {
        c.Arrow('r', fill);
    } else if (StartsWith(file, "up")) {
        c.Arrow('u', fill);
    } else if (StartsWith(file, "open")) {
        c.Arrow('d', fill);
    } else if (StartsWith(file, "close")) {
        c.Arrow('r', fill);
    } else if (StartsWith(file, "filelog") || StartsWith(file, "syslog")) {
        c.Box(3, 1, 12, 14, WHITE);
        for (int y = 4; y <= 11; y += 2)
            c.Fill(5, y, 10, y, fill);
    } else if (StartsWith(file, "email")) {
        c.Box(1, 3, 14, 12, WHITE);
        for (int i = 0; i < 6; ++i) {
            c.Put(2 + i, 4 + i, fill);
            c.Put(13 - i, 4 + i, fill);
        }
    } else if (StartsWith(file, "group")) {
        c.Disc(5, 6, 4, fill);
        c.Disc(10, 9, 4, fill);
    } else {
        // Devices of their own kind (tape, printer, disc drives, scanners, ports, plugins, the
        // product): a unit with a slot.
        c.Box(1, 3, 14, 12, fill);
        c.Fill(4, 7, 11, 8, OUTLINE);
    }
}

// The GIF's palette: the transparent colour first, then each colour in the order met.
std::vector<std::uint32_t> Palette(const std::vector<std::uint32_t>& pixels) {
    std::vector<std::uint32_t> palette{TRANSPARENT};
    for (std::uint32_t pixel : pixels) {
        const std::uint32_t color = (pixel >> 24) == 0 ? TRANSPARENT : pixel;
        if (std::find(palette.begin(), palette.end(), color) == palette.end())
            palette.push_back(color);
    }
    return palette;
}

void Append16(std::vector<std::uint8_t>& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Append32Big(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Crc32(const std::uint8_t* data, size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

void PngChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& data) {
    Append32Big(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    Append32Big(out, Crc32(typed.data(), typed.size()));
}

} // namespace

IconState StateOfIconFile(const std::string& file) {
    if (Contains(file, "_ok"))
        return IconState::OK;
    if (Contains(file, "_warn"))
        return IconState::WARNING;
    if (Contains(file, "_fail") || Contains(file, "miss"))
        return IconState::FAILED;
    if (Contains(file, "_init"))
        return IconState::UNKNOWN;
    return IconState::NONE;
}

std::uint32_t StateColor(IconState state) {
    switch (state) {
    case IconState::OK:
        return 0xFF2EA043;
    case IconState::WARNING:
        return 0xFFF2B705;
    case IconState::FAILED:
        return 0xFFD62828;
    case IconState::UNKNOWN:
        return 0xFF9AA0A6;
    case IconState::NONE:
        break;
    }
    return 0xFF3B73B9;
}

IconPixels DrawIcon(const std::string& file) {
    CCanvas canvas;
    const IconState state = StateOfIconFile(file);
    DrawGlyph(canvas, file, StateColor(state));
    if (state != IconState::NONE) {
        // The state's dot, the same colour in every kind of icon.
        canvas.Fill(10, 10, 15, 15, OUTLINE);
        canvas.Fill(11, 11, 14, 14, StateColor(state));
    }
    return canvas.pixels;
}

std::vector<std::uint8_t> EncodeGif(const PICTURE& picture) {
    const std::vector<std::uint32_t>& pixels = picture.pixels;
    const std::vector<std::uint32_t> palette = Palette(pixels);
    // Colour table sizes are powers of two from 2 up; at most 256 colours fit with the
    // transparent one: the drawings keep to few colours, and a picture of more is refused.
    if (palette.size() > 256)
        return {};
    int bits = 1;
    while ((1u << bits) < palette.size())
        ++bits;
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Append16(out, static_cast<unsigned>(picture.width));
    Append16(out, static_cast<unsigned>(picture.height));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
    out.push_back(0);
    out.push_back(0);
    for (size_t i = 0; i < (1u << bits); ++i) {
        const std::uint32_t color = i < palette.size() ? palette[i] : 0;
        out.push_back(static_cast<std::uint8_t>(color >> 16));
        out.push_back(static_cast<std::uint8_t>(color >> 8));
        out.push_back(static_cast<std::uint8_t>(color));
    }
    // Graphic control: index 0 is transparent.
    const std::uint8_t control[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00};
    out.insert(out.end(), std::begin(control), std::end(control));
    out.push_back(0x2C);
    Append16(out, 0);
    Append16(out, 0);
    Append16(out, static_cast<unsigned>(picture.width));
    Append16(out, static_cast<unsigned>(picture.height));
    out.push_back(0);
    // The pixels as literal codes only. Each literal after the first behind a clear code adds an
    // entry to the decoder's table; a clear code comes again before the table reaches the next
    // code width (2^minimum - 2 literals), so every code keeps the first width and the image
    // needs no compression to be valid. One literal less leaves room for a decoder that widens
    // its codes one entry early.
    const int minimum = std::max(bits, 4);
    const unsigned clear = 1u << minimum, end = clear + 1;
    const int width = minimum + 1;
    const int literals = (1 << minimum) - 3;
    out.push_back(static_cast<std::uint8_t>(minimum));
    std::vector<std::uint8_t> data;
    std::uint32_t accumulator = 0;
    int filled = 0;
    auto emit = [&](unsigned code) {
        accumulator |= code << filled;
        filled += width;
        while (filled >= 8) {
            data.push_back(static_cast<std::uint8_t>(accumulator & 0xFF));
            accumulator >>= 8;
            filled -= 8;
        }
    };
    int sinceClear = 0;
    for (std::uint32_t pixel : pixels) {
        if (sinceClear == 0)
            emit(clear);
        const std::uint32_t color = (pixel >> 24) == 0 ? TRANSPARENT : pixel;
        emit(static_cast<unsigned>(std::find(palette.begin(), palette.end(), color) -
                                   palette.begin()));
        sinceClear = (sinceClear + 1) % literals;
    }
    emit(end);
    if (filled > 0)
        data.push_back(static_cast<std::uint8_t>(accumulator & 0xFF));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t count = std::min<size_t>(255, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(count));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    out.push_back(0);
    out.push_back(0x3B);
    return out;
}

std::vector<std::uint8_t> EncodePng(const PICTURE& picture) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    Append32Big(header, static_cast<std::uint32_t>(picture.width));
    Append32Big(header, static_cast<std::uint32_t>(picture.height));
    const std::uint8_t format[] = {8, 6, 0, 0, 0}; // 8 bits a sample, RGBA
    header.insert(header.end(), std::begin(format), std::end(format));
    PngChunk(out, "IHDR", header);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t pixel = picture.pixels[static_cast<size_t>(y * picture.width + x)];
            for (int shift : {16, 8, 0, 24})
                raw.push_back(static_cast<std::uint8_t>(pixel >> shift));
        }
    }
    // A zlib stream of stored blocks (65,535 bytes each at most, the last one marked) and its
    // Adler-32.
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    size_t at = 0;
    do {
        const size_t count = std::min<size_t>(0xFFFF, raw.size() - at);
        zlib.push_back(at + count == raw.size() ? 1 : 0);
        Append16(zlib, static_cast<unsigned>(count));
        Append16(zlib, static_cast<unsigned>(~count & 0xFFFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Append32Big(zlib, (b << 16) | a);
    PngChunk(out, "IDAT", zlib);
    PngChunk(out, "IEND", {});
    return out;
}

std::vector<std::uint8_t> EncodeImage(const std::string& file, const PICTURE& picture) {
    const bool png = file.size() >= 4 && file.compare(file.size() - 4, 4, ".png") == 0;
    return png ? EncodePng(picture) : EncodeGif(picture);
}

std::vector<std::uint8_t> EncodeIcon(const std::string& file, const IconPixels& pixels) {
    return EncodeImage(file, {ICON_SIZE, ICON_SIZE, {pixels.begin(), pixels.end()}});
}

// ---- The pictures of the windows ----

namespace {

// A canvas of any size.
class CPictureCanvas {
public:
    CPictureCanvas(int width, int height) {
        picture.width = width;
        picture.height = height;
        picture.pixels.assign(static_cast<size_t>(width * height), TRANSPARENT);
    }
    PICTURE picture;

    void Put(int x, int y, std::uint32_t color) {
        if (x >= 0 && y >= 0 && x < picture.width && y < picture.height)
            picture.pixels[static_cast<size_t>(y * picture.width + x)] = color;
    }
    void Fill(int x0, int y0, int x1, int y1, std::uint32_t color) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                Put(x, y, color);
    }
    // An ellipse around (cx, cy) with the half axes given, a ring of the edge colour around it.
    void Ellipse(int cx, int cy, int rx, int ry, std::uint32_t fill, std::uint32_t edge) {
        for (int y = cy - ry; y <= cy + ry; ++y)
            for (int x = cx - rx; x <= cx + rx; ++x) {
                const double dx = (x - cx) / static_cast<double>(rx);
                const double dy = (y - cy) / static_cast<double>(ry);
                const double d = dx * dx + dy * dy;
                if (d <= 1.0)
                    Put(x, y, d > 0.7 ? edge : fill);
            }
    }
    // Capital letters of a 5 x 7 pixel font, each pixel a square of the scale given, one blank
    // column between letters; the width written.
    int Text(int x, int y, const char* text, int scale, std::uint32_t color) {
        const int start = x;
        for (const char* c = text; *c; ++c) {
            const std::uint8_t* rows = Glyph(*c);
            for (int row = 0; rows && row < 7; ++row)
                for (int column = 0; column < 5; ++column)
                    if (rows[row] & (0x10 >> column))
                        Fill(x + column * scale, y + row * scale, x + column * scale + scale - 1,
                             y + row * scale + scale - 1, color);
            x += 6 * scale;
        }
        return x - start - scale;
    }

private:
    static const std::uint8_t* Glyph(char c) {
        struct GLYPH {
            char letter;
            std::uint8_t rows[7];
        };
        static const GLYPH glyphs[] = {
            {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
            {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
            {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
            {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
            {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
            {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
            {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
            {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
            {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
            {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
            {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
            {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
            {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        };
        for (const GLYPH& glyph : glyphs)
            if (glyph.letter == c)
                return glyph.rows;
        return nullptr;
    }
};

constexpr std::uint32_t MIST = 0xFFD5DCE8;
constexpr std::uint32_t STEEL = 0xFF8FA3C0;

// The product's mark: three platters stacked, the lowest one in the state colours' green.
void DrawMark(CPictureCanvas& c, int cx, int top, int rx, int ry, int step) {
    c.Ellipse(cx, top + 2 * step, rx, ry, StateColor(IconState::OK), OUTLINE);
    c.Ellipse(cx, top + step, rx, ry, STEEL, OUTLINE);
    c.Ellipse(cx, top, rx, ry, MIST, OUTLINE);
}

// A cabinet of drive bays, each with its light in one of the state colours.
void DrawCabinet(CPictureCanvas& c) {
    const int w = c.picture.width, h = c.picture.height;
    c.Fill(20, 10, w - 21, h - 11, OUTLINE);
    for (int y = 12; y <= h - 13; ++y) {
        // A vertical shade from a light to a darker steel.
        const int shade = 0xC8 - (y - 12) * 0x50 / (h - 24);
        const std::uint32_t color = 0xFF000000u | (static_cast<std::uint32_t>(shade - 0x18) << 16) |
                                    (static_cast<std::uint32_t>(shade - 0x08) << 8) |
                                    static_cast<std::uint32_t>(shade);
        c.Fill(22, y, w - 23, y, color);
    }
    const std::uint32_t lights[] = {StateColor(IconState::OK),      StateColor(IconState::OK),
                                    StateColor(IconState::WARNING), StateColor(IconState::OK),
                                    StateColor(IconState::FAILED),  StateColor(IconState::OK),
                                    StateColor(IconState::UNKNOWN), StateColor(IconState::OK)};
    const int bayHeight = (h - 40) / 4;
    for (int i = 0; i < 8; ++i) {
        const int x0 = i % 2 == 0 ? 30 : w / 2 + 4;
        const int x1 = i % 2 == 0 ? w / 2 - 5 : w - 31;
        const int y0 = 20 + (i / 2) * bayHeight;
        const int y1 = y0 + bayHeight - 6;
        c.Fill(x0, y0, x1, y1, OUTLINE);
        c.Fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 0xFF4A5568);
        c.Fill(x0 + 6, (y0 + y1) / 2, x1 - 20, (y0 + y1) / 2 + 1, 0xFF2D3748);
        c.Fill(x1 - 12, y0 + 5, x1 - 6, y0 + 9, lights[i]);
    }
}

// The flag of English: the crosses of the union on blue.
void DrawEnglishFlag(CPictureCanvas& c) {
    const int w = c.picture.width, h = c.picture.height;
    const double diagonal = std::sqrt(static_cast<double>(w * w + h * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double down = std::fabs(py * w - px * h) / diagonal;
            const double up = std::fabs((h - py) * w - px * h) / diagonal;
            const double saltire = std::min(down, up);
            std::uint32_t color = 0xFF012169;
            if (saltire < 1.6)
                color = saltire < 0.6 ? 0xFFC8102E : WHITE;
            c.Put(x, y, color);
        }
    const int cx = w / 2, cy = h / 2;
    c.Fill(cx - 2, 0, cx + 1, h - 1, WHITE);
    c.Fill(0, cy - 2, w - 1, cy + 1, WHITE);
    c.Fill(cx - 1, 0, cx, h - 1, 0xFFC8102E);
    c.Fill(0, cy - 1, w - 1, cy, 0xFFC8102E);
}

bool EndsWith(const std::string& text, const char* tail) {
    const std::string end(tail);
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

const PICTURE_RECORD PICTURE_RECORDS[] = {
#define RUI_PICTURE(path, width, height) {path, width, height},
#include "RuiPictures.def"
#undef RUI_PICTURE
};
const std::size_t PICTURE_RECORD_COUNT = std::size(PICTURE_RECORDS);

PICTURE DrawPicture(const PICTURE_RECORD& record) {
    CPictureCanvas c(record.width, record.height);
    const std::string path = record.path;
    if (EndsWith(path, "/logo_vlm.gif")) {
        // On the header's dark strips: the mark and the maker's name in light letters.
        DrawMark(c, 22, 9, 14, 5, 7);
        c.Text(44, 10, "VELMARIS", 2, MIST);
    } else if (EndsWith(path, "/logo_tarvesk.gif")) {
        const int width = 7 * 6 * 2 - 2;
        c.Text(record.width - 10 - width, 10, "TARVESK", 2, STEEL);
        c.Fill(record.width - 10 - width, 27, record.width - 11, 27, StateColor(IconState::OK));
    } else if (EndsWith(path, "/seperator.gif")) {
        // A groove between the user's name and the logout button.
        c.Fill(0, 4, 0, record.height - 5, 0xFF7A8799);
        c.Fill(1, 4, 1, record.height - 5, WHITE);
    } else if (EndsWith(path, "/about_logo.png")) {
        const int r = record.width / 2 - 4;
        c.Ellipse(record.width / 2, record.height / 2, r, r, 0xFF3B73B9, OUTLINE);
        DrawMark(c, record.width / 2, record.height / 2 - 18, r / 2 + 8, r / 5, r / 3);
    } else if (EndsWith(path, "/login_background.png")) {
        DrawCabinet(c);
    } else if (EndsWith(path, "/en.gif")) {
        DrawEnglishFlag(c);
    } else {
        c.Fill(0, 0, record.width - 1, record.height - 1, StateColor(IconState::NONE));
    }
    return c.picture;
}

} // namespace RUI
