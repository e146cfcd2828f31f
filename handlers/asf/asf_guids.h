#pragma once
// The object and type GUIDs that the ASF handler knows, in the order in which
// it searches them, as the 16 bytes that stand on the medium.
//
// On the medium a GUID's first group is a 32-bit little-endian value, its
// second and third groups 16-bit little-endian values, and its last eight
// bytes stand in text order: 75B22630-668E-11CF-A6D9-00AA0062CE6C is stored
// as 30 26 B2 75 8E 66 CF 11 A6 D9 00 AA 00 62 CE 6C.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace asf {

using Guid = std::array<std::uint8_t, 16>;

inline constexpr std::size_t kGuidCount = 59;

// Entry i (0-based) of the table, in search order.
const Guid& KnownGuid(std::size_t index);

// The index of the first table entry equal to bytes (16 of them), or -1.
// Random data is rejected after one look-up of its first byte in most cases,
// and after one or two 16-byte compares otherwise; a match is the first equal
// entry in table order.
int FindKnownGuid(std::span<const std::uint8_t, 16> bytes);

// bytes as the log writes a GUID: the first group as a 32-bit value, the
// second and third as 16-bit values, then each of the last eight bytes, all
// in lower-case hexadecimal without leading zeros
// ("75b22630-668e-11cf-a6d90aa062ce6c").
std::string FormatGuid(std::span<const std::uint8_t, 16> bytes);

}  // namespace asf
