// Arbitrary bytes read as the program reads a list: while not at the end, take a field.
// The same bytes handed out in small pieces, and read through the views of readFieldView, must
// give the same fields, and every field must keep the rules about what it can hold.
#include "base/run_error.h"
#include "base/texts.h"
#include "dos/field_reader.h"
#include "memory_source.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Hands out at most pieceSize bytes per read.
class PieceSource : public mb::ByteSource {
public:
    PieceSource(std::string_view bytes, int pieceSize) : bytes_(bytes), pieceSize_(pieceSize) {}
    int readSome(std::uint8_t* into, int size, const mb::CallSite&) override {
        std::size_t count =
            std::min({bytes_.size() - position_, std::size_t(size), std::size_t(pieceSize_)});
        std::memcpy(into, bytes_.data() + position_, count);
        position_ += count;
        return int(count);
    }

private:
    std::string_view bytes_;
    int pieceSize_;
    std::size_t position_ = 0;
};

struct Outcome {
    std::vector<std::string> fields;
    int error = 0;
    bool operator==(const Outcome&) const = default;
};

Outcome readAll(mb::ByteSource& source, std::size_t inputSize) {
    mb::ReadBuffer buffer;
    Outcome out;
    try {
        while (!mb::atEnd(buffer, source)) {
            // Every field takes at least one byte.
            if (out.fields.size() > inputSize)
                std::abort();
            out.fields.push_back(mb::readFieldFrom(buffer, source));
        }
        if (!mb::atEnd(buffer, source)) // the end stays the end
            std::abort();
    } catch (const mb::RunError& e) {
        out.error = e.number();
    }
    return out;
}

// The same through readFieldView, which gives the usual field as a view of the buffer.
Outcome readAllByViews(mb::ByteSource& source) {
    mb::ReadBuffer buffer;
    Outcome out;
    std::string other;
    try {
        while (!mb::atEnd(buffer, source))
            out.fields.emplace_back(mb::readFieldView(buffer, source, other));
    } catch (const mb::RunError& e) {
        out.error = e.number();
    }
    return out;
}

bool has(std::string_view s, char c) {
    return s.find(c) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int pieceSize = data[0] % 7 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    mb::MemorySource memory(bytes);
    Outcome whole = readAll(memory, bytes.size());
    PieceSource pieces(bytes, pieceSize);
    if (!(readAll(pieces, bytes.size()) == whole))
        std::abort();
    mb::MemorySource again(bytes);
    if (!(readAllByViews(again) == whole))
        std::abort();

    if (whole.error != 0 && whole.error != 62 &&
        !(whole.error == 5 && long(bytes.size()) > mb::maxTextLength))
        std::abort();

    // Nothing after the first Ctrl-Z is read.
    std::string_view data1 = bytes.substr(0, bytes.find('\x1a'));
    std::size_t total = 0;
    std::size_t from = 0; // each field stands in the data, in order, as a subsequence
    for (const std::string& f : whole.fields) {
        total += f.size();
        if (has(f, '\0') || has(f, '\x1a'))
            std::abort();
        // CR, LF and commas survive only between quotes, and then no quote is in the field;
        // so do leading blanks and tabs and trailing blanks.
        bool quotedOnly =
            has(f, '\r') || has(f, '\n') || has(f, ',') ||
            (!f.empty() && (f.front() == ' ' || f.front() == '\t' || f.back() == ' '));
        if (quotedOnly && has(f, '"'))
            std::abort();
        for (char c : f) {
            from = data1.find(c, from);
            if (from == std::string_view::npos)
                std::abort();
            ++from;
        }
    }
    if (total > data1.size())
        std::abort();
    return 0;
}
