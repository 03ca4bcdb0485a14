// The sandbox provider's web checkout: a plain page with Pay and Cancel, opened in the
// player's browser. The unguessable order id in the address is what authorises it.
#include "tools/platform-server/catalogue_view.h"
#include "tools/platform-server/orders.h"

namespace zg::tools {

namespace {

// Makes text fit for both element content and quoted attributes, which is why the two quote
// characters are covered. It reads the input once and writes to a new string, so the "&" it
// inserts is not escaped again: "<b>" becomes "&lt;b&gt;". Text that is already escaped would be
// escaped a second time.
std::string escapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

// The title is escaped here, but `body` goes in as markup. Callers must escape any order data they
// put into it.
std::string page(const std::string& title, const std::string& body) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" + escapeHtml(title) + " · Zenvar Games sandbox checkout</title>"
           "<style>body{font-family:sans-serif;background:#14161c;color:#eef;display:flex;justify-content:center;"
           "padding-top:10vh}main{background:#1f2330;border-radius:12px;padding:32px;min-width:320px}"
           "button{font-size:16px;padding:10px 24px;border-radius:8px;border:0;margin-right:12px;cursor:pointer}"
           "#pay{background:#4f7cff;color:#fff}#cancel{background:#3a3f4f;color:#eef}.badge{font-size:12px;"
           "background:#c9a227;color:#000;border-radius:4px;padding:2px 6px}</style></head><body><main>" +
           body + "</main></body></html>\n";
}

HttpResponse notFound() {
    return HttpResponse::html(404, page("Order not found", "<h1>Order not found</h1><p>This checkout link is not valid.</p>"));
}

// Paid and fulfilled read the same to the player. A status without its own sentence is shown by
// name, so the text is escaped along with the attribute, while the title is left raw because
// page() escapes it.
std::string statusPage(const nlohmann::json& order) {
    std::string status = order.value("status", "");
    std::string text = status == "paid" || status == "fulfilled" ? "Payment complete. You can return to Zenvar Games."
                       : status == "cancelled"                  ? "Payment cancelled. Nothing was charged."
                       : status == "expired"                    ? "This checkout has expired. Start the purchase again."
                                                                : "This order is " + status + ".";
    return page("Order " + status, "<h1 id=\"status\" data-status=\"" + escapeHtml(status) + "\">" + escapeHtml(text) + "</h1>");
}

HttpResponse show(Context& ctx, const HttpRequest& req) {
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json* order = findOrder(ctx, req.param(0));
    if (!order) return notFound();
    // Runs before the status is read, so an order that expires at this moment gets the status page
    // and not a Pay button.
    expireIfStale(ctx, *order);
    if (order->value("status", "") != "pending") return HttpResponse::html(200, statusPage(*order));
    // The heading names the first item only, while the total is that of the whole order. An order
    // is expected to hold at least one item.
    const nlohmann::json& item = (*order)["items"][0];
    const nlohmann::json& total = (*order)["total"];
    // Escaped because it lands inside the quoted `action` attributes of both forms.
    std::string action = "/checkout/" + escapeHtml(order->value("id", ""));
    std::string body = "<p><span class=\"badge\">SANDBOX</span> No real money moves here.</p>"
                       "<h1>" + escapeHtml(item.value("name", "")) + "</h1>"
                       "<p id=\"total\">Total: " + escapeHtml(formatPrice(total.value("amount", 0LL), total.value("currency", "EUR"))) + "</p>"
                       "<form method=\"post\" action=\"" + action + "/pay\" style=\"display:inline\"><button id=\"pay\" type=\"submit\">Pay</button></form>"
                       "<form method=\"post\" action=\"" + action + "/cancel\" style=\"display:inline\"><button id=\"cancel\" type=\"submit\">Cancel</button></form>";
    HttpResponse out = HttpResponse::html(200, page("Checkout", body));
    // Tells the browser not to keep the page with the buttons, so coming back to it asks the
    // server for the order's current status.
    out.headers.push_back({"Cache-Control", "no-store"});
    return out;
}

// The page is built from the order's status after the call, not from which button was pressed, so
// it reports what the order really became.
HttpResponse settle(Context& ctx, const HttpRequest& req, bool pay) {
    std::lock_guard lock(ctx.store.mutex);
    nlohmann::json* order = findOrder(ctx, req.param(0));
    if (!order) return notFound();
    if (pay) payOrder(ctx, *order);
    else cancelOrder(ctx, *order);
    return HttpResponse::html(200, statusPage(*order));
}

} // namespace

// Paying and cancelling are POST routes, matching the two forms, so merely opening a checkout link
// does not settle the order. The handlers hold `ctx` by reference and need it to outlive the
// router.
void addCheckoutPages(Router& router, Context& ctx) {
    router.add("GET", "/checkout/{}", [&ctx](const HttpRequest& r) { return show(ctx, r); });
    router.add("POST", "/checkout/{}/pay", [&ctx](const HttpRequest& r) { return settle(ctx, r, true); });
    router.add("POST", "/checkout/{}/cancel", [&ctx](const HttpRequest& r) { return settle(ctx, r, false); });
}

} // namespace zg::tools
