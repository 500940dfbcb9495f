#include "base/run_error.h"
#include "dos/field_reader.h"
#include "memory_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mb {
namespace {

using namespace std::string_literals;

struct Outcome {
    std::vector<std::string> fields;
    int error = 0; // the run-time error that stopped the reading, 0 for none
};

// Read as the program reads a list: while not at the end, take a field.
Outcome readAll(const std::string& bytes) {
    MemorySource source(bytes);
    ReadBuffer buffer;
    // Declared outside the try so that fields taken before an error survive it: "A\r\n   " gives
    // {"A"} together with error 62.
    Outcome out;
    try {
        while (!atEnd(buffer, source))
            out.fields.push_back(readFieldFrom(buffer, source));
    } catch (const RunError& e) {
        out.error = e.number();
    }
    return out;
}

// The same through readFieldView, its text for other fields used again from field to field.
Outcome readAllByViews(const std::string& bytes) {
    MemorySource source(bytes);
    ReadBuffer buffer;
    Outcome out;
    std::string other;
    try {
        while (!atEnd(buffer, source))
            out.fields.emplace_back(readFieldView(buffer, source, other));
    } catch (const RunError& e) {
        out.error = e.number();
    }
    return out;
}

struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> fields;
    // Defaults to 0, so a row that leaves it out also asserts that the reading ended without an
    // error.
    int error = 0;
};

// Inputs with a NUL need the s suffix, since a plain literal would be cut at the first NUL when
// turned into a string. Literals are split after \x1a where a hex digit follows, because "\x1aA"
// would be read as one longer escape.
const Case cases[] = {
    {"empty file", "", {}},
    {"CR LF lines", "A.MAP\r\nB.MAP\r\n", {"A.MAP", "B.MAP"}},
    {"last line without a line end", "A\r\nB", {"A", "B"}},
    {"comma splits a line", "A,B\r\n", {"A", "B"}},
    {"comma at the end of the data", "A,", {"A"}},
    {"empty fields between commas", "A,,B", {"A", "", "B"}},
    {"blank line gives an empty field", "A\r\n   \r\nB\r\n", {"A", "", "B"}},
    {"blanks around a name", "   NAME.MAP   \r\n", {"NAME.MAP"}},
    {"tabs lead, trailing tabs stay", "\t \tA\t \r\n", {"A\t"}},
    {"quoted field holds a comma", "\"A,B\"\r\n", {"A,B"}},
    {"quoted field keeps its blanks", "\" A \"\r\n", {" A "}},
    {"quoted field holds CR LF", "\"A\r\nB\"", {"A\r\nB"}},
    {"blanks after the closing quote", "\"A\"   ,B\r\n", {"A", "B"}},
    {"byte after the closing quote put back", "\"A\"B\r\n", {"A", "B"}},
    {"quoted field up to the end", "\"AB", {"AB"}},
    {"quote after tabs in a raw field", "\t\"A\"xyz\r\n", {"A"}},
    {"quote after a tab up to a comma", "\t\"A,B\"\r\n", {"A", "B\""}},
    {"quote inside an unquoted field", "A\"B\r\n", {"A\"B"}},
    {"LF alone is dropped", "A\nB\nC", {"ABC"}},
    {"LF alone up to a comma", "A\nB,C\n", {"AB", "C"}},
    {"CR after LF is dropped", "A\n\rB\r\n", {"AB"}},
    {"second CR after LF ends", "A\n\r\rB", {"A", "B"}},
    {"CR without LF, byte put back", "A\rB\r", {"A", "B"}},
    {"CR CR LF gives an empty field", "A\r\r\nB", {"A", "", "B"}},
    {"NUL bytes are dropped", "A\0B\r\n\"C\0D\"\r\n"s, {"AB", "CD"}},
    {"NUL between LF and CR", "A\n\0\rB"s, {"AB"}},
    {"Ctrl-Z ends the data", "A\r\nB\x1a\r\nC\r\n", {"A", "B"}},
    {"Ctrl-Z at the start",
     "\x1a"
     "A\r\n",
     {}},
    {"Ctrl-Z inside quotes",
     "\"A\x1a"
     "B\"",
     {"A"}},
    {"blanks after the last line end", "A\r\n   ", {"A"}, 62},
    {"nothing but blanks", "  ", {}, 62},
    {"blanks before a Ctrl-Z", "A\r\n  \x1a", {"A"}, 62},
};

TEST(FieldReader, ReadsFieldsAsTheRulesSay) {
    for (const auto& c : cases) {
        Outcome got = readAll(c.input);
        EXPECT_EQ(got.fields, c.fields) << c.what;
        EXPECT_EQ(got.error, c.error) << c.what;
    }
}

// Every case again with its bytes falling across a refill at each place near the buffer's end.
TEST(FieldReader, ReadsTheSameWhereverTheBufferEnds) {
    // The case's bytes start at lead + 2, after the CR LF. The smallest lead puts them 12 bytes
    // before the buffer's end; the largest makes that CR the buffer's last byte and its LF the
    // first of the next.
    for (std::size_t lead = ReadBuffer::bufferSize - 14; lead < ReadBuffer::bufferSize; ++lead) {
        const std::string first(lead, 'p');
        for (const auto& c : cases) {
            Outcome got = readAll(first + "\r\n" + c.input);
            std::vector<std::string> expected{first};
            expected.insert(expected.end(), c.fields.begin(), c.fields.end());
            EXPECT_EQ(got.fields, expected) << c.what << " after " << lead;
            EXPECT_EQ(got.error, c.error) << c.what << " after " << lead;
        }
    }
}

TEST(FieldReader, LinesCrossTheBufferBoundary) {
    // Lines of 700 bytes: every field spans a refill, and a CR LF falls across one.
    const std::string a(700, 'a'), b(700, 'b');
    // 1404 bytes in all: with 512-byte refills, a (offsets 0 to 699) crosses 512 and b (702 to
    // 1401) crosses 1024.
    std::string text = a + "\r\n" + b + "\r\n";
    EXPECT_EQ(readAll(text).fields, (std::vector<std::string>{a, b}));

    // CR as the 512th byte, its LF the first of the next buffer.
    const std::string c(511, 'c');
    EXPECT_EQ(readAll(c + "\r\nD\r\n").fields, (std::vector<std::string>{c, "D"}));
}

TEST(FieldReader, ManyShortLines) {
    std::string text;
    std::vector<std::string> expected;
    // The lines are 10, 11 or 12 bytes long, 5890 bytes in total, so refills fall at varying
    // places within them.
    for (int i = 0; i < 500; ++i) {
        expected.push_back("MAP" + std::to_string(i) + ".MAP");
        text += expected.back() + "\r\n";
    }
    EXPECT_EQ(readAll(text).fields, expected);
}

TEST(FieldReader, AtEndAfterTheLastFieldAndCtrlZStaysEnd) {
    MemorySource source("A\x1a"
                        "B");
    ReadBuffer buffer;
    EXPECT_FALSE(atEnd(buffer, source));
    EXPECT_EQ(readFieldFrom(buffer, source), "A");
    EXPECT_TRUE(atEnd(buffer, source));
    EXPECT_FALSE(buffer.moreData);
    // Asked again because a B still follows the Ctrl-Z: the end must hold and not resume with that
    // byte.
    EXPECT_TRUE(atEnd(buffer, source));
    try {
        readFieldFrom(buffer, source);
        ADD_FAILURE() << "no error at the end";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 62);
    }
}

TEST(FieldReader, AtEndTakesNothing) {
    MemorySource source("AB");
    ReadBuffer buffer;
    // Repeated calls would lose bytes if the check consumed any; the whole "AB" must still come
    // out afterwards.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(atEnd(buffer, source));
    EXPECT_EQ(readFieldFrom(buffer, source), "AB");
}

TEST(FieldReader, FieldLongerThanATextIsAnError) {
    // The longest field accepted; one byte more, 32768, gives error 5.
    std::string fits(32767, 'x');
    EXPECT_EQ(readAll(fits).fields, std::vector<std::string>{fits});
    EXPECT_EQ(readAll(fits + "x").error, 5);
}

// A last read that fills the buffer only in part leaves the bytes of the read before it behind:
// none of them is read as part of the last field, of any length, plain or not.
TEST(FieldReader, TheLastReadEndsTheData) {
    for (std::size_t lead = ReadBuffer::bufferSize - 20; lead <= ReadBuffer::bufferSize; ++lead) {
        for (std::size_t length = 1; length <= 20; ++length) {
            const std::string first(lead, 'p'), last(length, 'x');
            for (const std::string& end : {last, " " + last, last + " "}) {
                const Outcome got = readAll(first + "\r\n" + end);
                EXPECT_EQ(got.fields, (std::vector<std::string>{first, last}))
                    << lead << " then " << length;
                EXPECT_EQ(got.error, 0);
            }
        }
    }
}

// The view of the usual field in the buffer and the text of any other: the fields and errors of
// readFieldFrom, for every case wherever a refill falls, and for lists of every kind of byte the
// rules treat apart, among them bytes below the comma that are ordinary ("!", "$", "+").
TEST(FieldReader, ViewsGiveTheFieldsOfReadFieldFrom) {
    for (std::size_t lead = ReadBuffer::bufferSize - 20; lead <= ReadBuffer::bufferSize; ++lead) {
        const std::string first(lead, 'p');
        for (const auto& c : cases) {
            const std::string input = first + "\r\n" + c.input;
            const Outcome views = readAllByViews(input), fields = readAll(input);
            EXPECT_EQ(views.fields, fields.fields) << c.what << " after " << lead;
            EXPECT_EQ(views.error, fields.error) << c.what << " after " << lead;
        }
    }
    const std::string alphabet = "ab.MAP19!$+ \t\",\r\n\x1a"s + '\0';
    std::uint32_t random = 29;
    for (int list = 0; list < 200; ++list) {
        std::string input;
        const int length = 1 + list * 13;
        for (int i = 0; i < length; ++i) {
            random = random * 1103515245 + 12345;
            // Mostly letters, so that fields run long between the bytes treated apart.
            const std::size_t pick = (random >> 16) % (alphabet.size() * 3);
            input += pick < alphabet.size() ? alphabet[pick] : alphabet[pick % 6];
        }
        const Outcome views = readAllByViews(input), fields = readAll(input);
        EXPECT_EQ(views.fields, fields.fields) << "list " << list;
        EXPECT_EQ(views.error, fields.error) << "list " << list;
    }
}

} // namespace
} // namespace mb
