// Pictures as kitty images: only for a terminal that answers the query, and bytes that decode
// back to the picture.
#include "dosview/terminal_graphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace mb::dosview {
namespace {

TEST(GraphicsReplies, OnlyATerminalThatAnswersTheQueryGetsImages) {
    struct Case {
        std::vector<std::string> reads;
        bool complete, kitty, sixel;
    };
    // The attributes' reply, ending in c, is what completes the answer; a kitty reply alone does
    // not. Sixel needs a parameter of exactly 4, so the 64 at the front of a list does not count.
    const Case cases[] = {
        {{"\x1b_Gi=31;OK\x1b\\", "\x1b[?62;22c"}, true, true, false},
        {{"\x1b[?64;1;2;4;6;9;15;18;21;22c"}, true, false, true}, // xterm -ti vt340: no kitty
        {{"\x1b[?1;2c"}, true, false, false},
        {{"\x1b_Gi=31;ENOTSUPPORTED:x\x1b\\\x1b[?6", "2;4c"}, true, false, true}, // split
        {{"x\x1b_Gi=31;O", "K\x1b\\y"}, false, true, false}, // no attributes yet
        {{"\x1b[?4"}, false, false, false},
    };
    for (const Case& c : cases) {
        GraphicsReplies r;
        for (const std::string& bytes : c.reads)
            r.feed(bytes);
        EXPECT_EQ(r.complete(), c.complete) << c.reads[0].substr(1);
        EXPECT_EQ(r.support().kitty, c.kitty) << c.reads[0].substr(1);
        EXPECT_EQ(r.support().sixel, c.sixel) << c.reads[0].substr(1);
    }
    // The attributes are asked for last: replies come in the order of the questions, so once
    // theirs is in, no image reply is still to be waited for. AAAA is one RGB pixel of three zero
    // bytes.
    EXPECT_EQ(graphicsQuery(true), "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[16t\x1b[c");
    EXPECT_EQ(graphicsQuery(false), "\x1b[16t\x1b[c");
    GraphicsReplies cells;
    // The cell's size is reported height first, so 17;9 is 17 high and 9 wide.
    cells.feed("\x1b[6;17;9t\x1b[?62;4c");
    EXPECT_EQ(cells.support().cellHeight, 17);
    EXPECT_EQ(cells.support().cellWidth, 9);
}

TEST(GraphicsReplies, TheQueryGoesOnlyToTerminalsOfTheKittyProtocol) {
    EXPECT_TRUE(mayAskForImages("xterm-kitty", nullptr, nullptr));
    EXPECT_TRUE(mayAskForImages("xterm-256color", "3", nullptr));
    EXPECT_TRUE(mayAskForImages("xterm-256color", nullptr, "WezTerm"));
    EXPECT_FALSE(mayAskForImages("linux", nullptr, nullptr)); // would print the APC string
    EXPECT_FALSE(mayAskForImages("xterm-256color", "", "tmux"));
    EXPECT_FALSE(mayAskForImages(nullptr, nullptr, nullptr));
}

std::vector<unsigned char> unbase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> out;
    unsigned v = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        // Each character adds 6 bits, and a byte leaves once 8 are there. "TW" is 19 and 22: 19 *
        // 64 + 22 = 1238, and 1238 >> 4 = 77, with 4 bits left over. Bits already used are shifted
        // out at the top of v or cut off by the cast.
        v = v << 6 | unsigned(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>(v >> bits));
        }
    }
    return out;
}

TEST(KittyImage, ChunksThatDecodeToThePicture) {
    const int width = 200, height = 150;
    std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4);
    std::uint32_t random = 12345; // pixels that do not compress to one chunk
    for (std::uint8_t& p : pixels) {
        // A fixed seed gives the same pixels on each run. The top byte is taken because the low
        // bits of such a generator repeat after a short period.
        random = random * 1103515245u + 12345u;
        p = std::uint8_t(random >> 24);
    }
    const Frame f{pixels.data(), std::size_t(width) * 4, width, height};
    const std::string out = kittyImage(f, 2, 10, 20, 40);
    // Only the start is compared. s and v are the picture's size in pixels, c and r the cells it
    // is stretched over; C=1 leaves the cursor where it was, and m=1 says that more chunks follow.
    ASSERT_EQ(out.rfind("\x1b[3;11H\x1b_Ga=T,q=2,f=24,o=z,i=31,s=200,v=150,c=40,r=20,C=1,m=1;", 0),
              0u);
    std::string data;
    std::size_t chunks = 0;
    for (std::size_t at = out.find("\x1b_G"); at != std::string::npos;
         at = out.find("\x1b_G", at + 1)) {
        const std::size_t start = out.find(';', at) + 1;
        const std::size_t end = out.find("\x1b\\", start);
        ASSERT_LE(end - start, 4096u);
        data += out.substr(start, end - start);
        ++chunks;
        // The four characters before the data are the chunk's m key. It may be 0 only in the chunk
        // whose two closing bytes end the whole output, or the terminal would stop collecting too
        // early.
        EXPECT_EQ(out.compare(start - 4, 4, end + 2 == out.size() ? "m=0;" : "m=1;"), 0);
    }
    EXPECT_GT(chunks, 1u);
    // The chunks are cut from one compressed stream, so they are joined before decoding.
    const std::vector<unsigned char> packed = unbase64(data);
    std::vector<unsigned char> raw(std::size_t(width) * height * 3);
    uLongf size = uLongf(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
    ASSERT_EQ(size, raw.size());
    for (int y = 0; y < height; y += 37)
        for (int x = 0; x < width; x += 13) {
            const Rgb p = f.at(x, y);
            const std::size_t i = (std::size_t(y) * width + std::size_t(x)) * 3;
            EXPECT_EQ(raw[i], p.r);
            EXPECT_EQ(raw[i + 1], p.g);
            EXPECT_EQ(raw[i + 2], p.b);
        }
    EXPECT_EQ(kittyDelete(), "\x1b_Ga=d,d=I,q=2,i=31\x1b\\");
}

TEST(SixelImage, ThePictureInItsOwnColoursBandBySixRows) {
    // 4 x 2 pixels: red, red, blue, blue on both rows; shown in 1 x 1 cell of 4 x 2 pixels.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            pixels.insert(pixels.end(),
                          {std::uint8_t(x < 2 ? 0 : 0xFF), 0, std::uint8_t(x < 2 ? 0xFF : 0), 0});
    const Frame f{pixels.data(), 16, 4, 2};
    // A sixel character is 63 plus one bit for each of six rows, the top row lowest: two rows give
    // 63 + 3 = 66, 'B', and none gives '?'. Each colour, defined in percent, draws the band in
    // turn; $ goes back to its start and - on to the next.
    EXPECT_EQ(sixelImage(f, 0, 0, 1, 1, 4, 2),
              "\x1b[H\x1bP0;1;0q\"1;1;4;2#0;2;100;0;0#1;2;0;0;100#0BB??$#1??BB-\x1b\\");
    // Scaled twice as large: runs of four and more are counted.
    const std::string twice = sixelImage(f, 4, 2, 1, 2, 4, 4);
    EXPECT_EQ(
        twice.rfind("\x1b[5;3H\x1bP0;1;0q\"1;1;8;4#0;2;100;0;0#1;2;0;0;100#0!4N!4?$#1!4?!4N-", 0),
        0u)
        << twice.substr(1);
}

} // namespace
} // namespace mb::dosview
