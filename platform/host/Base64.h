#pragma once

#include "platform/foundation/Data.h"
#include "platform/foundation/Expected.h"

#include <string>
#include <string_view>

// Bytes as text for a JSON message (RFC 4648, with padding), and back.
std::string base64Encoded(const Data& data);
Expected<Data> base64Decoded(std::string_view text);
