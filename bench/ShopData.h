#pragma once
// Generated data that looks like the shop's table files: fixed-length rows of
// item names, sizes, prices, dates and blank padding, with enough variety
// that compression is neither trivial nor hopeless. Seeded, so repeatable.

#include <cstdint>
#include <random>
#include <string>

namespace bench {

inline std::string shopTable(std::size_t bytes, uint32_t seed = 1) {
  static const char* items[] = {"JACKET WOOL", "DRESS SILK", "SHOES LEATHER", "SCARF CASHMERE",
                                "COAT TWEED", "HANDBAG", "BLOUSE COTTON", "SKIRT PLEATED"};
  static const char* brands[] = {"NORTHBROOK", "ALDEN & ROSE", "MERIDIAN", "HOLLOWAY", "VESTA"};
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(bytes + 256);
  uint32_t key = 1000;
  while (out.size() < bytes) {
    std::string row(160, ' ');
    auto put = [&](std::size_t at, const std::string& s) { row.replace(at, s.size(), s); };
    put(0, std::to_string(key += 1 + rng() % 3));
    put(10, items[rng() % 8]);
    put(40, brands[rng() % 5]);
    put(60, std::string(1, "SMLX"[rng() % 4]));
    put(64, std::to_string(rng() % 50000) + "." + std::to_string(10 + rng() % 90));
    put(80, std::to_string(70000 + rng() % 9000));  // a date number
    for (int i = 0; i < 8; ++i) row[100 + i] = static_cast<char>(rng() & 0xFF);  // binary fields
    put(120, rng() % 4 ? "CONSIGNED" : "SOLD");
    out += row;
  }
  out.resize(bytes);
  return out;
}

// A table whose rows repeat (a shop's history of the same few items, blank
// memo fields): very compressible, so the encoder is not what bounds a run.
inline std::string repeatedTable(std::size_t bytes, uint32_t seed = 1) {
  const std::string rows = shopTable(16 * 160, seed);
  std::string out;
  out.reserve(bytes + rows.size());
  while (out.size() < bytes) out += rows;
  out.resize(bytes);
  return out;
}

}  // namespace bench
