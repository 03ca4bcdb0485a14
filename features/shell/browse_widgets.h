#pragma once
// Small pieces the browse pages share: the load-error card and the key/value row.
#include "core/error.h"

#include <functional>
#include <string_view>

namespace zui {
class Ui;
struct Node;
} // namespace zui

namespace zg::features {

// The card a page shows for a data set that failed to load: icon "cloud-off", "Couldn't
// load this page", the error's message and "Try again", which calls `retry`. Children are
// those of zui::emptyState ("icon", "title", "body", "action").
zui::Node* errorState(zui::Ui& ui, std::string_view id, Error const& error, std::function<void()> retry);

// One "label … value" row ("k", "v"); builds nothing for an empty value.
void detailRow(zui::Ui& ui, std::string_view id, std::string_view label, std::string_view value);

} // namespace zg::features
