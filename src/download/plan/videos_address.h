#pragma once

#include <QString>

namespace corvalt {

// The address whose flat listing gives a channel's videos: a channel address
// ("/channel/", "/user/", "/c/" or "/@" anywhere in it) loses its trailing "/"
// and gets "/videos"; any other address is listed as it is.
QString videos_list_address(const QString& address);

}  // namespace corvalt
