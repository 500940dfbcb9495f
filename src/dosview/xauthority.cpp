/*
 * Builds one X authority record as bytes: family, address, display number, protocol name and
 * cookie, each field after the family preceded by its length.
 */
#include "dosview/xauthority.h"

#include <string_view>

namespace mb::dosview {
namespace {

constexpr std::uint16_t kFamilyWild = 0xFFFF;

// High byte first whatever the host's order: a length of 16 becomes 00 10.
void appendShort(std::string& out, std::size_t n) {
    out += char((n >> 8) & 0xFF);
    out += char(n & 0xFF);
}

void appendCounted(std::string& out, std::string_view bytes) {
    appendShort(out, bytes.size());
    out += bytes;
}

} // namespace

std::string xauthorityEntry(const Cookie& cookie) {
    std::string out;
    appendShort(out, kFamilyWild);
    appendCounted(out, ""); // address: any
    appendCounted(out, ""); // display number: any
    appendCounted(out, cookieProtocol);
    appendCounted(out,
                  std::string_view(reinterpret_cast<const char*>(cookie.data()), cookie.size()));
    return out;
}

} // namespace mb::dosview
