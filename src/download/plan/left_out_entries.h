#pragma once

#include "download/ytdlp/ytdlp_output.h"

#include <QString>
#include <array>
#include <optional>

namespace corvalt {

// Why the run asks nothing for an entry that the listing marks as one it
// cannot have now.
enum class LeftOutKind {
    MembersOnly,  // for the channel's members
    PremiumOnly,  // for YouTube Premium subscribers
    NeedsSignIn,  // for signed-in users
    Upcoming,     // a premiere or stream that has not started yet
    LiveNow,      // a stream that is live now
};
inline constexpr int kLeftOutKinds = 5;

// Whether the run leaves `entry` out. Marked for signed-in users, it is tried
// when the run signs in with a browser's cookies (`signed_in`); upcoming and
// live ones are left out either way, since no download of them can succeed.
std::optional<LeftOutKind> left_out_kind(const EntryRecord& entry, bool signed_in);

// How many entries the run left out, by kind.
struct LeftOutCount {
    std::array<int, kLeftOutKinds> of_kind{};

    void add(LeftOutKind kind) { ++of_kind[static_cast<int>(kind)]; }
    int total() const;
};

// "Left out: 2 members-only videos (choose a signed-in browser under Browser
// cookies to get them) and 1 premiere that has not started yet."; empty when
// none was left out.
QString left_out_line(const LeftOutCount& count);

}  // namespace corvalt
