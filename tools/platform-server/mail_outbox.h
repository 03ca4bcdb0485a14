#pragma once
// The mail the platform would send. No mail leaves this machine: each one is kept in the state's
// outbox (the newest 100), where UI scripts read it through the "mail" control path, and its
// link is served by this server. Functions taking Context expect store.mutex to be held.
#include "tools/platform-server/context.h"

namespace zg::tools {

// A fresh verification link for an account whose address is not verified yet; the account
// keeps only the hash of the link's token, and an earlier link stops working.
void sendVerificationMailLocked(Context& ctx, nlohmann::json& user);

// POST /v1/auth/resend-verification and GET /verify-email?token=….
void addMailRoutes(Router& router, Context& ctx);
// The "mail" control path: {to?} answers the newest mail (to that address).
HttpResponse newestMail(Context& ctx, const nlohmann::json& body);

} // namespace zg::tools
