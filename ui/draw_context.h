#pragma once
// What a canvas node's draw callback receives.
namespace zui {

class Renderer;
class Ui;

struct DrawContext {
    Ui* ui = nullptr;
    Renderer* renderer = nullptr;
    float scale = 1;
    float hover = 0, focus = 0, press = 0;  // the node's animated amounts
    double timeMs = 0;                      // the Ui clock
};

} // namespace zui
