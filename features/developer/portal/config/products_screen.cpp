// The products and pricing screen: what the store lists now, the edited product set's
// table, the product editor with its prices text, and the save.
#include "features/developer/portal/config/config_kit.h"
#include "features/developer/portal/config/config_texts.h"
#include "features/developer/portal/config/set_editor.h"
#include "features/developer/portal/developer_tab.h"
#include "features/developer/portal/operations/ops_widgets.h"
#include "features/developer/portal/text_helpers.h"
#include "features/developer/validation/form_text.h"
#include "features/developer/validation/set_validators.h"
#include "core/format.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/ui.h"
#include "ui/widgets/dialog.h"
#include "ui/widgets/dropdown.h"
#include "ui/widgets/notices.h"
#include "ui/widgets/text_field.h"
#include "ui/widgets/toggle.h"

#include <algorithm>

namespace zg::features::developer {

namespace {

// Keeps a working copy of the selected game's products beside what the store lists, and carries
// edits from a form to the server. The dialog's fields write into productForm, applyProductEditor
// turns that form into a checked Product, and saving sends the whole set with DevApi::putProducts
// and then reloads. The table and the save dialog read productEdits.items, while the store card
// reads catalogProducts, so an unsaved edit shows in the first two but not in the card. The set
// editor is built anew at each use, so the lasting state is that of the tab.
SetEditor<Product> productSet(DeveloperTab& tab) { return {tab, tab.products, tab.productEdits}; }

// Key accessor that lets rowOfKey find the edited row by its SKU. It returns a reference into the
// product, so the product must outlive the result.
std::string const& productSku(Product const& p) { return p.sku; }

// An unknown kind gets the tag as well, since only "dlc" is singled out. The table and the dialog
// both call this, so a product has the same fallback glyph in both.
int defaultGlyph(std::string_view kind) { return zui::iconByName(kind == "dlc" ? "sparkles" : "tag"); }

// Display text only: the editor's field is filled by formatPrices instead, because parsePrices has
// to read that text back. No prices give an empty string.
std::string pricesText(std::vector<Price> const& prices) {
    std::string out;
    for (Price const& price : prices) {
        if (!out.empty()) out += ", ";
        out += zg::formatPrice(price.amount, price.currency);
    }
    return out;
}

// Call it once catalogProducts is loaded. An empty list then means that nothing is listed, not
// that the answer is still on its way.
void storeCard(DeveloperTab& tab, zui::Ui& ui) {
    auto const& t = zui::theme();
    DeveloperTab::card(ui, "live", [&] {
        ui.begin("h", zui::Style{}.row().spacing(10).alignItems(zui::Align::Center));
        ui.icon("i", zui::iconByName("store"), 16, t.textMuted);
        ui.text("t", "In the store now", 16, zui::kFontSemiBold, t.text, 1);
        ui.end();
        auto const& listed = tab.catalogProducts.value;
        if (listed.empty()) {
            // The selected game can be null, so the pointer is tested before its status is read.
            // Without a game the general message is shown.
            Game const* game = tab.selectedGame();
            ui.text("none",
                    game && game->status != "published"
                        ? "This game is not published, so the store shows no products yet."
                        : "The store lists no products for this game.",
                    13, zui::kFontRegular, t.textMuted, 2);
            return;
        }
        // Chips that do not fit go to the next line rather than out of sight.
        ui.begin("chips", zui::Style{}.row().wrapping().spacing(10));
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // The id comes from the position, so two products of the same name still get different
            // ids. A chip must not shrink, or the row would squeeze its chips instead of wrapping
            // them.
            zui::Node* chip = ui.begin("c" + std::to_string(i), zui::Style{}.column().noShrink().pad(16, 12).spacing(4));
            chip->background = t.surfaceRaised;
            chip->radius = 10;
            ui.text("n", listed[i].name, 14, zui::kFontSemiBold, t.text, 2);
            ui.text("p", listed[i].kind + " · " + zg::formatPrice(listed[i].amount, listed[i].currency), 12,
                    zui::kFontRegular, t.textMuted, 1);
            ui.end();
        }
        ui.end();
    }, 20, 12);
}

// i is the row's position in productEdits.items. The callbacks capture i and not p, because p
// refers into a vector that an edit may reallocate before a click arrives.
void productRow(DeveloperTab& tab, zui::Ui& ui, Product const& p, int i) {
    auto const& t = zui::theme();
    zui::Node* row = tableRow(ui, "p" + std::to_string(i));
    // A missing SKU is marked twice, by this tint and by "enter SKU" in the warning colour, so the
    // incomplete row can be spotted before saving.
    if (p.sku.empty()) row->background = t.warning.withAlpha(22);
    // A SKU is read whole, so its column is a flexible one that asks for its text's width.
    DeveloperTab::tableCell(ui, "sku", p.sku.empty() ? "enter SKU" : p.sku, 0, p.sku.empty() ? t.warning : t.textMuted,
                            zui::kFontMedium, 13)
        ->rawIdOk = true;
    zui::Node* main = ui.begin("main", zui::Style{}.row().wGrow(1).spacing(16).alignItems(zui::Align::Center));
    opensEditor(main, p.name, [&tab, i] { tab.openProductEditor(i); });
    iconBox(ui, p.icon, defaultGlyph(p.kind));
    ui.begin("nd", zui::Style{}.column().wGrow(1).spacing(3));
    ui.text("n", p.name, 14, zui::kFontSemiBold, t.text, 1)->ellipsisOk = true;
    if (!p.description.empty()) ui.text("d", p.description, 12, zui::kFontRegular, t.textMuted, 1)->ellipsisOk = true;
    ui.end();
    ui.end();
    // The widths 70, 170 and 90 of this cell and the next two repeat those of the headers in
    // buildProducts. Change both places together, or the columns no longer line up.
    DeveloperTab::tableCell(ui, "kind", p.kind, 70, t.textMuted, zui::kFontRegular, 13);
    DeveloperTab::tableCell(ui, "prices", pricesText(p.prices), 170, t.text, zui::kFontRegular, 13);
    ui.begin("st", zui::Style{}.row().w(90).noShrink().alignItems(zui::Align::Center));
    DeveloperTab::statusChip(ui, "b", p.active ? "active" : "inactive");
    ui.end();
    // The name stands in for an empty SKU, so the actions still have a text that tells which row
    // they belong to.
    rowActions(ui, p.sku.empty() ? p.name : p.sku, [&tab, i] { tab.openProductEditor(i); },
               [&tab, i] { tab.removeProduct(i); });
    ui.end();
}

} // namespace

// The page header comes before the loading check, so it is drawn in the loading and error states
// too.
void DeveloperTab::buildProducts(zui::Ui& ui) {
    Game const* game = selectedGame();
    pageHeader(ui, "Products & pricing", (game ? game->name + " · " : std::string()) + "editions, DLC and prices", [&] {
        editActions(ui, productEdits.dirty, "Add product", [this] { openProductEditor(-1); },
                    [this] { openConfigDialog(Dialog::DiscardChanges); }, [this] { confirmSaveProducts(); });
    });
    // Both lists are needed below. The product set's error is shown ahead of the catalogue's, and
    // with neither error the page counts as still loading. Once both are loaded, this branch shows
    // no error text.
    if (!products.loaded || !catalogProducts.loaded) {
        if (!products.error.empty())
            errorCard(ui, "error", products.error, [this] { reload(); });
        else if (!catalogProducts.error.empty())
            errorCard(ui, "error", catalogProducts.error, [this] { reload(); });
        else
            loadingRow(ui, "loading", "Loading products");
        return;
    }
    storeCard(*this, ui);
    productSet(*this).notices(ui, "Unsaved changes. Saving replaces the full set (PUT /v1/dev/games/{id}/products).");
    zui::sectionHeader(ui, "set-h", "Product set");
    // Tests the edited rows, so removing the last one leads to the empty state even before a save,
    // while the store card above may still list products.
    if (productEdits.items.empty()) {
        zui::emptyState(ui, "empty", zui::iconByName("tag"), "No products",
                        "Add the base game, editions and DLC with their prices.", "Add product",
                        [this] { openProductEditor(-1); });
        return;
    }
    wideTable(ui, "table", {{"SKU", 0}, {"Name", 0}, {"Kind", 70, 1}, {"Prices", 170, 3}, {"Status", 90, 2}}, 88,
              [&] {
                  for (std::size_t i = 0; i < productEdits.items.size(); ++i)
                      productRow(*this, ui, productEdits.items[i], static_cast<int>(i));
              });
}

// Starts from a fresh form, so no text or error of an earlier edit carries over. An index outside
// the rows, such as the -1 of "Add product", begins a new product and leaves form.index at its
// default.
void DeveloperTab::openProductEditor(int index) {
    ProductForm form;
    std::vector<Product> const& rows = productEdits.items;
    if (index >= 0 && index < static_cast<int>(rows.size())) {
        Product const& p = rows[static_cast<std::size_t>(index)];
        form.index = index;
        // Kept apart from the editable form.sku, so applyProductEditor can still look up the row
        // by its old SKU after the user has typed a new one.
        form.openedSku = p.sku;
        form.sku = p.sku;
        form.name = p.name;
        form.description = p.description;
        form.icon = p.icon;
        // Prices and sort order are held as text while the dialog is open. They are parsed only on
        // apply, so a half-typed value causes no error meanwhile.
        form.prices = formatPrices(p.prices);
        form.sortOrder = std::to_string(p.sort_order);
        form.kind = indexOf(productKinds, p.kind);
        form.active = p.active;
    } else {
        // Only the starting choice depends on this: the form opens on option 2 if the set already
        // has a "game" product and on option 0 otherwise. The sort order starts at the row count,
        // so with three rows the new product gets 3.
        bool const hasGame = std::any_of(rows.begin(), rows.end(), [](Product const& p) { return p.kind == "game"; });
        form.sortOrder = std::to_string(rows.size());
        form.kind = hasGame ? 2 : 0;
    }
    productForm = form;
    openConfigDialog(Dialog::ProductEditor);
}

// Collects the input in a local product and touches the rows only after the last check, so a
// failure leaves the set as it was. The checks stop at the first failure, whose message goes to
// form.error for the dialog to show.
bool DeveloperTab::applyProductEditor() {
    ProductForm& form = productForm;
    std::vector<Product>& rows = productEdits.items;
    // The row is looked up again at apply time, with the SKU it had when opened. The code below
    // treats a negative result as having no existing row.
    int const at = rowOfKey(rows, form.index, form.openedSku, productSku);
    auto fail = [&](std::string message) {
        form.error = std::move(message);
        return false;
    };
    // Built from scratch rather than copied from the row. A field added to Product later must be
    // set here too, or editing a product would reset it to its default.
    Product p;
    p.sku = trimText(form.sku);
    p.name = trimText(form.name);
    p.description = trimText(form.description);
    p.kind = optionAt(productKinds, form.kind);
    p.active = form.active;
    p.icon = form.icon;
    // An empty icon is allowed, since the screen has a fallback glyph for it. A name that is given
    // must resolve, and 0 means that it does not.
    if (!p.icon.empty() && zui::iconByName(p.icon) == 0) return fail("Choose an icon from the list.");
    // An edited product keeps the id of its row, even when its SKU changes. A new one keeps the
    // default id.
    if (at >= 0) p.id = rows[static_cast<std::size_t>(at)].id;
    std::optional<std::int64_t> const sort = parseInteger(form.sortOrder);
    if (!sort) return fail("The sort order must be a whole number.");
    // Limited before the cast, so the narrowing to 32 bits cannot overflow: 250000 becomes 100000,
    // -7 becomes -1 and 30 stays 30.
    p.sort_order = *sort < 0 ? -1 : static_cast<std::int32_t>(std::min<std::int64_t>(*sort, 100000));
    Result<std::vector<Price>> prices = parsePrices(form.prices);
    if (!prices) return fail(prices.error().message);
    p.prices = std::move(*prices);
    // The row's own position is passed along so that a product does not clash with itself. The
    // other SKUs are trimmed as p.sku was, so "base" and "base " count as the same.
    if (keyTaken(rows, at, p.sku, [](Product const& other) { return trimText(other.sku); }))
        return fail("Another product already uses the SKU \"" + p.sku + "\".");
    // The validator takes a set, so it gets a set of one, and an empty message means success. The
    // braces copy p, which leaves it intact for the move below.
    if (std::string const message = validateProducts({p}); !message.empty()) return fail(message);
    productSet(*this).accept(at, std::move(p));
    return true;
}

void DeveloperTab::removeProduct(int index) {
    productSet(*this).remove(index, [](Product const& p) { return p.name; },
                             "Save to apply. Products left out of the set are deactivated.");
}

// Checks the set as a whole, whereas the editor validated one product at a time. The message is
// handed on together with the dialog to open, and it is empty for a valid set.
void DeveloperTab::confirmSaveProducts() {
    productSet(*this).confirm(validateProducts(productEdits.items), Dialog::SaveProducts);
}

// Runs from the save dialog's confirm action. The toast counts the products handed to the
// callback, not the edited rows, and the second argument is ignored because the reload fetches the
// lists anyway.
void DeveloperTab::saveProducts() {
    productSet(*this).save(&DevApi::putProducts, [this](std::vector<Product> saved, bool) {
        toast("Products saved", plural(static_cast<long long>(saved.size()), "product", "products"),
              zui::ToastKind::Success);
        // The store's view may have changed with the set: both lists load again.
        reload();
    });
}

// The widgets write straight into productForm, so typed text belongs to the tab and survives a
// rebuild of the dialog. Callbacks that run later capture this rather than the locals of this
// call.
void DeveloperTab::buildProductDialog(zui::Ui& ui) {
    ProductForm& form = productForm;
    bool const isNew = form.index < 0;
    auto const& t = zui::theme();
    // The dropdown and the icon fallback both use this index, so one out of range, say -1, becomes
    // 0 first. productKinds must not be empty, or the upper bound would fall below the lower one.
    form.kind = std::clamp(form.kind, 0, static_cast<int>(productKinds.size()) - 1);
    zui::DialogOptions options;
    options.title = isNew ? "Add product" : "Edit product";
    options.width = 600;
    options.onDismiss = [this] { closeDialog(); };
    zui::dialog(ui, "product", options, [&] {
        // The kind's label may wrap where the dialog is narrow; the two inputs stay level.
        ui.begin("r1", zui::Style{}.row().spacing(16).alignItems(zui::Align::End));
        zui::TextFieldOptions sku;
        sku.label = "SKU (a-z, 0-9, _ . -)";
        sku.placeholder = "base";
        formField(ui, "sku", &form.sku, sku);
        ui.begin("kind", zui::Style{}.column().wGrow(1).spacing(8));
        ui.text("l", "Kind (cannot change after the first save)", 13, zui::kFontMedium, t.textMuted, 3)->labelsNext = true;
        zui::dropdown(ui, "dd", "Kind", productKindLabels(), &form.kind, {});
        ui.end();
        ui.end();
        zui::TextFieldOptions name;
        name.label = "Name";
        name.placeholder = "Supporter Edition";
        zui::textField(ui, "name", &form.name, name);
        zui::TextFieldOptions desc;
        desc.label = "Description";
        desc.placeholder = "Optional";
        zui::textField(ui, "desc", &form.description, desc);
        // The fallback glyph is worked out from the kind chosen at the moment, so it follows the
        // dropdown at the next build.
        iconField(ui, "iconpick", &form.icon, defaultGlyph(optionAt(productKinds, form.kind)), "Icon");
        ui.begin("r2", zui::Style{}.row().spacing(16));
        zui::TextFieldOptions prices;
        prices.label = "Prices (minor units: 999 = 9.99)";
        prices.placeholder = "EUR=999, USD=1099";
        formField(ui, "prices", &form.prices, prices);
        zui::TextFieldOptions sort;
        sort.label = "Sort order";
        sort.placeholder = "0";
        sort.width = 140;
        zui::textField(ui, "sort", &form.sortOrder, sort);
        ui.end();
        zui::toggle(ui, "active", "Active", "Inactive products cannot be bought (existing owners keep them)",
                    &form.active, {});
        formError(ui, "err", form.error);
        // The error may quote a SKU, as the duplicate message does, so its text node is allowed to
        // contain identifiers.
        allowIdentifiers(ui, "err/t");
    }, [&] { editorFooter(ui, isNew, [this] { return applyProductEditor(); }); });
}

// Lists the edited set as it will be sent, not the differences from the saved one. Products that
// were left out have no row here, and only the body text tells what happens to them.
void DeveloperTab::buildSaveProductsDialog(zui::Ui& ui) {
    SaveDialogText text;
    text.id = "saveproducts";
    text.title = "Save products and prices?";
    text.body = "Replaces the full product set of " + dialogGameName() +
                ". Products whose SKU is not in this list are deactivated (never deleted; owners keep them).";
    text.width = 540;
    text.confirm = "Save products";
    productSet(*this).saveDialog(ui, text, [&] {
        for (std::size_t i = 0; i < productEdits.items.size(); ++i) {
            Product const& p = productEdits.items[i];
            // The same id builds the row and then finds its label again, as "p0/k" for the first
            // product. The row must therefore be built before the lookup.
            std::string const row = "p" + std::to_string(i);
            // Prices are written as in the editor's field, so the user confirms the amounts in
            // minor units.
            keyValueRow(ui, row, p.sku, p.name + " · " + formatPrices(p.prices))->rawIdOk = true;
            // SKUs run longer than the usual labels of a key/value row.
            if (zui::Node* label = ui.find(ui.childPath(row + "/k"))) {
                label->rawIdOk = true;
                label->style.w(180);
                label->maxLines = 2;
            }
        }
    }, [this] { saveProducts(); });
}

} // namespace zg::features::developer
