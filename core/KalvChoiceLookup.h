#pragma once
// Result of mapping a 1-based chooser value to a table row. Option 1 of every
// chooser backed by a table is "Custom": nothing to apply, and not an error.
// Any value with no row is a failure the host reports.

#include <cstddef>

enum class KalvChoiceStatus {
  Custom,      // option 1: apply nothing, count as success
  Found,       // row points at the chosen entry
  OutOfRange,  // no such option: apply nothing, count as failure
};

template <class Row>
struct KalvChoiceLookup {
  KalvChoiceStatus status;
  const Row* row;  // set only when status is Found

  bool found() const { return status == KalvChoiceStatus::Found; }
};

// Rows [0, count) stand for options 2 .. count + 1.
template <class Row, std::size_t Count>
constexpr KalvChoiceLookup<Row> KalvLookupChoice(const Row (&table)[Count], int choice) {
  if (choice == 1) return {KalvChoiceStatus::Custom, nullptr};
  if (choice < 2 || static_cast<std::size_t>(choice - 2) >= Count)
    return {KalvChoiceStatus::OutOfRange, nullptr};
  return {KalvChoiceStatus::Found, &table[choice - 2]};
}
