// test_numbers.h: the mobile numbers the sending tests send to.
#pragma once
#include <string>

// What a channel's own tests send to, and a second number for messages to two.
inline const std::string kFeederNumber = "+491701234567";
inline const std::string kOtherFeederNumber = "+491707654321";

// What the tests of the running host send to, and a second number.
inline const std::string kHostNumber = "+4915112345678";
inline const std::string kOtherHostNumber = "+4915187654321";
