/*
 * Builds image nodes for the mark and the wordmark, choosing the larger asset once the height in
 * device pixels (logical size times ui.scale) exceeds that of the smaller one.
 */
#include "ui/widgets/brand.h"

namespace zui {

namespace {

Node* brandImage(Ui& ui, std::string_view id, float w, float h, std::string source) {
    Node* n = ui.image(id, std::move(source), Style{}.px(w, h).noShrink(), 0, true);
    n->role = Role::Image;
    n->extras().label = "Zenvar Games";
    return n;
}

} // namespace

Node* brandMark(Ui& ui, std::string_view id, float size) {
    return brandImage(ui, id, size, size,
                      size * ui.scale > 256 ? "res:zenvarui/brand/zenvar-games-mark-flat-512.png"
                                            : "res:zenvarui/brand/zenvar-games-mark-flat-256.png");
}

Node* brandWordmark(Ui& ui, std::string_view id, float height) {
    // Width follows from the 1026:122 proportion: a height of 61 gives 513. Multiplying first
    // keeps the arithmetic in float; 1026 / 122 alone would truncate to 8.
    return brandImage(ui, id, height * 1026 / 122, height,
                      height * ui.scale > 122 ? "res:zenvarui/brand/zenvar-games-wordmark-flat-2052.png"
                                              : "res:zenvarui/brand/zenvar-games-wordmark-flat-1026.png");
}

} // namespace zui
