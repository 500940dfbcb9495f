// The readers of numbers that stand in for the C library's strtol and sscanf, against those
// functions themselves over a table of texts.
#include "console/keyboard.h"
#include "io/signals.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace mb {
namespace {

// What strtol made of the whole of a text: the value when it read every byte of it.
std::optional<long> byStrtol(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Either half of the test rejects a text. With no digits, as in "" or "+-1", strtol leaves end
    // at the start; with something after the number, as in "5 " or "1.5", end stops at that byte.
    if (end == text.c_str() || *end != '\0')
        return std::nullopt;
    // A number out of range still counts as read: strtol clamps it to LONG_MAX or LONG_MIN, so
    // with a 64-bit long "9223372036854775808" yields 9223372036854775807 and not an empty
    // optional.
    return value;
}

// No expected value is written out: each comes from byStrtol on the same text, so a new case needs
// only its text.
TEST(NumberReaders, WholeDecimalAsStrtolReadsIt) {
    // Blanks are accepted in front but not behind, and one sign at most. The long numbers step
    // across both ends of a 64-bit long, and the non-ASCII texts hold bytes that are neither
    // blanks nor digits to strtol in the C locale.
    const std::vector<std::string> texts = {"0",
                                            "10",
                                            "25",
                                            "0010",
                                            "+7",
                                            "-0",
                                            "-1",
                                            "-25",
                                            " 5",
                                            "\t\n\v\f\r 9",
                                            "5 ",
                                            "5x",
                                            "x5",
                                            "",
                                            " ",
                                            "-",
                                            "+",
                                            "+-1",
                                            "--1",
                                            "1-",
                                            "1 2",
                                            "10000",
                                            "10001",
                                            "99999999",
                                            "9223372036854775806",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "92233720368547758070",
                                            "99999999999999999999999",
                                            "-9223372036854775807",
                                            "-9223372036854775808",
                                            "-9223372036854775809",
                                            "-99999999999999999999999",
                                            "0x10",
                                            "1e3",
                                            "1.5",
                                            std::string("\xa0") + "5",
                                            "\xef\xbc\x95",
                                            "5\xa0",
                                            "\x1b",
                                            "٣"};
    for (const std::string& text : texts)
        EXPECT_EQ(wholeDecimal(text), byStrtol(text)) << '"' << text << '"';
    // A step of 7 mixes signs, lengths and last digits; it goes from -3 to 4, so zero is covered
    // by the table alone.
    for (long n = -1200; n <= 12000; n += 7) {
        const std::string text = std::to_string(n);
        EXPECT_EQ(wholeDecimal(text), byStrtol(text)) << text;
    }
}

// What the browser read before: the status file line by line through fgets, each line tried
// with sscanf.
std::optional<unsigned long long> byScanf(const std::string& status) {
    // The cast is harmless because mode "r" only reads the buffer. For an empty status the result
    // is empty whether fmemopen refuses the zero size or the first fgets finds nothing.
    std::FILE* in = fmemopen(const_cast<char*>(status.data()), status.size(), "r");
    if (in == nullptr)
        return std::nullopt;
    // fgets takes at most 255 characters at a time, so the 309 of the long "Groups:" line arrive
    // as two pieces, and neither begins with "SigIgn:".
    char line[256];
    unsigned long long mask = 0;
    bool known = false;
    // The first line that gives a number wins, since known is tested before another line is read.
    // A label without one, as in "SigIgn:\tzz", lets the search go on to the next line.
    while (!known && std::fgets(line, sizeof line, in) != nullptr)
        known = std::sscanf(line, "SigIgn: %llx", &mask) == 1;
    std::fclose(in);
    return known ? std::optional(mask) : std::nullopt;
}

TEST(NumberReaders, IgnoredSignalsAsScanfReadsThem) {
    std::string own;
    {
        const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        char block[4096];
        // The file is read until read returns 0, as a file in /proc does not tell its length
        // beforehand.
        for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;)
            own.append(block, std::size_t(n));
        ::close(fd);
    }
    const std::vector<std::string> texts = {
        own,
        std::string("Name:\tcat\nSigPnd:\t0000000000000000\nSigBlk:\t0000000000000000\n") +
            "SigIgn:\t0000000000001000\nSigCgt:\t0000000000000000\n",
        "SigIgn:\t0000000000000000\n",
        "SigIgn:\tfffffffe7ffbfeff\n",
        "SigIgn:\tFFFFFFFE7FFBFEFF",
        "SigIgn: 00000001\n",
        "SigIgn:0000000000000001\n",
        "SigIgn:  \t 0000000000000004  \n",
        "SigIgn:\t00000000000000010\n",
        "SigIgn:\t10000000000000000\n",
        "SigIgn:\tffffffffffffffffff\n",
        "SigIgn:\t12g4\n",
        "SigIgn:\n0000000000000004\n",
        "SigIgn:\t\nSigIgn:\t0000000000000002\n",
        "SigIgn:\tzz\nSigIgn:\t0000000000000008\n",
        "SigIgn:\t0000000000000001\nSigIgn:\t0000000000000002\n",
        " SigIgn:\t0000000000000001\n",
        "sigign:\t0000000000000001\n",
        "SigCgt:\t0000000000000001\n",
        "SigIgn\t0000000000000001\n",
        "",
        "\n\n",
        "Groups:\t" + std::string(300, '1') + "\nSigIgn:\t0000000000000040\n",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(ignoredSignalsInStatus(text), byScanf(text)) << '"' << text << '"';
    // Two empty optionals compare equal, so the loop alone would pass if neither reader found the
    // mask in the real status.
    EXPECT_TRUE(ignoredSignalsInStatus(own).has_value());
}

} // namespace
} // namespace mb
