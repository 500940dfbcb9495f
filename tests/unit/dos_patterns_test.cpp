#include "base/texts.h"
#include "dos/dos_patterns.h"
#include "dos/kept_patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mb {
namespace {

TEST(DosNames, WhatTheDosFileSystemCanHold) {
    struct Case {
        std::string name;
        bool holdable;
    } cases[] = {
        {"A.MAP", true},
        {"newboard.map", true},
        {"ABCDEFGH.XYZ", true},
        {"README", true},
        {"$(X)&'.M%!", true}, // odd, but DOS holds them
        {"-rf.map", true},
        {"~#.map", true},
        {"ABCDEFGHI.MAP", false}, // nine before the dot
        {"ABCDEFGHI", false},
        {"A.MAPX", false}, // four after it
        {"A.", false},
        {".MAP", false},
        {".", false},
        {"..", false},
        {"", false},
        {"TWO.DOTS.MAP", false},
        {"SP ACE.MAP", false},
        {"A.M P", false},
        {"TAB\t.MAP", false},
        {"NEW\nLINE.MAP", false},
        {"Q\".MAP", false},
        {"A+B.MAP", false},
        {"A,B.MAP", false},
        {"A:B.MAP", false},
        {"A;B.MAP", false},
        {"A<B.MAP", false},
        {"A=B.MAP", false},
        {"A>B.MAP", false},
        {"A[B.MAP", false},
        {"A]B.MAP", false},
        {"A|B.MAP", false},
        {"A\\B.MAP", false},
        {"A*.MAP", false},
        {"A?.MAP", false},
        {"\xc3\xa9t\xc3\xa9.map", false}, // UTF-8
        {std::string("A\0B.MAP", 7), false},
        // DOS's devices, in any case and with any extension or none
        {"con.map", false},
        {"CON", false},
        {"Aux.Map", false},
        {"nul.map", false},
        {"PRN.TXT", false},
        {"com1.map", false},
        {"COM9.MAP", false},
        {"lpt1.map", false},
        {"LPT9", false},
        {"clock$.map", false},
        {"com0.map", true},
        {"com10.map", true},
        {"lpt.map", true},
        {"console.map", true},
        {"conx.map", true},
        {"clock.map", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDosName(c.name), c.holdable) << '"' << c.name << '"';
        if (c.holdable) {
            EXPECT_TRUE(matchesDosPattern("*.*", c.name)) << c.name;
            EXPECT_TRUE(matchesDosPattern(c.name, c.name)) << c.name;
        }
    }
}

TEST(DosPatterns, MatchPartByPartInAnyCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.map", "A.MAP", true},
        {"*.MAP", "newboard.map", true},
        {"*.map", "a.MaP", true},
        {"*.map", "A.MAPX", false},
        {"*.map", "A.MA", false},
        {"*.map", "MAP", false},
        {"*.map", "A.TXT", false},
        {"*.*", "README", true},
        {"*.*", "A.B", true},
        {"*", "README", true},
        {"*", "A.MAP", false}, // no extension in the pattern: names without one
        {"A?C.*", "ABC.X", true},
        {"A?C.*", "AC.X", false},
        {"AB?.*", "AB.X", true}, // "?" at the end of a part: one character or none
        {"AB??????.*", "AB.X", true},
        {"A*Z.MAP", "ABC.MAP", true},             // what follows "*" in its part is ignored
        {"ABCDEFGHIJ.MAP", "ABCDEFGH.MAP", true}, // a pattern part keeps eight characters
        {"*.M*", "X.MAP", true},
        {"*.M*", "X.TXT", false},
        {"X.", "X", true},
        {"", "X", false},
        {"*.*", "ABCDEFGHI.MAP", false}, // not a name the DOS file system holds
        {"*.*", "A.B.C", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesDosPattern(c.pattern, c.name), c.matches)
            << '"' << c.pattern << "\" on \"" << c.name << '"';
}

// The kept patterns' first looks (a byte at each end, then four at each end and the dot before
// the extension, read from the name packed) turn away only names that the plain matcher turns
// away: each pattern kept matches the names it matches, for names of every length up to past 12,
// in both letter cases, with dots anywhere and bytes past 127.
TEST(KeptPatterns, MatchAsThePlainMatcherDoes) {
    const std::vector<std::string> some = {"*.map", "zorv.*", "ab.kvq", "zorvoo.kvq", "*.*",
                                           "a?.m*", "*.",     "ab*.p",  "zo?v*.*"};
    std::vector<std::string> many; // past the 64 looked at by the bytes at a name's ends
    while (many.size() < 70)
        many.push_back(some[many.size() % some.size()]);
    const std::string characters = "aAbBmMpPzZoOrRvV.kKqQ0\xe9\xc9";
    for (const auto& patterns : {some, many}) {
        const KeptPatterns kept(patterns);
        std::mt19937 random(29);
        for (int i = 0; i < 100000; ++i) {
            // Often a name that begins or ends as a kept pattern does.
            std::string name = i % 3 == 0 ? (i % 2 ? "zorv" : "ZoRv") : "";
            for (std::size_t k = 1 + random() % 12; k > 0; --k)
                name += characters[random() % characters.size()];
            if (i % 5 == 0)
                name += i % 2 ? ".MaP" : ".kvq";
            std::vector<std::size_t> matched;
            kept.forEachMatching(name, [&](std::size_t p) { matched.push_back(p); });
            std::vector<std::size_t> plain;
            for (std::size_t p = 0; p < patterns.size(); ++p) {
                if (matchesDosPattern(patterns[p], name))
                    plain.push_back(p);
            }
            ASSERT_EQ(matched, plain) << '"' << name << "\" of " << patterns.size();
        }
    }
}

// The devices, in any letter case and with any extension, and nothing else: every name of up to
// 6 characters before its dot drawn from the devices' own letters in both cases, digits and $.
TEST(DosNames, DeviceNamesAreTheDevicesInAnyCase) {
    std::vector<std::string> devices = {"CON", "AUX", "NUL", "PRN", "CLOCK$"};
    for (char n = '1'; n <= '9'; ++n) {
        devices.push_back(std::string("COM") + n);
        devices.push_back(std::string("LPT") + n);
    }
    const std::string_view characters = "CcOoNnAaUuXxLlPpRrMmTtKk$019";
    std::mt19937 random(29);
    int seen = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string base;
        // Often one of the devices with its letters' case changed, else letters drawn at random.
        if (i % 4 == 0) {
            base = devices[random() % devices.size()];
            for (char& c : base)
                c = random() % 2 ? c : lowerLetter(c);
        } else {
            for (std::size_t k = random() % 7; k > 0; --k)
                base += characters[random() % characters.size()];
        }
        const bool device = std::any_of(devices.begin(), devices.end(), [&](const std::string& d) {
            return equalInAnyCase(d, base);
        });
        seen += device;
        for (const std::string& name : {base, base + ".txt", base + ".", base + ".a.b"}) {
            ASSERT_EQ(isDosDeviceName(name), device) << '"' << name << '"';
            if (device) {
                ASSERT_FALSE(isDosName(name)) << '"' << name << '"';
            }
        }
    }
    EXPECT_GT(seen, 1000);
}

} // namespace
} // namespace mb
