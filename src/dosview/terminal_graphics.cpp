#include "dosview/terminal_graphics.h"

#include "console/renderer.h"

#include <vector>
#include <zlib.h>

namespace mb::dosview {
namespace {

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

std::string graphicsQuery() {
    return std::string("\x1b_Gi=") + kImageId + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";
}

void GraphicsReplies::feed(std::string_view bytes) {
    if (complete_)
        return;
    seen_ += bytes;
    const std::string okReply = std::string("\x1b_Gi=") + kImageId + ";OK";
    if (seen_.find(okReply) != std::string::npos)
        support_.kitty = true;
    // ESC [ ? attributes c
    for (std::size_t at = seen_.find("\x1b[?"); at != std::string::npos;
         at = seen_.find("\x1b[?", at + 1)) {
        const std::size_t end = seen_.find_first_not_of("0123456789;", at + 3);
        if (end == std::string::npos)
            break; // not whole yet
        if (seen_[end] != 'c')
            continue;
        const std::string attributes = ";" + seen_.substr(at + 3, end - at - 3) + ";";
        support_.sixel = attributes.find(";4;") != std::string::npos;
        complete_ = true;
        seen_.clear();
        return;
    }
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
    for (std::size_t at = 0; at < data.size() || at == 0; at += kChunk) {
        const bool last = at + kChunk >= data.size();
        out += "\x1b_G";
        if (at == 0) {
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

std::string kittyDelete() {
    return std::string("\x1b_Ga=d,d=I,q=2,i=") + kImageId + "\x1b\\";
}

} // namespace mb::dosview
