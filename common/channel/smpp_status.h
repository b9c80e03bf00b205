// smpp_status.h: what an SMPP 3.4 command_status means, in words for the operator, for both SMPP
// channels (the sending side's bind and submit answers, the receiver's bind answer).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace smpp {

// The meaning of `status` from the SMPP 3.4 table of command_status values ("invalid password" for
// 0x0000000E); "" for a reserved or vendor-specific value, which the table does not name.
std::string_view StatusMeaning(std::uint32_t status);

// A status as the logs and events show it: "0x0000000E, invalid password", or the bare hex word for a
// value the table does not name.
std::string DescribeStatus(std::uint32_t status);

}  // namespace smpp
