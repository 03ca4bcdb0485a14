/*
 * Maps an order status to its outcome and its label through one table, so the two can't disagree
 * about which statuses are known. A status not in the table counts as Open and reads "Processing";
 * as case matters, "PAID" is such a status.
 */
#include "features/shell/order_status.h"

#include <array>

namespace zg::features {

namespace {

// The views point at string literals, so a returned label stays valid for the whole run.
struct StatusRow {
    std::string_view status;
    OrderOutcome outcome;
    std::string_view label;
};

// Both spellings of "cancelled" arrive from payment providers.
constexpr std::array<StatusRow, 9> kStatuses{{
    {"fulfilled", OrderOutcome::Settled, "Completed"},
    {"paid", OrderOutcome::Settled, "Paid"},
    {"pending", OrderOutcome::Open, "Waiting for payment"},
    {"created", OrderOutcome::Open, "Waiting for payment"},
    {"failed", OrderOutcome::Ended, "Payment failed"},
    {"canceled", OrderOutcome::Ended, "Cancelled"},
    {"cancelled", OrderOutcome::Ended, "Cancelled"},
    {"expired", OrderOutcome::Ended, "Expired"},
    {"refunded", OrderOutcome::Ended, "Refunded"},
}};

// Returns a pointer into the constant table, or null for an unknown status, which both callers
// must handle.
StatusRow const* find(std::string_view status) {
    for (StatusRow const& row : kStatuses)
        if (row.status == status) return &row;
    return nullptr;
}

} // namespace

OrderOutcome orderOutcome(std::string_view status) {
    StatusRow const* row = find(status);
    return row ? row->outcome : OrderOutcome::Open;
}

std::string_view orderStatusLabel(std::string_view status) {
    StatusRow const* row = find(status);
    return row ? row->label : std::string_view("Processing");
}

} // namespace zg::features
