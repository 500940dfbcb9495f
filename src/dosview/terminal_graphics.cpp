/*
 * Builds the escape sequences that ask a terminal about images, reads its answers, and encodes
 * frames as kitty or sixel images. The query is sent once and the bytes that come back are fed to
 * GraphicsReplies until the device attributes arrive; its support then tells which encoder can be
 * used. Kitty pictures go as compressed 24-bit pixels in base64, while sixel pictures are first
 * scaled and reduced to a palette, then written in bands of six rows.
 */
#include "dosview/terminal_graphics.h"

#include "console/renderer.h"

#include <array>
#include <cstdio>
#include <map>
#include <vector>
#include <zlib.h>

namespace mb::dosview {
namespace {

// The query, the image and the deletion share this number: sending an image under it again
// replaces the earlier one, and kittyDelete finds it by the same number.
constexpr char kImageId[] = "31";
constexpr std::size_t kChunk = 4096;    // base64 bytes in one escape sequence, as kitty asks
constexpr std::size_t kMostKept = 4096; // of bytes with no whole answer in them yet
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::vector<unsigned char>& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = unsigned(bytes[i]) << 16 | unsigned(bytes[i + 1]) << 8 | bytes[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two bytes are left over and the group is filled up with '='. The single byte 0x4D
    // gives "TQ==".
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const unsigned v = unsigned(bytes[i]) << 16 | (two ? unsigned(bytes[i + 1]) << 8 : 0u);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += two ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::vector<unsigned char> compressed(const std::vector<unsigned char>& raw) {
    // size starts as the room available and compress2 changes it to the length really written, so
    // the buffer is cut to it afterwards.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<unsigned char> out(size);
    if (compress2(out.data(), &size, raw.data(), uLong(raw.size()), Z_BEST_SPEED) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

} // namespace

bool mayAskForImages(const char* term, const char* kittyWindowId, const char* termProgram) {
    const std::string_view t = term == nullptr ? "" : term;
    const std::string_view program = termProgram == nullptr ? "" : termProgram;
    return t.find("kitty") != std::string_view::npos ||
           (kittyWindowId != nullptr && *kittyWindowId != '\0') || program == "WezTerm" ||
           program == "ghostty";
}

std::string graphicsQuery(bool askForKittyImages) {
    std::string out;
    // a=q only asks, so no picture appears. The device attributes are requested last because feed
    // takes their answer as the end of all answers.
    if (askForKittyImages)
        out += std::string("\x1b_Gi=") + kImageId + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    return out + "\x1b[16t\x1b[c";
}

void GraphicsReplies::feed(std::string_view bytes) {
    if (complete_)
        return;
    // An answer may be split over several reads, so the bytes are collected and searched afresh
    // each time.
    seen_ += bytes;
    const std::string okReply = std::string("\x1b_Gi=") + kImageId + ";OK";
    if (seen_.find(okReply) != std::string::npos)
        support_.kitty = true;
    // ESC [ 6 ; height ; width t
    if (const std::size_t at = seen_.find("\x1b[6;"); at != std::string::npos) {
        int height = 0, width = 0;
        char final = 0;
        // All three fields must be there: a reply cut off before its final letter yields fewer and
        // is tried again when more bytes have come.
        if (std::sscanf(seen_.c_str() + at + 4, "%4d;%4d%c", &height, &width, &final) == 3 &&
            final == 't' && height > 0 && width > 0) {
            support_.cellHeight = height;
            support_.cellWidth = width;
        }
    }
    // ESC [ ? attributes c
    for (std::size_t at = seen_.find("\x1b[?"); at != std::string::npos;
         at = seen_.find("\x1b[?", at + 1)) {
        // Finds the letter that ends the sequence. One other than 'c' belongs to a different
        // report, and the search goes on behind it.
        const std::size_t end = seen_.find_first_not_of("0123456789;", at + 3);
        if (end == std::string::npos)
            break; // not whole yet
        if (seen_[end] != 'c')
            continue;
        // Semicolons at both ends let attribute 4 be found in any position without mistaking 14 or
        // 42 for it: "62;4" becomes ";62;4;".
        std::string attributes = ";";
        attributes.append(seen_, at + 3, end - at - 3).append(";");
        support_.sixel = attributes.find(";4;") != std::string::npos;
        complete_ = true;
        seen_.clear();
        return;
    }
    // Drops the oldest bytes, keeping a tail in which an answer may have begun.
    if (seen_.size() > kMostKept)
        seen_.erase(0, seen_.size() - kMostKept);
}

std::string kittyImage(const Frame& picture, int row, int column, int rows, int columns) {
    std::vector<unsigned char> raw;
    raw.reserve(std::size_t(picture.width) * std::size_t(picture.height) * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const Rgb p = picture.at(x, y);
            raw.insert(raw.end(), {p.r, p.g, p.b});
        }
    const std::string data = base64(compressed(raw));
    std::string out = cursorPosition(row + 1, column + 1);
    // Only the first chunk carries the picture's settings; m=1 says that more follows. 10000
    // characters go as 4096, 4096 and 1808. The chunk size is a multiple of four, so no base64
    // group is split.
    for (std::size_t at = 0; at < data.size() || at == 0; at += kChunk) {
        const bool last = at + kChunk >= data.size();
        out += "\x1b_G";
        if (at == 0) {
            // q=2 keeps the terminal from answering, which would arrive among the typed keys, and
            // C=1 leaves the cursor where it is.
            out += std::string("a=T,q=2,f=24,o=z,i=") + kImageId +
                   ",s=" + std::to_string(picture.width) + ",v=" + std::to_string(picture.height) +
                   ",c=" + std::to_string(columns) + ",r=" + std::to_string(rows) + ",C=1,";
        }
        out += last ? "m=0;" : "m=1;";
        out += data.substr(at, kChunk);
        out += "\x1b\\";
        if (data.empty())
            break;
    }
    return out;
}

namespace {

constexpr int kSixelBand = 6;
constexpr int kMostColours = 256;
constexpr int kSixelOffset = 63; // '?': no pixel set
// "!4?" is shorter than four characters, while "!3?" would save nothing.
constexpr int kShortestRun = 4;  // a run of at least this many is sent as !count

// A 24-bit colour brought into at most 256: exact where the picture has no more than that, else
// 6 x 7 x 6 levels.
std::uint32_t reduced(Rgb c) {
    // Rounds to the nearest level: 128 in six levels gives 767 / 255 = 3.
    const auto level = [](int v, int levels) { return (v * (levels - 1) + 127) / 255; };
    // Each triple of levels gets its own number, the largest being 5 * 42 + 6 * 6 + 5 = 251, so
    // the result fits the 256 colours.
    return std::uint32_t(level(c.r, 6) * 42 + level(c.g, 7) * 6 + level(c.b, 6));
}

void appendRun(std::string& out, char sixel, int count) {
    if (count >= kShortestRun) {
        out += '!';
        out += std::to_string(count);
        out += sixel;
    } else {
        out.append(std::size_t(count), sixel);
    }
}

} // namespace

namespace {

// The picture taken nearest at width x height, each pixel the number of its colour in
// `palette`, numbered in the order met.
struct IndexedPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    std::vector<Rgb> palette;
    std::uint32_t at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

IndexedPixels indexedPixels(const Frame& picture, int width, int height) {
    IndexedPixels out{
        width, height, std::vector<std::uint32_t>(std::size_t(width) * std::size_t(height)), {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // x stays below width, so sx stays inside the picture; doubling 320 to 640 takes
            // column 5 from 2.
            const int sx = int(std::int64_t(x) * picture.width / width);
            const int sy = int(std::int64_t(y) * picture.height / height);
            out.pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = picture.word(sx, sy);
        }
    std::map<std::uint32_t, int> number;
    // Counting stops at 257 different colours, which is enough to know that the picture must be
    // reduced.
    for (std::uint32_t p : out.pixels)
        if (number.size() <= std::size_t(kMostColours))
            number.emplace(p, 0);
    const bool exact = number.size() <= std::size_t(kMostColours);
    number.clear();
    for (std::uint32_t& p : out.pixels) {
        const Rgb c{std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p)};
        // The map goes from a colour, or its reduced number, to a palette place. In a reduced
        // picture the first real colour met stands for all that share its number.
        const auto [it, added] = number.emplace(exact ? p : reduced(c), int(out.palette.size()));
        if (added)
            out.palette.push_back(c);
        p = std::uint32_t(it->second);
    }
    return out;
}

// One band of six rows from `top`: each colour in it, its sixels run-length coded.
void appendBand(std::string& out, const IndexedPixels& image, int top) {
    // The last band may be shorter: 400 rows make 66 full bands and one of 4.
    const int bandRows = std::min(kSixelBand, image.height - top);
    std::vector<bool> present(image.palette.size(), false);
    for (int y = top; y < top + bandRows; ++y)
        for (int x = 0; x < image.width; ++x)
            present[image.at(x, y)] = true;
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(image.width));
    bool first = true;
    for (std::size_t colour = 0; colour < image.palette.size(); ++colour) {
        if (!present[colour])
            continue;
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t b = 0;
            // Bit 0 is the top row. A colour in rows 0 and 2 gives 5, sent as 63 + 5, the letter
            // 'D'.
            for (int y = 0; y < bandRows; ++y)
                if (image.at(x, top + y) == colour)
                    b = std::uint8_t(b | 1 << y);
            bits[std::size_t(x)] = b;
        }
        // '$' goes back to the left edge of the same band, so that the next colour is laid over
        // the ones before; the '-' at the end moves down to the next band.
        if (!first)
            out += '$';
        first = false;
        out += '#';
        out += std::to_string(colour);
        for (int x = 0, run = 1; x < image.width; x += run) {
            run = 1;
            while (x + run < image.width &&
                   bits[std::size_t(x) + std::size_t(run)] == bits[std::size_t(x)])
                ++run;
            appendRun(out, char(kSixelOffset + bits[std::size_t(x)]), run);
        }
    }
    out += '-';
}

} // namespace

std::string sixelImage(const Frame& picture, int row, int column, int rows, int columns,
                       int cellWidth, int cellHeight) {
    const IndexedPixels image = indexedPixels(picture, columns * cellWidth, rows * cellHeight);
    std::string out = cursorPosition(row + 1, column + 1);
    // The 1 in the second place leaves pixels not set as they are, which the colours laid over
    // each other rely on. The quoted part gives square pixels and the image's size.
    out += "\x1bP0;1;0q\"1;1;";
    out += std::to_string(image.width) + ";" + std::to_string(image.height);
    // Sixel colours are percentages, so 255 becomes 100 and 128 becomes 50. The palette is defined
    // before the bands that use its numbers.
    for (std::size_t i = 0; i < image.palette.size(); ++i) {
        const Rgb c = image.palette[i];
        out += '#';
        out += std::to_string(i) + ";2;" + std::to_string(c.r * 100 / 255) + ";" +
               std::to_string(c.g * 100 / 255) + ";" + std::to_string(c.b * 100 / 255);
    }
    for (int top = 0; top < image.height; top += kSixelBand)
        appendBand(out, image, top);
    out += "\x1b\\";
    return out;
}

std::string kittyDelete() {
    return std::string("\x1b_Ga=d,d=I,q=2,i=") + kImageId + "\x1b\\";
}

} // namespace mb::dosview
