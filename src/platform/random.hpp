#pragma once

#include <cstddef>
#include <string>

namespace ostrel::platform {

// Version-4 UUID, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", lower case.
std::string uuid_v4_hyphenated();
// The same as 32 lower-case hexadecimal digits.
std::string uuid_v4_simple();
// `length` characters from A-Z, a-z, 0-9.
std::string random_alphanumeric(std::size_t length);

}  // namespace ostrel::platform
