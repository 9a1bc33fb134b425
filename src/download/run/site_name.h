// How the log names the site that a run asks: "YouTube", else its host.
#pragma once

#include <QString>

namespace corvalt {

// "YouTube" for an address that yt-dlp takes to YouTube, else the address's
// host as typed ("127.0.0.1", "media.example.org"); empty when it has none.
QString site_name(const QString& address);

// The site that answered for an entry: its own address's when that has a host
// (a feed's files may come from another server), else the run's `address`'s.
QString entry_site_name(const QString& entry_address, const QString& address);

}  // namespace corvalt
