#pragma once
// The one table of order statuses: what each means for a checkout being waited on, and
// the label the store shows for it. Statuses are compared exactly.
#include <string_view>

namespace zg::features {

enum class OrderOutcome {
    Open,     // keep waiting
    Settled,  // the purchase went through
    Ended,    // settled without a purchase
};

OrderOutcome orderOutcome(std::string_view status);
// "Completed", "Paid", "Waiting for payment", ...; "Processing" for any other status.
std::string_view orderStatusLabel(std::string_view status);

} // namespace zg::features
