#include "model/review.h"

#include "model/json_read.h"

namespace zg::model {

Result<Review> parseReview(const nlohmann::json& json) {
    FieldReader r(json, "review");
    Review review;
    const char* authorKey = r.has("user") ? "user" : "author";
    r.nested(authorKey, parsePlayer, review.user);
    review.recommended = r.boolean("recommended", true);
    review.body = r.string("body");
    review.created_at = r.time("created_at");
    if (r.failed()) return fail(r.error());
    return review;
}

} // namespace zg::model
