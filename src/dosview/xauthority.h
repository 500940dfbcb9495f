// The cookie file of the private X server: one entry of the Xauthority format that any display
// of any host matches (family Wild), with a MIT-MAGIC-COOKIE-1 of 16 random bytes. Pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace mb::dosview {

using Cookie = std::array<std::uint8_t, 16>;
inline constexpr char cookieProtocol[] = "MIT-MAGIC-COOKIE-1";

std::string xauthorityEntry(const Cookie& cookie);

} // namespace mb::dosview
