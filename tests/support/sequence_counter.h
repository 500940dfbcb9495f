// Counts a byte sequence in a stream that arrives in pieces, one split across two pieces too.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

class SequenceCounter {
public:
    explicit SequenceCounter(std::string_view sequence) : sequence_(sequence) {}

    // How many times the sequence ends within bytes.
    int feed(std::string_view bytes) {
        std::string seen = tail_;
        seen += bytes;
        int count = 0;
        for (auto at = seen.find(sequence_); at != std::string::npos;
             at = seen.find(sequence_, at + 1))
            ++count;
        // Too short to hold the whole sequence again, long enough for one split across pieces.
        tail_ = seen.substr(seen.size() - std::min(seen.size(), sequence_.size() - 1));
        return count;
    }

private:
    std::string sequence_;
    std::string tail_;
};
