#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quenzar {

inline constexpr const char* public_address_default_service = "https://api.ipify.org";

// What the service's answer says, when it is one IPv4 or IPv6 address as text (white space
// around it allowed); empty otherwise.
std::string public_address_from(std::string_view answer);

// This computer's address as the internet sees it: one GET to `service` (http or https), on the
// thread-default main context, 5 s at most, no redirects followed, no cookies, at most 256 bytes
// read. `done` is called once, never from within this call.
void fetch_public_address(const std::string& service, const std::string& user_agent,
                          std::function<void(Result<std::string>)> done);

}  // namespace quenzar
