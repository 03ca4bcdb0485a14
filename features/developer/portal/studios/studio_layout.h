#pragma once
// Layout pieces the studio, create-studio and store-listing screens share, and the
// public address of a studio.
#include <functional>
#include <string>
#include <string_view>

#include "ui/color.h"

namespace zui {
class Ui;
struct Node;
} // namespace zui

namespace zg::features::developer {

// A titled card: title, an optional description, then the caller's content.
void section(zui::Ui& ui, std::string_view id, std::string_view title, std::string_view description,
             std::function<void()> const& content);

// An icon with a one-colour message. `literal` marks the text as holding an address,
// which the layout audit then does not report as a raw identifier.
zui::Node* statusLine(zui::Ui& ui, std::string_view id, int icon, zui::Color colour, std::string const& text,
                      bool literal);

// The service's public web host, without a scheme: ZG_PUBLIC_WEB_HOST when set, else
// the default host.
std::string publicWebHost();
// "<host>/studios/<slug>".
std::string studioAddress(std::string_view slug);

// The code point of an icon name, or `fallback` when the font has no such name.
int iconOr(std::string_view name, int fallback);

} // namespace zg::features::developer
