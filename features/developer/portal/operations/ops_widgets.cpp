#include "features/developer/portal/operations/ops_widgets.h"

#include <algorithm>
#include <string.h>

#include "features/developer/portal/developer_tab.h"
#include "ui/app.h"
#include "ui/ui.h"
#include "ui/widgets/button.h"

namespace zg::features::developer {

void refreshButton(DeveloperTab& tab, zui::Ui& ui) {
    zui::iconButton(ui, "refresh", 0xE149, "Refresh", [&tab] { tab.reload(); }, 40, false);
}

zui::Node* beginTableRow(zui::Ui& ui, std::string_view id, float height, bool minimumOnly) {
    zui::Style style = zui::Style{}.row().spacing(16).alignItems(zui::Align::Center);
    style.padLeft = 16;
    style.padRight = 16;
    if (minimumOnly) {
        style.minHeight = height;
        style.padTop = 8;
        style.padBottom = 8;
    } else {
        style.h(height);
    }
    return ui.begin(id, style);
}

namespace {

constexpr float kCellGap = 16;
constexpr float kRowPadding = 32;
constexpr float kCardPadding = 24;
constexpr float kFlexibleLeast = 96;
// A flexible column asks for no more than this of its widest text before others drop.
constexpr float kFlexibleMost = 320;
// Below this a flexible column's text is cut to a stub ("Endl…"): the rows wrap first.
constexpr float kFlexibleReadable = 200;

float contentWidth(zui::Ui& ui, zui::Node const* n);

// The width a cell takes when nothing squeezes it, in logical px.
float naturalWidth(zui::Ui& ui, zui::Node const* n) {
    zui::Style const& st = n->style;
    if (st.absolute || n->opacity <= 0.01f) return 0;
    if (st.widthKind == zui::SizeKind::Pixels) return st.width;
    return contentWidth(ui, n);
}

// What a node's own content needs, whatever width it is given.
float contentWidth(zui::Ui& ui, zui::Node const* n) {
    zui::Style const& st = n->style;
    float const pads = st.padLeft + st.padRight;
    float const scale = ui.scale > 0 ? ui.scale : 1.0f;
    if (n->kind == zui::NodeKind::Text) {
        // A text that may wrap asks for its share of one line per line it may take.
        float const lines = n->maxLines > 1 ? static_cast<float>(n->maxLines) : 1.0f;
        return ui.textMeasure.width(n->text, n->font, n->fontSize * scale) / scale / lines + pads;
    }
    float inner = 0;
    int shown = 0;
    for (auto const& c : n->children) {
        float const w = naturalWidth(ui, c.get());
        if (c->style.absolute) continue;
        ++shown;
        inner = st.direction == zui::kRow ? inner + w : std::max(inner, w);
    }
    if (st.direction == zui::kRow && shown > 1) inner += st.gap * static_cast<float>(shown - 1);
    return std::max(inner + pads, st.minWidth);
}

// A dropped column's cell: out of the row's flow, unseen and unread.
void leaveOut(zui::Node* n) {
    n->style.absolute = true;
    n->style.w(0);
    n->opacity = 0;
    if (n->kind == zui::NodeKind::Text) n->text.clear();
    for (auto& c : n->children) leaveOut(c.get());
}

struct TableFit {
    std::vector<bool> shown;
    float trail = 0;
    bool stackActions = false;
    bool wrapRows = false;  // too narrow for even one line of what is left: rows wrap
    float least = 0;        // the narrowest a row can be
};

TableFit fitColumns(zui::Ui& ui, std::vector<TableColumn> const& columns, float trailWidth, zui::Node* head,
                    zui::Node* rows, float width) {
    std::size_t const n = columns.size();
    std::size_t const cells = n + (trailWidth > 0 ? 1 : 0);
    // Only a table whose every line holds its cells in the columns' order is fitted.
    std::vector<zui::Node*> lines;
    if (head && head->children.size() == cells) lines.push_back(head);
    for (auto const& r : rows->children)
        if (r->children.size() == cells) lines.push_back(r.get());
    if (lines.size() != rows->children.size() + (head ? 1 : 0)) width = 0;
    // What the flexible columns and the stacked actions need, from their widest cells.
    std::vector<float> want(n, 0);
    float stacked = 0;
    for (zui::Node* line : lines) {
        for (std::size_t i = 0; i < n; ++i)
            if (columns[i].width <= 0) want[i] = std::max(want[i], naturalWidth(ui, line->children[i].get()));
        if (trailWidth > 0 && line != head)
            for (auto const& b : line->children[n]->children) stacked = std::max(stacked, naturalWidth(ui, b.get()));
    }
    TableFit fit{std::vector<bool>(n, true), trailWidth, false, 0};
    // The room the shown columns need with each flexible one at its widest text, held to most.
    auto needWith = [&](float most) {
        float sum = 0;
        int count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (!fit.shown[i]) continue;
            float const flexible = std::clamp(want[i], kFlexibleLeast, std::max(most, kFlexibleLeast));
            sum += columns[i].width > 0 ? columns[i].width : flexible;
            ++count;
        }
        if (fit.trail > 0) {
            sum += fit.trail;
            ++count;
        }
        return sum + (count > 1 ? kCellGap * static_cast<float>(count - 1) : 0);
    };
    auto need = [&](bool flexibleAtLeast) { return needWith(flexibleAtLeast ? kFlexibleLeast : kFlexibleMost); };
    float const room = width - kCardPadding - kRowPadding;
    if (width > 0) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < n; ++i)
            if (columns[i].dropOrder > 0) order.push_back(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return columns[a].dropOrder < columns[b].dropOrder; });
        for (std::size_t i : order) {
            if (need(false) <= room) break;
            fit.shown[i] = false;
        }
        if (trailWidth > 0 && stacked > 0 && stacked < trailWidth && need(true) > room) {
            fit.stackActions = true;
            fit.trail = stacked;
        }
        fit.wrapRows = needWith(kFlexibleReadable) > room;
    }
    fit.least = need(true) + kRowPadding;
    if (fit.wrapRows) {
        // Each row then only needs room for its widest cell; the actions take a line of
        // their own at its end. A header lines up with nothing then and is left out.
        float widest = fit.trail;
        for (std::size_t i = 0; i < n; ++i)
            if (fit.shown[i]) widest = std::max(widest, columns[i].width > 0 ? columns[i].width : kFlexibleLeast);
        fit.least = widest + kRowPadding;
    }
    // Where the flexible columns' texts fit whole, each is held to its text's width and
    // shares what is left over in that proportion, so the header's columns and each row's
    // come out the same.
    bool const wholeTexts = width > 0 && need(false) <= room;
    bool onlyFlexibleShown = width > 0;
    for (std::size_t i = 0; i < n; ++i)
        if (fit.shown[i] && columns[i].width > 0) onlyFlexibleShown = false;
    for (zui::Node* line : lines) {
        if (fit.wrapRows && line == head) {
            leaveOut(line);
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            zui::Node* cell = line->children[i].get();
            if (!fit.shown[i]) leaveOut(cell);
            else if (columns[i].width <= 0 && cell->style.widthKind == zui::SizeKind::Grow) {
                float const w = std::clamp(want[i], kFlexibleLeast, kFlexibleMost);
                if (wholeTexts) {
                    cell->style.width = w;
                    cell->style.minWidth = w;
                } else if (fit.wrapRows) {
                    // A wrapping row's line is as wide as the row: the text asks for its
                    // width there, and the cells after it go on to the next line.
                    cell->style.minWidth = std::min(w, std::max(room, kFlexibleLeast));
                }
            }
        }
        if (fit.wrapRows) {
            line->style.wrap = true;
            if (line->style.heightKind == zui::SizeKind::Pixels) {
                line->style.minHeight = line->style.height;
                line->style.heightKind = zui::SizeKind::Auto;
            }
        }
        if (trailWidth <= 0) continue;
        zui::Node* actions = line->children[n].get();
        actions->style.w(fit.trail);
        if (onlyFlexibleShown && !fit.wrapRows && line != head) {
            // With no fixed column between them to keep in line, a row whose actions need
            // less than the actions' column (a note in place of buttons) leaves the rest
            // to the flexible column beside them.
            float const own = contentWidth(ui, actions);
            if (own > 0 && own < fit.trail) actions->style.w(own);
        }
        if (fit.stackActions && line != head) {
            actions->style.direction = zui::kColumn;
            actions->style.alignItems(zui::Align::End);
        }
        if (fit.wrapRows) {
            // Growing by a hair: beside cells it leaves them the line's spare room, on a
            // line of its own it still takes the whole line.
            actions->style.wGrow(0.001f);
            actions->style.minWidth = fit.trail;
            if (!fit.stackActions) actions->style.justifyContent(zui::Justify::End);
        }
    }
    return fit;
}

} // namespace

void wideTable(zui::Ui& ui, std::string_view id, std::vector<TableColumn> const& columns, float trailWidth,
               std::function<void()> const& rows) {
    DeveloperTab::card(ui, id, [&] {
        ui.current->style.overflow = zui::Overflow::ScrollX;
        float const width = ui.builtWidth();
        zui::Node* wide = ui.begin("wide", zui::Style{}.column().spacing(4));
        DeveloperTab::tableHeader(ui, "th", columns, trailWidth);
        zui::Node* body = ui.begin("rows", zui::Style{}.column().spacing(2));
        rows();
        ui.end();
        ui.end();
        zui::Node* head = wide->children.empty() ? nullptr : wide->children.front().get();
        wide->style.minWidth = fitColumns(ui, columns, trailWidth, head, body, width).least;
    }, 12, 4);
}

zui::Style fixedColumn(float width, float gap) { return zui::Style{}.column().w(width).noShrink().spacing(gap); }

void copyToClipboard(DeveloperTab& tab, std::string const& text, std::string const& title,
                     std::string const& message) {
    if (tab.app.window) tab.app.window->setClipboardText(text);
    tab.toast(title, message, zui::ToastKind::Success);
}

void stopEditing(DeveloperTab& tab) {
    if (tab.app.ui) tab.app.ui->stopEditing();
}

} // namespace zg::features::developer
