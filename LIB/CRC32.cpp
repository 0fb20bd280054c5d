/*
 * Computes a table-driven CRC-32, least significant bit first; MakeTable builds the 256 entries at
 * compile time and Update folds bytes into a running value, applying no initial or final inversion
 * itself.
 */
#include "CRC32.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> table = MakeTable();

} // namespace

std::uint32_t CRC32::Update(std::size_t length, std::uint32_t start, const std::uint8_t *data) const {
    std::uint32_t crc = start;
    for (std::size_t i = 0; i < length; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
