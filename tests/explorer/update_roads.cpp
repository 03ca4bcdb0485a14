#include "tests/explorer/update_roads.h"

namespace zg::test::explorer {

const RoadSpec& roadSpec(Road road) {
    using Kind = LauncherRelease::Kind;
    static const RoadSpec specs[] = {
        {Road::Kept, "kept", Kind::Real, true, false, false},
        {Road::OnTrial, "on_trial", Kind::Real, false, false, false},
        {Road::PutBack, "put_back", Kind::FailsAtStart, true, false, false},
        // Its trial lasts: a crash right after the report must fall within it.
        {Road::CrashPutBack, "crash_put_back", Kind::Real, false, false, true},
        {Road::Staged, "staged", Kind::Real, true, true, false},
        // The new build's migration comes before its report; its trial lasts, as a crash's must.
        {Road::MigratedPutBack, "migrated_put_back", Kind::Real, false, false, true, true},
    };
    for (const RoadSpec& spec : specs)
        if (spec.road == road) return spec;
    return specs[0];
}

} // namespace zg::test::explorer
