// The drawing of the icon images and their GIF and PNG encodings.
#include "RuiIconArt.h"

#include <algorithm>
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
std::vector<std::uint32_t> Palette(const IconPixels& pixels) {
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

std::vector<std::uint8_t> EncodeGif(const IconPixels& pixels) {
    const std::vector<std::uint32_t> palette = Palette(pixels);
    // Colour table sizes are powers of two from 2 up; at most 256 colours fit, and a 16 x 16
    // image has at most 257 with the transparent one, which the drawing never comes near.
    int bits = 1;
    while ((1u << bits) < palette.size())
        ++bits;
    std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    Append16(out, ICON_SIZE);
    Append16(out, ICON_SIZE);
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
    Append16(out, ICON_SIZE);
    Append16(out, ICON_SIZE);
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

std::vector<std::uint8_t> EncodePng(const IconPixels& pixels) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    Append32Big(header, ICON_SIZE);
    Append32Big(header, ICON_SIZE);
    const std::uint8_t format[] = {8, 6, 0, 0, 0}; // 8 bits a sample, RGBA
    header.insert(header.end(), std::begin(format), std::end(format));
    PngChunk(out, "IHDR", header);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < ICON_SIZE; ++y) {
        raw.push_back(0); // no filter
        for (int x = 0; x < ICON_SIZE; ++x) {
            const std::uint32_t pixel = pixels[static_cast<size_t>(y * ICON_SIZE + x)];
            for (int shift : {16, 8, 0, 24})
                raw.push_back(static_cast<std::uint8_t>(pixel >> shift));
        }
    }
    // A zlib stream of one stored block (1,040 bytes fit) and its Adler-32.
    std::vector<std::uint8_t> zlib = {0x78, 0x01, 0x01};
    Append16(zlib, static_cast<unsigned>(raw.size()));
    Append16(zlib, static_cast<unsigned>(~raw.size() & 0xFFFF));
    zlib.insert(zlib.end(), raw.begin(), raw.end());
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

std::vector<std::uint8_t> EncodeIcon(const std::string& file, const IconPixels& pixels) {
    const bool png = file.size() >= 4 && file.compare(file.size() - 4, 4, ".png") == 0;
    return png ? EncodePng(pixels) : EncodeGif(pixels);
}

} // namespace RUI
